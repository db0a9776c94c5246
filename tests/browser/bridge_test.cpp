/*
 * Drives a BrowserBridge without a socket. The tests register an in-memory queue as the
 * connection, read from it what would be sent to the extension, and hand replies back through
 * deliver. A call blocks until it is answered, so it runs on a second thread while the test thread
 * plays the extension; the command has to be taken off the queue first, because its id is what a
 * reply must name. The later tests cover the conversion of results, registration, the status JSON,
 * sessions and consents.
 */
#include "browser/bridge.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "browser/action.hpp"
#include "cancellation/cancellation.hpp"

namespace {

using browser::BrowserBridge;
using models::json::Sorted;
using models::json::Value;
using namespace std::chrono_literals;

// A failed action comes back as a value with ok false, not as the error side of the Result. That
// is why tests compare the call's outcome with this directly.
Sorted failure(std::string_view text) {
  return Sorted{{"error", std::string(text)}, {"ok", false}};
}

// A bridge with a registered connection whose queue the test reads as the writer would.
struct Connected {
  BrowserBridge bridge;
  // The test keeps its own share of the queue, so it can still read what was sent after the bridge
  // has dropped the connection.
  std::shared_ptr<browser::Outgoing> queue = std::make_shared<browser::Outgoing>(64);
  uint64_t id = 0;
  agents::Cancellation cancellation;

  Connected() { id = *bridge.register_connection(browser::Sender<Sorted>(queue), "1.2.3"); }
  // The next message the writer would send.
  Sorted next() {
    // The token is never triggered, so take waits for a message or for the queue to close. A
    // closed, drained queue gives an empty Sorted, which then fails the caller's comparison.
    std::stop_source never;
    auto taken = queue->take(never.get_token());
    return taken ? *taken : Sorted();
  }
  // Starts a call on another thread and gives its command's id once the command is queued.
  std::future<models::Result<Sorted>> start(std::chrono::milliseconds limit, uint64_t& call_id) {
    // The task uses this object's bridge and cancellation, so the future must be finished before
    // the fixture goes. A future from std::async waits in its destructor, so an unanswered call
    // holds the test until its limit.
    auto call = std::async(std::launch::async, [this, limit] {
      return bridge.call(Sorted{{"action", "tabs"}}, limit, cancellation);
    });
    Sorted command = next();
    EXPECT_EQ(command["type"], "command");
    EXPECT_EQ(command["command"], Sorted({{"action", "tabs"}}));
    call_id = command["id"].get<uint64_t>();
    return call;
  }
  // Takes the reply by value to add the type and id, then delivers it as the registered
  // connection.
  void result(uint64_t call, Value rest) {
    rest["type"] = "result";
    rest["id"] = call;
    bridge.deliver(id, rest);
  }
};

TEST(BridgeCalls, WithoutAnExtensionTheCallAnswersAtOnce) {
  BrowserBridge bridge;
  agents::Cancellation cancellation;
  auto action = browser::action::BrowserAction::parse(Value{{"action", "tabs"}});
  ASSERT_TRUE(action);
  EXPECT_EQ(bridge.run_action(*action, cancellation), failure(browser::kNotConnected));
  cancellation.cancel();
  // Cancellation comes before the missing connection: the same unconnected bridge now gives an
  // error with status 409 instead of the failure value.
  EXPECT_EQ(bridge.call(Sorted::object(), 1h, cancellation).error().status, 409);
}

TEST(BridgeCalls, AResultAnswersItsCallOnceAndIsThenIgnored) {
  Connected c;
  uint64_t call_id = 0;
  auto call = c.start(1h, call_id);
  EXPECT_EQ(call_id, 1u);
  // A result from another connection, or for another call, answers nothing.
  c.bridge.deliver(c.id + 1, Value{{"type", "result"}, {"id", call_id}, {"ok", true}});
  c.result(call_id + 1, Value{{"ok", true}});
  EXPECT_EQ(call.wait_for(0ms), std::future_status::timeout);
  // The extension's data reaches the caller under the name page, with the note added beside it.
  c.result(call_id, Value{{"ok", true}, {"data", {{"title", "Inbox"}}}});
  EXPECT_EQ(call.get(), (Sorted{{"note", std::string(browser::kUntrustedNote)},
                                {"ok", true},
                                {"page", {{"title", "Inbox"}}}}));
  c.result(call_id, Value{{"ok", true}});  // no longer pending
  EXPECT_EQ(c.queue->size(), 0u);          // and an answered call sends no cancel

  uint64_t second = 0;
  auto next = c.start(1h, second);
  EXPECT_EQ(second, 2u);
  // A refusal without an error text gets the general failure message.
  c.result(second, Value{{"ok", false}});
  EXPECT_EQ(next.get(), failure(browser::kActionFailed));
}

TEST(BridgeCalls, AFullQueueIsBusy) {
  Connected c;
  // Nobody reads this queue, so 64 messages use up its capacity. The call then cannot queue its
  // command and answers busy at once, without waiting out its hour.
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(c.queue->try_send(Sorted{{"n", i}}));
  EXPECT_EQ(c.bridge.call(Sorted::object(), 1h, c.cancellation), failure(browser::kBusy));
}

TEST(BridgeCalls, ATimeOutAndACancelBothTellTheExtensionToStopWaiting) {
  Connected c;
  uint64_t call_id = 0;
  auto timed = c.start(30ms, call_id);
  EXPECT_EQ(timed.get(), failure(browser::kNoAnswerInTime));
  EXPECT_EQ(c.next(), (Sorted{{"id", call_id}, {"type", "cancel"}}));

  // start overwrites call_id, so the cancel message checked below has to name this second call and
  // not the one that timed out.
  auto cancelled = c.start(1h, call_id);
  c.cancellation.cancel();
  auto outcome = cancelled.get();
  // A cancelled call ends as an error, while the timed-out one above ended as an ordinary failure
  // value.
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().status, 409);
  EXPECT_EQ(outcome.error().message, "Task cancelled.");
  EXPECT_EQ(c.next(), (Sorted{{"id", call_id}, {"type", "cancel"}}));
}

