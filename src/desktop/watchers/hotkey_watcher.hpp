#pragma once
// The shortcut watcher: one event tap on the login session, served by its own thread, that turns
// the user's modifier gestures into actions, shields clicks made during the talk hold, and reports
// pointer, keyboard and scroll activity as screen-context changes. The tap callback never waits:
// each action takes a free place in the bounded channel or the watcher stops itself.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "desktop/watchers/channel.hpp"
#include "desktop/watchers/click_shield.hpp"
#include "desktop/watchers/gestures.hpp"
#include "desktop/watchers/shortcuts.hpp"

namespace desktop::hotkeys::native {

inline constexpr size_t kActionCapacity = 64;

class Watcher {
 public:
  // Starts the tap thread and waits for its report: the running watcher, or why it could not
  // start (a 503 error).
  static models::Result<Watcher> start(CoreShortcuts shortcuts);

  Watcher(Watcher&&) noexcept = default;
  Watcher& operator=(Watcher&&) noexcept = default;
  // Stops the thread and waits for it.
  ~Watcher() = default;

  // The actions; the channel closes when the thread has ended.
  const std::shared_ptr<Channel<Action>>& actions() const { return actions_; }

  // A copy of the click shield's current status.
  ClickShieldStatus click_shield() const;

  struct SharedStatus {
    mutable std::mutex m;
    ClickShieldStatus status;
  };

 private:
  Watcher() = default;

  std::shared_ptr<Channel<Action>> actions_;
  std::shared_ptr<SharedStatus> status_;
  std::jthread thread_;  // last: stopped and joined before the rest goes
};

}  // namespace desktop::hotkeys::native
