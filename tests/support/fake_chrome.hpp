#pragma once
// The extension's side of a bridge in the same process: a registered connection whose commands a
// thread answers with what the test's handler says, keeping every command it was sent.

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "browser/bridge.hpp"
#include "models/json.hpp"

namespace testing_support {

class FakeChrome {
 public:
  // The reply members ({"ok", "data"} or {"ok", "error"}) for a command; none: no answer.
  using Handler =
      std::function<std::optional<models::json::Value>(const models::json::Sorted& command)>;

  explicit FakeChrome(Handler handler = {}) : handler_(std::move(handler)) {
    id_ = *bridge.register_connection(browser::Sender<models::json::Sorted>(queue_), "1.0");
    thread_ = std::jthread([this](std::stop_token stop) { answer(stop); });
  }
  ~FakeChrome() {
    thread_.request_stop();
    thread_ = {};
  }

  void set_handler(Handler handler) {
    std::lock_guard lock(mu_);
    handler_ = std::move(handler);
  }
  // The commands sent so far, as the extension received them.
  std::vector<models::json::Sorted> commands() const {
    std::lock_guard lock(mu_);
    return commands_;
  }
  // Every other message sent (cancel, idle, shutdown).
  std::vector<models::json::Sorted> others() const {
    std::lock_guard lock(mu_);
    return others_;
  }
  void stop_pressed() { bridge.deliver(id_, models::json::Value{{"type", "stop"}}); }

  browser::BrowserBridge bridge;

 private:
  void answer(std::stop_token stop) {
    for (;;) {
      auto message = queue_->take(stop);
      if (!message) return;
      Handler handler;
      {
        std::lock_guard lock(mu_);
        if ((*message)["type"] != "command") {
          others_.push_back(*message);
          continue;
        }
        commands_.push_back((*message)["command"]);
        handler = handler_;
      }
      std::optional<models::json::Value> reply =
          handler ? handler((*message)["command"])
                  : std::optional(models::json::Value{{"ok", true}, {"data", nullptr}});
      if (!reply) continue;
      (*reply)["type"] = "result";
      (*reply)["id"] = (*message)["id"].get<uint64_t>();
      bridge.deliver(id_, *reply);
    }
  }

  std::shared_ptr<browser::Outgoing> queue_ = std::make_shared<browser::Outgoing>(64);
  uint64_t id_ = 0;
  mutable std::mutex mu_;
  Handler handler_;
  std::vector<models::json::Sorted> commands_;
  std::vector<models::json::Sorted> others_;
  std::jthread thread_;
};

}  // namespace testing_support
