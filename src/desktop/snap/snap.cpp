/*
 * Finds the control of another app that a target text and a screen point refer to, by querying the
 * accessibility tree. snap_point runs one Lookup and finishes its report. The lookup first tries
 * the named search, which climbs from the element under the point to its window or web area and
 * walks that tree for a control with exactly the target's words. If that gives nothing, the probe
 * search hit-tests points around the spot and lets choose() score what they touch. Both searches
 * write their progress into the same SnapReport, and both look through this program's own windows
 * to the app below.
 */
#include "desktop/snap/snap.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <mutex>
#include <numbers>
#include <set>
#include <tuple>

#include "desktop/snap/candidates.hpp"
#include "models/text.hpp"
#include "platform/platform.hpp"

namespace desktop::snap {

namespace ax = ::platform::ax;
namespace json = models::json;
using Clock = std::chrono::steady_clock;
using ::platform::Point;

namespace {

// Both budgets count from the same start, so time spent on the named search is taken from the
// probes: if it uses its full 160 ms, about 160 ms remain. They are checked between calls, so a
// slow call can overrun them.
constexpr auto kNamedBudget = std::chrono::milliseconds(160);
constexpr auto kProbeBudget = std::chrono::milliseconds(320);
constexpr size_t kNodeBudget = 768;
constexpr size_t kScopeClimb = 24;
constexpr size_t kReachComparisons = 16;
constexpr size_t kWindowEntries = 512;
constexpr size_t kMaxAttributeBytes = 511;
constexpr size_t kMaxProbeValueChars = 120;
constexpr size_t kSnappedLabelChars = 80;
constexpr uint64_t kMaxElapsedMs = 60'000;
constexpr float kSystemTimeout = 0.15f;
// element_at runs for the starting point and again for each label match, all within the 160 ms
// named budget; a single wait of 0.15 s would use up nearly all of it.
constexpr float kLookThroughTimeout = 0.03f;

// Only the process-wide record of apps whose web content was switched on outlives a lookup.
struct ManualAccessibility {
  std::mutex mu;
  std::set<int32_t> pids;
};

ManualAccessibility& manual_accessibility() {
  static ManualAccessibility m;
  return m;
}

// One lookup, meant for a single run(). run() sets the start time and the system-wide element that
// the search methods depend on, so they must not be called before it. The report is held by
// reference and must outlive the object.
class Lookup {
 public:
  Lookup(std::string_view target, double x, double y, SnapReport& report)
      : os_(::platform::current()),
        access_(os_->accessibility()),
        target_(target),
        target_words_(words(target)),
        x_(x),
        y_(y),
        report_(report) {}

  std::optional<Snapped> run() {
    if (!access_.is_process_trusted()) {
      report_.outcome = "not-trusted";
      return std::nullopt;
    }
    if (!std::isfinite(x_) || !std::isfinite(y_)) {
      report_.outcome = "invalid-point";
      return std::nullopt;
    }
    t0_ = Clock::now();
    auto system = access_.create_system_wide();
    if (!system) {
      report_.outcome = "system-unavailable";
      return std::nullopt;
    }
    system_ = *system;
    (void)access_.set_messaging_timeout(system_, kSystemTimeout);
    report_.named = "empty-target";
    // Comparing the target with itself is true only when it has at least one word that is not a
    // stop word. For "click the button" the named search is skipped and the report keeps
    // "empty-target".
    if (same_words(target_, target_))
      if (auto found = named_search()) return found;
    return probe_search();
  }

 private:
  bool past(std::chrono::milliseconds budget) const { return Clock::now() - t0_ > budget; }

  // The parent process counts as own as well, so neither the runtime nor the desktop app can be
  // the control that is found.
  bool own(int32_t pid) {
    return pid == os_->apps().self_pid() || pid == os_->apps().self_parent_pid();
  }

  // A text attribute counts only as a string of at most 511 bytes that is not blank.
  std::optional<std::string> text(const ax::Element& e, std::string_view name) {
    auto v = access_.copy_attribute(e, name);
    if (!v) return std::nullopt;
    const std::string* s = v->text();
    if (!s || s->size() > kMaxAttributeBytes || models::text::is_blank(*s)) return std::nullopt;
    return *s;
  }

