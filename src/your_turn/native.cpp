/*
 * Reads the focused app's window through the accessibility interface and hands what it saw to
 * answer, which does the matching. probe finds the app, then its window, hashes the window's
 * identity, title and document, and walks the window and the menu bar only when the request names
 * something to look for. If no window can be reached it returns early, without the available mark
 * that answer sets. One deadline is fixed near the start of the probe, but only walk looks at it,
 * between elements.
 */
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <deque>

#include "focused_app/focused_app.hpp"
#include "models/text.hpp"
#include "platform/platform.hpp"
#include "your_turn/probe.hpp"

namespace your_turn::native {

namespace {

namespace ax = ::platform::ax;
namespace mt = models::text;
using Steady = std::chrono::steady_clock;

constexpr auto kProbeTime = std::chrono::milliseconds(320);
constexpr float kSystemTimeout = 0.1f;
constexpr float kAppTimeout = 0.15f;
constexpr float kFrontmostTimeout = 0.05f;
constexpr size_t kTextBuffer = 512;
constexpr size_t kTitleBuffer = 2048;
constexpr size_t kMaxChildren = 200;
constexpr size_t kMaxLabelValueChars = 120;

// The same roles that find passes over. Leaving them out here saves reading their position, size
// and labels; their children are still walked.
constexpr std::array<std::string_view, 17> kContainers = {
    "AXWindow",      "AXWebArea", "AXBrowser", "AXOutline",    "AXMenuBar",    "AXToolbar",
    "AXTable",       "AXSheet",   "AXGroup",   "AXScrollArea", "AXSplitGroup", "AXLayoutArea",
    "AXApplication", "AXList",    "AXMenu",    "AXDrawer",     "AXSplitter"};

template <size_t N>
bool among(std::string_view s, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

ax::Accessibility& access(const std::shared_ptr<::platform::Platform>& os) {
  return os->accessibility();
}

std::optional<ax::Value> copy(ax::Accessibility& a, const ax::Element& e, std::string_view name) {
  auto v = a.copy_attribute(e, name);
  if (!v) return std::nullopt;
  return std::move(*v);
}

// The text of a string value whose UTF-8 form and a terminating zero fit the buffer, up to its
// first zero byte, with invalid sequences replaced.
std::optional<std::string> string_of(const std::optional<ax::Value>& v, size_t buffer) {
  if (!v) return std::nullopt;
  return v->text_through(buffer);
}

// Blank text counts as absent, which lets walk's chain of label sources move on to the next one.
std::optional<std::string> text_attribute(ax::Accessibility& a, const ax::Element& e,
                                          std::string_view name) {
  auto text = string_of(copy(a, e, name), kTextBuffer);
  if (!text || mt::is_blank(*text)) return std::nullopt;
  return text;
}

std::optional<ax::Element> element_attribute(ax::Accessibility& a, const ax::Element& e,
                                             std::string_view name) {
  auto v = copy(a, e, name);
  if (!v || !v->element() || !*v->element()) return std::nullopt;
  return *v->element();
}

// Boolean is tried first, then integer; a number other than 0 or 1 gives none, so answer leaves
// the toggle unset.
State check_state(const std::optional<ax::Value>& v) {
  if (!v) return State::none;
  if (auto b = v->boolean()) return *b ? State::on : State::off;
  if (auto n = v->integer()) {
    if (*n == 0) return State::off;
    if (*n == 1) return State::on;
  }
  return State::none;
}

void walk(ax::Accessibility& a, const ax::Element& root, size_t max_depth, size_t max_elements,
          Steady::time_point deadline, int32_t pid, Lessons& lessons, std::vector<Element>& out) {
  // Breadth first, so when the time or the element limit runs out, what was read is the part
  // nearest the root.
  std::deque<std::pair<ax::Element, size_t>> queue;
  queue.emplace_back(root, 0);
  size_t count = 0;
  while (!queue.empty() && count < max_elements && Steady::now() < deadline) {
    auto [e, depth] = std::move(queue.front());
    queue.pop_front();
    const std::string role = text_attribute(a, e, "AXRole").value_or("");
    if (role == "AXWebArea")
      lessons.prepare_once(pid, [&] {
        if (auto app = a.create_application(pid))
          (void)a.set_attribute(*app, "AXManualAccessibility", ax::Value(true));
      });
    if (!among(role, kContainers)) {
      const auto position = copy(a, e, "AXPosition");
      const auto size = copy(a, e, "AXSize");
      // find tests only width and height, so a position that is not finite would otherwise reach
      // the answer as a target.
      if (position && size && position->point() && size->size() &&
          std::isfinite(position->point()->x) && std::isfinite(position->point()->y) &&
          std::isfinite(size->size()->width) && std::isfinite(size->size()->height)) {
        Element el;
        el.x = position->point()->x;
        el.y = position->point()->y;
        el.width = size->size()->width;
        el.height = size->size()->height;
        // The subrole wins, because answer looks for toggles by role and the state below is read
        // for AXSwitch.
        el.role = text_attribute(a, e, "AXSubrole") == "AXSwitch" ? "AXSwitch" : role;
        std::optional<std::string> label = text_attribute(a, e, "AXTitle");
        if (!label) label = text_attribute(a, e, "AXDescription");
        if (!label) {
          // A value is taken as a name only while short: 120 characters pass, 121 do not, and the
          // placeholder is tried next.
          auto value = text_attribute(a, e, "AXValue");
          if (value && mt::char_count(*value) <= kMaxLabelValueChars) label = value;
        }
        if (!label) label = text_attribute(a, e, "AXPlaceholderValue");
        el.label = label.value_or("");
        if (el.role == "AXSwitch" || el.role == "AXRadioButton" || el.role == "AXCheckBox")
          el.state = check_state(copy(a, e, "AXValue"));
        else if (el.role == "AXMenuItem")
          el.state = text_attribute(a, e, "AXMenuItemMarkChar") ? State::on : State::off;
        // find matches help words along with label words, so help counts only for elements that
        // have no label.
        if (el.label.empty()) el.help = text_attribute(a, e, "AXHelp").value_or("");
        out.push_back(std::move(el));
      }
    }
    // The root has depth 0; elements at max_depth are reported but their children are not queued.
    if (depth < max_depth) {
      if (auto kids = copy(a, e, "AXChildren"); kids && kids->list()) {
        const ax::List& list = *kids->list();
        for (size_t i = 0; i < std::min(list.size(), kMaxChildren); ++i)
          if (list[i].element() && *list[i].element())
            queue.emplace_back(*list[i].element(), depth + 1);
      }
    }
    // Counts each visited element, containers and those without a frame included, so max_elements
    // bounds the work and not the size of out.
    ++count;
  }
}

}  // namespace

ProbeResult probe(const ProbeRequest& request, Lessons& lessons) {
  const auto os = ::platform::current();
  ax::Accessibility& a = access(os);
  ProbeResult unavailable;
  if (!a.is_process_trusted()) return unavailable;
  unavailable.trusted = true;
  const Steady::time_point deadline = Steady::now() + kProbeTime;

  auto system = a.create_system_wide();
  if (!system) return unavailable;
  (void)a.set_messaging_timeout(*system, kSystemTimeout);
  std::optional<ax::Element> app = element_attribute(a, *system, "AXFocusedApplication");
  if (!app) {
    if (auto pid = focused_app::native::frontmost_pid(kFrontmostTimeout))
      app = a.create_application(*pid);
  }
  if (!app) return unavailable;
  const auto pid = a.pid(*app);
  // A focus in this process or its parent is treated like having no window.
  if (!pid || *pid == os->apps().self_pid() || *pid == os->apps().self_parent_pid())
    return unavailable;
  (void)a.set_messaging_timeout(*app, kAppTimeout);
  std::optional<ax::Element> window = element_attribute(a, *app, "AXFocusedWindow");
  if (!window) window = element_attribute(a, *app, "AXMainWindow");
  if (!window) return unavailable;

  // The raw value is kept for the hash, as the text becomes empty when it does not fit
  // kTitleBuffer.
  const auto title_value = copy(a, *window, "AXTitle");
  const std::string title = string_of(title_value, kTitleBuffer).value_or("");
  const uint64_t h1 = window->hash();
  const uint64_t h2 = title_value ? ax::hash_value(*title_value) : 0;
  const auto document = copy(a, *window, "AXDocument");
  const uint64_t h3 = document ? ax::hash_value(*document) : 0;

  std::optional<std::string> focused_role;
  if (auto focused = element_attribute(a, *app, "AXFocusedUIElement"))
    if (auto role = text_attribute(a, *focused, "AXRole"))
      focused_role = std::string(mt::first_chars(*role, kMaxRoleChars));

  std::vector<Element> elements;
  // A request with only a title needs no elements, so it skips both walks.
  if (!mt::is_blank(request.target) || !mt::is_blank(request.toggle)) {
    // The window goes first: it gets the time before the menu bar does, and on equal scores find
    // keeps the earlier element.
    walk(a, *window, 40, 1500, deadline, *pid, lessons, elements);
    if (auto bar = element_attribute(a, *app, "AXMenuBar"))
      walk(a, *bar, 4, 400, deadline, *pid, lessons, elements);
  }
  ProbeResult out = answer(request, elements, title);
  const auto id = static_cast<uint64_t>(static_cast<int64_t>(*pid));
  // A new title or document changes page but leaves window as it was.
  out.window = lessons.digest({id, h1});
  out.page = lessons.digest({id, h1, h2, h3});
  out.focused_role = std::move(focused_role);
  return out;
}

}  // namespace your_turn::native
