// The local API stays answerable while handlers wait: on a slow model service, the handler
// threads grow with the waiting calls instead of queueing everything else behind them; and while
// the transport library of outbound requests loads, which it does on a thread of the server's own
// once it serves, never in the request that first sends something. That load is held inside the
// dynamic loader by an audit library (tests/e2e/load_hold.cpp), where the loader's own locks are
// held as they are while it maps any library: meanwhile GET /health answers at once, while the
// requests that send something wait for the load and for nothing more.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/eventually.hpp"
#include "support/fake_model_service.hpp"
#include "support/runtime_fixture.hpp"

#ifndef OSTREL_LOAD_HOLD
#error "OSTREL_LOAD_HOLD must name the loader's audit library"
#endif

namespace {

using namespace e2e;
using testing_support::Connection;
using testing_support::FakeModelService;
using testing_support::ScriptedAnswer;

constexpr size_t kHeldCalls = 40;
// Fewer than the handler threads the server keeps however idle (at least 8): while the loader
// maps a library no new thread can start, so a request that needs one more waits for the load.
constexpr size_t kWaitingRequests = 3;
constexpr size_t kHealthProbes = 7;

// Sends `count` requests for a voice session's client secret, each on a connection of its own, and
// gives the connections that their answers will come on (fewer when one could not be sent).
std::vector<std::unique_ptr<Connection>> ask_for_secrets(uint16_t port, size_t count) {
  std::vector<std::unique_ptr<Connection>> calls;
  for (size_t i = 0; i < count; ++i) {
    auto call = std::make_unique<Connection>(port);
    if (!call->connected() ||
        !call->send(testing_support::request_text("POST", "/realtime/client-secret", {bearer()},
                                                  R"({"voice":"sage"})"))) {
      ADD_FAILURE() << "request " << i << " for a client secret could not be sent";
      break;
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

// The times of `kHealthProbes` GET /health exchanges in turn, sorted, and printed as taken
// `during` what the test holds up; empty when one got no answer.
std::vector<double> health_times(uint16_t port, std::string_view during) {
  std::vector<double> ms;
  for (size_t i = 0; i < kHealthProbes; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto health = testing_support::exchange(port, testing_support::request_text("GET", "/health"));
    const auto took = std::chrono::steady_clock::now() - start;
    if (!health) {
      ADD_FAILURE() << "GET /health got no answer " << during;
      return {};
    }
    EXPECT_EQ(health->status, 200);
    ms.push_back(std::chrono::duration<double, std::milli>(took).count());
  }
  std::sort(ms.begin(), ms.end());
  std::cout << "GET /health " << during << ": best " << ms.front() << " ms, median "
            << ms[ms.size() / 2] << " ms, worst " << ms.back() << " ms\n";
  return ms;
}

TEST(HealthUnderLoad, AnswersQuicklyWhileFortyModelCallsAreHeld) {
  auto openai = std::make_unique<FakeModelService>();
  // Held far beyond the test: the fake's end releases the calls.
  ScriptedAnswer held = ScriptedAnswer::json(
      200, R"({"value":"ek_held","expires_at":1800000000,"session":{"model":"gpt-realtime-2.1"}})");
  held.before_head = std::chrono::minutes(5);
  openai->script("/v1/realtime/client_secrets", held);
  Runtime rt({{}, {{"OSTREL_TEST_OPENAI_BASE_URL", openai->url("/v1")}}},
             R"(,"apiKey":"sk-e2e-own")");
  ASSERT_NE(rt.port, 0);

  auto calls = ask_for_secrets(rt.port, kHeldCalls);
  ASSERT_EQ(calls.size(), kHeldCalls);
  ASSERT_TRUE(openai->wait_for_requests(kHeldCalls, 30s))
      << "the model service saw " << openai->request_count() << " calls";

  const auto ms = health_times(rt.port, "with " + std::to_string(kHeldCalls) + " model calls held");
  ASSERT_EQ(ms.size(), kHealthProbes);
  EXPECT_LT(ms.front(), 10.0);

  // Every held call still gets its answer once the model service goes away.
  EXPECT_EQ(openai->request_count(), kHeldCalls);
  openai.reset();
  for (auto& call : calls) {
    auto reply = call->receive(false, 30s);
    ASSERT_TRUE(reply);
    EXPECT_NE(reply->status, 200);
  }
  EXPECT_EQ(rt.stop(), 0);
}

// The writing end of the hold's FIFO, kept open by the test (never by the runtime) until the
// load may go on.
class Hold {
 public:
  explicit Hold(const std::filesystem::path& dir) : dir_(dir) {
    if (::mkfifo((dir / "release").c_str(), 0600) == 0)
      writer_ = ::open((dir / "release").c_str(), O_RDWR | O_CLOEXEC);
  }
  ~Hold() { release(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

  bool ready() const { return writer_ >= 0; }
  bool held() const { return std::filesystem::exists(dir_ / "held"); }
  void release() {
    if (writer_ >= 0) ::close(writer_);
    writer_ = -1;
  }

 private:
  std::filesystem::path dir_;
  int writer_ = -1;
};

// The environment of a runtime whose loading of libcurl the audit library holds, with its gate
// in `dir`.
std::vector<std::pair<std::string, std::optional<std::string>>> held_load(
    const std::filesystem::path& dir) {
  return {{"LD_AUDIT", OSTREL_LOAD_HOLD},
          // The audit library's own namespace takes the room for thread-local data that a
          // sanitizer runtime loaded at start needs (the thread sanitizer's is large).
          {"GLIBC_TUNABLES", "glibc.rtld.optional_static_tls=1048576"},
          {"OSTREL_TEST_HOLD_DIR", dir.string()}};
}

// The start-up maps no TLS library. A library linked in, or loaded before the ready line, would
// hold the start-up where the audit library holds the loading of libcurl, so the ready line says
// that libcurl came after it; while that load is held, libcurl's own libraries are not there yet,
// nor any other TLS library.
TEST(ServerMode, MapsNoTlsLibraryAtStartUp) {
  testing_support::TempDir gate;
  Hold hold(gate.path());
  ASSERT_TRUE(hold.ready());
  Runtime rt({{}, held_load(gate.path())});
  ASSERT_NE(rt.port, 0);
  ASSERT_TRUE(testing_support::eventually([&] { return hold.held(); }))
      << "the transport library was not loaded after the ready line";
  std::ifstream in("/proc/" + std::to_string(rt.child->pid()) + "/maps");
  const std::string maps(std::istreambuf_iterator<char>(in), {});
  ASSERT_FALSE(maps.empty());
  for (const char* library : {"libcrypto", "libssl"})
    EXPECT_EQ(maps.find(library), std::string::npos) << library;
  hold.release();
  EXPECT_EQ(rt.stop(), 0);
}

TEST(TransportLoad, BeginsOnceTheServerServesAndHoldsUpOnlyTheRequestsThatNeedIt) {
  testing_support::TempDir gate;
  Hold hold(gate.path());
  ASSERT_TRUE(hold.ready());
  FakeModelService openai;
  openai.script(
      "/v1/realtime/client_secrets",
      ScriptedAnswer::json(
          200,
          R"({"value":"ek_1","expires_at":1800000000,"session":{"model":"gpt-realtime-2.1"}})"));
  auto env = held_load(gate.path());
  env.emplace_back("OSTREL_TEST_OPENAI_BASE_URL", openai.url("/v1"));
  Runtime rt({{}, env}, R"(,"apiKey":"sk-e2e-own")");
  ASSERT_NE(rt.port, 0);

  // Nothing has been asked of the server yet: the load began by itself.
  ASSERT_TRUE(testing_support::eventually([&] { return hold.held(); }))
      << "the transport library was not loaded after the ready line";

  // Requests that need the library wait for the load on handler threads of their own.
  auto secrets = ask_for_secrets(rt.port, kWaitingRequests);
  ASSERT_EQ(secrets.size(), kWaitingRequests);
  const auto ms = health_times(rt.port, "while the transport library loads");
  ASSERT_EQ(ms.size(), kHealthProbes);
  EXPECT_LT(ms[ms.size() / 2], 10.0);
  // The requests that send something cannot have sent it: the library is not there yet.
  EXPECT_EQ(openai.request_count(), 0u);

  hold.release();
  for (auto& secret : secrets) {
    auto reply = secret->receive(false, 30s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200) << reply->body;
  }
  EXPECT_EQ(openai.request_count(), kWaitingRequests);
  EXPECT_EQ(rt.stop(), 0);
}

}  // namespace
