// What pinned notes and screen watches cost on a simulated Mac, each against a bare baseline in
// back-to-back pairs within one run (medians and their ratio):
// - POST /margin/check's work with 1,000 notes (the store keeps 100; this measures how the check
//   grows past that) against a bare lookup of the frontmost app matched against the same notes;
// - the CPU time of one minute of three running watches on an area that does not change, on a
//   clock that runs the minute at once, against the same loop with the sampling stubbed out.

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "margin/margin.hpp"
#include "margin/words.hpp"
#include "ping_me/ping_me.hpp"
#include "platform/platform.hpp"
#include "platform/sim/png_image.hpp"
#include "platform/sim/scene.hpp"
#include "platform/sim/simulated_mac.hpp"

namespace {

constexpr int kRounds = 11;

const char* kScene = R"({"permissions": {"accessibility": true, "screenCapture": true},
  "displays": [{"id": 1, "bounds": [0, 0, 1440, 900], "main": true}],
  "apps": [{"pid": 501, "bundleId": "com.figma.Desktop", "name": "Figma", "frontmost": true,
    "path": "/Applications/Figma.app/Contents/MacOS/Figma",
    "windows": [{"id": 11, "title": "Q3 Budget", "bounds": [100, 80, 800, 600],
      "root": {"id": "w", "role": "AXWindow", "title": "Q3 Budget", "frame": [100, 80, 800, 600],
        "children": [
          {"id": "b1", "role": "AXButton", "title": "Share", "frame": [300, 100, 60, 20]},
          {"id": "b2", "role": "AXButton", "title": "Export", "frame": [400, 100, 60, 20]},
          {"id": "t1", "role": "AXStaticText", "value": "Total 1,024", "frame": [150, 200, 300, 20]}
        ]}}]}]})";

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void install_scene() {
  auto scene = platform::sim::read_scene(kScene, ".");
  if (!scene) std::abort();
  scene->screen = platform::sim::solid(1440, 900, 230, 230, 230);
  platform::install(std::make_shared<platform::sim::SimulatedMac>(std::move(*scene)));
}

std::vector<margin::Note> thousand_notes() {
  std::vector<margin::Note> notes;
  for (int i = 0; i < 1000; ++i) {
    margin::Note n;
    n.id = "n" + std::to_string(i);
    n.text = "Note " + std::to_string(i);
    if (i % 3 == 0) {
      n.anchor = margin::Anchor{"com.figma.Desktop",
                                "Figma",
                                {"q3"},
                                "AXButton",
                                i % 2 ? "share" : "export",
                                {},
                                margin::Frame{0.3, 0.05, 0.07, 0.03}};
    } else {
      n.trigger = margin::Trigger{margin::When::app, i % 2 ? "Figma" : "Mail"};
    }
    notes.push_back(std::move(n));
  }
  return notes;
}

void BM_CheckVsFrontmostLookup(benchmark::State& state) {
  install_scene();
  margin::Snapshot snapshot{thousand_notes(), 1};
  margin::NativeEyes eyes;
  const auto keys = margin::SignatureKeys::random();
  margin::CheckRequest request;
  request.force = true;
  std::vector<double> check_us, bare_us, ratios;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      double check_s = 0, bare_s = 0;
      auto time_check = [&] {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(margin::check(snapshot, eyes, request, keys));
        check_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      };
      auto time_bare = [&] {
        const auto start = std::chrono::steady_clock::now();
        auto app = platform::current()->apps().frontmost_app();
        size_t hits = 0;
        const std::string name = app ? app->name.value_or("") : "";
        for (const auto& n : snapshot.notes) hits += n.trigger && n.trigger->value == name;
        benchmark::DoNotOptimize(hits);
        bare_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      };
      if (round % 2 == 0) {
        time_check();
        time_bare();
      } else {
        time_bare();
        time_check();
      }
      check_us.push_back(check_s * 1e6);
      bare_us.push_back(bare_s * 1e6);
      ratios.push_back(check_s / bare_s);
    }
  }
  platform::install(nullptr);
  state.counters["check_us"] = median(check_us);
  state.counters["bare_us"] = median(bare_us);
  state.counters["ratio"] = median(ratios);
}
BENCHMARK(BM_CheckVsFrontmostLookup)->Iterations(1)->Unit(benchmark::kMillisecond);

