// The scam check's local reading of a 1 MiB page: texts of a fake support page (headings, pop-up
// lines, phone numbers, clocks, brand and payment words) repeated up to the size, turned into
// warning signs by the local check.
//
// The bare baseline is the least any reading of the page's text must do: one pass over the same
// bytes that lower-cases them into a copy. BM_SignsAgainstBarePass runs the two back to back in
// rounds, so that a noisy machine slows both alike, and reports the median over the rounds of the
// check's time over the baseline's, with the throughput of each.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "real_check/signals/signals.hpp"

namespace {

constexpr size_t kPageBytes = 1024 * 1024;

real_check::signals::Page build_page() {
  real_check::signals::Page page;
  page.title = "Microsoft Support \u2013 Security Alert";
  page.address = "https://microsoft-support-help.example/alert/index.html?id=7";
  const std::vector<std::pair<std::string, int>> lines = {
      {"Windows Defender Security Center", 2},
      {"Your computer is infected with a virus. Do not close this window.", 1},
      {"Call Microsoft Support at (800) 555-1234 or +1 800 555 1234 immediately.", 1},
      {"Your files will be deleted in 04:59 unless you act now.", 0},
      {"To unlock, install AnyDesk and read us the session code shown on screen.", 0},
      {"Payment of the processing fee is accepted with Google Play card or bitcoin only.", 0},
      {"Reference 2024-11-05, order #55512, total $299.99, ticket 1234/5678.", 0},
      {"Plenty of ordinary words run here too, as on any long page, with n\u00famero and "
       "caf\u00e9.",
       0},
  };
  size_t bytes = page.title.size();
  size_t n = 0;
  while (bytes < kPageBytes) {
    const auto& [text, flag] = lines[n++ % lines.size()];
    std::string t = text + " " + std::to_string(n);
    bytes += t.size();
    page.texts.push_back({std::move(t), flag == 1, flag == 2});
  }
  return page;
}

size_t signs(const real_check::signals::Page& page) {
  const auto found = real_check::signals::check(page);
  benchmark::DoNotOptimize(found.data());
  return found.size();
}

// The baseline: every byte of the same texts, lower-cased into one copy.
size_t bare_pass(const real_check::signals::Page& page) {
  std::string all;
  all.reserve(kPageBytes + 4096);
  for (char c : page.title) all.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  for (const auto& t : page.texts) {
    all += " | ";
    for (char c : t.text) all.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  }
  benchmark::DoNotOptimize(all.data());
  return all.size();
}

size_t page_bytes(const real_check::signals::Page& page) {
  size_t n = page.title.size();
  for (const auto& t : page.texts) n += t.text.size();
  return n;
}

void BM_SignsOneMiBPage(benchmark::State& state) {
  const auto page = build_page();
  for (auto _ : state) benchmark::DoNotOptimize(signs(page));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page_bytes(page)));
}
BENCHMARK(BM_SignsOneMiBPage)->Unit(benchmark::kMillisecond);

void BM_BarePassBaseline(benchmark::State& state) {
  const auto page = build_page();
  for (auto _ : state) benchmark::DoNotOptimize(bare_pass(page));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page_bytes(page)));
}
BENCHMARK(BM_BarePassBaseline)->Unit(benchmark::kMillisecond);

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_SignsAgainstBarePass(benchmark::State& state) {
  const auto page = build_page();
  const double bytes = static_cast<double>(page_bytes(page));
  constexpr int kRounds = 11;
  using Clock = std::chrono::steady_clock;
  auto seconds = [](Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
  };
  std::vector<double> ratios, baseline_mbs, signs_mbs;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      auto start = Clock::now();
      benchmark::DoNotOptimize(bare_pass(page));
      const double baseline = seconds(start);
      start = Clock::now();
      benchmark::DoNotOptimize(signs(page));
      const double checked = seconds(start);
      ratios.push_back(checked / baseline);
      baseline_mbs.push_back(bytes / baseline / 1e6);
      signs_mbs.push_back(bytes / checked / 1e6);
    }
  }
  state.counters["ratio"] = median(ratios);
  state.counters["baseline_MBps"] = median(baseline_mbs);
  state.counters["signs_MBps"] = median(signs_mbs);
}
BENCHMARK(BM_SignsAgainstBarePass)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
