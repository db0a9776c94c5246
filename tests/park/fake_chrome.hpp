/*
 * Records what the park code asks of Chrome and lets a test decide the replies. A call stores the
 * command and its limit, runs the test's answer function, and then counts the reply; a session
 * reports its end from its destructor. One mutex covers the records, and the condition variable is
 * notified when a command arrives, when it is answered and when a session ends, so a test can wait
 * for a background worker. The lock is not held while the answer runs, so an answer may take it or
 * block.
 */
#pragma once
// Chrome as parking reaches it, in memory: whether it is connected, what it answers to each
// command, the commands it was sent, and the sessions opened on it.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "models/json.hpp"
#include "park/chrome.hpp"

namespace park_testing {

class FakeChrome final : public park::ChromeLink {
 public:
  using Answer = std::function<models::Result<models::json::Value>(const models::json::Value&,
                                                                   std::stop_token)>;

  // Neither this flag nor answer is guarded by mu, so set both before another thread uses the
  // fake.
  bool is_connected = true;
  Answer answer = [](const models::json::Value&, std::stop_token) {
    return models::Result<models::json::Value>(
        models::json::Value{{"ok", true}, {"page", models::json::Value::object()}});
  };

  bool connected() override { return is_connected; }

  models::Result<models::json::Value> call(const models::json::Value& command,
                                           std::chrono::milliseconds limit,
                                           std::stop_token cancel) override {
    {
      std::lock_guard lock(mu);
      sent.push_back(models::json::dump(command));
      limits.push_back(limit);
    }
    changed.notify_all();
    auto outcome = answer(command, cancel);
    {
      std::lock_guard lock(mu);
      ++answered;
    }
    changed.notify_all();
    return outcome;
  }

  class FakeSession final : public Session {
   public:
    FakeSession(FakeChrome& chrome) : chrome_(chrome) {}
    ~FakeSession() override {
      {
        std::lock_guard lock(chrome_.mu);
        ++chrome_.sessions_ended;
      }
      chrome_.changed.notify_all();
    }

   private:
    // A plain reference, so the fake must outlive the sessions it hands out.
    FakeChrome& chrome_;
  };

  std::unique_ptr<Session> open_session(std::stop_source stop) override {
    std::lock_guard lock(mu);
    // Copies of a stop source share one stop state, so a test can stop the session's work through
    // this copy.
    flags.push_back(stop);
    ++sessions_opened;
    return std::make_unique<FakeSession>(*this);
  }

  std::mutex mu;
  std::condition_variable changed;
  std::vector<std::string> sent;
  std::vector<std::chrono::milliseconds> limits;
  std::vector<std::stop_source> flags;
  int answered = 0;
  int sessions_opened = 0;
  int sessions_ended = 0;
};

// A "tabs" answer listing the addresses.
inline models::json::Value tabs_answer(const std::vector<std::string>& urls) {
  models::json::Value tabs = models::json::Value::array();
  for (const std::string& url : urls) tabs.push_back({{"title", "T " + url}, {"url", url}});
  return {{"ok", true}, {"page", {{"tabs", tabs}}}};
}

}  // namespace park_testing
