#include "main/park_chrome.hpp"

#include <stop_token>
#include <utility>

#include "browser/bridge.hpp"
#include "cancellation/cancellation.hpp"

namespace main_entry {

namespace {

// Parking's three ways into Chrome, over the runtime's one bridge.
class BridgeChrome final : public park::ChromeLink {
 public:
  explicit BridgeChrome(std::shared_ptr<const browser::BrowserBridge> bridge)
      : bridge_(std::move(bridge)) {}

  bool connected() override { return bridge_->connected(); }

  models::Result<models::json::Value> call(const models::json::Value& command,
                                           std::chrono::milliseconds limit,
                                           std::stop_token cancel) override {
    // The bridge ends a call on its caller's cancellation: a stop of the park's work cancels it.
    agents::Cancellation cancellation;
    std::stop_callback on_stop(cancel, [&cancellation] { cancellation.cancel(); });
    auto answer = bridge_->call(models::json::Sorted::parse(command.dump()), limit, cancellation);
    if (!answer) return std::unexpected(answer.error());
    return models::json::Value::parse(answer->dump());
  }

  std::unique_ptr<Session> open_session(std::stop_source stop) override {
    return std::make_unique<BridgeSession>(
        bridge_->open_session([stop]() mutable { stop.request_stop(); }));
  }

 private:
  // Holds the bridge's session: dropping it ends the session, and the last one tells the
  // extension that nobody uses Chrome any more.
  class BridgeSession final : public Session {
   public:
    explicit BridgeSession(browser::BrowserSession session) : session_(std::move(session)) {}

   private:
    browser::BrowserSession session_;
  };

  std::shared_ptr<const browser::BrowserBridge> bridge_;
};

}  // namespace

std::shared_ptr<park::ChromeLink> park_chrome(
    std::shared_ptr<const browser::BrowserBridge> bridge) {
  return std::make_shared<BridgeChrome>(std::move(bridge));
}

}  // namespace main_entry
