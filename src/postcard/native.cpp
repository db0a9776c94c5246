/*
 * Names the control under a screen point and, later, finds a described control again in a running
 * app, through accessibility calls that block. identify turns the point into an element, climbs
 * the AXParent links into a chain and hands that chain to pick and identity. resolve goes the
 * other way: it walks AXChildren links breadth first from roots chosen by the target's place,
 * gathers candidates and keeps the best score. Both rest on read, which fetches nine attributes in
 * one call and relies on the order attribute_names gives them. The WokenApps handle passed in by
 * the caller carries state from one request to the next.
 */
#include "postcard/native.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>

#include "models/clock.hpp"
#include "models/text.hpp"
#include "platform/platform.hpp"

namespace postcard {

// The pid enters the set before the app is touched, so a failed attempt is not repeated: the next
// wake of that pid returns false. The lock is held through the accessibility calls, so a second
// thread asking for the same pid waits until the attempt is over.
bool WokenApps::wake(int32_t pid) {
  std::lock_guard lock(mu_);
  if (!pids_.insert(pid).second) return false;
  const auto os = ::platform::current();
  auto& ax = os->accessibility();
  if (auto app = ax.create_application(pid)) {
    (void)ax.set_messaging_timeout(*app, native::kTimeout);
    (void)ax.set_attribute(*app, "AXManualAccessibility", ::platform::ax::Value(true));
  }
  return true;
}

}  // namespace postcard