  std::optional<ax::Element> parent(const ax::Element& e) {
    auto v = access_.copy_attribute(e, "AXParent");
    if (!v || !v->element() || !*v->element()) return std::nullopt;
    return *v->element();
  }

  std::string named_label(const ax::Element& e, std::string_view role) {
    for (std::string_view name : {"AXTitle", "AXDescription", "AXPlaceholderValue"})
      if (auto t = text(e, name)) return *t;
    // Only for headings and static text is the value a name. A text field that merely contains
    // "Save" gets an empty label here and so cannot match that target.
    if (role == "AXHeading" || role == "AXStaticText")
      if (auto t = text(e, "AXValue")) return *t;
    return {};
  }

  std::string probe_label(const ax::Element& e) {
    if (auto t = text(e, "AXTitle")) return *t;
    if (auto t = text(e, "AXDescription")) return *t;
    // Unlike in the named search, the value counts for every role, but only when short: a field
    // holding 300 characters falls through to its placeholder.
    if (auto t = text(e, "AXValue"); t && models::text::char_count(*t) <= kMaxProbeValueChars)
      return *t;
    if (auto t = text(e, "AXPlaceholderValue")) return *t;
    return {};
  }

  std::optional<Snapped> named_search() {
    // The report's state is set before each step to the reason that step would fail, so every
    // early return leaves the right one behind. A run-out budget replaces it with a more exact
    // reason.
    report_.named = "hit-unavailable";
    auto hit = element_at(system_, x_, y_);
    if (!hit) return std::nullopt;
    report_.scopePid = hit->second;
    report_.named = "scope-unavailable";
    auto scope = scope_above(hit->first);
    if (!scope) return std::nullopt;
    report_.scopeRole = scope->second;
    auto scope_frame = frame_of(scope->first);
    if (!scope_frame) return std::nullopt;
    report_.scope = *scope_frame;
    report_.named = "tree-incomplete";
    auto found = named_candidates(scope->first, *scope_frame);
    if (!found) return std::nullopt;
    return pick_named(*found, *scope_frame);
  }

  // The nearest window or web area at or above the element, with its role; none when the climb
  // fails, goes too far or runs out of time.
  std::optional<std::pair<ax::Element, std::string>> scope_above(ax::Element current) {
    // Looks at the element itself and at most 23 of its ancestors, which also ends the climb if
    // parents form a loop.
    for (size_t climbed = 0; climbed < kScopeClimb; ++climbed) {
      auto role = text(current, "AXRole");
      if (!role) return std::nullopt;
      if (*role == "AXWindow" || *role == "AXWebArea") return std::pair{current, *role};
      if (past(kNamedBudget)) {
        report_.named = "scope-budget";
        return std::nullopt;
      }
      auto up = parent(current);
      if (!up) return std::nullopt;
      current = *up;
    }
    return std::nullopt;
  }

  // The reachable controls of the scope whose label has exactly the target's words, breadth
  // first; none when the tree cannot be read whole within the budgets.
  std::optional<std::vector<Candidate>> named_candidates(const ax::Element& scope,
                                                         const Rect& scope_frame) {
    std::vector<Candidate> found;
    std::deque<ax::Element> queue{scope};
    size_t visited = 0;
    while (!queue.empty()) {
      ax::Element e = std::move(queue.front());
      queue.pop_front();
      ++visited;
      if (past(kNamedBudget)) {
        report_.named = "tree-budget";
        return std::nullopt;
      }
      report_.nodes = visited;
      auto role = text(e, "AXRole");
      // One unreadable element ends the whole search: it could be a second control with the same
      // name, and then a single match would prove nothing.
      if (!role) return std::nullopt;
      if (is_control_role(*role)) consider_named(e, *role, scope_frame, found);
      if (!queue_children(e, visited, queue)) return std::nullopt;
    }
    return found;
  }

