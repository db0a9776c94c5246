/*
 * Finds the field that has the keyboard and decides whether text may be written or pasted into it,
 * by reading accessibility attributes of other processes. For a direct write, focused_target finds
 * the field and still_focused repeats that lookup to compare. For a paste, paste_target_lookup
 * finds the field and focus_status compares it with the snapshot. No result is cached here, so an
 * answer holds only for the moment it was read. Failed reads mostly become the unsupported-field
 * error, while conflicts say that the keyboard or the target is not where it should be.
 */
#include "dictation/target/field_checks.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "dictation/target/messages.hpp"
#include "focused_app/focused_app.hpp"
#include "models/text.hpp"

namespace dictation::target::platform {

namespace {

using models::AppError;
namespace text = models::text;

constexpr float kAppTimeout = 0.5f;
constexpr float kOwnWindowTimeout = 0.3f;
// Counted in UTF-16 units, as the selection ranges are, so a character outside the basic plane
// takes two.
constexpr size_t kMaxTextUnits = 131'072;
constexpr double kFrameSlack = 4.0;

std::unexpected<AppError> unsupported() {
  return std::unexpected(unsupported_field());
}

std::unexpected<AppError> panel_had_keyboard() {
  return std::unexpected(AppError::conflict(kPanelHadKeyboard));
}

std::unexpected<AppError> window_has_keyboard() {
  return std::unexpected(AppError::conflict(kWindowHasKeyboard));
}

std::unexpected<AppError> target_changed() {
  return std::unexpected(AppError::conflict(kTargetChanged));
}

// A failed copy, a value of another kind and an empty element all give none, so callers need only
// one test.
std::optional<ax::Element> read_element(Platform& os, const ax::Element& e, std::string_view name) {
  auto v = os.accessibility().copy_attribute(e, name);
  if (!v || !v->element() || !*v->element()) return std::nullopt;
  return *v->element();
}

// The app with the keyboard: the system's focused application, else the frontmost app.
models::Result<FocusedTarget> focused_app(Platform& os) {
  auto& ax = os.accessibility();
  auto system = ax.create_system_wide();
  if (!system) return unsupported();
  (void)ax.set_messaging_timeout(*system, kAppTimeout);  // a refused time-out leaves the default
  std::optional<ax::Element> app = read_element(os, *system, "AXFocusedApplication");
  // Without a system-wide answer the frontmost process stands in, and its application element is
  // built from the pid.
  if (!app) {
    auto pid = focused_app::native::frontmost_pid(kAppTimeout);
    if (!pid) return unsupported();
    app = ax.create_application(*pid);
    if (!app || !*app) return unsupported();
  }
  (void)ax.set_messaging_timeout(*app, kAppTimeout);
  auto pid = ax.pid(*app);
  // The pid is read back from the element on both paths, so the pair that is returned belongs
  // together.
  if (!pid || *pid <= 0) return unsupported();
  // The element stays empty here; focused_target fills it in, and paste_target_lookup keeps its
  // own.
  return FocusedTarget{*app, {}, *pid};
}

// The focused element of an app, which must belong to that app's process.
models::Result<ax::Element> focused_element(Platform& os, const ax::Element& app, int32_t pid,
                                            bool chrome_switch_allowed) {
  auto& ax = os.accessibility();
  std::optional<ax::Element> element = read_element(os, app, "AXFocusedUIElement");
  if (!element) {
    // The switch does not rescue this call, which still fails; it only lets a later capture see
    // the page's fields.
    if (chrome_switch_allowed) chrome_switch(os, app, pid);
    return unsupported();
  }
  auto element_pid = ax.pid(*element);
  // A focused element of another process is refused, because later checks compare the field and
  // the pid as one target.
  if (!element_pid || *element_pid != pid) return unsupported();
  (void)ax.set_messaging_timeout(*element, kAppTimeout);
  return *element;
}

bool has_text_role(Platform& os, const ax::Element& element) {
  auto role = read_text(os, element, "AXRole");
  return role && is_text_role(*role);
}

// Whether a window of the desktop app holds the keyboard: its focused window reads as focused.
// `unknown_holds` says what a failed read counts as.
bool desktop_window_focused(Platform& os, int32_t parent, bool unknown_holds) {
  auto& ax = os.accessibility();
  auto app = ax.create_application(parent);
  if (!app) return unknown_holds;
  (void)ax.set_messaging_timeout(*app, kOwnWindowTimeout);
  auto window = ax.copy_attribute(*app, "AXFocusedWindow");
  // no_value is a definite answer, that the app has no focused window, so it gives false whatever
  // unknown_holds says. Other errors leave the question open.
  if (!window) return window.error() == ax::Error::no_value ? false : unknown_holds;
  if (!window->element() || !*window->element()) return unknown_holds;
  auto focused = ax.copy_attribute(*window->element(), "AXFocused");
  if (!focused || !focused->boolean()) return unknown_holds;
  return *focused->boolean();
}

// Position and size are compared side by side, with the limit included: an x of 100 against 104
// still matches, 100 against 104.5 does not.
bool frames_close(const ::platform::Rect& a, const ::platform::Rect& b) {
  return std::abs(a.x - b.x) <= kFrameSlack && std::abs(a.y - b.y) <= kFrameSlack &&
         std::abs(a.width - b.width) <= kFrameSlack && std::abs(a.height - b.height) <= kFrameSlack;
}

// The match is exact, so a browser built on Chromium under another identifier is not switched.
bool is_chromium(std::string_view bundle) {
  static constexpr std::array<std::string_view, 5> kBrowsers = {
      "com.google.Chrome", "com.google.Chrome.dev", "com.google.Chrome.beta",
      "com.google.Chrome.canary", "org.chromium.Chromium"};
  return std::find(kBrowsers.begin(), kBrowsers.end(), bundle) != kBrowsers.end();
}

}  // namespace

AppError unsupported_field() {
  return AppError::unavailable(kUnsupportedField);
}

models::Result<std::string> read_text(Platform& os, const ax::Element& e, std::string_view name) {
  auto v = os.accessibility().copy_attribute(e, name);
  if (!v || !v->text()) return unsupported();
  const std::string& s = *v->text();
  if (!text::is_valid_utf8(s) || text::to_utf16(s).size() > kMaxTextUnits) return unsupported();
  return s;
}

models::Result<::platform::TextRange> read_range(Platform& os, const ax::Element& e,
                                                 std::string_view name) {
  auto v = os.accessibility().copy_attribute(e, name);
  if (!v || !v->range()) return unsupported();
  ::platform::TextRange r = *v->range();
  // splice turns these numbers into unsigned offsets, so a negative one must not get through.
  if (r.location < 0 || r.length < 0) return unsupported();
  return r;
}

bool read_flag(Platform& os, const ax::Element& e, std::string_view name) {
  auto v = os.accessibility().copy_attribute(e, name);
  return v && v->boolean() == true;
}

// A search field counts as a text field and can take a paste, but it is not a direct role, so
// direct_write_check refuses it.
bool is_text_role(std::string_view role) {
  return is_direct_role(role) || role == "AXSearchField";
}

bool is_direct_role(std::string_view role) {
  return role == "AXTextField" || role == "AXTextArea" || role == "AXComboBox";
}

models::Status permission_check(Platform& os) {
  if (!os.accessibility().is_process_trusted())
    return std::unexpected(AppError::forbidden(kNoPermission));
  auto& apps = os.apps();
  // Secure input matters only once the permission is there; when it is off, nobody looks for a
  // holder.
  if (!apps.secure_input_enabled()) return {};
  std::optional<std::string> name;
  auto holder = apps.secure_input_pid();
  // The pid is checked against the int32_t range before the cast, which could otherwise turn a
  // large value into another process's pid. If any step fails, name stays empty and the general
  // sentence is used.
  if (holder && *holder >= 1 && *holder <= std::numeric_limits<int32_t>::max())
    if (auto path = apps.process_path(static_cast<int32_t>(*holder)))
      name = app_name_of_path(*path);
  if (!name) return std::unexpected(AppError::forbidden(kSecureInput));
  std::string message(kSecureInputIn);
  // The sentence must keep its "{}": without it find gives npos and replace throws
  // std::out_of_range.
  message.replace(message.find("{}"), 2, *name);
  return std::unexpected(AppError::forbidden(message));
}

models::Result<FocusedTarget> focused_target(Platform& os, bool chrome_switch_allowed) {
  FocusedTarget found = TRY(focused_app(os));
  found.element = TRY(focused_element(os, found.app, found.pid, chrome_switch_allowed));
  int32_t parent = os.apps().self_parent_pid();
  // The usual case: another app has the keyboard, and its focused element is the target.
  if (found.pid != parent) return found;

  // The desktop app has the keyboard: its dictation panel may hold it while the user's field is
  // in the frontmost app.
  bool text_role = has_text_role(os, found.element);
  auto frontmost = focused_app::native::frontmost_pid(kAppTimeout);
  // A parent pid of 1 is launchd, which adopts orphaned processes, so there is no desktop app to
  // look behind.
  if (parent < 2) return found;
  if (!frontmost) {
    // A text field of the desktop app is a valid target itself, even when the frontmost app is
    // unknown.
    if (text_role) return found;
    return panel_had_keyboard();
  }
  if (*frontmost == parent || text_role) return found;
  if (*frontmost <= 0) return panel_had_keyboard();
  auto& ax = os.accessibility();
  auto app = ax.create_application(*frontmost);
  if (!app) return panel_had_keyboard();
  (void)ax.set_messaging_timeout(*app, kAppTimeout);
  auto element = focused_element(os, *app, *frontmost, chrome_switch_allowed);
  // The lookup's own error is replaced, since telling the user to click the field helps more than
  // calling the field unsupported.
  if (!element) return panel_had_keyboard();
  return FocusedTarget{*app, *element, *frontmost};
}

models::Status still_focused(Platform& os, const ax::Element& app, const ax::Element& element,
                             int32_t pid) {
  // Passing false keeps this repeated check from changing a browser's accessibility state. Errors
  // of the lookup are passed on as they are; only a different target becomes the conflict.
  FocusedTarget now = TRY(focused_target(os, false));
  if (now.pid != pid || !(now.app == app) || !(now.element == element)) return target_changed();
  return {};
}

models::Status secure_field_check(Platform& os, const ax::Element& element) {
  auto subrole = os.accessibility().copy_attribute(element, "AXSubrole");
  bool secure = subrole && subrole->text() && *subrole->text() == "AXSecureTextField";
  if (secure || read_flag(os, element, "AXProtectedContent"))
    return std::unexpected(AppError::forbidden(kSecureField));
  return {};
}

models::Status direct_write_check(Platform& os, const ax::Element& element) {
  std::string role = TRY(read_text(os, element, "AXRole"));
  if (!is_direct_role(role)) return unsupported();
  TRY_STATUS(secure_field_check(os, element));
  if (!read_flag(os, element, "AXEnabled")) return unsupported();
  // AXSelectedText is asked about, not AXValue, because insert replaces the selection through that
  // attribute.
  auto settable = os.accessibility().is_attribute_settable(element, "AXSelectedText");
  if (!settable || !*settable) return unsupported();
  return {};
}

bool paste_target(Platform& os, std::string_view role, const ax::Element& element) {
  auto& ax = os.accessibility();
  // A web area may be a page that is only being read, so it needs a sign of editing: a caret line
  // (0 is valid), an editable ancestor or a settable value.
  if (role == "AXWebArea") {
    auto line = ax.copy_attribute(element, "AXInsertionPointLineNumber");
    if (line && line->number() && *line->number() >= 0) return true;
    if (read_element(os, element, "AXEditableAncestor") ||
        read_element(os, element, "AXHighestEditableAncestor"))
      return true;
    auto settable = ax.is_attribute_settable(element, "AXValue");
    return settable && *settable;
  }
  if (is_text_role(role)) return true;
  // For other roles a readable selection range is taken as the sign that the element handles text.
  return read_range(os, element, "AXSelectedTextRange").has_value();
}

// The three reads are independent: a value over the length limit is left out, yet the range and
// the character count may still be there.
FieldState read_field_state(Platform& os, const ax::Element& element) {
  FieldState state;
  if (auto value = read_text(os, element, "AXValue")) state.value = *value;
  if (auto range = read_range(os, element, "AXSelectedTextRange")) state.range = *range;
  auto count = os.accessibility().copy_attribute(element, "AXNumberOfCharacters");
  if (count && count->integer() && *count->integer() >= 0)
    state.count = static_cast<uint64_t>(*count->integer());
  return state;
}

std::optional<::platform::Rect> field_frame(Platform& os, const ax::Element& element) {
  auto& ax = os.accessibility();
  auto position = ax.copy_attribute(element, "AXPosition");
  auto size = ax.copy_attribute(element, "AXSize");
  // Both halves are needed; a position without a size gives no frame, and same_target then cannot
  // match by place.
  if (!position || !position->point() || !size || !size->size()) return std::nullopt;
  return ::platform::Rect{position->point()->x, position->point()->y, size->size()->width,
                          size->size()->height};
}

models::Result<PasteTarget> paste_target_lookup(Platform& os) {
  FocusedTarget app = TRY(focused_app(os));
  std::optional<ax::Element> element;
  // A missing element is not an error yet: when the desktop app has the keyboard, the field may be
  // in the frontmost app.
  if (auto e = focused_element(os, app.app, app.pid, false)) element = *e;
  int32_t parent = os.apps().self_parent_pid();
  if (app.pid != parent || parent < 2) {
    if (!element) return unsupported();
    return PasteTarget{*element, app.pid};
  }
  if (element && has_text_role(os, *element)) return PasteTarget{*element, app.pid};
  // An unreadable window counts as holding the keyboard here, so that in doubt the paste is
  // refused.
  bool holds = desktop_window_focused(os, parent, true);
  auto frontmost = focused_app::native::frontmost_pid(kAppTimeout);
  // An empty frontmost does not equal parent, so this needs a known answer that the desktop app is
  // in front.
  if (element && frontmost == parent) return PasteTarget{*element, app.pid};
  // Example: the desktop app is 500 and the frontmost app 812. If no window of 500 is focused, the
  // field of 812 is returned; if one is, or the read failed, the result is the conflict below.
  if (!holds && frontmost && *frontmost != parent && *frontmost > 0) {
    auto& ax = os.accessibility();
    auto other = ax.create_application(*frontmost);
    if (!other) return unsupported();
    (void)ax.set_messaging_timeout(*other, kAppTimeout);
    ax::Element field = TRY(focused_element(os, *other, *frontmost, false));
    return PasteTarget{field, *frontmost};
  }
  return window_has_keyboard();
}

models::Status own_window_check(Platform& os, int32_t target_pid) {
  int32_t parent = os.apps().self_parent_pid();
  // When the desktop app is itself the target, its window is expected to have the keyboard.
  if (parent < 2 || parent == target_pid) return {};
  // Unlike in paste_target_lookup, a failed read does not count as holding, so this check refuses
  // only on a clear yes.
  if (desktop_window_focused(os, parent, false)) return window_has_keyboard();
  return {};
}

bool same_target(Platform& os, const ax::Element& current, const Snapshot& snapshot,
                 const ax::Element& reference) {
  if (current == reference) return true;
  // For a terminal only the identical element will do; role and frame are not accepted as a
  // substitute.
  if (snapshot.terminal) return false;
  auto role = read_text(os, current, "AXRole");
  if (!role || *role != snapshot.role) return false;
  auto frame = field_frame(os, current);
  // A frame missing on either side means no match, since the role alone would fit many fields.
  if (!frame || !snapshot.frame) return false;
  return frames_close(*frame, *snapshot.frame);
}

FocusStatus focus_status(Platform& os, const Snapshot& snapshot, const ax::Element& reference) {
  // This comes first so that a focused window of the desktop app is reported as such. If that
  // window cannot be read, the check passes, and a refusal by the lookup then shows as
  // lookup_failed.
  if (!own_window_check(os, snapshot.pid)) return FocusStatus::own_window;
  auto found = paste_target_lookup(os);
  if (!found) return FocusStatus::lookup_failed;
  if (found->pid != snapshot.pid || !same_target(os, found->element, snapshot, reference))
    return FocusStatus::target_changed;
  return FocusStatus::same_target;
}

void BrowserApplication::enable_enhanced() {
  (void)os_.accessibility().set_attribute(app_, "AXEnhancedUserInterface",
                                          ::platform::ax::Value(true));  // best effort
}

bool BrowserApplication::frontmost() {
  return read_flag(os_, app_, "AXFrontmost");
}

void chrome_switch(Platform& os, const ax::Element& app, int32_t pid) {
  if (pid <= 0) return;
  auto app_pid = os.accessibility().pid(app);
  // The element must still belong to the given pid, or the bundle check would be about a different
  // app than the one being switched.
  if (!app_pid || *app_pid != pid) return;
  auto bundle = bundle_identifier(os, pid);
  if (!bundle || !is_chromium(*bundle)) return;
  if (!read_flag(os, app, "AXFrontmost")) return;
  if (read_flag(os, app, "AXEnhancedUserInterface")) return;
  BrowserApplication browser(os, app, pid);
  // The reads above take time, so owner and frontmost state are asked again right before the
  // attribute is set.
  auto still = os.accessibility().pid(app);
  if (still && *still == browser.pid() && browser.frontmost()) browser.enable_enhanced();
}

std::optional<std::string> bundle_identifier(Platform& os, int32_t pid) {
  auto app = os.apps().running_app(pid);
  if (!app || !app->bundle_id) return std::nullopt;
  const std::string& id = *app->bundle_id;
  if (id.empty() || id.size() > 160) return std::nullopt;
  // The unsigned char matters: std::isalnum is undefined for negative values, which bytes above
  // 127 would be as signed char.
  for (unsigned char c : id)
    if (!std::isalnum(c) && c != ' ' && c != '-' && c != '.' && c != '_') return std::nullopt;
  return id;
}

std::optional<std::string> app_name_of_path(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  std::string_view chosen = parts.back();
  // The first bundle wins, so "/Applications/Foo.app/Contents/MacOS/foo" gives "Foo", not "foo".
  // The size test skips a component that is just ".app"; "/usr/bin/tool" has no bundle and gives
  // "tool".
  for (std::string_view part : parts)
    if (part.size() > 4 && part.ends_with(".app")) {
      chosen = part.substr(0, part.size() - 4);
      break;
    }
  std::string kept;
  size_t chars = 0;
  // Control characters are dropped without counting toward the 60, and the cut falls between
  // characters, not inside a UTF-8 sequence.
  for (size_t i = 0; i < chosen.size() && chars < 60;) {
    char32_t c = text::next_char(chosen, i);
    if (text::is_control(c)) continue;
    text::append_utf8(kept, c);
    ++chars;
  }
  std::string_view trimmed = text::trim(kept);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> splice(std::string_view value, ::platform::TextRange range,
                                  std::string_view replacement) {
  std::u16string units = text::to_utf16(value);
  if (range.location < 0 || range.length < 0) return std::nullopt;
  auto location = static_cast<uint64_t>(range.location);
  auto length = static_cast<uint64_t>(range.length);
  if (length > std::numeric_limits<uint64_t>::max() - location) return std::nullopt;
  // A range ending exactly at the end is valid. With "abc def", location 4, length 3 and
  // replacement "xy", 7 is not above 7 and the result is "abc xy"; length 4 gives none.
  if (location + length > units.size()) return std::nullopt;
  std::u16string out =
      units.substr(0, location) + text::to_utf16(replacement) + units.substr(location + length);
  // The strict conversion catches a range that cuts a surrogate pair, such as location 1 in a
  // value of one emoji, where text put between the halves leaves them unpaired.
  return text::to_utf8_strict(out);
}

}  // namespace dictation::target::platform
