#pragma once
// The wait of one step on its door: the door joins the list where the app sees it, and the step
// waits at most a minute for the user's go-ahead (Control held alone for a second, or confirm in
// the app) or refusal (Escape, cancel in the app, the pointer moved away from the target); the
// task's cancellation or the end of its access also ends the wait. The door reports its progress
// as status lines on the task and gives the decision.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "models/app_error.hpp"
#include "models/clock.hpp"
#include "oneway/classify/classify.hpp"
#include "oneway/door/doors.hpp"
#include "oneway/lease/leases.hpp"
#include "platform/geometry.hpp"

namespace agents {
class Cancellation;
}

namespace oneway::door {

inline constexpr std::chrono::milliseconds kTick{25};

using StatusReporter = std::function<void(std::string_view line)>;

struct ConfirmRequest {
  std::optional<::platform::Rect> frame;
  lease::LeaseKind lease_kind = lease::LeaseKind::Connector;
  std::optional<std::string> lease_scope;
  Doors* doors = nullptr;
  const lease::Leases* leases = nullptr;
  std::string task_id;
  classify::OneWayStep step;
  std::string place;
  std::shared_ptr<Senses> senses;
  agents::Cancellation* cancellation = nullptr;
  StatusReporter report;
  DoorKind kind = DoorKind::Connector;
  // The wall clock of the door's record and hold, the monotonic one of its deadline; none: the
  // system's clocks.
  const models::Clock* clock = nullptr;
};

// The decision, or 503 when no id can be drawn for the door (then no door opens).
models::Result<Decision> confirm(const ConfirmRequest& request);

}  // namespace oneway::door
