/*
 * Reads one window of another process through the accessibility interface and turns its element
 * tree into an AxScan. scan picks the window, walk goes through the tree and fills lines, secure
 * and truncated, and scan then adds the selection and the element under the pointer. Both walk and
 * element_text fetch an element's attributes as one batch of slots, test for a password field
 * before they use the value, and leave the choice of words to line_text. Blank or missing
 * attributes become empty optionals early, so the later steps deal with one kind of absence.
 */
#include "look/ax_scan.hpp"

#include <chrono>
#include <cmath>
#include <utility>

#include "look/native_text.hpp"
#include "models/text.hpp"
#include "platform/platform.hpp"

namespace look::native {

namespace {

namespace ax = ::platform::ax;

std::optional<std::string> present(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = models::text::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The order of the arguments is the order of preference: the fold runs left to right and calls
// present only while nothing has been found. The result is therefore trimmed too.
template <class... T>
std::optional<std::string> first_of(const T&... texts) {
  std::optional<std::string> out;
  ((out = out ? out : present(texts)), ...);
  return out;
}

bool is_one_of(const std::string& role, std::initializer_list<std::string_view> roles) {
  for (auto r : roles)
    if (role == r) return true;
  return false;
}

}  // namespace

// The role decides which attributes count and which prefix marks the line. A button titled " Save
// " without children gives "[button] Save"; a text field with a blank value and the title "Name"
// gives "[field] Name", while one with a value gives the bare value.
std::optional<std::string> line_text(const std::optional<std::string>& role,
                                     const std::optional<std::string>& value,
                                     const std::optional<std::string>& title,
                                     const std::optional<std::string>& description,
                                     bool has_children) {
  if (!role) return std::nullopt;
  const std::string& r = *role;
  if (r == "AXStaticText") return first_of(value, title, description);
  if (is_one_of(r, {"AXTextField", "AXTextArea", "AXComboBox", "AXSearchField"})) {
    if (auto v = present(value)) return v;
    if (auto label = first_of(title, description)) return "[field] " + *label;
    return std::nullopt;
  }
  // From here on an element with children gives no line, because walk visits those children and
  // they bring their own text; a button and the static text inside it would otherwise both report
  // the label.
  if (has_children) return std::nullopt;
  if (is_one_of(r, {"AXButton", "AXMenuButton", "AXPopUpButton", "AXRadioButton", "AXCheckBox",
                    "AXDisclosureTriangle", "AXTab"})) {
    if (auto label = first_of(title, description)) return "[button] " + *label;
    return std::nullopt;
  }
  if (r == "AXImage") {
    // Images prefer the description to the title, the reverse of the controls above.
    if (auto label = first_of(description, title)) return "[image] " + *label;
    return std::nullopt;
  }
  if (is_one_of(r, {"AXHeading", "AXLink", "AXCell", "AXMenuItem"}))
    return first_of(title, value, description);
  return std::nullopt;
}

}  // namespace look::native

namespace look::native::mac {

namespace {

namespace ax = ::platform::ax;
using Slots = std::vector<ax::Result<ax::Value>>;

// The eight attributes of every element, read with one request; their positions matter.
const std::vector<std::string>& attribute_list() {
  static const std::vector<std::string> names{"AXRole",  "AXSubrole",     "AXValue",
                                              "AXTitle", "AXDescription", "AXPosition",
                                              "AXSize",  "AXChildren"};
  return names;
}
// Indexes into the reply for attribute_list, so the two orders must stay the same: kValue is 2 and
// "AXValue" is the third name. A new attribute needs an entry at the same place in both.
enum Slot : size_t { kRole, kSubrole, kValue, kTitle, kDescription, kPosition, kSize, kChildren };

// Null covers both a reply that is too short and a slot that holds an error. The pointer leads
// into slots and is valid only while that vector lives unchanged.
const ax::Value* item(const Slots& slots, size_t at) {
  if (at >= slots.size() || !slots[at]) return nullptr;
  return &*slots[at];
}

// The text of a slot when it is text that is not blank, untrimmed.
std::optional<std::string> item_text(const Slots& slots, size_t at) {
  const ax::Value* v = item(slots, at);
  if (!v) return std::nullopt;
  auto text = text_of(v->text());
  if (!text || models::text::is_blank(*text)) return std::nullopt;
  return text;
}

// A frame needs four finite numbers and a positive width and height. An element of zero size thus
// counts as having no frame, which in walk means it is not dropped for lying outside the window.
std::optional<veil::Rect> frame_of(const ax::Value* position, const ax::Value* size) {
  if (!position || !size || !position->point() || !size->size()) return std::nullopt;
  const auto p = *position->point();
  const auto s = *size->size();
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(s.width) ||
      !std::isfinite(s.height) || !(s.width > 0) || !(s.height > 0))
    return std::nullopt;
  return veil::Rect{p.x, p.y, s.width, s.height};
}

std::optional<std::string> take_text(ax::Accessibility& a, const ax::Element& e,
                                     std::string_view attribute) {
  auto v = a.copy_attribute(e, attribute);
  if (!v) return std::nullopt;
  return text_of(v->text());
}

// The limit applies to positions in the list before unusable entries are skipped, so a long list
// with gaps can give fewer than kMaxChildren elements.
std::vector<ax::Element> children_of(const ax::Value* children) {
  std::vector<ax::Element> out;
  if (!children || !children->list()) return out;
  const ax::List& list = *children->list();
  const size_t n = std::min(list.size(), kMaxChildren);
  for (size_t i = 0; i < n; ++i)
    if (const ax::Element* e = list[i].element(); e && *e) out.push_back(*e);
  return out;
}

bool is_secure(const std::optional<std::string>& role, const std::optional<std::string>& subrole) {
  return role == "AXSecureTextField" || subrole == "AXSecureTextField";
}

struct ElementText {
  std::string text;
  bool password = false;
};

// None means that the attributes could not be read; an element that simply has no text gives an
// empty string. Unlike walk, this falls back on the title and then the description for roles
// without a line.
std::optional<ElementText> element_text(ax::Accessibility& a, const ax::Element& e) {
  auto slots = a.copy_attributes(e, attribute_list());
  if (!slots) return std::nullopt;
  const auto role = item_text(*slots, kRole);
  const auto subrole = item_text(*slots, kSubrole);
  if (is_secure(role, subrole)) return ElementText{"a password field", true};
  const bool has_children = !children_of(item(*slots, kChildren)).empty();
  auto line = line_text(role, item_text(*slots, kValue), item_text(*slots, kTitle),
                        item_text(*slots, kDescription), has_children);
  if (!line) line = item_text(*slots, kTitle);
  if (!line) line = item_text(*slots, kDescription);
  return ElementText{line.value_or(std::string()), false};
}

std::optional<veil::Rect> window_frame(ax::Accessibility& a, const ax::Element& w) {
  auto position = a.copy_attribute(w, "AXPosition");
  auto size = a.copy_attribute(w, "AXSize");
  return frame_of(position ? &*position : nullptr, size ? &*size : nullptr);
}

// Each of the four differences must be below the tolerance: 2.9 points still matches, 3.0 does
// not.
bool close_to(const veil::Rect& a, const veil::Rect& b) {
  return std::fabs(a.x - b.x) < kWindowTolerance && std::fabs(a.y - b.y) < kWindowTolerance &&
         std::fabs(a.width - b.width) < kWindowTolerance &&
         std::fabs(a.height - b.height) < kWindowTolerance;
}

// The attribute's element is accepted only if its own role is "AXWindow"; a role that cannot be
// read compares unequal and refuses it as well.
std::optional<ax::Element> window_value(ax::Accessibility& a, const ax::Element& app,
                                        std::string_view attribute) {
  auto v = a.copy_attribute(app, attribute);
  if (!v || !v->element() || !*v->element()) return std::nullopt;
  auto role = take_text(a, *v->element(), "AXRole");
  if (role != "AXWindow") return std::nullopt;
  return *v->element();
}

// The first listed window whose frame is close to bounds wins. The focused window and then the
// main window are fallbacks, taken without comparing their frames.
std::optional<ax::Element> find_window(ax::Accessibility& a, const ax::Element& app,
                                       const veil::Rect& bounds) {
  if (auto windows = a.copy_attribute(app, "AXWindows"); windows && windows->list()) {
    const ax::List& list = *windows->list();
    const size_t n = std::min(list.size(), kMaxWindows);
    for (size_t i = 0; i < n; ++i) {
      const ax::Element* w = list[i].element();
      if (!w || !*w) continue;
      if (auto frame = window_frame(a, *w); frame && close_to(*frame, bounds)) return *w;
    }
  }
  if (auto w = window_value(a, app, "AXFocusedWindow")) return w;
  return window_value(a, app, "AXMainWindow");
}

// Walks depth first with an explicit stack, so a deep tree does not use up the call stack. What
// was gathered before a limit is reached stays in out.
void walk(ax::Accessibility& a, const ax::Element& window, const veil::Rect& bounds, AxScan& out) {
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  std::vector<std::pair<ax::Element, size_t>> stack{{window, 0}};
  size_t count = 0;
  while (!stack.empty()) {
    auto [element, depth] = std::move(stack.back());
    stack.pop_back();
    // Checked before each element is read. Elements that fail to answer count as well, since each
    // costs a request; a tree of exactly kMaxElements ends normally, and one more pending element
    // sets truncated.
    if (count >= kMaxElements ||
        std::chrono::duration<double>(Clock::now() - started).count() > kMaxWalkSeconds) {
      out.truncated = true;
      return;
    }
    ++count;
    auto slots = a.copy_attributes(element, attribute_list());
    if (!slots) continue;
    const auto role = item_text(*slots, kRole);
    const auto subrole = item_text(*slots, kSubrole);
    const auto frame = frame_of(item(*slots, kPosition), item(*slots, kSize));
    // An element wholly outside the window is dropped with its subtree. One without a usable frame
    // is kept, as nothing shows that it lies outside.
    if (frame && !veil::intersection(*frame, bounds)) continue;
    if (is_secure(role, subrole)) {
      if (frame) out.secure.push_back(*frame);
      continue;
    }
    if (role == "AXMenuBar") continue;
    std::vector<ax::Element> children = children_of(item(*slots, kChildren));
    auto line = line_text(role, item_text(*slots, kValue), item_text(*slots, kTitle),
                          item_text(*slots, kDescription), !children.empty());
    // Only neighbouring repeats are merged: A, A, B, A becomes A, B, A, and the first A keeps its
    // frame.
    if (line && (out.lines.empty() || out.lines.back().text != *line))
      out.lines.push_back(AxLine{frame, std::move(*line)});
    // An element at depth 79 still pushes its children, so depth 80 is the last one visited.
    if (depth <= kMaxWalkedDepth) {
      // Pushed in reverse because the stack gives back the last entry first; this keeps the lines
      // in the order of the child list.
      for (size_t i = children.size(); i-- > 0;) stack.emplace_back(children[i], depth + 1);
    }
  }
}

}  // namespace

std::optional<AxScan> scan(int32_t pid, const veil::Rect& bounds) {
  const auto os = ::platform::current();
  ax::Accessibility& a = os->accessibility();
  if (!a.is_process_trusted()) return std::nullopt;
  auto app = a.create_application(pid);
  if (!app) return std::nullopt;
  (void)a.set_messaging_timeout(*app, kScanTimeoutSeconds);
  auto window = find_window(a, *app, bounds);
  if (!window) return std::nullopt;

  AxScan out;
  out.title = take_text(a, *window, "AXTitle").value_or(std::string());
  walk(a, *window, bounds, out);

  if (auto focused = a.copy_attribute(*app, "AXFocusedUIElement");
      focused && focused->element() && *focused->element()) {
    auto text = element_text(a, *focused->element());
    if (!text || !text->password)
      out.selection = take_text(a, *focused->element(), "AXSelectedText").value_or(std::string());
  }

  if (auto event = os->events().create_event()) {
    const auto at = event->location;
    // The pointer becomes a rectangle of one by one so that the same intersection test can tell
    // whether it is over the window.
    if (veil::intersection(veil::Rect{at.x, at.y, 1, 1}, bounds)) {
      auto hit =
          a.copy_element_at_position(*app, static_cast<float>(at.x), static_cast<float>(at.y));
      if (hit && *hit) {
        // For a password field this is the fixed phrase from element_text, not the field's
        // content.
        if (auto text = element_text(a, *hit)) out.pointed = std::move(text->text);
      }
    }
  }
  return out;
}

}  // namespace look::native::mac
