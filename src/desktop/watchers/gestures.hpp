#pragma once
// The gesture rules of the core shortcuts: a pure state machine fed with the modifier flags and
// key events of the event tap, which answers with the actions they form. It reads no clock: every
// input comes with the time since the watcher started.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "desktop/watchers/screen_context.hpp"
#include "desktop/watchers/shortcuts.hpp"

namespace desktop::hotkeys {

enum class ActionKind {
  screen_context,
  voice_hold_start,
  voice_hold_end,
  voice_stop,
  text_trigger,
  voice_always_on,
  dictation_hold_start,
  dictation_hold_end,
  dictation_toggle,
  voice_edit_hold_start,
  voice_edit_hold_end,
  voice_edit_cancel,
};

// One event of the shortcut watcher. Only a screen-context action carries an event.
struct Action {
  ActionKind kind = ActionKind::voice_stop;
  std::optional<screen_context::Event> context;

  Action() = default;
  Action(ActionKind k) : kind(k) {}  // NOLINT: actions read best as their kind
  static Action screen(screen_context::Event e) {
    Action a(ActionKind::screen_context);
    a.context = e;
    return a;
  }
  bool operator==(const Action&) const = default;
};

// The kebab-case name of an action ("voice-hold-start", ...); "screen-context" for a change.
std::string_view action_name(ActionKind kind);

inline constexpr int64_t kEscapeKey = 53;

using Duration = std::chrono::nanoseconds;

struct Input {
  enum class Kind { flags_changed, key_down, key_up, scroll, reset };
  Kind kind = Kind::reset;
  uint64_t flags = 0;
  int64_t key_code = 0;
  bool autorepeat = false;

  static Input flags_of(uint64_t f) { return {Kind::flags_changed, f, 0, false}; }
  static Input key_down(int64_t code, bool repeat = false) {
    return {Kind::key_down, 0, code, repeat};
  }
  static Input key_up(int64_t code) { return {Kind::key_up, 0, code, false}; }
  static Input scroll() { return {Kind::scroll, 0, 0, false}; }
  static Input reset() { return {Kind::reset, 0, 0, false}; }
};

class Gestures {
 public:
  // A binding whose chord is already down when the watcher starts waits for its release.
  Gestures(const CoreShortcuts& shortcuts, uint64_t flags_down);

  std::vector<Action> handle(const Input& input, Duration now);

  // The stuck-modifier check, for when the keyboard was quiet for a while: whether the state
  // believes something is down, and the repair against what the system says is down.
  bool believes_something_down() const { return flags_ != 0 || escape_latch_; }
  std::vector<Action> repair(uint64_t system_flags, bool escape_down);

  bool hold_active(size_t binding) const { return state_[binding].held; }
  bool any_hold_active() const {
    return hold_active(kTalk) || hold_active(kDictation) || hold_active(kVoiceEdit);
  }
  std::optional<size_t> cancelled_hold() const { return cancelled_; }
  uint64_t chord(size_t binding) const { return bindings_[binding].chord(); }
  uint64_t flags() const { return flags_; }

 private:
  struct BindingState {
    bool held = false;
    bool blocked = false;
    std::optional<Duration> press;
    std::optional<Duration> tap;
    bool fired = false;
    uint32_t taps = 0;
  };

  void forget_tap_timing();
  void reset_bindings();
  bool marker_alive(Duration now);
  std::optional<ActionKind> control_tracker(uint64_t old_flags, Duration now);
  void tap_bindings(uint64_t old_flags, bool flags_input, Duration now, std::vector<Action>& out);
  void holds(std::vector<Action>& out);

  std::array<Binding, 5> bindings_;
  std::array<BindingState, 5> state_{};
  uint64_t flags_ = 0;
  std::optional<size_t> cancelled_;
  bool escape_latch_ = false;
  std::optional<Duration> control_press_;
  std::optional<Duration> control_tap_;
  uint32_t control_taps_ = 0;
  std::optional<Duration> hands_free_marker_;
  bool hands_free_hold_ = false;
  std::set<int64_t> keys_down_;
};

}  // namespace desktop::hotkeys
