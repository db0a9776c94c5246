#pragma once
// Parking's way to the user's Chrome: the three things it asks of the browser bridge (is the
// extension connected, one command with a time limit and a cancellation, a session while tabs
// reopen), and the two operations built on them: reading the Tarvik tab group and reopening tabs
// in it.

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "models/app_error.hpp"
#include "models/json.hpp"
#include "park/park.hpp"

namespace park {

// What parking needs of the browser bridge.
class ChromeLink {
 public:
  // Held while a caller's work runs in Chrome; dropping it ends the session.
  class Session {
   public:
    virtual ~Session() = default;
  };

  virtual ~ChromeLink() = default;
  // Whether the extension is connected right now.
  virtual bool connected() = 0;
  // Sends one command and waits for its outcome until `limit`; a stop on `cancel` ends the wait
  // with "Task cancelled.". Anything but an object whose "ok" is true is no usable answer.
  virtual models::Result<json::Value> call(const json::Value& command,
                                           std::chrono::milliseconds limit,
                                           std::stop_token cancel) = 0;
  // Opens a session for the caller's stop flag, which the bridge raises when the extension or the
  // bridge stops the session's work.
  virtual std::unique_ptr<Session> open_session(std::stop_source stop) = 0;
};

inline constexpr std::chrono::milliseconds kTabsLimit{3'000};
inline constexpr std::chrono::milliseconds kOpenLimit{60'000};
inline constexpr std::string_view kChromeGap =
    "Chrome didn\u2019t answer, so the Tarvik tab group wasn\u2019t kept.";

// {"action": "tabs"} and {"action": "open", "url": address}.
json::Value tabs_command();
json::Value open_command(const std::string& address);

// The tab group, or a gap text (empty when Chrome is not connected) when it could not be read.
struct TabsRead {
  std::optional<std::vector<ParkedTab>> tabs;
  std::string gap;
};

TabsRead read_tabs(ChromeLink& chrome, std::stop_token cancel = {});

// Opens the addresses in the tab group one at a time, in order, until the stop flag is raised;
// an outcome is not looked at and a failure does not stop the rest.
void reopen_tabs(ChromeLink& chrome, const std::vector<std::string>& addresses,
                 std::stop_source stop);

}  // namespace park
