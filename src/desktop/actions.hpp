#pragma once
// The desktop tools the model drives the Mac with, parsed into actions, and how the foreground
// ones are carried out: the checks made before every action, the guarded step both kinds share,
// and the posting of real input events marked as the runtime's own.
//
// Foreground actions (`desktop_click`, `desktop_key`, `desktop_scroll`, `desktop_type`) post
// mouse and keyboard events into whatever is in front; background actions (`desktop_press`,
// `desktop_set_text`) act through accessibility on the control under a point.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cancellation/cancellation.hpp"
#include "desktop/desktop.hpp"
#include "desktop/geometry.hpp"
#include "models/app_error.hpp"
#include "models/json.hpp"

namespace desktop {

// Written into the source-data field of every input event the runtime posts, so that the
// runtime's own event taps can tell its events from the user's. Fits in 48 bits; never 0.
// A tool name that is no desktop action: the shell and every other tool are none.
inline constexpr std::string_view kUnknownTool =
    "Unknown desktop tool. Shell execution is not available.";

inline constexpr int64_t OWN_EVENT_TAG = 0x4F5354524C31;

enum class MouseButton { left, right };

struct DesktopAction {
  struct Click {
    double x = 0;
    double y = 0;
    MouseButton button = MouseButton::left;
    bool operator==(const Click&) const = default;
  };
  struct Key {
    std::string key;
    std::vector<std::string> modifiers;
    bool operator==(const Key&) const = default;
  };
  struct Scroll {
    int32_t dx = 0;
    int32_t dy = 0;
    bool operator==(const Scroll&) const = default;
  };
  struct Type {
    std::string text;
    bool operator==(const Type&) const = default;
  };

  std::variant<Click, Key, Scroll, Type> action;

  // A foreground tool call: its name and its arguments (an object with exactly the tool's
  // members, or an array of their values in order).
  static models::Result<DesktopAction> parse(std::string_view tool,
                                             const models::json::Value& arguments);
  bool operator==(const DesktopAction&) const = default;
};

struct BackgroundAction {
  struct Press {
    double x = 0;
    double y = 0;
    bool operator==(const Press&) const = default;
  };
  struct SetText {
    double x = 0;
    double y = 0;
    std::string text;  // may be empty: that clears the field
    bool operator==(const SetText&) const = default;
  };

  std::variant<Press, SetText> action;

  static models::Result<BackgroundAction> parse(std::string_view tool,
                                                const models::json::Value& arguments);
  bool operator==(const BackgroundAction&) const = default;
};

namespace platform {

// The virtual key code of one of the 21 key names the tools accept (case matters).
std::optional<uint16_t> key_code(std::string_view name);

// The event flags of "alt", "shift", "meta" and "ctrl", combined; 0 for none.
uint64_t modifier_flags(const std::vector<std::string>& modifiers);

// Posts a key's down and up events with the flags (and the text, when given), marked as the
// runtime's own; 503 when an event cannot be made.
models::Status post_key(uint16_t code, uint64_t flags, const std::optional<std::u16string>& text);

}  // namespace platform

// The checks before every action, in order: cancelled, taken over, accessibility permission,
// display layout unchanged since the screenshot.
models::Status check_before_action(const Geometry& geometry, agents::Cancellation& cancellation);

// One posting of events or one accessibility change: done under the task's action lock, and only
// while the task is neither cancelled nor taken over (then `taken_over` is the answer).
template <class Work>
models::Status guarded_step(agents::Cancellation& cancellation, const models::AppError& taken_over,
                            Work&& work) {
  std::lock_guard lock(cancellation.action_lock());
  if (cancellation.is_cancelled()) return std::unexpected(models::AppError::cancelled());
  if (cancellation.yielded()) return std::unexpected(taken_over);
  return work();
}

// "You took over before this action." (409): the user holds the controls, so the action does not
// start. A conflict, not a take-over cut short: nothing of the action happened.
models::AppError taken_over_error();

// The error of a typing that the user's take-over stopped part-way: taken over, marked as a
// stopped typing, "Typing stopped after {typed} of {total} characters.".
models::AppError typing_stopped(size_t typed, size_t total);

// Carries out a foreground action: the checks, then the events.
models::Status perform_action(const DesktopAction& action, const Geometry& geometry,
                              agents::Cancellation& cancellation);

// The blocking job of one desktop tool call: the foreground action when there is one ("Input
// event delivered."), else the background action's message.
models::Result<std::string> run_action(Desktop& desktop,
                                       const std::optional<DesktopAction>& foreground,
                                       const std::optional<BackgroundAction>& background,
                                       const Geometry& geometry,
                                       const CancellationRef& cancellation);

}  // namespace desktop
