/*
 * Runs the real runtime binary and ends it by closing its stdin or sending it a signal, then
 * checks for exit status 0. The tests also follow the bridge's socket and rendezvous file, which
 * must be usable after start-up and gone after a stop. Two tests work on a started Runtime, while
 * the other two drive the child process directly, to close stdin early or to prepare the data
 * folder first. File checks come after the ready line or after the exit, since only then is the
 * state settled.
 */
#include <gtest/gtest.h>

#include <csignal>

#include "support/runtime_fixture.hpp"

namespace {

using namespace e2e;
using testing_support::Connection;
using testing_support::request_text;

// Call this only after the process has exited; until then the files may rightly still be there.
void expect_bridge_gone(const Runtime& rt) {
  EXPECT_FALSE(std::filesystem::exists(rt.bridge_dir() / "bridge.sock"));
  EXPECT_FALSE(std::filesystem::exists(rt.bridge_dir() / "bridge.json"));
}

TEST(Shutdown, EndOfStdinStopsWithStatusZero) {
  Runtime rt;
  ASSERT_NE(rt.port, 0);
  // Input after the start-up line means nothing and stops nothing.
  ASSERT_TRUE(rt.child->write_stdin("noise\nmore noise"));
  auto health = testing_support::exchange(rt.port, request_text("GET", "/health"));
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  // Without this check, the later one for missing files would also pass if the bridge had never
  // been set up.
  EXPECT_TRUE(std::filesystem::exists(rt.bridge_dir() / "bridge.sock"));
  rt.child->close_stdin();
  EXPECT_EQ(rt.child->wait(10s), 0);
  expect_bridge_gone(rt);
  EXPECT_EQ(rt.child->read_stderr(1s), "");
}

TEST(Shutdown, SignalsStopWithStatusZeroAndTheOpenRequestIsAnswered) {
  for (int sig : {SIGTERM, SIGINT}) {
    Runtime rt;
    ASSERT_NE(rt.port, 0);
    // This connection has had its answer and stays open with nothing pending, so the runtime
    // itself must close it on shutdown.
    Connection idle(rt.port);
    ASSERT_TRUE(idle.send(request_text("GET", "/health")));
    ASSERT_TRUE(idle.receive());

    // A request in flight: its head has been read (the interim answer says so), its body has
    // not arrived yet.
    Connection busy(rt.port);
    ASSERT_TRUE(busy.send(
        "GET /health HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n"));
    auto interim = busy.receive(true);
    ASSERT_TRUE(interim);
    ASSERT_EQ(interim->status, 100);
    // The signal is sent only after the interim answer; sent earlier, it could arrive before the
    // request had been read.
    rt.child->signal(sig);

    EXPECT_TRUE(idle.closed_by_peer(5s)) << sig;
    // The listener is gone: a new connection is refused.
    bool refused = false;
    // The listener may close slightly after the idle connection, so this retries for about a
    // second: 200 tries, 5 ms apart.
    for (int i = 0; i < 200 && !refused; ++i) {
      refused = !Connection(rt.port).connected();
      if (!refused) std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(refused) << sig;

    // These five bytes complete the announced length. They are sent once new connections are
    // refused, so the answer is given during the shutdown.
    ASSERT_TRUE(busy.send("abcde"));
    auto reply = busy.receive();
    ASSERT_TRUE(reply) << sig;
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->header("connection"), "close");

    EXPECT_EQ(rt.child->wait(10s), 0) << sig;
    expect_bridge_gone(rt);
  }
}

TEST(Shutdown, StdinClosedRightAfterTheLine) {
  testing_support::TempDir tmp;
  testing_support::Child child(OSTREL_BINARY, {{}, {{"OSTREL_PORT", std::nullopt}}});
  child.write_stdin(startup_line((tmp / "data").string()));
  // The input ends before the ready line is read. Start-up must still finish and print the line,
  // and only then stop with status 0.
  child.close_stdin();
  auto ready = child.read_line(10s);
  ASSERT_TRUE(ready);
  EXPECT_TRUE(ready->starts_with(R"({"port":)"));
  EXPECT_EQ(child.wait(10s), 0);
  EXPECT_FALSE(std::filesystem::exists(tmp / "data" / "browser" / "bridge.json"));
}

TEST(Shutdown, LeftoverBridgeFilesAreReplaced) {
  testing_support::TempDir tmp;
  auto dir = tmp / "data" / "browser";
  std::filesystem::create_directories(dir);
  testing_support::write_file(dir / "bridge.json", "stale");
  // A plain file holds the socket's name, and binding a Unix socket to an existing path fails, so
  // the runtime has to remove it first.
  testing_support::write_file(dir / "bridge.sock", "stale");
  testing_support::Child child(OSTREL_BINARY, {{}, {{"OSTREL_PORT", std::nullopt}}});
  child.write_stdin(startup_line((tmp / "data").string()));
  ASSERT_TRUE(child.read_line(10s));
  EXPECT_NE(testing_support::read_file(dir / "bridge.json"), "stale");
  child.close_stdin();
  EXPECT_EQ(child.wait(10s), 0);
}

}  // namespace