// A clock on which every wait ends at its deadline at once, so a watch's minute takes no time.
class RunThrough final : public models::Clock {
 public:
  time_point now() const override {
    std::lock_guard l(mu_);
    return now_;
  }
  uint64_t wall_ms() const override {
    std::lock_guard l(mu_);
    return 1'800'000'000'000 +
           static_cast<uint64_t>(
               std::chrono::duration_cast<std::chrono::milliseconds>(now_.time_since_epoch())
                   .count());
  }
  bool sleep_until(time_point deadline, std::stop_token stop) const override {
    advance_to(deadline);
    return !stop.stop_requested();
  }
  bool wait_until(std::condition_variable_any&, std::unique_lock<std::mutex>&, time_point deadline,
                  std::stop_token, const std::function<bool()>& ready) const override {
    advance_to(deadline);
    return ready();
  }

 private:
  void advance_to(time_point t) const {
    std::lock_guard l(mu_);
    now_ = std::max(now_, t);
  }
  mutable std::mutex mu_;
  mutable time_point now_{};
};

// The native screen with the sampling answered from a picture taken once.
class Stubbed final : public ping_me::Eyes {
 public:
  bool screen_access() override { return true; }
  std::vector<ping_me::native::Win> windows() override { return native_.windows(); }
  std::vector<int32_t> own() override { return native_.own(); }
  ping_me::native::Presence window(uint32_t) override {
    return {ping_me::native::Presence::State::shown, {100, 80, 800, 600}};
  }
  std::optional<look::Picture> capture(uint32_t id, const look::veil::Rect& area) override {
    if (!picture_) picture_ = native_.capture(id, area);
    return picture_;
  }
  std::optional<ping_me::native::Element> element_at(int32_t, double, double) override {
    return std::nullopt;
  }
  std::expected<std::vector<look::ocr::OcrLine>, look::ocr::OcrError> ocr(
      const look::Picture&) override {
    return std::vector<look::ocr::OcrLine>{};
  }
  std::optional<look::native::AxScan> scan(int32_t, const look::veil::Rect&) override {
    return std::nullopt;
  }
  bool sharing() override { return false; }

 private:
  ping_me::NativeEyes native_;
  std::optional<look::Picture> picture_;
};

// The CPU seconds of one minute (12 rounds) of three watches on `eyes`.
double minute_of_three(std::shared_ptr<ping_me::Eyes> eyes) {
  auto clock = std::make_shared<RunThrough>();
  ping_me::PingMe watches(eyes, clock);
  const double start = cpu_seconds();
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    ping_me::StartRequest r;
    r.window = 11;
    r.rect = look::veil::Rect{50.0 + i * 100, 50, 80, 40};
    r.everySeconds = 5;
    auto w = watches.start(r, nullptr);
    if (!w) std::abort();
    ids.push_back(w->id);
  }
  for (;;) {
    auto listed = watches.registry().list(clock->wall_ms());
    if (std::all_of(listed.begin(), listed.end(),
                    [](const ping_me::Watch& w) { return w.samples >= 13; }))
      break;
    std::this_thread::yield();
  }
  watches.shutdown();
  return cpu_seconds() - start;
}

void BM_ThreeIdleWatchesVsStubbedSampling(benchmark::State& state) {
  install_scene();
  std::vector<double> real_ms, stub_ms, ratios;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      double real_s = 0, stub_s = 0;
      auto time_real = [&] { real_s = minute_of_three(std::make_shared<ping_me::NativeEyes>()); };
      auto time_stub = [&] { stub_s = minute_of_three(std::make_shared<Stubbed>()); };
      if (round % 2 == 0) {
        time_real();
        time_stub();
      } else {
        time_stub();
        time_real();
      }
      real_ms.push_back(real_s * 1e3);
      stub_ms.push_back(stub_s * 1e3);
      ratios.push_back(real_s / stub_s);
    }
  }
  platform::install(nullptr);
  state.counters["cpu_ms_per_minute"] = median(real_ms);
  state.counters["stubbed_cpu_ms"] = median(stub_ms);
  state.counters["ratio"] = median(ratios);
}
BENCHMARK(BM_ThreeIdleWatchesVsStubbedSampling)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