TEST(BridgeCalls, DisconnectEndsWhatWaitsAndSendsTheShutdown) {
  Connected c;
  uint64_t call_id = 0;
  auto call = c.start(1h, call_id);
  EXPECT_TRUE(c.bridge.disconnect());
  EXPECT_EQ(call.get(), failure(browser::kDisconnectedBeforeAnswer));
  // Closing the queue does not discard what is already in it, so the shutdown can still be read.
  EXPECT_EQ(c.next(),
            (Sorted{{"message", "Chrome was disconnected in Ostrel."}, {"type", "shutdown"}}));
  EXPECT_FALSE(c.bridge.disconnect());
  EXPECT_FALSE(c.bridge.connected());
  // The queue closed with the connection: the writer ends after the shutdown.
  bool ended = false;
  EXPECT_FALSE(c.queue->try_take(ended));
  EXPECT_TRUE(ended);
}

TEST(BridgeResults, WhatTheModelIsGiven) {
  const std::string long_error(600, 'x');
  struct Case {
    Value reply;
    Sorted output;
  };
  // Only the boolean true counts as success; the string "true" fails, and an error that is not
  // text is ignored. Error texts are cut by characters, not bytes: "é" and 600 e's keep "é" and
  // 499 e's, 500 characters in 501 bytes of UTF-8. Missing data becomes a null page.
  const std::vector<Case> cases = {
      {Value{{"ok", true}},
       Sorted{{"note", std::string(browser::kUntrustedNote)}, {"ok", true}, {"page", nullptr}}},
      {Value{{"ok", false}}, failure(browser::kActionFailed)},
      {Value{{"ok", "true"}, {"error", 3}}, failure(browser::kActionFailed)},
      {Value{{"ok", false}, {"error", long_error}}, failure(long_error.substr(0, 500))},
      {Value{{"ok", false}, {"error", std::string(600, 'e').insert(0, "é")}},
       failure("é" + std::string(499, 'e'))},
      {Value{{"ok", true}, {"data", std::string(70'000, 'p')}}, failure(browser::kTooLargeResult)},
  };
  for (const auto& c : cases) EXPECT_EQ(browser::model_result(c.reply), c.output) << c.reply;
}

TEST(BridgeRegistrations, OneConnectionAtATime) {
  Connected c;
  auto other = std::make_shared<browser::Outgoing>(64);
  EXPECT_FALSE(c.bridge.register_connection(browser::Sender<Sorted>(other), "9"));
  // An id that is not the current one changes nothing, so a late unregister cannot drop a newer
  // connection.
  c.bridge.unregister(c.id + 1);
  EXPECT_TRUE(c.bridge.is_current(c.id));
  c.bridge.unregister(c.id);
  EXPECT_FALSE(c.bridge.connected());
  auto again = c.bridge.register_connection(browser::Sender<Sorted>(other), "9");
  ASSERT_TRUE(again);
  // The refused registration used up no id.
  EXPECT_EQ(*again, c.id + 1);
}

TEST(BridgeStatus, MembersInTheirOrderAndOnlyWhenThere) {
  BrowserBridge bridge;
  EXPECT_EQ(models::json::dump(bridge.status().to_json()),
            R"({"listening":false,"connected":false})");
  bridge.set_error("Could not open the Chrome bridge socket.");
  EXPECT_EQ(
      models::json::dump(bridge.status().to_json()),
      R"({"listening":false,"connected":false,"error":"Could not open the Chrome bridge socket."})");
  bridge.set_error(std::nullopt);
  bridge.set_listening("/s", "/r");
  auto queue = std::make_shared<browser::Outgoing>(64);
  ASSERT_TRUE(bridge.register_connection(browser::Sender<Sorted>(queue), "2.0"));
  const Value status = bridge.status().to_json();
  std::vector<std::string> keys;
  for (const auto& [key, value] : status.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"listening", "connected", "extensionVersion",
                                            "connectedAt"}));
  EXPECT_EQ(status["extensionVersion"], "2.0");
  EXPECT_GT(status["connectedAt"].get<uint64_t>(), 1'700'000'000'000u);
}

TEST(BridgeSessions, TheLastOneToGoSaysIdleAndStopsReachEveryHolder) {
  Connected c;
  int stops = 0;
  std::optional<browser::BrowserSession> first = c.bridge.open_session([&] { ++stops; });
  // A stop callback may itself start and end a session: it runs outside the bridge's locks.
  std::optional<browser::BrowserSession> second = c.bridge.open_session([&] {
    ++stops;
    auto nested = c.bridge.open_session([] {});
  });
  EXPECT_EQ(first->id(), 0u);
  EXPECT_EQ(second->id(), 1u);
  c.bridge.deliver(999, Value{{"type", "stop"}});  // from any connection
  EXPECT_EQ(stops, 2);
  first.reset();
  // One session is still open, so there is no idle yet. The nested session that ended inside the
  // callback sent none either, as others were open then.
  EXPECT_EQ(c.queue->size(), 0u);
  second.reset();
  EXPECT_EQ(c.next(), Sorted({{"type", "idle"}}));
}

TEST(BridgeConsents, StoredForgottenAndKeptAcrossDisconnects) {
  Connected c;
  // A consent has three states: no answer stored, allowed and refused. Setting nullopt returns it
  // to the first.
  EXPECT_EQ(c.bridge.consent("task-1"), std::nullopt);
  c.bridge.set_consent("task-1", true);
  c.bridge.set_consent("task-2", false);
  c.bridge.disconnect();
  EXPECT_EQ(c.bridge.consent("task-1"), true);
  EXPECT_EQ(c.bridge.consent("task-2"), false);
  c.bridge.set_consent("task-1", std::nullopt);
  EXPECT_EQ(c.bridge.consent("task-1"), std::nullopt);
}

}  // namespace
