/*
 * Carries out a press or a text replacement on the control under a screenshot point. The point is
 * first mapped to the screen and the element there is collected with its ancestors; a target is
 * then picked from that chain, and the change is made inside a guarded step. All reading and
 * refusing happens before the step, so the task's action lock is held just for the change itself.
 * Refusals are written for the model and mostly name the desktop tool to try instead.
 */
#include "desktop/background.hpp"

#include <algorithm>
#include <array>

#include "models/text.hpp"
#include "platform/platform.hpp"

namespace desktop {

namespace ax = ::platform::ax;

namespace {

// Counts the hit element itself, so the walk goes at most five parents up. The cap also ends the
// walk if parents ever form a loop.
constexpr size_t kChainLength = 6;
constexpr size_t kActionsLooked = 64;
constexpr size_t kTextSearchDepth = 3;
constexpr size_t kLabelChars = 60;
constexpr size_t kMaxAttributeBytes = 511;  // what fits a 512-byte buffer with its terminator

models::AppError refused(std::string message) {
  return models::AppError::bad_request(message);
}

// Valid UTF-8, each invalid sequence replaced.
std::string lenient(std::string_view s) {
  // The loop ends because next_char moves i past what it has read.
  std::string out;
  size_t i = 0;
  while (i < s.size()) models::text::append_utf8(out, models::text::next_char(s, i));
  return out;
}

// A text attribute as messages read it: a string of at most 511 bytes, else unreadable.
std::optional<std::string> text_attribute(ax::Accessibility& access, const ax::Element& e,
                                          std::string_view name) {
  auto value = access.copy_attribute(e, name);
  if (!value) return std::nullopt;
  // A value of another type, such as a number, counts as unreadable. So does a string that is too
  // long: it is not cut, which lets control_label fall back to its next choice. The size is
  // checked on the raw bytes, before any replacement.
  const std::string* s = value->text();
  if (!s || s->size() > kMaxAttributeBytes) return std::nullopt;
  return lenient(*s);
}

// Compares the role, not the subrole. A password field is a text field by role and passes here, so
// perform_background_action has to look at the subrole as well.
bool is_text_role(std::string_view role) {
  constexpr std::array<std::string_view, 4> kRoles = {"AXTextField", "AXTextArea", "AXComboBox",
                                                      "AXSearchField"};
  return std::find(kRoles.begin(), kRoles.end(), role) != kRoles.end();
}

std::string with_label(std::string_view before, const std::string& label, std::string_view after) {
  return std::string(before) + label + std::string(after);
}

}  // namespace

namespace platform {

models::Result<std::vector<ax::Element>> element_chain(ScreenPoint at) {
  auto os = ::platform::current();
  ax::Accessibility& access = os->accessibility();
  // The system-wide element can be asked what lies at a screen point whichever app owns it. The
  // timeout set on it is a best effort: its result is dropped and the lookup goes ahead either
  // way.
  auto system = access.create_system_wide();
  if (!system)
    return std::unexpected(models::AppError::unavailable("Accessibility is unavailable."));
  (void)access.set_messaging_timeout(*system, 1.0f);
  auto hit =
      access.copy_element_at_position(*system, static_cast<float>(at.x), static_cast<float>(at.y));
  if (!hit || !*hit)
    return std::unexpected(
        refused("No control was found at that point. Capture again and pick the control itself."));
  int32_t pid = access.pid(*hit).value_or(0);
  if (pid != 0 && (pid == os->apps().self_pid() || pid == os->apps().self_parent_pid()))
    return std::unexpected(
        refused("That point is on Ostrel itself. Pick a control in the app you are working in."));
  std::vector<ax::Element> chain{*hit};
  // A failed read, a value that is not an element and an empty element all end the chain without
  // an error. The chain holds at least the hit element, which lets callers use chain.front()
  // unchecked.
  while (chain.size() < kChainLength) {
    auto parent = access.copy_attribute(chain.back(), "AXParent");
    if (!parent || !parent->element() || !*parent->element()) break;
    chain.push_back(*parent->element());
  }
  return chain;
}

// Nearest first matters here: for a point on the text inside a button, the text usually offers no
// press, so the button above it is returned. An element whose actions cannot be read is passed
// over and the search goes on to its parent.
std::optional<ax::Element> press_target(const std::vector<ax::Element>& chain) {
  auto os = ::platform::current();
  for (const ax::Element& e : chain) {
    auto names = os->accessibility().copy_action_names(e);
    if (!names) continue;
    // Keeps the end of the search inside the list: 3 names are all looked at, of 100 only the
    // first 64.
    size_t looked = std::min(names->size(), kActionsLooked);
    if (std::find(names->begin(), names->begin() + static_cast<std::ptrdiff_t>(looked),
                  "AXPress") != names->begin() + static_cast<std::ptrdiff_t>(looked))
      return e;
  }
  return std::nullopt;
}

std::optional<ax::Element> text_target(const std::vector<ax::Element>& chain) {
  auto os = ::platform::current();
  ax::Accessibility& access = os->accessibility();
  // Stops at the third element even when the chain is longer, so a text area further up is not
  // taken for the field under the point.
  for (size_t i = 0; i < chain.size() && i < kTextSearchDepth; ++i) {
    auto role = text_attribute(access, chain[i], "AXRole");
    if (!role || !is_text_role(*role)) continue;
    // A failed query counts as not settable, and the search moves on to the parent.
    if (access.is_attribute_settable(chain[i], "AXValue").value_or(false)) return chain[i];
  }
  return std::nullopt;
}

std::string control_label(const ax::Element& element) {
  auto os = ::platform::current();
  ax::Accessibility& access = os->accessibility();
  std::string role = text_attribute(access, element, "AXRoleDescription")
                         .or_else([&] { return text_attribute(access, element, "AXRole"); })
                         .value_or("control");
  std::string name;
  // A title of nothing but spaces is treated like a missing one, so the description gets its turn.
  if (auto title = text_attribute(access, element, "AXTitle");
      title && !models::text::is_blank(*title))
    name = *title;
  else if (auto description = text_attribute(access, element, "AXDescription"))
    name = *description;
  // The cut to 60 characters comes before the blank test, so a name whose kept part is blank
  // yields the role alone. A role of button with the title Save gives: button "Save".
  std::string kept(models::text::first_chars(name, kLabelChars));
  if (models::text::is_blank(kept)) return role;
  return role + " \"" + kept + "\"";
}

}  // namespace platform

models::Result<std::string> perform_background_action(const BackgroundAction& action,
                                                      const Geometry& geometry,
                                                      agents::Cancellation& cancellation) {
  TRY_STATUS(check_before_action(geometry, cancellation));
  double x = 0, y = 0;
  // Both kinds of action have x and y, so one generic visitor serves them; a new kind without
  // these members would not compile.
  std::visit([&](const auto& a) { x = a.x, y = a.y; }, action.action);
  ScreenPoint at = TRY(geometry.point(x, y));
  std::vector<ax::Element> chain = TRY(platform::element_chain(at));
  auto os = ::platform::current();
  ax::Accessibility& access = os->accessibility();

  if (std::holds_alternative<BackgroundAction::Press>(action.action)) {
    auto target = platform::press_target(chain);
    if (!target)
      return std::unexpected(refused(with_label("The ", platform::control_label(chain.front()),
                                                " there cannot be pressed in the background. Use "
                                                "desktop_click instead.")));
    // Read before the guarded step, because the label needs several accessibility calls that
    // should not hold the action lock. The step runs its work before returning, so capturing the
    // label by reference is sound.
    std::string label = platform::control_label(*target);
    TRY_STATUS(guarded_step(cancellation, taken_over_error(), [&]() -> models::Status {
      if (!access.perform_action(*target, "AXPress"))
        return std::unexpected(refused(with_label(
            "The ", label, " did not accept a background press. Use desktop_click instead.")));
      return {};
    }));
    return with_label("Pressed the ", label, " without moving your pointer.");
  }

  const auto& set = std::get<BackgroundAction::SetText>(action.action);
  auto target = platform::text_target(chain);
  if (!target)
    return std::unexpected(refused(with_label("The ", platform::control_label(chain.front()),
                                              " there is not an editable text field. Click it and "
                                              "use desktop_type instead.")));
  if (text_attribute(access, *target, "AXSubrole") == "AXSecureTextField")
    return std::unexpected(models::AppError::forbidden(
        "That is a password field. Only the user types into password fields."));
  // Labels are repaired when they hold invalid UTF-8, but text to be written is refused, so the
  // field never receives something other than what was asked for.
  if (!models::text::is_valid_utf8(set.text))
    return std::unexpected(refused("That text cannot be set."));
  std::string label = platform::control_label(*target);
  TRY_STATUS(guarded_step(cancellation, taken_over_error(), [&]() -> models::Status {
    if (!access.set_attribute(*target, "AXValue", ax::Value(set.text)))
      return std::unexpected(refused(with_label(
          "The ", label,
          " did not accept text in the background. Click it and use desktop_type instead.")));
    return {};
  }));
  return with_label("Replaced the text of the ", label,
                    " without moving your pointer or switching apps.");
}

}  // namespace desktop