  // A control whose label matches and whose centre lies in the scope counts when a hit-test at
  // its centre reaches it; otherwise it is a hidden match.
  void consider_named(const ax::Element& e, const std::string& role, const Rect& scope_frame,
                      std::vector<Candidate>& found) {
    std::string label = named_label(e, role);
    auto frame = frame_of(e);
    if (!same_words(target_, label) || !frame || !scope_frame.contains(centre(*frame))) return;
    // The hit-test comes last because it costs further calls to the system; only controls that
    // already match by name and place pay for it.
    if (reaches(system_, e, *frame))
      found.push_back(Candidate{role, label, *frame});
    else
      ++report_.hiddenMatches;
  }

  // Queues the element's children; false when they cannot be read or do not fit the budget.
  bool queue_children(const ax::Element& e, size_t visited, std::deque<ax::Element>& queue) {
    auto children = access_.copy_attribute(e, "AXChildren");
    // An element with no children attribute, or no value for it, is a leaf and not a failure. Any
    // other error leaves the tree incomplete.
    if (!children)
      return children.error() == ax::Error::no_value ||
             children.error() == ax::Error::attribute_unsupported;
    const ax::List* list = children->list();
    if (!list) return false;
    // Visited and queued elements together stay within the budget; a child list that does not
    // fit leaves the tree incomplete.
    if (list->size() > kNodeBudget - visited - queue.size()) return false;
    // The subtraction above cannot wrap, because each list is checked before it is queued and
    // visited plus queued elements never exceed 768. At the scope itself, with 1 visited and none
    // queued, 767 children fit and 768 do not.
    for (const ax::Value& child : *list)
      if (const ax::Element* c = child.element(); c && *c) queue.push_back(*c);
    return true;
  }

  std::optional<Snapped> pick_named(const std::vector<Candidate>& found, const Rect& scope_frame) {
    report_.candidates = found.size();
    // Time is checked again because the hit-tests for the last element may have passed the budget
    // after the walk's own check.
    bool in_time = !past(kNamedBudget);
    report_.named = in_time ? "ambiguous-or-ineligible" : "tree-budget";
    auto index = choose_named(found, scope_frame, target_, in_time);
    if (!index) return std::nullopt;
    report_.named = "matched";
    report_.method = "exact-name";
    report_.selectedPid = report_.scopePid;
    return snapped(found[*index].role, found[*index].label, found[*index].frame);
  }

  // The candidate's label has the help text appended, so a target can match words found only
  // there; display_label keeps the plain label for the answer.
  struct ProbeCandidate {
    Candidate candidate;
    std::string display_label;
    int32_t pid = 0;
  };

  void switch_on_web_content(int32_t pid) {
    auto& m = manual_accessibility();
    std::lock_guard lock(m.mu);
    // The pid is recorded before the attempt, so each process is asked at most once while this
    // program runs, even if setting the attribute fails. The lock is held through the call, so
    // concurrent lookups that reach a web area wait here.
    if (!m.pids.insert(pid).second) return;
    if (auto app = access_.create_application(pid))
      (void)access_.set_attribute(*app, "AXManualAccessibility", ax::Value(true));
  }

