// What a tool call through the runtime's session costs beyond the tool server's own time. Both
// halves run in one program against one reference tool server (tests/mcp_peer, installed by
// `scripts/setup office`) started on 127.0.0.1: the runtime's call (a fresh session: the
// handshake, the acknowledged notification, the catalog with every tool checked, the call with
// its arguments checked against the schema, the result reduced, the DELETE) against the same
// five requests sent by a bare HTTP client over one keep-alive connection, which only reads each
// answer. The tool server's own speed drifts while it runs, so the two sides run in interleaved
// pairs of rounds (which goes first alternates), and BM_SessionAgainstBareClient reports the
// median of the session's time over the bare client's. Run it on a release build:
// build-release/bench/mcp_call_bench

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "connectors/mcp/discovery.hpp"
#include "connectors/mcp/registry.hpp"
#include "models/json.hpp"
#include "support/http_client.hpp"
#include "support/process.hpp"

#ifndef OSTREL_MCP_PEER
#error "OSTREL_MCP_PEER must name the tool server's program"
#endif

namespace {

using models::json::Value;
const std::string kServerId = "6a1f3c2e-8b4d-4e5f-9a0b-1c2d3e4f5a6b";
const Value kArguments{{"message", "hello"}};

// The reference server on a port below the ephemeral range, started once for the program.
struct Peer {
  Peer() {
    if (!std::filesystem::exists(OSTREL_MCP_PEER)) return;
    for (port = static_cast<uint16_t>(24'000 + ::getpid() % 6'000); port < 32'000; ++port) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(port);
      const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      ::close(fd);
      if (free) break;
    }
    testing_support::ChildOptions options;
    options.args = {"streamableHttp"};
    options.env = {{"PORT", std::to_string(port)}};
    child = std::make_unique<testing_support::Child>(OSTREL_MCP_PEER, options);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      testing_support::Connection probe(port);
      if (probe.connected()) {
        ready = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/mcp"; }

  uint16_t port = 0;
  bool ready = false;
  std::unique_ptr<testing_support::Child> child;
};

Peer& peer() {
  static Peer p;  // one server for the whole program
  return p;
}

// A bare client: one libcurl handle (so one kept-alive connection) that posts the JSON texts and
// keeps each answer's body and its session header, nothing more.
class Bare {
 public:
  Bare() : curl_(curl_easy_init()) {}
  ~Bare() {
    if (curl_) curl_easy_cleanup(curl_);
  }
  // The body of the answer; `session` set from the answer's header when it has one.
  std::string send(const char* method, const std::string& body, std::string& session) {
    std::string answer;
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: application/json");
    headers = curl_slist_append(headers, "Accept: application/json, text/event-stream");
    std::string session_line = "Mcp-Session-Id: " + session;
    if (!session.empty()) {
      headers = curl_slist_append(headers, session_line.c_str());
      headers = curl_slist_append(headers, "MCP-Protocol-Version: 2025-11-25");
    }
    curl_easy_setopt(curl_, CURLOPT_URL, peer().url().c_str());
    curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, method);
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(
        curl_, CURLOPT_WRITEFUNCTION, +[](char* p, size_t, size_t n, void* out) {
          static_cast<std::string*>(out)->append(p, n);
          return n;
        });
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(
        curl_, CURLOPT_HEADERFUNCTION, +[](char* p, size_t, size_t n, void* out) {
          std::string_view line(p, n);
          constexpr std::string_view kName = "mcp-session-id: ";
          if (line.size() > kName.size() &&
              strncasecmp(line.data(), kName.data(), kName.size()) == 0) {
            line.remove_prefix(kName.size());
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
              line.remove_suffix(1);
            *static_cast<std::string*>(out) = std::string(line);
          }
          return n;
        });
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &session);
    curl_easy_perform(curl_);
    curl_slist_free_all(headers);
    return answer;
  }

 private:
  CURL* curl_;
};

const std::string kInitialize =
    R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},"clientInfo":{"name":"Ostrel","version":"0.1.0"},"protocolVersion":"2025-11-25"}})";

// The runtime's whole tool call; false when it failed.
bool session_call(mcp::McpManager& manager) {
  auto result = mcp::run_call(manager, kServerId, "echo", kArguments, {});
  benchmark::DoNotOptimize(result);
  return result.has_value();
}

// The same five requests from the bare client; false when the call got no answer.
bool bare_call(Bare& bare) {
  std::string session;
  bare.send("POST", kInitialize, session);
  bare.send("POST", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", session);
  bare.send("POST", R"({"id":2,"jsonrpc":"2.0","method":"tools/list","params":{}})", session);
  const std::string called = bare.send(
      "POST",
      R"({"id":3,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{"message":"hello"},"name":"echo"}})",
      session);
  bare.send("DELETE", "", session);
  benchmark::DoNotOptimize(called);
  return called.find("Echo: hello") != std::string::npos;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class F>
double micros_per_call(int calls, F&& call) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i)
    if (!call()) return -1;
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
             .count() /
         calls;
}

void BM_SessionAgainstBareClient(benchmark::State& state) {
  if (!peer().ready) {
    state.SkipWithError("the reference tool server is not installed (scripts/setup office)");
    return;
  }
  auto manager = mcp::McpManager::create(nullptr);
  if (!manager ||
      !manager->configure({mcp::McpServerConfig{kServerId, "Everything", peer().url(), ""}})) {
    state.SkipWithError("no registry");
    return;
  }
  Bare bare;
  constexpr int kRounds = 21;
  constexpr int kCalls = 10;
  std::vector<double> ratios, session_us, bare_us;
  for (auto _ : state) {
    // A few calls of each first, so that neither side pays for starting up in the figures.
    if (micros_per_call(5, [&] { return session_call(*manager); }) < 0 ||
        micros_per_call(5, [&] { return bare_call(bare); }) < 0)
      return state.SkipWithError("a call failed");
    for (int round = 0; round < kRounds; ++round) {
      double s = 0;
      double b = 0;
      if (round % 2 == 0) {
        b = micros_per_call(kCalls, [&] { return bare_call(bare); });
        s = micros_per_call(kCalls, [&] { return session_call(*manager); });
      } else {
        s = micros_per_call(kCalls, [&] { return session_call(*manager); });
        b = micros_per_call(kCalls, [&] { return bare_call(bare); });
      }
      if (s < 0 || b < 0) return state.SkipWithError("a call failed");
      ratios.push_back(s / b);
      session_us.push_back(s);
      bare_us.push_back(b);
    }
  }
  state.counters["session_over_bare"] = median(ratios);
  state.counters["session_us_per_call"] = median(session_us);
  state.counters["bare_us_per_call"] = median(bare_us);
}
BENCHMARK(BM_SessionAgainstBareClient)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
