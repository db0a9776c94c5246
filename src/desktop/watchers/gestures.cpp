#include "desktop/watchers/gestures.hpp"

#include <algorithm>

namespace desktop::hotkeys {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr uint64_t kControl = 0x40000;

constexpr Duration kControlTapLength = milliseconds(360);
constexpr Duration kControlTapGap = milliseconds(540);
constexpr Duration kTextPressLength = milliseconds(360);
constexpr Duration kTextTapGap = milliseconds(540);
constexpr Duration kHandsFreePressLength = milliseconds(400);
constexpr Duration kHandsFreeSecondPress = milliseconds(500);
constexpr Duration kHandsFreeMarkerLife = seconds(1260);

bool fully_down(uint64_t chord, uint64_t flags) {
  return (flags & chord) == chord;
}

bool is_end(ActionKind k) {
  return k == ActionKind::voice_hold_end || k == ActionKind::dictation_hold_end ||
         k == ActionKind::voice_edit_hold_end || k == ActionKind::voice_edit_cancel;
}

}  // namespace

std::string_view action_name(ActionKind kind) {
  switch (kind) {
    case ActionKind::screen_context:
      return "screen-context";
    case ActionKind::voice_hold_start:
      return "voice-hold-start";
    case ActionKind::voice_hold_end:
      return "voice-hold-end";
    case ActionKind::voice_stop:
      return "voice-stop";
    case ActionKind::text_trigger:
      return "text-trigger";
    case ActionKind::voice_always_on:
      return "voice-always-on";
    case ActionKind::dictation_hold_start:
      return "dictation-hold-start";
    case ActionKind::dictation_hold_end:
      return "dictation-hold-end";
    case ActionKind::dictation_toggle:
      return "dictation-toggle";
    case ActionKind::voice_edit_hold_start:
      return "voice-edit-hold-start";
    case ActionKind::voice_edit_hold_end:
      return "voice-edit-hold-end";
    case ActionKind::voice_edit_cancel:
      return "voice-edit-cancel";
  }
  return "";
}

Gestures::Gestures(const CoreShortcuts& shortcuts, uint64_t flags_down)
    : bindings_(shortcuts.in_order()), flags_(flags_down & kModifierMask) {
  for (size_t i = 0; i < bindings_.size(); ++i)
    state_[i].blocked = fully_down(bindings_[i].chord(), flags_);
}

void Gestures::forget_tap_timing() {
  control_press_.reset();
  control_tap_.reset();
  control_taps_ = 0;
  for (BindingState& s : state_) {
    s.press.reset();
    s.tap.reset();
    s.fired = false;
    s.taps = 0;
  }
}

void Gestures::reset_bindings() {
  for (BindingState& s : state_) {
    s.held = false;
    s.blocked = true;
  }
}

bool Gestures::marker_alive(Duration now) {
  if (!hands_free_marker_) return false;
  if (now - *hands_free_marker_ <= kHandsFreeMarkerLife) return true;
  hands_free_marker_.reset();
  return false;
}

std::optional<ActionKind> Gestures::control_tracker(uint64_t old_flags, Duration now) {
  const uint64_t new_flags = flags_;
  if (old_flags == 0 && new_flags == kControl) {
    control_press_ = now;
    return std::nullopt;
  }
  if (!(old_flags == kControl && new_flags == 0)) {
    if (new_flags != 0 && new_flags != kControl) {
      // Another modifier joined in: this is no tap of Control alone.
      control_press_.reset();
      control_tap_.reset();
      control_taps_ = 0;
    }
    return std::nullopt;
  }
  auto press = control_press_;
  control_press_.reset();
  if (!press) return std::nullopt;
  if (now - *press > kControlTapLength) {
    control_tap_.reset();
    control_taps_ = 0;
    return std::nullopt;
  }
  if (control_tap_ && now - *control_tap_ <= kControlTapGap)
    ++control_taps_;
  else
    control_taps_ = 1;
  control_tap_ = now;
  const Binding& text = bindings_[kText];
  if (control_taps_ == 2 && text.doubleTap && text.chord() == kControl)
    return ActionKind::text_trigger;
  if (control_taps_ == 3) {
    control_tap_.reset();
    control_taps_ = 0;
    return ActionKind::voice_always_on;
  }
  return std::nullopt;
}