  std::optional<Snapped> probe_search() {
    using Key = std::tuple<std::string, int64_t, int64_t, int64_t, int64_t>;
    std::set<Key> seen;
    std::vector<ProbeCandidate> list;
    // The app below our own window is determined at the first probe that needs it and reused for
    // later ones, which saves reading the window list again.
    std::optional<ax::Element> app;
    for (const Point& p : probes(x_, y_)) {
      // Running out of time only stops the probing; what was gathered is still scored, and a pick
      // turns the outcome into "matched" later.
      if (past(kProbeBudget)) {
        report_.outcome = "budget";
        break;
      }
      auto hit = access_.copy_element_at_position(system_, static_cast<float>(p.x),
                                                  static_cast<float>(p.y));
      if (!hit || !*hit) continue;
      ax::Element element = *hit;
      int32_t pid = access_.pid(element).value_or(0);
      if (own(pid)) {
        if (!app) {
          auto owner = window_owner_at(p.x, p.y);
          if (!owner) continue;
          app = access_.create_application(*owner);
          if (!app) continue;
          (void)access_.set_messaging_timeout(*app, kSystemTimeout);
        }
        auto below = access_.copy_element_at_position(*app, static_cast<float>(p.x),
                                                      static_cast<float>(p.y));
        if (!below || !*below) continue;
        element = *below;
        pid = access_.pid(element).value_or(0);
      }
      if (own(pid)) continue;
      // A hit-test can return an inner part, such as the text inside a button, so the parent is
      // considered as well.
      std::vector<ax::Element> pair{element};
      if (auto up = parent(element)) pair.push_back(*up);
      for (const ax::Element& e : pair) {
        auto frame = frame_of(e);
        if (!frame) continue;
        std::string role = text(e, "AXRole").value_or("");
        std::string label = probe_label(e);
        std::string help = text(e, "AXHelp").value_or("");
        if (role == "AXWebArea") switch_on_web_content(pid);
        // Several probes often touch the same control. Role and frame cut to whole points identify
        // it, so x = 10.2 and x = 10.9 count as equal and the first one seen is kept.
        Key key{role, static_cast<int64_t>(std::trunc(frame->x)),
                static_cast<int64_t>(std::trunc(frame->y)),
                static_cast<int64_t>(std::trunc(frame->width)),
                static_cast<int64_t>(std::trunc(frame->height))};
        if (!seen.insert(key).second) continue;
        list.push_back(ProbeCandidate{Candidate{role, label + " " + help, *frame}, label, pid});
      }
    }
    report_.candidates = list.size();
    std::vector<Candidate> scored;
    scored.reserve(list.size());
    for (const ProbeCandidate& c : list) scored.push_back(c.candidate);
    auto index = choose(scored, target_, x_, y_);
    if (!index) return std::nullopt;
    const ProbeCandidate& pick = list[*index];
    report_.selectedPid = pick.pid;
    // Repeats the first test in choose() to tell which rule made the pick; the 0.5 share and the
    // distance limit must stay the same in both places.
    bool local = word_share(target_words_, pick.candidate.label) >= 0.5 &&
                 distance_to(pick.candidate.frame, x_, y_) <= kLocalDistance;
    report_.method = local ? "local-name" : "under-point";
    return snapped(pick.candidate.role, pick.display_label, pick.candidate.frame);
  }

  static Snapped snapped(const std::string& role, std::string_view label, const Rect& frame) {
    Point c = centre(frame);
    return Snapped{role,        std::string(models::text::first_chars(label, kSnappedLabelChars)),
                   c.x,         c.y,
                   frame.width, frame.height};
  }

