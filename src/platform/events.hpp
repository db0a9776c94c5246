#pragma once
// The input-event service: synthetic keyboard, mouse and scroll events, event taps that see the
// user's input, and the state of the input devices.
//
// An event tap delivers to its callback only on the thread that pumps it with `run_for`, the way a
// tap's run-loop source runs on the thread whose run loop holds it. An active tap may swallow an
// event (the desktop then never sees it); a listen-only tap only watches.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/geometry.hpp"

namespace platform::events {

enum class EventType : uint32_t {
  null = 0,
  left_mouse_down = 1,
  left_mouse_up = 2,
  right_mouse_down = 3,
  right_mouse_up = 4,
  mouse_moved = 5,
  left_mouse_dragged = 6,
  right_mouse_dragged = 7,
  key_down = 10,
  key_up = 11,
  flags_changed = 12,
  scroll_wheel = 22,
  other_mouse_down = 25,
  other_mouse_up = 26,
  other_mouse_dragged = 27,
  // Notices to a tap, never events of the user: the system switched the tap off.
  tap_disabled_by_timeout = 0xFFFFFFFE,
  tap_disabled_by_user_input = 0xFFFFFFFF,
};

constexpr uint64_t mask_of(EventType t) {
  auto n = static_cast<uint32_t>(t);
  return n < 64 ? (uint64_t{1} << n) : 0;
}

// Modifier flags of events and of the input devices.
namespace flag {
inline constexpr uint64_t alpha_shift = 0x10000;
inline constexpr uint64_t shift = 0x20000;
inline constexpr uint64_t control = 0x40000;
inline constexpr uint64_t alternate = 0x80000;
inline constexpr uint64_t command = 0x100000;
inline constexpr uint64_t numeric_pad = 0x200000;
inline constexpr uint64_t help = 0x400000;
inline constexpr uint64_t secondary_fn = 0x800000;
}  // namespace flag

enum class MouseButton : uint32_t { left = 0, right = 1, center = 2 };
enum class ScrollUnit { pixel, line };
enum class TapLocation { hid, session, annotated_session };
enum class TapPlacement { head, tail };
enum class TapOption { active, listen_only };
// Which input state a query reads: everything this login session posted, or the devices alone.
enum class SourceState { combined_session, hid_system };

struct Event {
  EventType type = EventType::null;
  Point location;
  uint64_t flags = 0;
  // Keyboard events.
  int64_t key_code = 0;
  bool autorepeat = false;
  std::u16string text;
  // Mouse events.
  MouseButton button = MouseButton::left;
  // Scroll events: wheel 1 is vertical, wheel 2 horizontal.
  ScrollUnit units = ScrollUnit::pixel;
  int32_t wheel1 = 0;
  int32_t wheel2 = 0;
  // The source's own data field (field 42), where a poster marks its events as its own.
  int64_t user_data = 0;
};

enum class TapVerdict { pass, swallow };
using TapCallback = std::function<TapVerdict(Event& event)>;

class EventTap {
 public:
  virtual ~EventTap() = default;  // removes the tap
  virtual void enable(bool on) = 0;
  virtual bool enabled() const = 0;
  // Delivers pending events and notices to the callback on this thread for `slice`, then returns.
  virtual void run_for(std::chrono::duration<double> slice) = 0;
};

class Events {
 public:
  virtual ~Events() = default;

  // An event without a source; its location is the pointer's.
  virtual std::optional<Event> create_event() = 0;
  virtual std::optional<Event> create_keyboard_event(uint16_t key_code, bool key_down) = 0;
  virtual std::optional<Event> create_mouse_event(EventType type, Point at, MouseButton button) = 0;
  virtual std::optional<Event> create_scroll_wheel_event(ScrollUnit units, uint32_t wheel_count,
                                                         int32_t wheel1, int32_t wheel2) = 0;
  virtual void post(TapLocation where, const Event& event) = 0;

  // None when the process may not watch input (no accessibility permission).
  virtual std::unique_ptr<EventTap> create_tap(TapLocation where, TapPlacement placement,
                                               TapOption option, uint64_t event_mask,
                                               TapCallback callback) = 0;

  virtual uint64_t flags_state(SourceState state) = 0;
  virtual bool key_state(SourceState state, uint16_t key_code) = 0;
  // Seconds since the last input event of any kind.
  virtual double seconds_since_last_input(SourceState state) = 0;
};

}  // namespace platform::events