void Gestures::tap_bindings(uint64_t old_flags, bool flags_input, Duration now,
                            std::vector<Action>& out) {
  for (size_t b : {size_t{kText}, size_t{kHandsFree}}) {
    BindingState& s = state_[b];
    const uint64_t c = bindings_[b].chord();
    if (!fully_down(c, flags_)) s.blocked = false;
    const bool exact = flags_ == c;
    if (!bindings_[b].doubleTap) {
      if (exact && !s.blocked && !s.held)
        out.push_back(b == kText ? ActionKind::text_trigger : ActionKind::dictation_toggle);
      s.held = exact && !s.blocked;
      continue;
    }
    const bool pressed = exact && !s.blocked;
    if (b == kText && c == kControl) {
      s.held = pressed;  // the Control tap tracker counts these taps
      continue;
    }
    if (!flags_input) continue;
    const bool others_now = (flags_ & ~c) != 0;
    if (!pressed && s.held) {
      if (b == kHandsFree && hands_free_hold_) {
        hands_free_hold_ = false;
        out.push_back(ActionKind::dictation_hold_end);
      }
      auto press = s.press;
      s.press.reset();
      const Duration limit = b == kText ? kTextPressLength : kHandsFreePressLength;
      if (press && now - *press <= limit && !others_now && !s.fired) {
        bool fired = false;
        if (b == kText) {
          if (!s.tap || now - *s.tap > kTextTapGap) {
            s.taps = 1;
          } else if (++s.taps >= 2) {
            out.push_back(ActionKind::text_trigger);
            s.tap.reset();
            s.fired = false;
            s.taps = 0;
            fired = true;
          }
        }
        if (!fired) s.tap = now;
      } else {
        s.tap.reset();
        s.fired = false;
        s.taps = 0;
      }
    } else if (pressed && !s.held) {
      if ((old_flags & ~c) == 0) {
        s.press = now;
        if (b == kHandsFree) {
          const bool separate = c != bindings_[kDictation].chord();
          if (separate && marker_alive(now)) {
            // Hands-free dictation is on: the chord now holds dictation instead of toggling.
            hands_free_marker_.reset();
            hands_free_hold_ = true;
            s.fired = true;
            s.tap.reset();
            out.push_back(ActionKind::dictation_hold_start);
          } else if (s.tap && now - *s.tap <= kHandsFreeSecondPress) {
            s.fired = true;
            s.tap.reset();
            if (separate) hands_free_marker_ = now;
            out.push_back(ActionKind::dictation_toggle);
          }
        }
      }
    }
    if (others_now) {
      s.press.reset();
      s.tap.reset();
      s.fired = false;
      s.taps = 0;
    }
    s.held = pressed;
  }
  const bool toggled =
      std::find(out.begin(), out.end(), Action(ActionKind::dictation_toggle)) != out.end();
  if (toggled && bindings_[kDictation].chord() == bindings_[kHandsFree].chord())
    state_[kDictation].blocked = true;  // the second press of the double tap starts no hold
}