namespace postcard::native {

namespace {

namespace ax = ::platform::ax;
namespace mt = models::text;
using Steady = std::chrono::steady_clock;

constexpr size_t kStringBuffer = 2048;
constexpr size_t kMaxLinks = 3000;
constexpr size_t kMaxChain = 48;
constexpr size_t kMaxActions = 32;
constexpr size_t kMaxWindowDescriptions = 512;
// label_below queues at most 12 children of the control and 8 of each of those, which could make
// 12 + 12 * 8 = 108 entries, but it stops after taking 24 of them.
constexpr size_t kBelowFirst = 12;
constexpr size_t kBelowNext = 8;
constexpr size_t kBelowReads = 24;
constexpr size_t kMaxInstances = 16;
constexpr size_t kMaxWindows = 6;
// walk tests this with > before it counts, so a count of 2,999 still lets one more element through
// and the total is 3,000. Reads made inside label_below are not counted here.
constexpr size_t kMaxReads = 2999;
constexpr size_t kMaxSearches = 120;
// Children of an element at depth 39 are still queued, those of one at depth 40 are not, so a walk
// covers depths 0 to 40.
constexpr size_t kMaxDepth = 39;
// Shared by the walks of one resolve and looked at between calls; a call already under way is not
// cut short by it.
constexpr auto kWalkTime = std::chrono::milliseconds(900);
constexpr auto kWebWait = std::chrono::milliseconds(120);

template <size_t N>
bool among(std::string_view role, const std::array<std::string_view, N>& roles) {
  return std::find(roles.begin(), roles.end(), role) != roles.end();
}

// walk can still make a candidate of an element with one of these roles, but does not queue its
// children.
constexpr std::array<std::string_view, 7> kLeaves = {
    "AXImage",     "AXTextArea",   "AXSplitter",      "AXTextField",
    "AXScrollBar", "AXStaticText", "AXValueIndicator"};

// Roles that add a part to the path of the elements below them. AXGroup is left out because walk
// takes a group only when it has a name.
constexpr std::array<std::string_view, 12> kPathContainers = {
    "AXSheet",   "AXTable",   "AXTabGroup",    "AXRadioGroup", "AXSplitGroup", "AXToolbar",
    "AXPopover", "AXOutline", "AXMenuBarItem", "AXMenu",       "AXList",       "AXDrawer"};

// A string value as it comes through a buffer of 2,048 bytes: one that does not fit with its
// terminating zero counts as missing; invalid sequences are replaced.
std::optional<std::string> text_of(const ax::Result<ax::Value>& v) {
  if (!v) return std::nullopt;
  return v->text_through(kStringBuffer);
}

// Both halves must be there and of the right type. With one missing there is no frame at all
// rather than one with zeros, and walk then makes no candidate of the element.
std::optional<Frame> frame_of(const ax::Result<ax::Value>& position,
                              const ax::Result<ax::Value>& size) {
  if (!position || !size || !position->point() || !size->size()) return std::nullopt;
  return Frame{position->point()->x, position->point()->y, size->size()->width,
               size->size()->height};
}

// The parent process counts as own too, so a click on its windows is skipped in the same way.
bool is_own(int32_t pid) {
  const auto os = ::platform::current();
  return pid == os->apps().self_pid() || pid == os->apps().self_parent_pid();
}

std::optional<ax::Element> element_at(const ax::Element& root, double x, double y) {
  const auto os = ::platform::current();
  auto found = os->accessibility().copy_element_at_position(root, static_cast<float>(x),
                                                            static_cast<float>(y));
  // The call can succeed and still hand over an empty element, so both layers are tested.
  if (!found || !*found) return std::nullopt;
  return *found;
}

std::optional<ax::Element> app_element(int32_t pid) {
  const auto os = ::platform::current();
  auto& ax = os->accessibility();
  auto app = ax.create_application(pid);
  if (!app) return std::nullopt;
  (void)ax.set_messaging_timeout(*app, kTimeout);
  return app;
}

std::optional<ax::Element> element_attribute(const ax::Element& e, std::string_view name) {
  const auto os = ::platform::current();
  auto v = os->accessibility().copy_attribute(e, name);
  if (!v || !v->element() || !*v->element()) return std::nullopt;
  return *v->element();
}

// A missing attribute and a value that is not a list both give an empty result. Items that are not
// elements are dropped, so positions here need not match those in the original list.
std::vector<ax::Element> list_attribute(const ax::Element& e, std::string_view name) {
  const auto os = ::platform::current();
  auto v = os->accessibility().copy_attribute(e, name);
  std::vector<ax::Element> out;
  if (!v || !v->list()) return out;
  for (const ax::Value& item : *v->list())
    if (item.element() && *item.element()) out.push_back(*item.element());
  return out;
}

// The first layer-0 window of the on-screen list that holds the point; its owner's pid.
std::optional<int32_t> window_owner_at(double x, double y) {
  const auto os = ::platform::current();
  auto list = os->windows().copy_window_info(
      ::platform::window_list::on_screen_only | ::platform::window_list::exclude_desktop_elements,
      0);
  if (!list) return std::nullopt;
  const size_t n = std::min(list->size(), kMaxWindowDescriptions);
  for (size_t i = 0; i < n; ++i) {
    const ::platform::WindowInfo& w = (*list)[i];
    if (!w.owner_pid || !w.layer || !w.bounds || *w.layer != 0) continue;
    const ::platform::Rect& b = *w.bounds;
    // The list runs front to back, so the first hit is the topmost. The right and bottom edges lie
    // outside: a window at x 0 with width 100 holds 0 but not 100, which leaves a shared edge to
    // one neighbour.
    if (b.x <= x && x < b.x + b.width && b.y <= y && y < b.y + b.height) return *w.owner_pid;
  }
  return std::nullopt;
}

// Looks at the first 32 action names. The result is compared with the end of that range and not
// with names->end(); otherwise a longer list without AXPress in its first 32 names would count as
// a hit.
bool pressable(const ax::Element& e) {
  const auto os = ::platform::current();
  auto names = os->accessibility().copy_action_names(e);
  if (!names) return false;
  const size_t n = std::min(names->size(), kMaxActions);
  return std::find(names->begin(), names->begin() + static_cast<ptrdiff_t>(n), "AXPress") !=
         names->begin() + static_cast<ptrdiff_t>(n);
}

// value_text answers only for headings and static text, so other roles cost no extra call here.
std::string label_of(const ax::Element& e, const Attrs& a) {
  return own_label(a.role, a.title, a.description, value_text(e, a.role), a.placeholder);
}

// One Walk serves the walks from each root of a resolve: the limits on reads, searches and time
// run on from root to root, and the candidates collect in one list in the order they were met.
struct Walk {
  int32_t pid = 0;
  Steady::time_point start;
  size_t reads = 0;
  size_t searches = 0;
  std::vector<Candidate> candidates;

