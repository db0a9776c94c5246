/*
 * Finds what the user would call the control at a screen point. element_at takes the element hit,
 * climbs its parents to the nearest pressable one, and builds the target from both: role and frame
 * from the chosen element, the name from whichever of the two offers one first. Attribute reads go
 * through attribute, which turns a failed read into an absent value, so a partly readable control
 * still gives a target with gaps.
 */
#include "oneway/native/target.hpp"

#include <cmath>
#include <vector>

#include "models/text.hpp"
#include "oneway/classify/classify.hpp"
#include "platform/platform.hpp"

namespace oneway::native {

namespace {

namespace ax = ::platform::ax;
namespace text = models::text;

constexpr size_t kMaxTextBytes = 511;
constexpr double kMaxSide = 4000;

bool skipped_role(std::string_view role) {
  return role.empty() || role == "AXImage" || role == "AXGroup" || role == "AXStaticText";
}

std::optional<::platform::Rect> frame_of(const ax::Element& element) {
  auto position = attribute(element, "AXPosition");
  auto size = attribute(element, "AXSize");
  if (!position || !size || !position->point() || !size->size()) return std::nullopt;
  const ::platform::Point p = *position->point();
  const ::platform::Size s = *size->size();
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(s.width) ||
      !std::isfinite(s.height))
    return std::nullopt;
  // Both sides must lie strictly between 0 and 4000, so an empty frame or one 4000 wide counts as
  // no frame.
  if (!(s.width > 0 && s.width < kMaxSide && s.height > 0 && s.height < kMaxSide))
    return std::nullopt;
  return ::platform::Rect{p.x, p.y, s.width, s.height};
}

}  // namespace

std::optional<ax::Value> attribute(const ax::Element& element, std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  auto os = ::platform::current();
  auto value = os->accessibility().copy_attribute(element, name);
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::optional<std::string> text_attribute(const ax::Element& element, std::string_view name) {
  auto value = attribute(element, name);
  // The limit is on the raw bytes before white space is collapsed, so a long run of spaces can
  // rule a text out.
  if (!value || !value->text() || value->text()->size() > kMaxTextBytes) return std::nullopt;
  std::string out = classify::collapse_white_space(*value->text());
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::string> app_for_pid(int32_t pid) {
  return desktop::platform::app_name_for_pid(pid);
}

std::optional<Target> element_at(double x, double y) {
  auto os = ::platform::current();
  auto& access = os->accessibility();
  if (!access.is_process_trusted()) return std::nullopt;
  auto system = access.create_system_wide();
  if (!system) return std::nullopt;
  (void)access.set_messaging_timeout(*system, kMessagingTimeout);
  auto hit = access.copy_element_at_position(*system, static_cast<float>(x), static_cast<float>(y));
  if (!hit || !*hit) return std::nullopt;
  auto pid = access.pid(*hit);
  // Decided before any attribute is read: a hit on this process or its parent returns at once with
  // nothing but the flag. If the pid cannot be read, the walk goes on and the app stays absent.
  if (pid && (*pid == os->apps().self_pid() || *pid == os->apps().self_parent_pid())) {
    Target own;
    own.own = true;
    return own;
  }

  // Holds the hit and at most five ancestors, nearest first; a missing parent ends the climb
  // early.
  std::vector<ax::Element> chain{*hit};
  while (chain.size() < kMaxChain) {
    auto parent = attribute(chain.back(), "AXParent");
    if (!parent || !parent->element() || !*parent->element()) break;
    chain.push_back(*parent->element());
  }

  // Index 0 is the fallback: if nothing in the chain is pressable, the hit itself is described.
  // For a text inside a group inside a button, the chain is text, group, button and index 2 is
  // chosen.
  size_t chosen = 0;
  for (size_t i = 0; i < chain.size(); ++i) {
    auto role = text_attribute(chain[i], "AXRole");
    if (!role || skipped_role(*role)) continue;
    if (classify::pressable(*role)) {
      chosen = i;
      break;
    }
  }
  const ax::Element& element = chain[chosen];

  auto name = text_attribute(element, "AXTitle");
  if (!name) name = text_attribute(element, "AXDescription");
  // The hit's value serves as a name when an ancestor was chosen, as with the text inside a
  // button. When the hit itself is chosen, its value is left out.
  if (!name) name = chosen > 0 ? text_attribute(chain[0], "AXValue") : std::nullopt;
  if (!name) name = text_attribute(chain[0], "AXTitle");

  Target target;
  target.name = name ? std::string(text::first_chars(*name, 80)) : std::string();
  target.app = pid ? app_for_pid(*pid) : std::nullopt;
  target.role = text_attribute(element, "AXRole").value_or("");
  target.frame = frame_of(element);
  return target;
}

}  // namespace oneway::native
