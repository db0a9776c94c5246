// Frames relayed through the host mode against a bare relay of the same frames. Each round trip
// is one command from the runtime's bridge to "Chrome" and its result back: through the host,
// the command goes bridge queue → socket → host relay → Chrome's standard input, and the result
// the other way; the bare baseline passes the same frames through a thread that only reads a
// frame from one socket pair and writes it to the other. BM_HostAgainstBareRelay runs the two
// back to back in rounds and reports the median of host time over bare time.

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "browser/bridge.hpp"
#include "browser/fd_stream.hpp"
#include "browser/host.hpp"
#include "browser/listen.hpp"
#include "cancellation/cancellation.hpp"

namespace {

using models::json::Sorted;
using models::json::Value;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kTrips = 200;

const Sorted& command() {
  static const Sorted c{{"action", "read"}, {"mode", "outline"}, {"tabId", 3}};
  return c;
}

// Chrome's side: answers every command frame with a result of the same id.
void echo(int fd, std::stop_token stop) {
  browser::FdStream stream(fd, true);
  stream.set_stop(stop);
  const Value page{{"title", "A page"}, {"outline", std::string(2000, 'o')}};
  for (;;) {
    auto frame = browser::frame::read(stream);
    if (!frame || !*frame) return;
    if ((**frame)["type"] != "command") continue;
    Value result{{"type", "result"}, {"id", (**frame)["id"]}, {"ok", true}, {"data", page}};
    if (!browser::frame::write(stream, result)) return;
  }
}

struct ThroughHost {
  fs::path dir = fs::temp_directory_path() / ("host-bench-" + std::to_string(::getpid()));
  browser::BrowserBridge bridge;
  int chrome[2] = {-1, -1};
  std::jthread relay;
  std::jthread echoer;
  agents::Cancellation cancellation;

  ThroughHost() {
    fs::create_directories(dir);
    browser::listen::start(dir, bridge, browser::ListenOptions{browser::extension_origin(), {}});
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, chrome);
    relay = std::jthread([this] {
      browser::host::relay(chrome[1], chrome[1], std::chrono::milliseconds(50),
                           browser::extension_origin(), dir / "browser");
    });
    browser::FdStream stream(chrome[0], true);
    (void)browser::frame::write(stream, Value{{"type", "hello"}, {"version", "bench"}});
    (void)browser::frame::read(stream);  // the connected status
    while (!bridge.connected()) std::this_thread::yield();
    echoer = std::jthread([this](std::stop_token stop) { echo(chrome[0], stop); });
  }
  ~ThroughHost() {
    echoer.request_stop();
    ::shutdown(chrome[0], SHUT_RDWR);
    echoer = {};
    relay = {};
    bridge.close();
    ::close(chrome[0]);
    ::close(chrome[1]);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  bool trips() {
    for (int i = 0; i < kTrips; ++i) {
      auto out = bridge.call(command(), std::chrono::seconds(10), cancellation);
      if (!out || (*out)["ok"] != true) return false;
    }
    return true;
  }
};

struct Bare {
  int runtime[2] = {-1, -1};
  int chrome[2] = {-1, -1};
  std::jthread up;
  std::jthread down;
  std::jthread echoer;

  static void pass(int from, int to, std::stop_token stop) {
    browser::FdStream in(from, true);
    browser::FdStream out(to, true);
    in.set_stop(stop);
    for (;;) {
      auto frame = browser::frame::read(in);
      if (!frame || !*frame || !browser::frame::write(out, **frame)) return;
    }
  }
  Bare() {
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, runtime);
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, chrome);
    up = std::jthread([this](std::stop_token s) { pass(runtime[1], chrome[1], s); });
    down = std::jthread([this](std::stop_token s) { pass(chrome[1], runtime[1], s); });
    echoer = std::jthread([this](std::stop_token s) { echo(chrome[0], s); });
  }
  ~Bare() {
    for (int fd : {runtime[0], runtime[1], chrome[0], chrome[1]}) ::shutdown(fd, SHUT_RDWR);
    up = {};
    down = {};
    echoer = {};
    for (int fd : {runtime[0], runtime[1], chrome[0], chrome[1]}) ::close(fd);
  }
  bool trips() {
    browser::FdStream stream(runtime[0], true);
    for (int i = 0; i < kTrips; ++i) {
      Sorted frame{{"command", command()}, {"id", i + 1}, {"type", "command"}};
      if (!browser::frame::write(stream, frame)) return false;
      auto reply = browser::frame::read(stream);
      if (!reply || !*reply) return false;
      benchmark::DoNotOptimize(browser::model_result(**reply));
    }
    return true;
  }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_HostAgainstBareRelay(benchmark::State& state) {
  ThroughHost host;
  Bare bare;
  constexpr int kRounds = 11;
  std::vector<double> ratios, host_us, bare_us;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      auto start = Clock::now();
      if (!bare.trips()) return state.SkipWithError("the bare relay failed");
      const double b = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
      start = Clock::now();
      if (!host.trips()) return state.SkipWithError("the host relay failed");
      const double h = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
      ratios.push_back(h / b);
      host_us.push_back(h / kTrips);
      bare_us.push_back(b / kTrips);
    }
  }
  state.counters["host_over_bare"] = median(ratios);
  state.counters["host_us_per_trip"] = median(host_us);
  state.counters["bare_us_per_trip"] = median(bare_us);
}
BENCHMARK(BM_HostAgainstBareRelay)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