  bool out_of_time() const { return Steady::now() - start > kWalkTime; }
};

// Path and window describe the ancestors of this one element. Each entry has its own copy, so a
// container met in one branch does not show up in the path of another.
struct Queued {
  ax::Element element;
  size_t depth = 0;
  std::vector<PathPart> path;
  std::optional<Frame> window;
};

// Roles match when equal or in the same family. Testing fa first keeps two different roles that
// both lack a family from matching as two empty values.
bool related(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const auto fa = role_family(a);
  return fa && role_family(b) == fa;
}

// Goes breadth first, so elements near the root are read before deep ones if a limit ends the
// walk. Candidates found up to then stay in ctx. The window passed in holds until an AXWindow with
// a frame replaces it for its own subtree.
void walk(const ax::Element& root, std::optional<Frame> window, const Target& target,
          const std::vector<std::string>& children, Walk& ctx, WokenApps& woken) {
  std::deque<Queued> queue;
  queue.push_back({root, 0, {}, window});
  while (!queue.empty()) {
    if (ctx.reads > kMaxReads || ctx.out_of_time()) return;
    Queued q = std::move(queue.front());
    queue.pop_front();
    ++ctx.reads;
    const auto a = read(q.element, children);
    // A failed read drops the element together with what lies below it, and has already been
    // counted.
    if (!a) continue;
    // Set before the candidate is built, so a window that is itself a candidate carries its own
    // frame as its window.
    if (a->role == "AXWindow" && a->frame) q.window = a->frame;
    // The links of this element were read before the wake and are used as they are; only the reads
    // of deeper elements come after it.
    if (a->role == "AXWebArea") woken.wake(ctx.pid);
    const std::string name = clip(a->title ? *a->title : a->description.value_or(""), 60);
    if (related(a->role, target.role) && a->frame) {
      Candidate c;
      c.label = label_of(q.element, *a);
      // A search below can cost 25 reads that ctx.reads does not see. It is therefore made only
      // when the target has a label to compare with, and has its own limit as well as the time
      // check.
      if (c.label.empty() && !target.label.empty() && labelled_below(a->role) &&
          ctx.searches < kMaxSearches && !ctx.out_of_time()) {
        ++ctx.searches;
        if (auto below = label_below(q.element, children)) c.label = *below;
      }
      c.window = q.window;
      c.role = a->role;
      c.subrole = a->subrole;
      c.identifier = a->identifier;
      // The containers above the element; its own role is not among them, since the path for its
      // children is built further down.
      c.path = q.path;
      c.frame = *a->frame;
      ctx.candidates.push_back(std::move(c));
    }
    if (q.depth > kMaxDepth || among(a->role, kLeaves)) continue;
    std::vector<PathPart> below = q.path;
    if (among(a->role, kPathContainers) || (a->role == "AXGroup" && !name.empty())) {
      below.push_back({a->role, name});
      // Keeps the four innermost containers: A, B, C, D followed by E becomes B, C, D, E.
      if (below.size() == 5) below.erase(below.begin());
    }
    for (const ax::Element& child : a->links)
      queue.push_back({child, q.depth + 1, below, q.window});
  }
}

}  // namespace

// The order is a contract with read, which picks values by index: 0 to 5 are texts, 6 and 7 make
// the frame, 8 is the link. A change here needs the same change there.
std::vector<std::string> attribute_names(std::string_view link) {
  return {"AXRole",        "AXSubrole",    "AXTitle",
          "AXDescription", "AXIdentifier", "AXPlaceholderValue",
          "AXPosition",    "AXSize",       std::string(link)};
}

std::optional<Attrs> read(const Cf& element, const std::vector<std::string>& names) {
  const auto os = ::platform::current();
  auto values = os->accessibility().copy_attributes(element, names);
  // Index 8 is used below, so an answer with fewer than nine values is refused as a whole.
  if (!values || values->size() <= 8) return std::nullopt;
  const auto& v = *values;
  Attrs out;
  // A missing role, subrole or identifier becomes an empty string. Title, description and
  // placeholder keep the difference between missing and empty, because callers turn to the
  // description only when no title came.
  out.role = text_of(v[0]).value_or("");
  out.subrole = text_of(v[1]).value_or("");
  out.title = text_of(v[2]);
  out.description = text_of(v[3]);
  out.identifier = text_of(v[4]).value_or("");
  out.placeholder = text_of(v[5]);
  out.frame = frame_of(v[6], v[7]);
  // AXChildren arrives as a list and AXParent as a single element. Both end up in links, so
  // identify can take the parent from links.back().
  if (v[8]) {
    if (const ax::List* list = v[8]->list()) {
      for (const ax::Value& item : *list) {
        if (out.links.size() >= kMaxLinks) break;
        if (item.element() && *item.element()) out.links.push_back(*item.element());
      }
    } else if (const ax::Element* one = v[8]->element(); one && *one) {
      out.links.push_back(*one);
    }
  }
  return out;
}

// Limited to two roles, so the content of a text field does not become a label. A text over the
// limit gives none instead of a shortened one.
std::optional<std::string> value_text(const Cf& element, std::string_view role) {
  if (role != "AXHeading" && role != "AXStaticText") return std::nullopt;
  const auto os = ::platform::current();
  auto text = text_of(os->accessibility().copy_attribute(element, "AXValue"));
  if (!text || mt::char_count(*text) > kMaxLabelChars) return std::nullopt;
  return text;
}

// Looks for a readable text in the two levels under the element, nearest level first. For a button
// holding a group that holds the static text "Save", the group is taken at depth 1, its child is
// queued at depth 2, and "Save" is returned.
std::optional<std::string> label_below(const Cf& element,
                                       const std::vector<std::string>& children) {
  const auto first = read(element, children);
  if (!first) return std::nullopt;
  std::deque<std::pair<ax::Element, size_t>> queue;
  for (size_t i = 0; i < std::min(first->links.size(), kBelowFirst); ++i)
    queue.emplace_back(first->links[i], 1);
  size_t taken = 0;
  while (!queue.empty() && taken < kBelowReads) {
    auto [e, depth] = std::move(queue.front());
    queue.pop_front();
    // Counted before the read, so elements that fail to answer use up the limit too.
    ++taken;
    const auto a = read(e, children);
    if (!a) continue;
    // For static text the value comes first; title or description serve only when the value is
    // missing, blank or too long.
    if (a->role == "AXStaticText") {
      if (auto v = value_text(e, a->role); v && !mt::is_blank(*v)) return clip(*v, kMaxLabelChars);
    }
    const std::optional<std::string>& shown = a->title ? a->title : a->description;
    if (shown && !mt::is_blank(*shown) && (a->role == "AXImage" || a->role == "AXStaticText"))
      return clip(*shown, kMaxLabelChars);
    // Only depth 1 is expanded, so depth 2 is the last level looked at.
    if (depth <= 1)
      for (size_t i = 0; i < std::min(a->links.size(), kBelowNext); ++i)
        queue.emplace_back(a->links[i], depth + 1);
  }
  return std::nullopt;
}

Identified identify(double x, double y, WokenApps& woken) {
  const auto os = ::platform::current();
  auto& ax = os->accessibility();
  if (!ax.is_process_trusted()) return Identified{false, Skipped::unavailable, {}, {}, {}};
  const Identified nothing{true, Skipped::nothing, {}, {}, {}};
  const Identified own{true, Skipped::own, {}, {}, {}};
  auto system = ax.create_system_wide();
  if (!system) return nothing;
  (void)ax.set_messaging_timeout(*system, kTimeout);

  std::optional<ax::Element> element = element_at(*system, x, y);
  std::optional<int32_t> pid;
  if (element) {
    auto p = ax.pid(*element);
    if (p) pid = *p;
  }
  // Reached when the hit test gave nothing usable or met this process or its parent. The window
  // list then names the owner of the front layer-0 window at the point, and that app is asked
  // directly. An own window on another layer is passed over there, so the app beneath it can still
  // be found.
  if (!element || !pid || is_own(*pid)) {
    element.reset();
    const auto owner = window_owner_at(x, y);
    if (!owner) return nothing;
    if (is_own(*owner)) return own;
    auto app = app_element(*owner);
    if (!app) return nothing;
    element = element_at(*app, x, y);
    if (!element) return nothing;
    // The pid is asked of the element again, since it need not be that of the window's owner; the
    // check for own processes after this block relies on it.
    auto p = ax.pid(*element);
    if (!p) return nothing;
    pid = *p;
  }
  if (is_own(*pid)) return own;

  const std::vector<std::string> up = attribute_names("AXParent");
  const std::vector<std::string> down = attribute_names("AXChildren");
  // A hit on the web area itself, not on something inside it, leads to a wake and a second look.
  // The wait takes place even when the app was woken earlier. If a step of the second look fails,
  // the first element and its pid stay in use.
  if (auto first = read(*element, up); first && first->role == "AXWebArea") {
    woken.wake(*pid);
    models::sleep_for(kWebWait, {});
    if (auto app = app_element(*pid)) {
      if (auto again = element_at(*app, x, y)) {
        if (auto p = ax.pid(*again)) {
          element = *again;
          pid = *p;
        }
      }
    }
  }

  const auto running = os->apps().running_app(*pid);
  if (!running || !running->bundle_id || !valid_bundle_id(*running->bundle_id))
    return Identified{true, Skipped::no_app, {}, {}, {}};
  const std::string shown =
      running->name && !running->name->empty() ? *running->name : *running->bundle_id;
  const AppRef app{*running->bundle_id, clip(shown, kMaxAppNameChars)};

  std::vector<ChainNode> chain;
  std::vector<ax::Element> near;
  ax::Element current = *element;
  // Climbs from the element towards the application. near gets an entry for each of the first
  // kConsidered nodes, so near[i] and chain[i] are the same element; keep the two pushes in step.
  while (chain.size() < kMaxChain) {
    const auto a = read(current, up);
    if (!a) break;
    ChainNode node;
    node.frame = a->frame;
    node.role = a->role;
    node.subrole = a->subrole;
    node.identifier = a->identifier;
    // Windows get no label, so a window title does not enter the chain.
    node.label = a->role == "AXWindow" ? std::string() : label_of(current, *a);
    if (chain.size() >= kConsidered) node.label = clip(node.label, kMaxPathLabelChars);
    // Asking for actions costs a call per element, so it is done only for these first nodes.
    if (chain.size() < kConsidered) {
      node.pressable = pressable(current);
      near.push_back(current);
    }
    chain.push_back(std::move(node));
    if (a->role == "AXApplication" || a->links.empty()) break;
    current = a->links.back();
  }

  const auto picked = pick(chain);
  if (const Skipped* s = std::get_if<Skipped>(&picked)) return Identified{true, *s, {}, {}, {}};
  const size_t index = std::get<size_t>(picked);
  // The costly search below is made for the picked node alone. It has to come before identity,
  // which works from the labels in the chain. The index test keeps near[index] in range.
  if (chain[index].label.empty() && index < kConsidered && labelled_below(chain[index].role))
    if (auto below = label_below(near[index], down)) chain[index].label = *below;
  auto found = identity(chain);
  if (const Skipped* s = std::get_if<Skipped>(&found)) return Identified{true, *s, {}, {}, {}};
  Identity& id = std::get<Identity>(found);
  return Identified{true, std::nullopt, app, std::move(id.target), id.frame};
}

Resolved resolve(const ResolveRequest& request, WokenApps& woken) {
  const auto os = ::platform::current();
  auto& ax = os->accessibility();
  if (!ax.is_process_trusted()) return Resolved{false, Running::missing, {}, {}, {}};

  struct Instance {
    int32_t pid;
    bool active;
    std::string name;
  };
  std::vector<Instance> instances;
  const auto apps = os->apps().running_apps_with_bundle_id(request.bundle_id);
  // The limit applies to the list as received, so terminated entries count towards the 16.
  for (size_t i = 0; i < std::min(apps.size(), kMaxInstances); ++i) {
    const ::platform::RunningApp& a = apps[i];
    if (a.terminated || a.pid <= 0) continue;
    instances.push_back({a.pid, a.active, clip(a.name.value_or(""), kMaxAppNameChars)});
  }
  if (instances.empty()) return Resolved{true, Running::missing, {}, {}, {}};
  // The first active instance wins; with none active the first in the list is used and reported as
  // background.
  auto chosen =
      std::find_if(instances.begin(), instances.end(), [](const Instance& i) { return i.active; });
  Resolved out{true, Running::front, {}, {}, {}};
  if (chosen == instances.end()) {
    chosen = instances.begin();
    out.running = Running::background;
  }
  if (!chosen->name.empty()) out.name = chosen->name;

  // On macOS a time-out set on the system-wide element holds for the whole process, so it also
  // reaches elements copied from the app later.
  if (auto system = ax.create_system_wide()) (void)ax.set_messaging_timeout(*system, kTimeout);
  const auto app = app_element(chosen->pid);
  if (!app) return out;
  const std::vector<std::string> down = attribute_names("AXChildren");

  std::optional<Frame> focused_frame;
  const auto focused = element_attribute(*app, "AXFocusedWindow");
  std::optional<Attrs> focused_attrs;
  if (focused) focused_attrs = read(*focused, down);
  if (focused_attrs) focused_frame = focused_attrs->frame;

  // The clock starts after the set-up calls, so these do not use up the time for walking.
  Walk ctx;
  ctx.pid = chosen->pid;
  ctx.start = Steady::now();
  const Target& t = request.target;
  switch (t.place) {
    case Place::window: {
      // The focused window goes first: it has first use of the shared limits, and its candidates
      // win ties.
      if (focused)
        walk(*focused, focused_attrs ? focused_attrs->frame : std::nullopt, t, down, ctx, woken);
      const auto windows = list_attribute(*app, "AXWindows");
      for (size_t i = 0; i < std::min(windows.size(), kMaxWindows); ++i) {
        const auto a = read(windows[i], down);
        const std::optional<Frame> frame = a ? a->frame : std::nullopt;
        // The focused window may be in this list too; a frame equal to its own marks it as already
        // walked. If either frame is missing the window is walked.
        if (frame && focused_frame && *frame == *focused_frame) continue;
        walk(windows[i], frame, t, down, ctx, woken);
      }
      break;
    }
    case Place::menu:
    case Place::menubar: {
      const auto extras = element_attribute(*app, "AXExtrasMenuBar");
      bool extras_walked = false;
      // For a menu extra the extras bar goes first, ahead of a possibly large menu bar. The flag
      // prevents a second walk of it below.
      if (t.subrole == "AXMenuExtra" && extras) {
        walk(*extras, std::nullopt, t, down, ctx, woken);
        extras_walked = true;
      }
      if (const auto bar = element_attribute(*app, "AXMenuBar"))
        walk(*bar, std::nullopt, t, down, ctx, woken);
      if (extras && !extras_walked) walk(*extras, std::nullopt, t, down, ctx, woken);
      // Picks up menus that are direct children of the app element and so are not reached from
      // either bar.
      if (const auto a = read(*app, down))
        for (const ax::Element& child : a->links)
          if (const auto c = read(child, down); c && c->role == "AXMenu")
            walk(child, std::nullopt, t, down, ctx, woken);
      break;
    }
    case Place::other:
      walk(*app, std::nullopt, t, down, ctx, woken);
      break;
  }

  const Candidate* best = nullptr;
  Score best_score;
  for (const Candidate& c : ctx.candidates) {
    const auto s = score(t, c);
    if (!s) continue;
    // The strict comparison keeps the earlier candidate on equal scores, so the order of the walks
    // decides ties. best points into ctx.candidates, which must not change from here on.
    if (!best || s->score > best_score.score) {
      best = &c;
      best_score = *s;
    }
  }
  if (best) {
    Found f;
    f.frame = best->frame;
    f.role = best->role;
    f.label = std::string(mt::first_chars(best->label, kMaxLabelChars));
    f.confidence = best_score.confidence;
    if (best->window) {
      const Frame& w = *best->window;
      const double cx = best->frame.x + best->frame.width / 2;
      const double cy = best->frame.y + best->frame.height / 2;
      // Judged by the centre: in a window from x 0 to 800, a control at x 790 with width 40 has
      // its centre at 810 and counts as off screen, though part of it lies inside.
      f.offscreen = cx > w.x + w.width || cx < w.x || cy < w.y || cy > w.y + w.height;
    }
    out.found = std::move(f);
  } else if (t.at && focused_frame) {
    const Frame& w = *focused_frame;
    // With no match, the target's stored fractions are laid over the focused window. For a window
    // at x 100 with width 800, an x of 0.5 gives 500, and a width of 0.005 gives 4, which is
    // raised to 8.
    out.approx =
        Frame{w.x + t.at->x * w.width, w.y + t.at->y * w.height,
              std::max(t.at->width * w.width, 8.0), std::max(t.at->height * w.height, 8.0)};
  }
  return out;
}

}  // namespace postcard::native
