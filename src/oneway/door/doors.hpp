#pragma once
// The waiting one-way doors, oldest first, behind one mutex. The first door is the front door:
// only it reads the keyboard and the pointer, so one key press never decides two doors.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/codec.hpp"
#include "models/json.hpp"
#include "oneway/classify/classify.hpp"
#include "oneway/door/channel.hpp"
#include "oneway/lease/leases.hpp"
#include "platform/geometry.hpp"

namespace oneway::door {

enum class DoorKind { Desktop, Chrome, Connector };

constexpr models::json::EnumTable<DoorKind, 3> spellings(DoorKind) {
  return {{{DoorKind::Desktop, "desktop"},
           {DoorKind::Chrome, "chrome"},
           {DoorKind::Connector, "connector"}}};
}

// Drive and desktop, chrome and chrome, connector and connector.
constexpr bool kind_matches(DoorKind door, lease::LeaseKind lease) {
  return static_cast<int>(door) == static_cast<int>(lease);
}

inline constexpr uint64_t kHoldMs = 1000;
inline constexpr uint64_t kDoorMs = 60'000;
inline constexpr double kAwayFromOrigin = 220;
inline constexpr double kAwayMargin = 110;

inline constexpr std::string_view kTypeConfirm = "Type the word confirm to go ahead.";
inline constexpr std::string_view kNoLongerWaiting = "That step is no longer waiting.";

// What a door reads of the user's keyboard and pointer.
class Senses {
 public:
  virtual ~Senses() = default;
  // Control is down and Shift, Option, Command and Fn are not.
  virtual bool control_only() = 0;
  virtual bool escape() = 0;
  virtual std::optional<::platform::Point> pointer() = 0;
};

struct Pending {
  std::string id;
  std::string task_id;
  DoorKind kind = DoorKind::Connector;
  Verb verb = Verb::Confirm;
  std::string caption;
  std::string label;
  std::string place;  // at most 80 characters
  std::optional<::platform::Rect> frame;
  uint64_t opened_at = 0;
  uint64_t expires_at = 0;
  std::optional<uint64_t> holding_since;
  uint64_t hold_ms = kHoldMs;
  bool engaged = false;
  std::optional<::platform::Point> origin;  // the pointer at opening, for a door with a frame
  std::optional<Channel::Sender> waiter;
};

// The door view of GET /oneway: keys in byte order.
models::json::Sorted view(const Pending& door);

enum class Action { Confirm, Cancel, Engage };

// The word confirm in any letter case, white space trimmed and trailing full stops removed.
bool typed_confirms(std::string_view typed);

class Doors {
 public:
  void open(Pending door);
  // Removes every door with that id (the decision, if any, is not sent: the channel closes).
  void remove(std::string_view id);
  std::vector<models::json::Sorted> views() const;
  bool contains(std::string_view id) const;
  // The task of a waiting door.
  std::optional<std::string> task_of(std::string_view id) const;

  // The app's confirm (with what the user typed), cancel or engage; an error text for the user,
  // or none.
  std::optional<std::string_view> act(std::string_view id, Action action,
                                      std::string_view typed = {});
  // Removes the door and sends it the decision; false when no such door.
  bool resolve(std::string_view id, Decision decision);
  // The keyboard and pointer step of a waiting door, `now` in wall-clock ms.
  std::optional<Decision> sense(std::string_view id, Senses& senses, bool& escape_released,
                                bool& control_released, uint64_t now);
  // Every door of the task receives `Closed`.
  size_t close_task(std::string_view task);
  // Every door of the task and kind (and, with a place, of that place) receives `Ended`.
  size_t end_access(std::string_view task, lease::LeaseKind kind,
                    const std::optional<std::string>& place);

 private:
  size_t resolve_all(const std::vector<std::string>& ids, Decision decision);

  mutable std::mutex mu_;
  std::vector<Pending> doors_;
};

// Removes its door from the list when it goes, so a door never outlives its wait.
class Close {
 public:
  Close(Doors& doors, std::string id) : doors_(&doors), id_(std::move(id)) {}
  Close(const Close&) = delete;
  Close& operator=(const Close&) = delete;
  ~Close() { doors_->remove(id_); }

 private:
  Doors* doors_;
  std::string id_;
};

}  // namespace oneway::door
