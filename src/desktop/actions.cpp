/*
 * Turns the desktop tools' JSON arguments into typed actions and delivers the foreground ones as
 * macOS input events. The two parse functions refuse bad input before anything is posted.
 * perform_action() then checks cancellation, takeover, the accessibility permission and the
 * display layout, and passes the action to click(), key(), scroll() or type(). These run their
 * posting inside guarded_step() with the error to report if the user has taken over. The events
 * they post go through mark_and_post(), which tags them as the app's own.
 */
#include "desktop/actions.hpp"

#include <array>
#include <cmath>
#include <utility>

#include "desktop/displays.hpp"
#include "desktop/user_input_watch.hpp"
#include "models/clock.hpp"
#include "models/text.hpp"
#include "platform/platform.hpp"

namespace desktop {

namespace json = models::json;
namespace ev = ::platform::events;

namespace {

constexpr size_t kMaxTypedChars = 2000;
// Counts list entries, so a repeated modifier uses up a place.
constexpr size_t kMaxModifiers = 4;
// Applies to each axis on its own, in pixels and in either direction.
constexpr int64_t kMaxScroll = 1200;
constexpr double kTypingDrift = 6;  // points the pointer may move while typing
// Waited after each character, so the longest text of 2,000 characters spends about 16 seconds in
// pauses.
constexpr auto kTypingPause = std::chrono::milliseconds(8);

constexpr std::string_view kBadArguments =
    "The desktop tool arguments are invalid or outside their limits.";
constexpr std::string_view kNoAccessibility =
    "Enable Ostrel in macOS System Settings > Privacy & Security > Accessibility, then restart the "
    "app before using computer control.";
constexpr std::string_view kLayoutChanged =
    "The display layout changed. Capture a new screen before controlling it.";

struct KeyName {
  std::string_view name;
  uint16_t code;
};

// The codes are macOS virtual key codes, and names match exactly, case included. The array size
// must equal the number of entries: a spare one would have an empty name and code 0, so an empty
// key name would be pressed as A.
constexpr std::array<KeyName, 21> kKeys = {{
    {"A", 0},           {"C", 8},           {"F", 3},
    {"L", 37},          {"V", 9},           {"X", 7},
    {"Z", 6},           {"Tab", 48},        {"Space", 49},
    {"Enter", 36},      {"Escape", 53},     {"Backspace", 51},
    {"Delete", 117},    {"PageUp", 116},    {"ArrowUp", 126},
    {"ArrowDown", 125}, {"ArrowLeft", 123}, {"ArrowRight", 124},
    {"Home", 115},      {"End", 119},       {"PageDown", 121},
}};

// Serves both as the parser's test of a modifier name and as the source of the bits that
// modifier_flags() combines.
std::optional<uint64_t> modifier_flag(std::string_view m) {
  if (m == "alt") return ev::flag::alternate;
  if (m == "shift") return ev::flag::shift;
  if (m == "meta") return ev::flag::command;
  if (m == "ctrl") return ev::flag::control;
  return std::nullopt;
}

models::AppError bad_arguments() {
  return models::AppError::bad_request(kBadArguments);
}

// The tool's arguments in field order, from an object with exactly those members or an array of
// exactly that many values.
std::optional<std::vector<json::Value>> fields(const json::Value& arguments,
                                               std::initializer_list<std::string_view> names) {
  std::vector<json::Value> out;
  if (arguments.is_array()) {
    if (arguments.size() != names.size()) return std::nullopt;
    // Array values are taken by position, so they must come in the order of `names`; the callers
    // index the result in that order.
    for (const auto& v : arguments) out.push_back(v);
    return out;
  }
  // Equal sizes together with every name being found below mean that the object has no other
  // member.
  if (!arguments.is_object() || arguments.size() != names.size()) return std::nullopt;
  for (std::string_view name : names) {
    auto it = arguments.find(name);
    if (it == arguments.end()) return std::nullopt;
    out.push_back(*it);
  }
  return out;
}

std::optional<double> number(const json::Value& v) {
  if (!v.is_number()) return std::nullopt;
  return v.get<double>();
}

// A screenshot coordinate: finite and not negative (a negative zero counts as zero).
std::optional<double> coordinate(const json::Value& v) {
  auto d = number(v);
  if (!d || !std::isfinite(*d) || *d < 0) return std::nullopt;
  return *d;
}

// An integer that fits 32 bits; a number with a fraction (or written as one) is refused.
std::optional<int32_t> whole(const json::Value& v) {
  if (!v.is_number_integer()) return std::nullopt;
  // Unsigned values are read as such because a huge one would wrap: 18446744073709551615 read as
  // int64_t is -1 and would pass the range check.
  if (v.is_number_unsigned()) {
    uint64_t n = v.get<uint64_t>();
    if (n > static_cast<uint64_t>(INT32_MAX)) return std::nullopt;
    return static_cast<int32_t>(n);
  }
  int64_t n = v.get<int64_t>();
  if (n < INT32_MIN || n > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(n);
}

std::optional<std::string> text(const json::Value& v) {
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

// The limit is in characters, not bytes. Empty text is allowed for desktop_set_text, where it is a
// value like any other, but not for typing, where there would be nothing to do.
bool acceptable_text(const std::string& s, bool allow_empty) {
  if (s.empty()) return allow_empty;
  return s.find('\0') == std::string::npos && models::text::char_count(s) <= kMaxTypedChars;
}

std::optional<DesktopAction> parse_foreground(std::string_view tool, const json::Value& args) {
  if (tool == "desktop_click") {
    auto f = fields(args, {"x", "y", "button"});
    if (!f) return std::nullopt;
    auto x = coordinate((*f)[0]), y = coordinate((*f)[1]);
    auto button = text((*f)[2]);
    if (!x || !y || !button || (*button != "left" && *button != "right")) return std::nullopt;
    return DesktopAction{
        DesktopAction::Click{*x, *y, *button == "left" ? MouseButton::left : MouseButton::right}};
  }
  if (tool == "desktop_key") {
    auto f = fields(args, {"key", "modifiers"});
    if (!f) return std::nullopt;
    auto key = text((*f)[0]);
    // Looking the key up here means that a parsed Key action always names an entry of kKeys.
    if (!key || !platform::key_code(*key) || !(*f)[1].is_array()) return std::nullopt;
    std::vector<std::string> modifiers;
    for (const auto& m : (*f)[1]) {
      auto name = text(m);
      if (!name || !modifier_flag(*name)) return std::nullopt;
      modifiers.push_back(*name);
    }
    if (modifiers.size() > kMaxModifiers) return std::nullopt;
    return DesktopAction{DesktopAction::Key{*key, std::move(modifiers)}};
  }
  if (tool == "desktop_scroll") {
    auto f = fields(args, {"dx", "dy"});
    if (!f) return std::nullopt;
    auto dx = whole((*f)[0]), dy = whole((*f)[1]);
    // The values are widened before std::abs because the absolute value of INT32_MIN does not fit
    // 32 bits.
    if (!dx || !dy || std::abs(int64_t{*dx}) > kMaxScroll || std::abs(int64_t{*dy}) > kMaxScroll)
      return std::nullopt;
    return DesktopAction{DesktopAction::Scroll{*dx, *dy}};
  }
  // Whatever name is left is read as desktop_type, so the caller must have ruled out unknown tools
  // first.
  auto f = fields(args, {"text"});
  if (!f) return std::nullopt;
  auto t = text((*f)[0]);
  if (!t || !acceptable_text(*t, false)) return std::nullopt;
  return DesktopAction{DesktopAction::Type{std::move(*t)}};
}

std::optional<BackgroundAction> parse_background(std::string_view tool, const json::Value& args) {
  if (tool == "desktop_press") {
    auto f = fields(args, {"x", "y"});
    if (!f) return std::nullopt;
    auto x = coordinate((*f)[0]), y = coordinate((*f)[1]);
    if (!x || !y) return std::nullopt;
    return BackgroundAction{BackgroundAction::Press{*x, *y}};
  }
  // An unknown tool gives none here, which BackgroundAction::parse reports as bad arguments.
  if (tool != "desktop_set_text") return std::nullopt;
  auto f = fields(args, {"x", "y", "text"});
  if (!f) return std::nullopt;
  auto x = coordinate((*f)[0]), y = coordinate((*f)[1]);
  auto t = text((*f)[2]);
  if (!x || !y || !t || !acceptable_text(*t, true)) return std::nullopt;
  return BackgroundAction{BackgroundAction::SetText{*x, *y, std::move(*t)}};
}

// The tag has to be on the event before it is posted. Post new kinds of input through here too, or
// they will go out without it.
void mark_and_post(::platform::events::Events& events, ev::Event& e) {
  e.user_data = OWN_EVENT_TAG;
  events.post(ev::TapLocation::hid, e);
}

// A newly created event carries the current pointer position, so nothing has to be posted to read
// it.
std::optional<ScreenPoint> pointer_now(::platform::Platform& os) {
  auto e = os.events().create_event();
  if (!e) return std::nullopt;
  return e->location;
}

// The pause between typed characters; a cancel cuts it short (the next character then stops).
void pause_between_characters(agents::Cancellation& cancellation) {
  models::sleep_for(kTypingPause, cancellation.cancelled());
}

models::Status click(const DesktopAction::Click& c, const Geometry& geometry,
                     agents::Cancellation& cancellation) {
  // Screenshot coordinates are converted to a screen point first; if that fails, no event is
  // created.
  ScreenPoint at = TRY(geometry.point(c.x, c.y));
  return guarded_step(cancellation, taken_over_error(), [&]() -> models::Status {
    auto os = ::platform::current();
    bool left = c.button == MouseButton::left;
    auto button = left ? ev::MouseButton::left : ev::MouseButton::right;
    auto down = os->events().create_mouse_event(
        left ? ev::EventType::left_mouse_down : ev::EventType::right_mouse_down, at, button);
    auto up = os->events().create_mouse_event(
        left ? ev::EventType::left_mouse_up : ev::EventType::right_mouse_up, at, button);
    // Both events must exist before either is posted, otherwise a failure could leave the button
    // held down.
    if (!down || !up)
      return std::unexpected(
          models::AppError::unavailable("macOS could not create a mouse event."));
    // The pointer jumps to the target with the click; that jump is not the user's movement.
    platform::set_watch_start_point(at);
    mark_and_post(os->events(), *down);
    mark_and_post(os->events(), *up);
    return {};
  });
}

// The key is looked up again because an action can also be built without parse(). Modifiers travel
// as flags on the key's own events, not as separate key presses.
models::Status key(const DesktopAction::Key& k, agents::Cancellation& cancellation) {
  auto code = platform::key_code(k.key);
  if (!code) return std::unexpected(models::AppError::bad_request("Unsupported key."));
  uint64_t flags = platform::modifier_flags(k.modifiers);
  return guarded_step(cancellation, taken_over_error(),
                      [&] { return platform::post_key(*code, flags, std::nullopt); });
}

// The vertical amount comes first in the event, so dx 0 and dy 120 are posted as -120 and 0. The
// parser's limit of 1,200 keeps the negation within range.
models::Status scroll(const DesktopAction::Scroll& s, agents::Cancellation& cancellation) {
  return guarded_step(cancellation, taken_over_error(), [&]() -> models::Status {
    auto os = ::platform::current();
    // A positive dy scrolls towards the end of the page, a positive dx towards its right.
    auto e = os->events().create_scroll_wheel_event(ev::ScrollUnit::pixel, 2, -s.dy, -s.dx);
    if (!e)
      return std::unexpected(
          models::AppError::unavailable("macOS could not create an input event."));
    mark_and_post(os->events(), *e);
    return {};
  });
}

// Posts the text one character at a time and checks for a cancel, a takeover and pointer movement
// before each. `at` moves in bytes while `i` counts characters already posted, so the error can
// say how far typing got: a stop before the third character of "hello" reports 2 of 5.
models::Status type(const DesktopAction::Type& t, agents::Cancellation& cancellation) {
  const size_t total = models::text::char_count(t.text);
  if (cancellation.is_cancelled()) return std::unexpected(models::AppError::cancelled());
  if (cancellation.yielded()) return std::unexpected(typing_stopped(0, total));
  auto os = ::platform::current();
  // If the position cannot be read, typing still goes ahead, without the movement check.
  std::optional<ScreenPoint> start = pointer_now(*os);
  size_t i = 0;
  for (size_t at = 0; at < t.text.size(); ++i) {
    char32_t c = models::text::next_char(t.text, at);
    if (cancellation.is_cancelled()) return std::unexpected(models::AppError::cancelled());
    if (cancellation.yielded()) return std::unexpected(typing_stopped(i, total));
    if (start) {
      // Distance is measured from where the pointer was when typing began, so slow movement adds
      // up. An offset of 3 and 4 points is a distance of 5 and is tolerated; 4 and 5 make about
      // 6.4 and stop the typing.
      if (auto now = pointer_now(*os);
          now && std::hypot(now->x - start->x, now->y - start->y) > kTypingDrift) {
        // Recording the takeover on the shared cancellation lets later checks of yielded() see it
        // as well.
        cancellation.yield_control("mouse");
        return std::unexpected(typing_stopped(i, total));
      }
    }
    // No flags, so keys the user holds down do not change the character.
    TRY_STATUS(guarded_step(cancellation, typing_stopped(i, total),
                            [&] { return platform::post_key(0, 0, models::text::utf16_of(c)); }));
    pause_between_characters(cancellation);
  }
  return {};
}

}  // namespace

namespace platform {

std::optional<uint16_t> key_code(std::string_view name) {
  for (const KeyName& k : kKeys)
    if (k.name == name) return k.code;
  return std::nullopt;
}

// Repeated names set the same bit once, and unknown ones add nothing; the parser has already
// refused those.
uint64_t modifier_flags(const std::vector<std::string>& modifiers) {
  uint64_t flags = 0;
  for (const std::string& m : modifiers) flags |= modifier_flag(m).value_or(0);
  return flags;
}

// Without `text` the key code decides what is pressed; with it, both events carry the given
// characters. The pair is created before the first post, so a failure cannot leave a key down.
models::Status post_key(uint16_t code, uint64_t flags, const std::optional<std::u16string>& text) {
  auto os = ::platform::current();
  auto down = os->events().create_keyboard_event(code, true);
  auto up = os->events().create_keyboard_event(code, false);
  if (!down || !up)
    return std::unexpected(
        models::AppError::unavailable("macOS could not create a keyboard event."));
  for (ev::Event* e : {&*down, &*up}) {
    // Assigned even when zero, so that the event does not keep modifier flags it was created with.
    e->flags = flags;
    if (text) e->text = *text;
  }
  mark_and_post(os->events(), *down);
  mark_and_post(os->events(), *up);
  return {};
}

}  // namespace platform

models::Result<DesktopAction> DesktopAction::parse(std::string_view tool,
                                                   const json::Value& arguments) {
  // Checking the name first keeps an unknown tool apart from a known one with bad arguments, and
  // it is what lets parse_foreground() treat its last case as typing.
  if (tool != "desktop_click" && tool != "desktop_key" && tool != "desktop_scroll" &&
      tool != "desktop_type")
    return std::unexpected(models::AppError::bad_request(kUnknownTool));
  auto action = parse_foreground(tool, arguments);
  if (!action) return std::unexpected(bad_arguments());
  return std::move(*action);
}

models::Result<BackgroundAction> BackgroundAction::parse(std::string_view tool,
                                                         const json::Value& arguments) {
  auto action = parse_background(tool, arguments);
  if (!action) return std::unexpected(bad_arguments());
  return std::move(*action);
}

// The flag marks a text that may be partly typed, which a caller could not tell from
// taken_over_error() except by its message. `typed` counts characters already posted, so 0 means
// that none were.
models::AppError typing_stopped(size_t typed, size_t total) {
  models::AppError error =
      models::AppError::taken_over("Typing stopped after " + std::to_string(typed) + " of " +
                                   std::to_string(total) + " characters.");
  error.typing_stopped = true;
  return error;
}

models::AppError taken_over_error() {
  return models::AppError::taken_over("You took over before this action.");
}

// Posts nothing and fails on the first problem. A cancel is tested before a takeover, so it is the
// one reported when both have happened. The layout must match the one the geometry describes,
// since a screenshot point could otherwise land somewhere else; the test applies to keys and
// scrolling too.
models::Status check_before_action(const Geometry& geometry, agents::Cancellation& cancellation) {
  if (cancellation.is_cancelled()) return std::unexpected(models::AppError::cancelled());
  if (cancellation.yielded()) return std::unexpected(taken_over_error());
  if (!::platform::current()->accessibility().is_process_trusted())
    return std::unexpected(models::AppError::forbidden(kNoAccessibility));
  if (!platform::layout_unchanged(geometry))
    return std::unexpected(models::AppError::bad_request(kLayoutChanged));
  return {};
}

// The checks here run once, before the action starts; click(), key(), scroll() and type() pass the
// cancellation on to guarded_step() for the moment of posting. The last branch takes any remaining
// alternative, so a new action type needs its own branch above it.
models::Status perform_action(const DesktopAction& action, const Geometry& geometry,
                              agents::Cancellation& cancellation) {
  TRY_STATUS(check_before_action(geometry, cancellation));
  return std::visit(
      [&](const auto& a) -> models::Status {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, DesktopAction::Click>)
          return click(a, geometry, cancellation);
        else if constexpr (std::is_same_v<A, DesktopAction::Key>)
          return key(a, cancellation);
        else if constexpr (std::is_same_v<A, DesktopAction::Scroll>)
          return scroll(a, cancellation);
        else
          return type(a, cancellation);
      },
      action.action);
}

// The foreground action wins if both are given, and having neither is an error. Its success text
// says only that the input was delivered, not what the target app did with it; a background action
// returns its own text.
models::Result<std::string> run_action(Desktop& desktop,
                                       const std::optional<DesktopAction>& foreground,
                                       const std::optional<BackgroundAction>& background,
                                       const Geometry& geometry,
                                       const CancellationRef& cancellation) {
  if (foreground) {
    TRY_STATUS(desktop.perform(*foreground, geometry, cancellation));
    return std::string("Input event delivered.");
  }
  if (background) return desktop.perform_background(*background, geometry, cancellation);
  return std::unexpected(models::AppError::bad_request("The desktop tool arguments are invalid."));
}

}  // namespace desktop
