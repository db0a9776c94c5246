/*
 * Reads other apps' windows and controls through the platform's accessibility interface. `front`
 * finds the app in front and its window, shows those basics to the caller's `wants`, and walks the
 * window's elements only if roles or a site are asked for. `pointed` starts from a screen point
 * instead: it picks the window there, then the control, then climbs through the parents. Both
 * build paths with `step_of`, nearest parent first, so that a saved path can be compared with a
 * seen one. They share the app identities and the set of apps already asked, each under its own
 * lock.
 */
#include "margin/eyes.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <thread>

#include "focused_app/focused_app.hpp"
#include "margin/words.hpp"
#include "models/text.hpp"
#include "platform/platform.hpp"

namespace margin {

namespace ax = ::platform::ax;
namespace text = models::text;

namespace {

// The walk in `front` may question thousands of elements, so each gets a shorter wait than the few
// that `pointed` reads.
constexpr float kFrontTimeout = 0.15f;
constexpr float kPointedTimeout = 0.25f;

// A string value as it is taken: converted in a buffer of four bytes for each of its UTF-16 units
// up to 2,048 of them, and a zero. A string that does not fit (only one over 8,192 bytes) counts
// as absent.
std::optional<std::string> string_of(const ax::Value& v) {
  if (!v.text()) return std::nullopt;
  // The units are counted as `text::to_utf16` writes them, without a copy of the text made for it
  // on every attribute read.
  size_t units = 0;
  const std::string& t = *v.text();
  // `next_char` moves `i` past the character it decodes; plain ASCII skips the decoding and is one
  // unit a byte.
  for (size_t i = 0; i < t.size();) {
    if (static_cast<unsigned char>(t[i]) < 0x80) {
      ++units;
      ++i;
    } else {
      units += text::utf16_length(text::next_char(t, i));
    }
  }
  // Three units ask for 3 * 4 + 1 = 13 bytes, and 2,048 or more ask for 8,193, so a longer text
  // passes only while its bytes still fit.
  return v.text_through(std::min<size_t>(units, 2048) * 4 + 1);
}

// A blank text counts as absent, like an unreadable one, so callers can fall through to their next
// choice of attribute.
std::optional<std::string> text_attr(ax::Accessibility& a, const ax::Element& e,
                                     std::string_view name) {
  auto v = a.copy_attribute(e, name);
  if (!v) return std::nullopt;
  auto s = string_of(*v);
  if (!s) return std::nullopt;
  const std::string_view t = text::trim(*s);
  if (t.empty()) return std::nullopt;
  if (t.size() == s->size()) return s;  // as nearly every text is, and not copied again
  return std::string(t);
}

// A value may hold an element that is itself null; that counts as absent too, so callers can use
// the result unchecked.
std::optional<ax::Element> element_attr(ax::Accessibility& a, const ax::Element& e,
                                        std::string_view name) {
  auto v = a.copy_attribute(e, name);
  if (!v || !v->element() || !*v->element()) return std::nullopt;
  return *v->element();
}

// Gives only finite frames with a width and height above zero, so later code may divide by either.
std::optional<Frame> frame_of(ax::Accessibility& a, const ax::Element& e) {
  auto pos = a.copy_attribute(e, "AXPosition");
  auto size = a.copy_attribute(e, "AXSize");
  if (!pos || !pos->point() || !size || !size->size()) return std::nullopt;
  Frame f{pos->point()->x, pos->point()->y, size->size()->width, size->size()->height};
  if (!std::isfinite(f.x) || !std::isfinite(f.y) || !std::isfinite(f.width) ||
      !std::isfinite(f.height) || !(f.width > 0) || !(f.height > 0))
    return std::nullopt;
  return f;
}

// The first attribute with text wins. A title, description or placeholder is cut to 80 characters,
// while a value or help text over 80 is passed over whole, as it is more likely content than a
// name.
std::string label_of(ax::Accessibility& a, const ax::Element& e, std::string_view role) {
  auto pick = [&]() -> std::string {
    if (auto t = text_attr(a, e, "AXTitle")) return *t;
    if (auto t = text_attr(a, e, "AXDescription")) return *t;
    if (value_may_label(role))
      if (auto t = text_attr(a, e, "AXValue"); t && text::char_count(*t) <= 80) return *t;
    if (auto t = text_attr(a, e, "AXPlaceholderValue")) return *t;
    if (auto t = text_attr(a, e, "AXHelp"); t && text::char_count(*t) <= 80) return *t;
    return {};
  };
  return std::string(text::first_chars(pick(), 80));
}

// Roles that earn a step in a path even without a name, because they structure a window by
// themselves.
bool container(std::string_view role) {
  for (std::string_view r :
       {"AXList", "AXSheet", "AXTable", "AXDrawer", "AXToolbar", "AXPopover", "AXOutline",
        "AXBrowser", "AXWebArea", "AXTabGroup", "AXRadioGroup", "AXSplitGroup"})
    if (r == role) return true;
  return false;
}

// Gives nothing for a parent that would not help to tell places apart: an unnamed AXGroup is left
// out, an unnamed AXToolbar is kept. The window and the application are never steps.
std::optional<std::string> step_of(ax::Accessibility& a, const ax::Element& e,
                                   const std::string& role) {
  if (role.empty() || role == "AXApplication" || role == "AXWindow") return std::nullopt;
  std::string name =
      text_attr(a, e, "AXTitle").value_or(text_attr(a, e, "AXDescription").value_or(""));
  if (!container(role) && collect_words(name).empty()) return std::nullopt;
  return path_step(role, name);
}

// The roles at which `pointed` stops climbing and takes the element as the control meant.
bool control_role(std::string_view role) {
  for (std::string_view r : {"AXButton",      "AXCheckBox",    "AXCell",
                             "AXColorWell",   "AXComboBox",    "AXDisclosureTriangle",
                             "AXIncrementor", "AXLink",        "AXMenuButton",
                             "AXMenuItem",    "AXPopUpButton", "AXRadioButton",
                             "AXRow",         "AXSearchField", "AXSegmentedControl",
                             "AXSlider",      "AXTab",         "AXTabButton",
                             "AXTextArea",    "AXTextField"})
    if (r == role) return true;
  return false;
}

// Takes a URL value or a plain string, since an address may come as either; anything else gives an
// empty text.
std::string url_text(const ax::Value& v) {
  if (v.url()) return v.url()->text;
  return string_of(v).value_or("");
}

}  // namespace

// The last mark counts, so a helper app nested in another gives its own bundle:
// "/A/B.app/Contents/Helpers/C.app/Contents/MacOS/C" gives "/A/B.app/Contents/Helpers/C.app". A
// path with control characters is refused, as the result may serve as an app's id.
std::optional<std::string> bundle_path(std::string_view executable) {
  constexpr std::string_view kMark = ".app/Contents/MacOS/";
  size_t at = executable.rfind(kMark);
  if (at == std::string_view::npos || !executable.starts_with("/")) return std::nullopt;
  std::string root(executable.substr(0, at + 4));
  size_t i = 0;
  while (i < root.size())
    if (text::is_control(text::next_char(root, i))) return std::nullopt;
  return root;
}

// The list names the exceptions: a role it does not hold, even an empty one, may be labelled by
// its value.
bool value_may_label(std::string_view role) {
  for (std::string_view r : {"AXRow", "AXCell", "AXTextArea", "AXComboBox", "AXTextField",
                             "AXStaticText", "AXSearchField"})
    if (r == role) return false;
  return true;
}

bool NativeEyes::trusted() {
  return ::platform::current()->accessibility().is_process_trusted();
}

// Gives the app's id and name. A kept answer is returned as it was first worked out, whatever
// title and fallback are passed now.
std::pair<std::string, std::string> NativeEyes::identity(int32_t pid, const std::string& title,
                                                         const std::string& fallback) {
  std::lock_guard lock(identity_mu_);
  const auto os = ::platform::current();
  const auto exe = os->apps().process_path(pid);
  // The system reuses process ids, so a kept identity counts only while the process still runs the
  // same executable.
  if (exe)
    if (auto it = identities_.find(pid); it != identities_.end() && std::get<0>(it->second) == *exe)
      return {std::get<1>(it->second), std::get<2>(it->second)};
  std::optional<std::string> bundle = exe ? bundle_path(*exe) : std::nullopt;
  // The name is the title, else the fallback, else the bundle's folder name without its ending:
  // "/A/B.app" gives "B".
  std::string name = title;
  if (name.empty()) name = fallback;
  if (name.empty() && bundle) {
    std::string last = bundle->substr(bundle->rfind('/') + 1);
    while (last.ends_with(".app")) last.erase(last.size() - 4);
    name = last;
  }
  // The id is the bundle's identifier if it is well formed, else the bundle's path. Without a
  // bundle it is made from the name, and the prefix keeps it apart from the other two.
  std::string id = "name:" + name;
  if (bundle) {
    auto ident = os->apps().bundle_identifier(*bundle);
    if (ident && ident->size() <= 255 && !ident->empty() &&
        text::is_ascii_identifier(*ident, "-._", 1, 255))
      id = *ident;
    else
      id = *bundle;
  }
  // Emptying the map past 64 entries bounds it; a lost identity is just worked out again. Without
  // an executable path nothing is kept, as there would be nothing to check a later hit against.
  if (identities_.size() > 64) identities_.clear();
  if (exe) identities_[pid] = {*exe, id, name};
  return {id, name};
}

// True only when this call made the request and the app accepted it, which tells `pointed` that
// the tree may still be building. The process is noted before the attempt, so a refusal is not
// tried again until the set is emptied.
bool NativeEyes::ask_manual(int32_t pid) {
  std::lock_guard lock(manual_mu_);
  if (manual_.size() > 256) manual_.clear();
  if (manual_.contains(pid)) return false;
  manual_.insert(pid);
  ax::Accessibility& a = ::platform::current()->accessibility();
  auto app = a.create_application(pid);
  if (!app) return false;
  return a.set_attribute(*app, "AXManualAccessibility", ax::Value(true)).has_value();
}

// Gives nothing without permission, an app in front or a window of it. `wants` is called once,
// with the basics filled in but no host or controls yet. When a budget runs out, what was found so
// far is returned, so a missing control may simply not have been reached.
std::optional<Front> NativeEyes::front(const std::function<Wanted(const Front&)>& wants) {
  const auto os = ::platform::current();
  ax::Accessibility& a = os->accessibility();
  if (!a.is_process_trusted()) return std::nullopt;
  std::optional<ax::Element> app;
  if (auto wide = a.create_system_wide()) app = element_attr(a, *wide, "AXFocusedApplication");
  if (!app)
    if (auto pid = focused_app::native::frontmost_pid(0.05f)) app = a.create_application(*pid);
  if (!app) return std::nullopt;
  auto pid = a.pid(*app);
  if (!pid || *pid < 1) return std::nullopt;
  // For this process or its parent only `own` is set, and `wants` is not asked.
  if (*pid == os->apps().self_pid() || *pid == os->apps().self_parent_pid()) {
    Front own;
    own.own = true;
    return own;
  }
  (void)a.set_messaging_timeout(*app, kFrontTimeout);
  auto window = element_attr(a, *app, "AXFocusedWindow");
  if (!window) window = element_attr(a, *app, "AXMainWindow");
  if (!window) return std::nullopt;
  (void)a.set_messaging_timeout(*window, kFrontTimeout);
  Front f;
  std::tie(f.appId, f.appName) = identity(*pid, text_attr(a, *app, "AXTitle").value_or(""), "");
  f.title = std::string(text::first_chars(text_attr(a, *window, "AXTitle").value_or(""), 512));
  if (auto doc = a.copy_attribute(*window, "AXDocument")) {
    std::string d = url_text(*doc);
    if (!d.empty()) f.documentPath = document_path(d);
  }
  // An unreadable frame does not fail the window here, unlike in `pointed`; the front is still
  // reported with a default frame.
  f.frame = frame_of(a, *window).value_or(Frame{});
  f.windowHash = static_cast<uint64_t>(window->hash());
  f.pid = *pid;
  const Wanted want = wants(f);
  if (want.roles.empty() && !want.site) return f;

  // Breadth first over the window's elements, within the node, depth and time budgets.
  const bool roles = !want.roles.empty();
  // Looking for controls needs the larger budgets; a site alone needs just the first web area with
  // a host, which tends to lie near the top.
  const size_t max_nodes = roles ? 2500 : 600;
  const size_t max_depth = roles ? 60 : 25;
  const auto budget = std::chrono::milliseconds(roles ? 350 : 150);
  // The walk must end by the first deadline and the reading of matches by the second, 700 ms after
  // the start when roles are wanted. Time the walk leaves over goes to the matches.
  const auto first_deadline = std::chrono::steady_clock::now() + budget;
  const auto second_deadline = first_deadline + budget;
  // Parents are kept as indexes because `nodes` grows during the walk, which would leave pointers
  // dangling.
  struct Node {
    std::optional<size_t> parent;
    ax::Element element;
  };
  std::vector<Node> nodes;
  std::deque<std::tuple<ax::Element, std::optional<size_t>, size_t>> queue;
  std::vector<std::pair<size_t, std::string>> matches;
  queue.emplace_back(*window, std::nullopt, 0);
  bool site = want.site;
  while (!queue.empty()) {
    if (nodes.size() >= max_nodes || std::chrono::steady_clock::now() > first_deadline) break;
    // The entry is moved out before the pop destroys it.
    auto [e, parent, depth] = std::move(queue.front());
    queue.pop_front();
    (void)a.set_messaging_timeout(e, kFrontTimeout);
    const std::string role = text_attr(a, e, "AXRole").value_or("");
    if (role == "AXWebArea") {
      (void)ask_manual(*pid);
      // Breadth first, the shallowest web area with a readable host wins, and deeper ones, such as
      // embedded frames, do not replace it.
      if (site)
        if (auto url = a.copy_attribute(e, "AXURL"))
          if (auto host = host_of(url_text(*url))) {
            f.host = host;
            site = false;
            if (!roles) return f;
          }
    }
    // The position this element is about to take in `nodes`; its match and its children refer to
    // it by that number.
    const size_t index = nodes.size();
    if (std::find(want.roles.begin(), want.roles.end(), role) != want.roles.end())
      matches.emplace_back(index, role);
    nodes.push_back(Node{parent, e});
    if (depth < max_depth)
      if (auto children = a.copy_attribute(e, "AXChildren"); children && children->list()) {
        // Counts every child, elements or not, so one huge list cannot fill the queue by itself.
        size_t taken = 0;
        for (const ax::Value& child : *children->list()) {
          if (taken++ >= 300) break;
          if (child.element() && *child.element())
            queue.emplace_back(*child.element(), index, depth + 1);
        }
      }
  }
  // Controls share most of their parents, so each parent's step is read once; an empty entry
  // records that it has none.
  std::map<size_t, std::optional<std::string>> steps;
  for (const auto& [index, role] : matches) {
    if (std::chrono::steady_clock::now() > second_deadline) break;
    auto frame = frame_of(a, nodes[index].element);
    if (!frame) continue;
    Seen seen{role, label_of(a, nodes[index].element, role), {}, *frame};
    std::optional<size_t> up = nodes[index].parent;
    // Stops below the root window, the one node without a parent. Parents without a step are
    // skipped and do not count towards the six.
    while (up && nodes[*up].parent && seen.path.size() < 6) {
      auto it = steps.find(*up);
      if (it == steps.end())
        it = steps
                 .emplace(*up, step_of(a, nodes[*up].element,
                                       text_attr(a, nodes[*up].element, "AXRole").value_or("")))
                 .first;
      if (it->second) seen.path.push_back(*it->second);
      up = nodes[*up].parent;
    }
    f.controls.push_back(std::move(seen));
  }
  return f;
}

// Finds the control at a screen point, in the same coordinates as the window bounds. Unlike
// `front`, it needs both the control's and the window's frame and fails without either.
models::Result<Pointed> NativeEyes::pointed(double x, double y) {
  const auto os = ::platform::current();
  ax::Accessibility& a = os->accessibility();
  if (!a.is_process_trusted())
    return std::unexpected(models::AppError::unavailable(kTurnOnAccessibility));
  auto listed = os->windows().copy_window_info(
      ::platform::window_list::on_screen_only | ::platform::window_list::exclude_desktop_elements,
      0);
  if (!listed) return std::unexpected(models::AppError::bad_request(kPointElsewhere));
  const int32_t self = os->apps().self_pid(), parent = os->apps().self_parent_pid();
  const ::platform::WindowInfo* under = nullptr;
  // The first window that fits is taken as the topmost, which relies on the list running from
  // front to back.
  for (size_t i = 0; i < listed->size() && i < 512; ++i) {
    const auto& w = (*listed)[i];
    if (!w.owner_pid || !w.layer || *w.layer != 0 || *w.owner_pid < 1 || !w.bounds) continue;
    const auto& b = *w.bounds;
    // The far edges are left out: a window at x 100 and 50 wide covers 100 up to but not including
    // 150, so windows side by side never both claim a point.
    if (!(x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height)) continue;
    if (w.alpha && *w.alpha <= 0.05) continue;
    // Our own windows are passed over rather than ending the search, so the app beneath them can
    // still be pointed at.
    if (*w.owner_pid == self || *w.owner_pid == parent) continue;
    under = &w;
    break;
  }
  if (!under) return std::unexpected(models::AppError::bad_request(kPointElsewhere));
  const auto failed = [] { return std::unexpected(models::AppError::unavailable(kCouldNotRead)); };
  const int32_t pid = *under->owner_pid;
  const std::string fallback = under->owner_name.value_or("");
  auto app = a.create_application(pid);
  if (!app) return failed();
  (void)a.set_messaging_timeout(*app, kPointedTimeout);
  // The wait gives an app that has just accepted the request time to build its tree before the
  // point is looked up.
  if (ask_manual(pid)) std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto hit = a.copy_element_at_position(*app, static_cast<float>(x), static_cast<float>(y));
  if (!hit || !*hit) return failed();
  ax::Element control = *hit;
  std::string role = text_attr(a, control, "AXRole").value_or("");
  {
    ax::Element candidate = *hit;
    std::string r = role;
    // The point often hits a text or image inside a button, so the hit and up to three parents are
    // tried. If none is a control, the hit itself stands, with its own role.
    for (int climb = 0; climb <= 3; ++climb) {
      if (control_role(r)) {
        control = candidate;
        role = r;
        break;
      }
      if (climb == 3) break;
      auto up = element_attr(a, candidate, "AXParent");
      if (!up) break;
      candidate = *up;
      r = text_attr(a, candidate, "AXRole").value_or("");
      if (r == "AXWindow") break;
    }
  }
  Pointed p;
  p.role = role;
  p.label = label_of(a, control, role);
  auto frame = frame_of(a, control);
  if (!frame) return failed();
  p.frame = *frame;
  std::optional<ax::Element> window;
  ax::Element at = control;
  // The climb goes on past six steps because it also looks for the window; the limit of 60 ends it
  // if the parents never lead to one.
  for (int i = 0; i < 60; ++i) {
    auto up = element_attr(a, at, "AXParent");
    if (!up) break;
    const std::string r = text_attr(a, *up, "AXRole").value_or("");
    if (r == "AXApplication") break;
    if (r == "AXWindow") {
      window = *up;
      break;
    }
    if (p.path.size() < 6)
      if (auto step = step_of(a, *up, r)) p.path.push_back(*step);
    at = *up;
  }
  // A chain of parents may break off early, so the control is asked for its window directly.
  if (!window) window = element_attr(a, control, "AXWindow");
  if (!window) return failed();
  // `anchor_from` divides by the window's size to place the control, so a window without a usable
  // frame is no help.
  auto wf = frame_of(a, *window);
  if (!wf) return failed();
  p.window = *wf;
  p.title = text_attr(a, *window, "AXTitle").value_or("");
  std::tie(p.appId, p.appName) =
      identity(pid, text_attr(a, *app, "AXTitle").value_or(""), fallback);
  return p;
}

}  // namespace margin
