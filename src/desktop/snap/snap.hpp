#pragma once
// The control at, or near, a screen point, for the desktop app's pointing gestures, optionally
// named by its visible text. Two searches run in turn: the named search walks the accessibility
// tree of the window under the point for visible controls whose label has exactly the target's
// words, and keeps an unambiguous answer; the probe search hit-tests 41 points on circles around
// the point and scores what it finds. Only reads, except that apps whose content is a web area get
// their accessibility tree switched on.
//
// The lookup is bounded: 160 ms for the named search, 320 ms for the probe loop, 768 elements for
// the walk. Every problem is told in the report; the lookup itself never fails.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/codec.hpp"
#include "platform/accessibility.hpp"
#include "platform/geometry.hpp"

namespace desktop::snap {

using Rect = ::platform::Rect;

struct Snapped {
  std::string role;
  std::string label;  // at most 80 characters
  double x = 0;       // the centre of the control
  double y = 0;
  double width = 0;
  double height = 0;
};

constexpr auto fields(models::json::Of<Snapped>) {
  namespace json = models::json;
  using R = Snapped;
  std::tuple members{
      json::required("x", &R::x),
      json::required("y", &R::y),  // x and y: the centre of the control
      json::required("width", &R::width),
      json::required("height", &R::height),
      json::required("role", &R::role),
      json::required("label", &R::label),  // cut to 80 characters
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

struct SnapReport {
  std::string outcome = "no-match";
  std::string named = "not-started";
  std::string method = "not-started";
  uint64_t elapsedMs = 0;
  uint64_t nodes = 0;
  uint64_t candidates = 0;
  int32_t scopePid = 0;
  int32_t selectedPid = 0;
  uint64_t hiddenMatches = 0;
  std::string scopeRole = "other";
  std::optional<Rect> scope;
  std::optional<Rect> selected;
  std::string selectedRole = "other";

  // An assembled object: members in ascending byte order, like the rest of the response.
  models::json::Sorted to_json() const;
};

// Every member always, a scope or selection that is none as null.
constexpr auto fields(models::json::Of<SnapReport>) {
  namespace json = models::json;
  using R = SnapReport;
  constexpr auto rect = [](const Rect& r) {
    return json::Value{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
  };
  std::tuple members{
      json::required("outcome", &R::outcome),
      json::required("named", &R::named),
      json::required("method", &R::method),
      json::required("elapsedMs", &R::elapsedMs),
      json::required("nodes", &R::nodes),
      json::required("candidates", &R::candidates),
      json::required("scopePid", &R::scopePid),
      json::required("selectedPid", &R::selectedPid),
      json::required("hiddenMatches", &R::hiddenMatches),
      json::required("scopeRole", &R::scopeRole),
      json::optional("scope", &R::scope).write_with(rect).or_null(),
      json::optional("selected", &R::selected).write_with(rect).or_null(),
      json::required("selectedRole", &R::selectedRole),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// The lookup at a screen point (points, global display space).
std::pair<std::optional<Snapped>, SnapReport> snap_point(std::string_view target, double x,
                                                         double y);

// The point itself, then eight points (right, lower right, below, ... upper right) on each circle
// of radius 14, 32, 56, 86 and 120 points.
std::vector<::platform::Point> probes(double x, double y);

// The accessibility steps of the lookup.
std::optional<std::pair<::platform::ax::Element, int32_t>> element_at(
    const ::platform::ax::Element& system_wide, double x, double y);
bool reaches(const ::platform::ax::Element& system_wide, const ::platform::ax::Element& element,
             const Rect& frame);
std::optional<Rect> frame_of(const ::platform::ax::Element& element);
std::optional<int32_t> window_owner_at(double x, double y);

// {"diagnostics": report, "snapped": null | {height, label, role, width, x, y}}.
models::json::Sorted snap_response(const std::optional<Snapped>& snapped, const SnapReport& report);

}  // namespace desktop::snap
