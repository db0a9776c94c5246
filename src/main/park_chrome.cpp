#include "main/park_chrome.hpp"

#include "browser/bridge.hpp"

namespace main_entry {

namespace {

// The bridge of this build takes no extension connection yet, so Chrome is never connected:
// a save keeps no tabs and a restore opens a park's tabs in the default browser.
class UnconnectedChrome final : public park::ChromeLink {
 public:
  bool connected() override { return false; }
  models::Result<models::json::Value> call(const models::json::Value&, std::chrono::milliseconds,
                                           std::stop_token) override {
    return std::unexpected(models::AppError::unreachable("Chrome is not connected."));
  }
  std::unique_ptr<Session> open_session(std::stop_source) override {
    return std::make_unique<Session>();
  }
};

}  // namespace

std::shared_ptr<park::ChromeLink> park_chrome(std::shared_ptr<const browser::BrowserBridge>) {
  return std::make_shared<UnconnectedChrome>();
}

}  // namespace main_entry
