// The Chrome tabs of a park: reading the tab group, reopening tabs in it, and the reopenings that
// outlive a restore.

#include "park/chrome.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>

#include "fake_chrome.hpp"
#include "fake_desk.hpp"
#include "park/parks.hpp"

namespace {

namespace json = models::json;
using park_testing::FakeChrome;
using park_testing::tabs_answer;

// The apostrophes are U+2019, so a straight one in the production sentence would fail the
// comparison.
const std::string kGap = "Chrome didn\u2019t answer, so the Tarvik tab group wasn\u2019t kept.";

// The outcome is captured by value, so the function can be stored in the fake after the argument
// is gone. It ignores the command and the stop token and gives the same outcome however often it
// is called.
FakeChrome::Answer answering(models::Result<json::Value> outcome) {
  return [outcome](const json::Value&, std::stop_token) { return outcome; };
}

TEST(ParkTabs, NotConnectedSendsNothingAndGivesAnEmptyGap) {
  FakeChrome chrome;
  chrome.is_connected = false;
  auto read = park::read_tabs(chrome);
  EXPECT_FALSE(read.tabs);
  // Having no connection is not reported as a loss: the gap stays empty here, while a connected
  // Chrome that fails to answer gives kGap.
  EXPECT_EQ(read.gap, "");
  EXPECT_TRUE(chrome.sent.empty());
}

TEST(ParkTabs, AnAnswerOfAnotherFormOrAFailureGivesTheGap) {
  // The outcomes fail at different depths: no answer, a list instead of an object, ok false, ok as
  // the text "true", page as text, tabs as an object, and no page at all. A reader that skips one
  // of these type checks would accept or throw on the matching row.
  const models::Result<json::Value> outcomes[] = {
      std::unexpected(models::AppError::unreachable("Chrome did not answer in time.")),
      json::Value::array(),
      json::Value{{"ok", false}, {"error", "No tab group."}},
      json::Value{{"ok", "true"}, {"page", {{"tabs", json::Value::array()}}}},
      json::Value{{"ok", true}, {"page", "tabs"}},
      json::Value{{"ok", true}, {"page", {{"tabs", json::Value::object()}}}},
      json::Value{{"ok", true}},
  };
  for (const auto& outcome : outcomes) {
    FakeChrome chrome;
    chrome.answer = answering(outcome);
    auto read = park::read_tabs(chrome);
    EXPECT_FALSE(read.tabs);
    EXPECT_EQ(read.gap, kGap);
    // One command with a three second limit is expected even after a failure, so a read is not
    // retried.
    EXPECT_EQ(chrome.sent, std::vector<std::string>{R"({"action":"tabs"})"});
    EXPECT_EQ(chrome.limits, std::vector<std::chrono::milliseconds>{std::chrono::seconds(3)});
  }
}

TEST(ParkTabs, KeepsTheFirstTwentyWebTabsOfTheGroup) {
  std::vector<std::string> urls;
  for (int i = 1; i <= 30; ++i) urls.push_back("https://t.example/" + std::to_string(i));
  json::Value answer = tabs_answer(urls);
  // Spoils the third, fifth and sixth entries: one has no address, one is not a web address, one
  // is not an object. They are skipped without using up the limit, so the twenty kept are 1, 2, 4
  // and then 7 to 23.
  answer["page"]["tabs"][2].erase("url");
  answer["page"]["tabs"][4]["url"] = "chrome://settings";
  answer["page"]["tabs"][5] = "not an object";
  FakeChrome chrome;
  chrome.answer = answering(answer);
  auto read = park::read_tabs(chrome);
  ASSERT_TRUE(read.tabs);
  ASSERT_EQ(read.tabs->size(), 20u);
  EXPECT_EQ((*read.tabs)[0].url, "https://t.example/1");
  EXPECT_EQ((*read.tabs)[2].url, "https://t.example/4");
  EXPECT_EQ((*read.tabs)[3].url, "https://t.example/7");
  EXPECT_EQ((*read.tabs)[19].url, "https://t.example/23");
  EXPECT_EQ((*read.tabs)[0].title, "T https://t.example/1");
  EXPECT_EQ(read.gap, "");
}

TEST(ParkTabs, ReopeningSendsEachAddressInOrderWithinASession) {
  FakeChrome chrome;
  // Both opens fail, yet the second address must still be sent: one tab that does not open does
  // not end the loop.
  chrome.answer = answering(std::unexpected(models::AppError::unreachable("No answer.")));
  std::stop_source stop;
  park::reopen_tabs(chrome, {"https://a.example", "https://b.example"}, stop);
  EXPECT_EQ(chrome.sent,
            (std::vector<std::string>{R"({"action":"open","url":"https://a.example"})",
                                      R"({"action":"open","url":"https://b.example"})"}));
  EXPECT_EQ(chrome.limits[0], std::chrono::seconds(60));
  EXPECT_EQ(chrome.sessions_opened, 1);
  EXPECT_EQ(chrome.sessions_ended, 1);
}

TEST(ParkTabs, AStopDuringReopeningLeavesTheRestUnsent) {
  FakeChrome chrome;
  // The extension stops the session's work while the second tab opens.
  chrome.answer = [&chrome](const json::Value&, std::stop_token) {
    // The fake releases mu before it runs the answer, so taking it here does not deadlock.
    std::lock_guard lock(chrome.mu);
    // A command is recorded before it is answered, so a size of 2 means the second open is in
    // progress. The stored stop source shares its state with the one given to open_session, so the
    // request reaches the loop, which must check it before sending a third.
    if (chrome.sent.size() == 2) chrome.flags.back().request_stop();
    return models::Result<json::Value>(json::Value{{"ok", true}});
  };
  std::vector<std::string> five;
  for (int i = 0; i < 5; ++i) five.push_back("https://t.example/" + std::to_string(i));
  park::reopen_tabs(chrome, five, std::stop_source());
  EXPECT_EQ(chrome.sent.size(), 2u);
  EXPECT_EQ(chrome.sessions_ended, 1);
}

TEST(ParkTabs, ReopeningsInTheBackgroundAreStoppedAndJoinedAtShutdown) {
  auto chrome = std::make_shared<FakeChrome>();
  // Each command waits until its stop flag is raised, like a tab that never finishes opening.
  chrome->answer = [](const json::Value&, std::stop_token cancel) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // The predicate is never true, so the wait can end only through the stop token.
    cv.wait(lock, cancel, [] { return false; });
    return models::Result<json::Value>(std::unexpected(models::AppError::cancelled()));
  };
  park::Parks parks(park::Store::in_memory(), std::make_shared<park_testing::FakeDesk>(), chrome);
  parks.reopen_in_background({"https://a.example", "https://b.example"});
  {
    // Waits until the first command is under way, so that stop() meets a running command and not a
    // worker that has yet to start. The ten seconds only bound a failing run.
    std::unique_lock lock(chrome->mu);
    ASSERT_TRUE(chrome->changed.wait_for(lock, std::chrono::seconds(10),
                                         [&] { return chrome->sent.size() == 1; }));
  }
  parks.stop();
  // These counts are read without the lock as soon as stop() returns, so stop() has to wait for
  // the worker to finish and not merely signal it.
  EXPECT_EQ(chrome->answered, 1) << "the running command ended and no other was sent";
  EXPECT_EQ(chrome->sent.size(), 1u);
  EXPECT_EQ(chrome->sessions_ended, 1);
  parks.reopen_in_background({"https://c.example"});
  EXPECT_EQ(chrome->sessions_opened, 1) << "nothing starts after the stop";
}

}  // namespace