  // Declared before access_, which is a reference obtained through it: members are initialised in
  // this order, and this pointer keeps the platform alive while the reference is used.
  std::shared_ptr<::platform::Platform> os_;
  ax::Accessibility& access_;
  std::string target_;
  std::vector<std::string> target_words_;
  double x_;
  double y_;
  SnapReport& report_;
  Clock::time_point t0_;
  ax::Element system_;
};

}  // namespace

// Gives 41 points: the spot itself, then five rings of eight points 45 degrees apart, nearest ring
// first, so a budget that runs out costs the farthest probes. The outer radius of 120 stays within
// the 140 points allowed for a local name.
std::vector<Point> probes(double x, double y) {
  std::vector<Point> out{{x, y}};
  for (double r : {14.0, 32.0, 56.0, 86.0, 120.0})
    for (int k = 0; k < 8; ++k) {
      double theta = k * std::numbers::pi / 4;
      out.push_back({x + r * std::cos(theta), y + r * std::sin(theta)});
    }
  return out;
}

// Returns the element with the process it is attributed to. After looking through an own window,
// that is the owner of the window below, not a pid read from the element.
std::optional<std::pair<ax::Element, int32_t>> element_at(const ax::Element& system_wide, double x,
                                                          double y) {
  auto os = ::platform::current();
  ax::Accessibility& access = os->accessibility();
  auto hit =
      access.copy_element_at_position(system_wide, static_cast<float>(x), static_cast<float>(y));
  if (!hit || !*hit) return std::nullopt;
  int32_t pid = access.pid(*hit).value_or(0);
  if (pid != os->apps().self_pid() && pid != os->apps().self_parent_pid())
    return std::pair{*hit, pid};
  // The point lies on the runtime's or the desktop app's own window: look through it at the app
  // below.
  auto owner = window_owner_at(x, y);
  if (!owner) return std::nullopt;
  auto app = access.create_application(*owner);
  if (!app) return std::nullopt;
  (void)access.set_messaging_timeout(*app, kLookThroughTimeout);
  auto below = access.copy_element_at_position(*app, static_cast<float>(x), static_cast<float>(y));
  if (!below || !*below) return std::nullopt;
  return std::pair{*below, *owner};
}

// Tells whether a control is really exposed at its centre: if something else covers it, the
// hit-test lands outside it. The hit may be a part inside the control, so its ancestors are
// compared too, 16 elements in all counting the hit.
bool reaches(const ax::Element& system_wide, const ax::Element& element, const Rect& frame) {
  Point c = centre(frame);
  auto hit = element_at(system_wide, c.x, c.y);
  if (!hit) return false;
  auto os = ::platform::current();
  ax::Element current = hit->first;
  for (size_t compared = 1;; ++compared) {
    if (current == element) return true;
    if (compared >= kReachComparisons) return false;
    auto v = os->accessibility().copy_attribute(current, "AXParent");
    if (!v || !v->element() || !*v->element()) return false;
    current = *v->element();
  }
}

std::optional<Rect> frame_of(const ax::Element& element) {
  auto os = ::platform::current();
  auto position = os->accessibility().copy_attribute(element, "AXPosition");
  auto size = os->accessibility().copy_attribute(element, "AXSize");
  // Both parts must be present and of the right type; whether the numbers are finite or sensible
  // is left to the choosing rules.
  if (!position || !size || !position->point() || !size->size()) return std::nullopt;
  return Rect{position->point()->x, position->point()->y, size->size()->width,
              size->size()->height};
}

std::optional<int32_t> window_owner_at(double x, double y) {
  auto os = ::platform::current();
  using namespace ::platform::window_list;
  auto list = os->windows().copy_window_info(on_screen_only | exclude_desktop_elements, 0);
  if (!list) return std::nullopt;
  int32_t self = os->apps().self_pid(), parent = os->apps().self_parent_pid();
  Point p{x, y};
  // The system lists windows front to back, so the first one that fits is the topmost. Layer 0
  // holds ordinary windows; menus and floating overlays on other layers are passed over, as are
  // entries lacking an owner, layer or bounds.
  for (size_t i = 0; i < list->size() && i < kWindowEntries; ++i) {
    const ::platform::WindowInfo& w = (*list)[i];
    if (!w.owner_pid || !w.layer || !w.bounds) continue;
    if (w.bounds->contains(p) && *w.layer == 0 && *w.owner_pid != self && *w.owner_pid != parent)
      return *w.owner_pid;
  }
  return std::nullopt;
}

std::pair<std::optional<Snapped>, SnapReport> snap_point(std::string_view target, double x,
                                                         double y) {
  auto started = Clock::now();
  SnapReport report;
  std::optional<Snapped> result = Lookup(target, x, y, report).run();
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
  // Kept between 0 and 60,000 ms. This clock starts before the lookup is built, so it also covers
  // the permission check that the budgets leave out.
  report.elapsedMs = std::min<uint64_t>(
      static_cast<uint64_t>(std::max<int64_t>(elapsed.count(), 0)), kMaxElapsedMs);
  if (result) {
    report.outcome = "matched";
    // The result carries the centre, so the frame's corner is worked back from it: centre x 150
    // with width 100 gives 100.
    report.selected = Rect{result->x - result->width * 0.5, result->y - result->height * 0.5,
                           result->width, result->height};
    // A pick made by label may have a role outside the control list; its role then appears only in
    // the result, not in the report.
    if (is_control_role(result->role)) report.selectedRole = result->role;
  }
  return {std::move(result), std::move(report)};
}

json::Sorted SnapReport::to_json() const {
  return json::write_record<json::Sorted>(*this);
}

json::Sorted snap_response(const std::optional<Snapped>& snapped, const SnapReport& report) {
  json::Sorted out = json::Sorted::object();
  // The key is present even when nothing was found, with null as its value.
  out["snapped"] = snapped ? json::write<json::Sorted>(*snapped) : json::Sorted(nullptr);
  out["diagnostics"] = report.to_json();
  return out;
}

}  // namespace desktop::snap
