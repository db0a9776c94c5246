#pragma once
// Small system services: the Focus status, the screen-watcher query, power assertions, network
// reachability and preference reads.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace platform {

// Authorisation of the Focus status: 0 not determined, 1 restricted, 2 denied, 3 authorised.
inline constexpr int kFocusAuthorized = 3;

class FocusStatus {
 public:
  virtual ~FocusStatus() = default;
  // Whether the framework and its status centre can be reached at all.
  virtual bool available() = 0;
  virtual int authorization_status() = 0;
  // Whether a Focus is on; none when the status cannot be read (also without authorisation).
  virtual std::optional<bool> is_focused() = 0;
  // Asks the user; the completion runs on some other thread once the user answered.
  virtual void request_authorization(std::function<void(int status)> completion) = 0;
};

class ScreenWatcher {
 public:
  virtual ~ScreenWatcher() = default;
  // Whether something watches the screen (sharing or recording); none when the query itself is
  // not available on this system.
  virtual std::optional<bool> present() = 0;
};

class Power {
 public:
  virtual ~Power() = default;
  // An assertion id, or none when the assertion could not be made.
  virtual std::optional<uint32_t> create_assertion(std::string_view type, std::string_view name,
                                                   uint32_t level) = 0;
  virtual bool release_assertion(uint32_t id) = 0;
};

class Reachability {
 public:
  virtual ~Reachability() = default;
  // The reachability flags of the any-address (0.0.0.0); none when they cannot be read.
  virtual std::optional<uint32_t> any_address_flags() = 0;
};

using PreferenceValue = std::variant<int64_t, double, bool, std::string>;

class Preferences {
 public:
  virtual ~Preferences() = default;
  virtual std::optional<PreferenceValue> copy_app_value(std::string_view key,
                                                        std::string_view application) = 0;
};

}  // namespace platform