void Gestures::holds(std::vector<Action>& out) {
  struct Hold {
    size_t index;
    ActionKind start, end;
  };
  static constexpr Hold kHolds[] = {
      {kTalk, ActionKind::voice_hold_start, ActionKind::voice_hold_end},
      {kDictation, ActionKind::dictation_hold_start, ActionKind::dictation_hold_end},
      {kVoiceEdit, ActionKind::voice_edit_hold_start, ActionKind::voice_edit_hold_end},
  };
  for (const Hold& h : kHolds) {
    BindingState& s = state_[h.index];
    const uint64_t c = bindings_[h.index].chord();
    if (!fully_down(c, flags_)) s.blocked = false;
    if (flags_ != c) {
      if (s.held) {
        s.held = false;
        out.push_back(h.end);
      }
      continue;
    }
    const bool wanted = !s.blocked;
    if (wanted == s.held) continue;
    s.held = wanted;
    out.push_back(wanted ? h.start : h.end);
    if (wanted && h.index == kDictation) hands_free_marker_.reset();
  }
}

std::vector<Action> Gestures::handle(const Input& input, Duration now) {
  std::vector<Action> out;
  uint64_t old_flags = flags_;
  bool flags_input = false;
  std::optional<ActionKind> special;
  switch (input.kind) {
    case Input::Kind::flags_changed:
      flags_ = input.flags & kModifierMask;
      if (cancelled_ && !fully_down(bindings_[*cancelled_].chord(), flags_)) cancelled_.reset();
      if (escape_latch_) return out;
      special = control_tracker(old_flags, now);
      flags_input = true;
      break;
    case Input::Kind::key_down:
      forget_tap_timing();
      if (input.key_code == kEscapeKey) {
        if (input.autorepeat || escape_latch_) return out;
        escape_latch_ = true;
        if (state_[kTalk].held)
          cancelled_ = kTalk;
        else if (state_[kDictation].held)
          cancelled_ = kDictation;
        else if (state_[kVoiceEdit].held)
          cancelled_ = kVoiceEdit;
        reset_bindings();
        hands_free_marker_.reset();
        hands_free_hold_ = false;
        out.push_back(ActionKind::voice_stop);
        return out;
      }
      if (input.autorepeat) {
        if (!keys_down_.contains(input.key_code)) return out;
        break;
      }
      keys_down_.insert(input.key_code);
      if (state_[kVoiceEdit].held) {
        state_[kVoiceEdit].held = false;
        state_[kVoiceEdit].blocked = true;
        out.push_back(ActionKind::voice_edit_cancel);
        return out;
      }
      if (escape_latch_) return out;
      break;
    case Input::Kind::key_up:
      if (input.key_code == kEscapeKey) escape_latch_ = false;
      keys_down_.erase(input.key_code);
      if (escape_latch_) return out;
      break;
    case Input::Kind::scroll:
      forget_tap_timing();
      return out;
    case Input::Kind::reset:
      escape_latch_ = false;
      hands_free_hold_ = false;
      forget_tap_timing();
      hands_free_marker_.reset();
      reset_bindings();
      out.push_back(ActionKind::voice_stop);
      return out;
  }
  tap_bindings(old_flags, flags_input, now, out);
  holds(out);
  if (special) out.push_back(*special);
  std::stable_partition(out.begin(), out.end(), [](const Action& a) { return is_end(a.kind); });
  return out;
}

std::vector<Action> Gestures::repair(uint64_t system_flags, bool escape_down) {
  std::vector<Action> out;
  if (!believes_something_down()) return out;
  if (escape_latch_ && !escape_down) escape_latch_ = false;
  const uint64_t system = system_flags & kModifierMask;
  if ((flags_ & ~system) == 0) return out;
  // A release the tap never saw: end everything in progress and start over from the system's view.
  forget_tap_timing();
  hands_free_marker_.reset();
  hands_free_hold_ = false;
  for (BindingState& s : state_) s.held = false;
  flags_ = system;
  if (cancelled_ && !fully_down(bindings_[*cancelled_].chord(), flags_)) cancelled_.reset();
  for (size_t i = 0; i < bindings_.size(); ++i)
    state_[i].blocked = fully_down(bindings_[i].chord(), flags_);
  out.push_back(ActionKind::voice_stop);
  return out;
}

}  // namespace desktop::hotkeys
