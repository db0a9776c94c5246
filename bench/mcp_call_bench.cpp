// What a tool call through the runtime's session costs beyond the tool server's own time. Both
// halves run in one program against one reference tool server (tests/mcp_peer, installed by
// `scripts/setup office`) started on 127.0.0.1: the runtime's call (a fresh session: the
// handshake, the acknowledged notification, the catalog with every tool checked, the call with
// its arguments checked against the schema, the result reduced, the DELETE) against the same
// five requests sent by a bare HTTP client over one keep-alive connection, which only reads each
// answer. Run it on a release build: build-release/bench/mcp_call_bench

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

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

void RuntimeSession(benchmark::State& state) {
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
  for (auto _ : state) {
    auto result = mcp::run_call(*manager, kServerId, "echo", kArguments, {});
    if (!result) {
      state.SkipWithError(result.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(result);
  }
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

void BareClient(benchmark::State& state) {
  if (!peer().ready) {
    state.SkipWithError("the reference tool server is not installed (scripts/setup office)");
    return;
  }
  const std::string init =
      R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},"clientInfo":{"name":"Ostrel","version":"0.1.0"},"protocolVersion":"2025-11-25"}})";
  Bare bare;
  for (auto _ : state) {
    std::string session;
    bare.send("POST", init, session);
    bare.send("POST", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", session);
    bare.send("POST", R"({"id":2,"jsonrpc":"2.0","method":"tools/list","params":{}})", session);
    const std::string called = bare.send(
        "POST",
        R"({"id":3,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{"message":"hello"},"name":"echo"}})",
        session);
    bare.send("DELETE", "", session);
    if (called.find("Echo: hello") == std::string::npos) {
      state.SkipWithError("the bare call got no answer");
      return;
    }
    benchmark::DoNotOptimize(called);
  }
}

BENCHMARK(RuntimeSession)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BareClient)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
