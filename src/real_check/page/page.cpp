/*
 * Picks the front window of another app and turns its accessibility tree into a bounded reading of
 * texts, address and frames. read() chooses the window, refuses apps on the caller's list before
 * it asks them for anything, and switches manual accessibility on the first time it claims a pid.
 * read_window() finds the matching element and walks overlapping pop-ups, then the window itself,
 * into one WalkState. These walks share the time budget, node count and collector, so what the
 * pop-ups use up is gone for the window. If the switch was just made and web areas showed no text,
 * the window is read once more after a pause.
 */
#include "real_check/page/page.hpp"

#include <array>
#include <chrono>
#include <cmath>

#include "look/windows.hpp"
#include "models/clock.hpp"
#include "models/text.hpp"
#include "platform/platform.hpp"

namespace real_check::page {

namespace ax = ::platform::ax;
namespace text = models::text;
using Clock = std::chrono::steady_clock;

// The finite test is needed beside the size test, since an infinite width is also above 0.
bool usable(const Frame& f) {
  return std::isfinite(f.x) && std::isfinite(f.y) && std::isfinite(f.width) &&
         std::isfinite(f.height) && f.width > 0 && f.height > 0;
}

// Lookup and insertion are one step under the lock, so of two threads with the same new pid just
// one gets true.
bool Switched::claim(int32_t pid) {
  std::lock_guard lock(mu_);
  return pids_.insert(pid).second;
}

// White space only sets a flag, and a single space is written once another character follows: "  a
// \n b " becomes "a b". The limit counts code points, that space included, not bytes.
std::string tidy(std::string_view raw) {
  std::string out;
  bool pending = false;
  size_t i = 0, chars = 0;
  while (i < raw.size() && chars < kTextChars) {
    char32_t c = text::next_char(raw, i);
    if (text::is_white_space(c)) {
      // False while nothing has been written yet, which drops leading white space.
      pending = !out.empty();
      continue;
    }
    if (pending) {
      out.push_back(' ');
      if (++chars == kTextChars) break;
    }
    pending = false;
    text::append_utf8(out, c);
    ++chars;
  }
  return out;
}

// The limits are tested before adding, so the last text may pass the character limit: at 39'999 a
// text of 400 still goes in. Only a repeat of the text just before is dropped, along with its
// flags; the same text further back is kept twice.
bool Collector::push(std::string_view raw, bool pop_up, bool heading) {
  if (items.size() >= kMaxTexts || characters >= kMaxChars) return false;
  std::string t = tidy(raw);
  if (t.empty() || (!items.empty() && items.back().text == t)) return true;
  characters += text::char_count(t);
  items.push_back({std::move(t), pop_up, heading});
  return true;
}

// Matches the whole name or a prefix that ends at a space, ignoring case: "Mail" covers "Mail
// Beta" but not "Mailer". Blank entries are skipped, and a blank app name matches nothing.
bool never_show(std::string_view app, const std::vector<std::string>& names) {
  const std::string a = text::to_lower(text::trim(app));
  if (a.empty()) return false;
  for (const std::string& raw : names) {
    const std::string n = text::to_lower(text::trim(raw));
    if (n.empty()) continue;
    if (a == n || (a.size() > n.size() && a.starts_with(n) && a[n.size()] == ' ')) return true;
  }
  return false;
}

// Looks for the words anywhere in the label, so "Address and search bar" counts.
bool address_field(std::string_view label) {
  const std::string l = text::to_lower(label);
  for (std::string_view w : {"address", "url", "location", "smart search"})
    if (l.find(w) != std::string::npos) return true;
  return false;
}

namespace {

constexpr float kTimeout = 0.25f;
// Covers one whole read_window call, the window listing included. It is checked between requests,
// so a slow request can run past it.
constexpr auto kBudget = std::chrono::milliseconds(1500);
constexpr size_t kMaxWindows = 12;
constexpr size_t kMaxDepth = 80;
constexpr std::array<std::string_view, 6> kPopupSubroles = {
    "AXDialog",           "AXSystemDialog",      "AXFloatingWindow",
    "AXApplicationAlert", "AXApplicationDialog", "AXApplicationAlertDialog"};

bool popup_subrole(std::string_view s) {
  for (std::string_view p : kPopupSubroles)
    if (s == p) return true;
  return false;
}

// At most the first 400 UTF-16 units of a text.
std::string first_units(const std::string& s) {
  size_t i = 0, units = 0;
  while (i < s.size()) {
    size_t at = i;
    char32_t c = text::next_char(s, i);
    units += text::utf16_length(c);
    // Cuts before the character that would pass the limit, so a surrogate pair is not split: after
    // 399 units a character of 2 units makes 401 and is left out.
    if (units > kTextChars) return s.substr(0, at);
  }
  return s;
}

std::optional<std::string> text_of(const ax::Result<ax::Value>& v) {
  if (!v || !v->text()) return std::nullopt;
  return first_units(*v->text());
}

std::optional<std::string> string_attribute(ax::Accessibility& a, const ax::Element& e,
                                            std::string_view name) {
  return text_of(a.copy_attribute(e, name));
}

// Both attributes are required; a position without a size gives no frame.
std::optional<Frame> frame_of(ax::Accessibility& a, const ax::Element& e) {
  auto pos = a.copy_attribute(e, "AXPosition");
  auto size = a.copy_attribute(e, "AXSize");
  if (!pos || !size || !pos->point() || !size->size()) return std::nullopt;
  return Frame{pos->point()->x, pos->point()->y, size->size()->width, size->size()->height};
}

// Shared by all walks of one read_window call. The optional fields keep the first value found,
// while the counters and flags build up over the walks.
struct WalkState {
  std::optional<Frame> address_field;
  std::optional<Frame> web_content;
  Collector collector;
  std::optional<std::string> web_address;
  bool web_address_found = false;
  std::optional<std::string> field_value;
  size_t nodes = 0;
  size_t web_areas = 0;
  size_t web_texts = 0;
  bool secure = false;
  bool truncated = false;
};

// One element still to visit, with what it inherits from its parent: pop-up and web state, and the
// heading count that fades with depth.
struct Entry {
  ax::Element element;
  size_t depth;
  bool pop_up;
  int heading;
  bool in_web;
};

bool is_one_of(std::string_view s, std::initializer_list<std::string_view> set) {
  for (std::string_view x : set)
    if (s == x) return true;
  return false;
}

// Depth-first with its own stack, so a deep tree cannot exhaust the call stack. `names` must ask
// for role, subrole, title, description and children in this order, because the values are taken
// by position.
void walk(ax::Accessibility& a, const ax::Element& window, bool pop_up,
          const std::vector<std::string>& names, Clock::time_point start, WalkState& st) {
  std::vector<Entry> stack{{window, 0, pop_up, 0, false}};
  while (!stack.empty()) {
    if (st.nodes >= kMaxNodes || Clock::now() - start > kBudget) {
      st.truncated = true;
      return;
    }
    Entry node = std::move(stack.back());
    stack.pop_back();
    ++st.nodes;
    (void)a.set_messaging_timeout(node.element, kTimeout);
    auto values = a.copy_attributes(node.element, names);
    if (!values || values->size() < 5) continue;
    const std::string role = text_of((*values)[0]).value_or("");
    const std::string subrole = text_of((*values)[1]).value_or("");
    const auto title = text_of((*values)[2]);
    const auto description = text_of((*values)[3]);
    std::string label;
    if (title && !text::is_blank(*title))
      label = *title;
    else if (description && !text::is_blank(*description))
      label = *description;
    // Leaving here, before the children are pushed, skips the whole subtree.
    if (is_one_of(role, {"AXMenuBar", "AXScrollBar", "AXMenu"}) || subrole == "AXTabButton")
      continue;
    // The heading mark reaches two levels down: 3 on the heading itself, 2 on its children, 1 on
    // theirs, then 0. Text nested inside a heading is thus still marked as one.
    int heading = std::max(node.heading - 1, 0);
    if (role == "AXHeading") heading = 3;
    bool in_popup = node.pop_up || role == "AXSheet" || popup_subrole(subrole);
    bool in_web = node.in_web;
    if (role == "AXWebArea") {
      ++st.web_areas;
      // The first web area that yields an address provides it; later ones are asked only while
      // none has been found.
      if (!st.web_address_found) {
        auto url = a.copy_attribute(node.element, "AXURL");
        if (url && url->url()) {
          st.web_address = url->url()->text;
        } else if (url && url->text()) {
          st.web_address = *url->text();
        }
        st.web_address_found = st.web_address.has_value();
      }
      // Takes the outermost web area outside pop-ups; one nested in another web area is ruled out
      // by node.in_web.
      if (!in_popup && !node.in_web && !st.web_content) st.web_content = frame_of(a, node.element);
      in_web = true;
    }
    // Only the presence of such a field is recorded: its value is not requested and its children
    // are not visited.
    if (role == "AXSecureTextField" || subrole == "AXSecureTextField") {
      st.secure = true;
      continue;
    }
    if (is_one_of(role, {"AXTextArea", "AXComboBox", "AXTextField", "AXSearchField"})) {
      // What is typed into fields does not become page text. The one value kept is that of an
      // address-like field outside web content; without the in_web test, a form's own "Address"
      // box could pass for the browser's.
      if (!node.in_web && !st.field_value && address_field(label)) {
        st.field_value = string_attribute(a, node.element, "AXValue");
        if (st.field_value) st.address_field = frame_of(a, node.element);
      }
      continue;
    }
    std::string shown;
    if (role == "AXStaticText") {
      auto value = string_attribute(a, node.element, "AXValue");
      // Static text usually carries its words in the value; the label steps in when that is
      // missing or blank.
      shown = value && !text::is_blank(*value) ? *value : label;
    } else if (is_one_of(role, {"AXButton", "AXLink", "AXHeading", "AXCheckBox", "AXMenuButton",
                                "AXPopUpButton", "AXRadioButton", "AXImage", "AXCell"})) {
      shown = label;
    }
    if (!shown.empty()) {
      if (in_web) ++st.web_texts;
      // A full collector ends this walk. Blank and repeated texts return true and do not stop it.
      if (!st.collector.push(shown, in_popup, heading > 0)) {
        st.truncated = true;
        return;
      }
    }
    if (node.depth < kMaxDepth) {
      const auto& kids = (*values)[4];
      if (const ax::List* list = kids ? kids->list() : nullptr) {
        const size_t n = std::min(list->size(), kMaxNodes);
        // Pushed last to first, so that the first child is popped first and texts keep the order
        // of the tree: A, B, C go on as C, B, A. The loop form also ends cleanly at 0 with an
        // unsigned index.
        for (size_t k = n; k-- > 0;)
          if (const ax::Element* child = (*list)[k].element(); child && *child)
            stack.push_back({*child, node.depth + 1, in_popup, heading, in_web});
      }
    }
  }
}

struct FrontWindow {
  std::string owner;
  Frame bounds;
  int32_t pid = 0;
};

// None when the app has no element or no window can be found. Running out of budget still gives a
// reading, marked as truncated if a walk was cut short.
std::optional<Reading> read_window(ax::Accessibility& a, const FrontWindow& front,
                                   const std::vector<std::string>& names) {
  const auto start = Clock::now();
  auto app = a.create_application(front.pid);
  if (!app) return std::nullopt;
  (void)a.set_messaging_timeout(*app, kTimeout);
  struct Listed {
    ax::Element element;
    Frame frame;
    std::string subrole;
  };
  std::vector<Listed> listed;
  if (auto windows = a.copy_attribute(*app, "AXWindows"); windows && windows->list()) {
    const ax::List& list = *windows->list();
    for (size_t k = 0; k < list.size() && k < kMaxWindows; ++k) {
      if (Clock::now() - start > kBudget) break;
      const ax::Element* e = list[k].element();
      if (!e || !*e) continue;
      (void)a.set_messaging_timeout(*e, kTimeout);
      auto f = frame_of(a, *e);
      if (!f) continue;
      listed.push_back({*e, *f, string_attribute(a, *e, "AXSubrole").value_or("")});
    }
  }
  Frame frame = front.bounds;
  std::optional<ax::Element> window;
  {
    std::optional<size_t> best;
    double best_sum = 0;
    for (size_t k = 0; k < listed.size(); ++k) {
      const Frame& f = listed[k].frame;
      double sum = std::abs(f.x - frame.x) + std::abs(f.y - frame.y) +
                   std::abs(f.width - frame.width) + std::abs(f.height - frame.height);
      // The window list and accessibility share no identifier here, so windows are paired by
      // frame. Being 5 off in x and 10 in height sums to 15 and matches; 12 off in both x and y
      // makes 24 and does not. The smallest sum wins, the earlier window on a tie.
      if (sum < 24 && (!best || sum < best_sum)) {
        best = k;
        best_sum = sum;
      }
    }
    if (best) {
      window = listed[*best].element;
      frame = listed[*best].frame;
      // Taken out so that the window is not walked a second time as a pop-up over itself.
      listed.erase(listed.begin() + static_cast<std::ptrdiff_t>(*best));
    } else {
      // Without a close match the app's focused window is used, then its main one. Its own frame
      // replaces the listed bounds where it can be read, since the overlap test below relies on
      // it.
      for (std::string_view which : {"AXFocusedWindow", "AXMainWindow"}) {
        auto w = a.copy_attribute(*app, which);
        if (w && w->element() && *w->element()) {
          window = *w->element();
          (void)a.set_messaging_timeout(*window, kTimeout);
          if (auto f = frame_of(a, *window)) frame = *f;
          break;
        }
      }
    }
  }
  if (!window) return std::nullopt;
  WalkState st;
  for (const Listed& l : listed) {
    // Strict comparisons: windows that merely touch along an edge do not overlap.
    const bool overlaps =
        l.frame.x < frame.x + frame.width && frame.x < l.frame.x + l.frame.width &&
        l.frame.y < frame.y + frame.height && frame.y < l.frame.y + l.frame.height;
    // Pop-ups go before the main window, which puts their texts first and gives them first use of
    // the budgets.
    if (popup_subrole(l.subrole) && overlaps) walk(a, l.element, true, names, start, st);
  }
  const auto title = string_attribute(a, *window, "AXTitle");
  walk(a, *window, false, names, start, st);
  Reading r;
  r.window = frame;
  if (st.address_field && usable(*st.address_field)) r.address_field = st.address_field;
  if (st.web_content && usable(*st.web_content)) r.web_content = st.web_content;
  r.app = front.owner;
  r.page.title = title ? tidy(*title) : std::string();
  r.page.texts = std::move(st.collector.items);
  // The web area's own address wins; the address field's text is only the fallback.
  r.page.address = st.web_address ? st.web_address : st.field_value;
  r.page.secure_field = st.secure;
  r.truncated = st.truncated;
  r.web_areas = st.web_areas;
  r.web_texts = st.web_texts;
  return r;
}

}  // namespace

Outcome read(const std::vector<std::string>& never_show_names, Switched& switched) {
  const auto os = ::platform::current();
  ax::Accessibility& a = os->accessibility();
  if (!a.is_process_trusted()) return Refusal{RefusalReason::accessibility, {}};
  const int32_t self = os->apps().self_pid();
  const int32_t parent = os->apps().self_parent_pid();
  std::optional<FrontWindow> front;
  for (const look::veil::WindowInfo& w : look::native::mac::windows()) {
    // Layer 0 holds ordinary windows on macOS. This process and its parent are passed over, as are
    // nearly transparent and very small windows; the first one left is taken.
    if (w.layer != 0 || w.pid == self || w.pid == parent || w.alpha <= 0.01 ||
        w.bounds.width < 100 || w.bounds.height < 60)
      continue;
    front =
        FrontWindow{w.owner, Frame{w.bounds.x, w.bounds.y, w.bounds.width, w.bounds.height}, w.pid};
    break;
  }
  if (!front) return Refusal{RefusalReason::no_window, {}};
  // Comes before any element is created for the app, so a listed app is neither switched nor read.
  if (never_show(front->owner, never_show_names))
    return Refusal{RefusalReason::never_show, front->owner};
  const std::vector<std::string> names = {"AXRole", "AXSubrole", "AXTitle", "AXDescription",
                                          "AXChildren"};
  bool just_now = false;
  if (auto app = a.create_application(front->pid)) {
    if (switched.claim(front->pid)) {
      just_now = true;
      (void)a.set_attribute(*app, "AXManualAccessibility", ax::Value(true));
    }
  }
  auto reading = read_window(a, *front, names);
  if (!reading) return Refusal{RefusalReason::no_window, {}};
  // An app may build its web tree only after the switch, so web areas without a single text are
  // worth a second try. This happens only on the call that claimed the pid.
  if (just_now && reading->web_areas > 0 && reading->web_texts == 0) {
    (void)models::sleep_for(std::chrono::milliseconds(350), {});
    // If the second read fails, the first reading stands.
    if (auto again = read_window(a, *front, names)) reading = std::move(again);
  }
  return std::move(*reading);
}

}  // namespace real_check::page
