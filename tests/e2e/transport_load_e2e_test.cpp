// The transport library of outbound requests loads on a thread of the server's own once it
// serves, never in the request that first sends something. The test holds that load inside the
// dynamic loader (an audit library, tests/e2e/load_hold.cpp), where the loader's own locks are
// held as they are while it maps any library: meanwhile GET /health answers at once, while the
// requests that send something wait for the load and for nothing more.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>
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

constexpr int kHealthProbes = 7;
// Fewer than the handler threads the server keeps however idle (at least 8): while the loader
// maps a library no new thread can start, so a request that needs one more waits for the load.
constexpr size_t kWaitingRequests = 3;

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
  Runtime rt({{},
              {{"LD_AUDIT", OSTREL_LOAD_HOLD},
               // The audit library's own namespace takes the room for thread-local data that a
               // sanitizer runtime loaded at start needs (the thread sanitizer's is large).
               {"GLIBC_TUNABLES", "glibc.rtld.optional_static_tls=1048576"},
               {"OSTREL_TEST_HOLD_DIR", gate.path().string()},
               {"OSTREL_TEST_OPENAI_BASE_URL", openai.url("/v1")}}},
             R"(,"apiKey":"sk-e2e-own")");
  ASSERT_NE(rt.port, 0);

  // Nothing has been asked of the server yet: the load began by itself.
  ASSERT_TRUE(testing_support::eventually([&] { return hold.held(); }))
      << "the transport library was not loaded after the ready line";

  // Requests that need the library wait for the load on handler threads of their own.
  std::vector<std::unique_ptr<Connection>> secrets;
  for (size_t i = 0; i < kWaitingRequests; ++i) {
    secrets.push_back(std::make_unique<Connection>(rt.port));
    ASSERT_TRUE(secrets.back()->connected());
    ASSERT_TRUE(secrets.back()->send(testing_support::request_text(
        "POST", "/realtime/client-secret", {bearer()}, R"({"voice":"sage"})")));
  }
  std::vector<double> ms;
  for (int i = 0; i < kHealthProbes; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto health = testing_support::exchange(
        rt.port, testing_support::request_text("GET", "/health"), false, 5s);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(health) << "GET /health got no answer while the load was held";
    EXPECT_EQ(health->status, 200);
    ms.push_back(std::chrono::duration<double, std::milli>(took).count());
  }
  std::sort(ms.begin(), ms.end());
  std::cout << "GET /health while the transport library loads: best " << ms.front()
            << " ms, median " << ms[ms.size() / 2] << " ms, worst " << ms.back() << " ms\n";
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
