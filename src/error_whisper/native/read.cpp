/*
 * Finds the dialog an app is showing and copies it into a `Dialog`, through accessibility calls
 * that may each fail. `read` settles the pid, `Reader::find_dialog` picks the element, and `walk`
 * goes through its tree depth first, filling in lines, buttons and flags. `Reader` turns a missing
 * or mistyped attribute into nullopt or an empty value, so callers need no error handling of their
 * own. Text is cut twice: in UTF-16 units as it is read, then in characters by `single_line`. A
 * secure field met on the walk discards the whole result.
 */
#include "error_whisper/native/read.hpp"

#include <chrono>
#include <utility>
#include <vector>

#include "focused_app/focused_app.hpp"
#include "models/text.hpp"
#include "platform/platform.hpp"

namespace error_whisper::native {

namespace mt = models::text;
namespace ax = platform::ax;
using dialog::Kind;

namespace {

// The `Units` limits cut the raw value, the `Chars` limits cut it after white space is collapsed.
// An app title of 50 blanks and 70 letters fits 120 units and keeps all 70 letters.
constexpr size_t kRoleUnits = 64;
constexpr size_t kTitleUnits = 600;
constexpr size_t kTextUnits = 600;
constexpr size_t kAreaUnits = 1'800;
constexpr size_t kAppUnits = 120;
constexpr size_t kTitleChars = 600;
constexpr size_t kAppChars = 80;
constexpr std::string_view kNoName = "This app";

// UTF-16 units as UTF-8; a unit that cannot be converted (half of a pair, as a cut can leave)
// becomes "?".
std::string utf8_of(std::u16string_view units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t u = units[i];
    if (mt::is_high_surrogate(u) && i + 1 < units.size() && mt::is_low_surrogate(units[i + 1])) {
      // Joins a pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
      // extra `++i` then skips the low half, which would otherwise add a "?".
      mt::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (mt::is_high_surrogate(u) || mt::is_low_surrogate(u)) {
      out += '?';
    } else {
      mt::append_utf8(out, u);
    }
  }
  return out;
}

class Reader {
 public:
  explicit Reader(ax::Accessibility& ax) : ax_(ax) {}

  std::optional<std::string> string_attribute(const ax::Element& e, std::string_view name,
                                              size_t units) {
    auto value = ax_.copy_attribute(e, name);
    if (!value || !value->text()) return std::nullopt;
    std::u16string wide = mt::to_utf16(*value->text());
    if (wide.size() > units) wide.resize(units);
    return utf8_of(wide);
  }

  // A blank title counts as none and falls back to the description. With neither, the empty result
  // is dropped by `push_line`.
  std::string label(const ax::Element& e) {
    auto title = string_attribute(e, "AXTitle", kTextUnits);
    if (title && !mt::is_blank(*title)) return *title;
    auto description = string_attribute(e, "AXDescription", kTextUnits);
    if (description && !mt::is_blank(*description)) return *description;
    return {};
  }

  std::optional<dialog::Rect> frame_of(const ax::Element& e) {
    auto position = ax_.copy_attribute(e, "AXPosition");
    auto size = ax_.copy_attribute(e, "AXSize");
    if (!position || !size || !position->point() || !size->size()) return std::nullopt;
    return dialog::valid_rect(position->point()->x, position->point()->y, size->size()->width,
                              size->size()->height);
  }

  std::vector<ax::Element> children(const ax::Element& e) {
    std::vector<ax::Element> out;
    auto value = ax_.copy_attribute(e, "AXChildren");
    if (!value || !value->list()) return out;
    for (const ax::Value& child : *value->list()) {
      // The cap counts elements taken; list values that are not elements are skipped without
      // counting.
      if (out.size() == kChildrenTaken) break;
      if (const ax::Element* element = child.element()) out.push_back(*element);
    }
    return out;
  }

  std::optional<Kind> dialog_kind(const ax::Element& e) {
    auto role = string_attribute(e, "AXRole", kRoleUnits);
    // A role that could not be read compares unequal to the name, so the subrole still gets its
    // chance.
    if (role == "AXSheet") return Kind::sheet;
    auto subrole = string_attribute(e, "AXSubrole", kRoleUnits);
    if (subrole == "AXDialog") return Kind::alert;
    if (subrole == "AXSystemDialog") return Kind::system;
    return std::nullopt;
  }

  // Looks only at the elements given, not below them, so a sheet must be a direct child of its
  // window.
  std::optional<ax::Element> find_sheet(const std::vector<ax::Element>& elements) {
    for (const ax::Element& e : elements)
      if (string_attribute(e, "AXRole", kRoleUnits) == "AXSheet") return e;
    return std::nullopt;
  }

  // The dialog of a window: the window itself, or a sheet among its children.
  std::optional<std::pair<ax::Element, Kind>> dialog_of(const ax::Element& window) {
    if (auto kind = dialog_kind(window)) return std::pair(window, *kind);
    if (auto sheet = find_sheet(children(window))) return std::pair(*sheet, Kind::sheet);
    return std::nullopt;
  }

  std::optional<std::pair<ax::Element, Kind>> find_dialog(const ax::Element& app) {
    // The focused window goes first, so its dialog wins over those of other windows. If it has
    // none, the list is tried in order, and the same window may be looked at again there.
    if (auto focused = ax_.copy_attribute(app, "AXFocusedWindow"); focused && focused->element())
      if (auto found = dialog_of(*focused->element())) return found;
    auto windows = ax_.copy_attribute(app, "AXWindows");
    if (!windows || !windows->list()) return std::nullopt;
    size_t looked = 0;
    for (const ax::Value& value : *windows->list()) {
      // Counts every value, element or not: with a limit of 12 the loop stops on reaching the
      // thirteenth.
      if (looked++ == kWindowsLooked) break;
      if (const ax::Element* window = value.element())
        if (auto found = dialog_of(*window)) return found;
    }
    return std::nullopt;
  }

  // `window` is the name of the attribute that holds the window. Nullopt means unknown, which
  // `read` keeps apart from a plain no.
  std::optional<bool> full_screen_of(const ax::Element& app, std::string_view window) {
    auto w = ax_.copy_attribute(app, window);
    if (!w || !w->element()) return std::nullopt;
    auto full = ax_.copy_attribute(*w->element(), "AXFullScreen");
    if (!full) return std::nullopt;
    return full->boolean();
  }

  ax::Accessibility& ax_;
};

// Characters kept so far by lines and buttons together; `walk` stops once they reach `kTextTotal`.
struct Collected {
  size_t text_total = 0;
};

void push_line(std::vector<dialog::Line>& list, std::string_view text, size_t chars, size_t most,
               std::optional<dialog::Rect> frame, Collected& collected) {
  std::string line = single_line(text, chars);
  if (line.empty()) return;
  // A repeated text keeps the frame of its first appearance. Neither a repeat nor a text beyond
  // `most` adds to the total.
  for (const dialog::Line& kept : list)
    if (kept.text == line) return;
  if (list.size() >= most) return;
  collected.text_total += mt::char_count(line);
  list.push_back({frame, std::move(line)});
}

bool one_of(const std::optional<std::string>& role, std::initializer_list<std::string_view> names) {
  if (!role) return false;
  for (std::string_view name : names)
    if (*role == name) return true;
  return false;
}

// Walks the dialog's tree; false when it holds a secure text field.
bool walk(Reader& reader, const ax::Element& root, dialog::Dialog& out) {
  ax::Accessibility& ax = reader.ax_;
  std::vector<std::pair<ax::Element, size_t>> stack{{root, 0}};
  size_t examined = 0;
  Collected collected;
  const auto began = std::chrono::steady_clock::now();
  while (!stack.empty()) {
    // The element is moved out before `pop_back` destroys its place on the stack.
    auto [element, depth] = std::move(stack.back());
    stack.pop_back();
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began;
    // The limits are tested between elements, so the last text may overshoot: 5,900 characters
    // collected plus a line of 600 gives 6,500 before the stop. Since an element has just been
    // taken off unexamined, `truncated` means that something was left out.
    if (examined >= kElementsWalked || spent.count() > kWalkSeconds ||
        collected.text_total >= kTextTotal) {
      out.truncated = true;
      break;
    }
    ++examined;
    (void)ax.set_messaging_timeout(element, kMessagingTimeout);
    auto role = reader.string_attribute(element, "AXRole", kRoleUnits);
    auto subrole = reader.string_attribute(element, "AXSubrole", kRoleUnits);
    // `out` may be partly filled by now; the caller must drop it on false.
    if (role == "AXSecureTextField" || subrole == "AXSecureTextField") return false;
    if (one_of(role, {"AXButton", "AXMenuButton", "AXPopUpButton"})) {
      push_line(out.buttons, reader.label(element), kButtonChars, kMaxButtons,
                reader.frame_of(element), collected);
    } else if (one_of(role, {"AXStaticText", "AXHeading"})) {
      auto value = reader.string_attribute(element, "AXValue", kTextUnits);
      std::string text = value && !mt::is_blank(*value) ? *value : reader.label(element);
      push_line(out.lines, text, kLineChars, kMaxLines, reader.frame_of(element), collected);
    } else if (one_of(role, {"AXTextArea"})) {
      // Only an area known to be read-only gives its text. One that can be edited, or whose state
      // could not be read, counts as input and its content is not read.
      auto settable = ax.is_attribute_settable(element, "AXValue");
      if (settable && !*settable) {
        auto value = reader.string_attribute(element, "AXValue", kAreaUnits);
        push_line(out.lines, value.value_or(""), kLineChars, kMaxLines, reader.frame_of(element),
                  collected);
      } else {
        out.has_input = true;
      }
    } else if (one_of(role,
                      {"AXTextField", "AXSearchField", "AXComboBox", "AXBrowser", "AXOutline"})) {
      out.has_input = true;
    } else if (depth <= kDeepest) {
      // Only elements that no branch above took are opened, so text inside a button does not also
      // become a line. The root has depth 0; an element at depth 23 still passes on its children,
      // which are examined at 24 but not opened.
      auto kids = reader.children(element);
      // Pushed last to first, because the stack gives back the newest: children A, B, C go in as
      // C, B, A, so A and everything below it come before B. This keeps the lines in the tree's
      // order.
      for (size_t i = kids.size(); i-- > 0;) stack.emplace_back(std::move(kids[i]), depth + 1);
    }
  }
  return true;
}

}  // namespace

// White space only sets `gap`, and the blank is written once another character follows, so runs at
// either end vanish. The blank counts towards `n`: "  Disk  full" with `n` = 7 gives "Disk fu".
std::string single_line(std::string_view text, size_t n) {
  std::string out;
  bool gap = false;
  size_t chars = 0;
  for (size_t i = 0; i < text.size() && chars < n;) {
    size_t start = i;
    char32_t c = mt::next_char(text, i);
    if (mt::is_white_space(c)) {
      gap = !out.empty();
      continue;
    }
    if (gap) {
      out += ' ';
      gap = false;
      if (++chars == n) break;
    }
    out.append(text, start, i - start);
    ++chars;
  }
  return out;
}

std::expected<dialog::Dialog, ReadError> read(std::optional<int32_t> pid) {
  auto os = platform::current();
  ax::Accessibility& ax = os->accessibility();
  if (!ax.is_process_trusted()) return std::unexpected(ReadError::accessibility);
  if (!pid) {
    pid = focused_app::current_pid();
  } else if (*pid <= 0 || *pid == os->apps().self_pid() || *pid == os->apps().self_parent_pid()) {
    // A refused pid ends in `no_dialog` below; it does not fall back to the app in use.
    pid.reset();
  }
  if (!pid) return std::unexpected(ReadError::no_dialog);
  auto app = ax.create_application(*pid);
  if (!app) return std::unexpected(ReadError::no_dialog);
  (void)ax.set_messaging_timeout(*app, kMessagingTimeout);

  Reader reader(ax);
  auto found = reader.find_dialog(*app);
  if (!found) return std::unexpected(ReadError::no_dialog);
  auto& [element, kind] = *found;

  dialog::Dialog out;
  out.pid = *pid;
  out.kind = kind;
  out.title = single_line(reader.string_attribute(element, "AXTitle", kTitleUnits).value_or(""),
                          kTitleChars);
  out.frame = reader.frame_of(element);
  if (!walk(reader, element, out)) return std::unexpected(ReadError::secure);
  out.app =
      single_line(reader.string_attribute(*app, "AXTitle", kAppUnits).value_or(""), kAppChars);
  if (out.app.empty()) out.app = kNoName;
  // Only a known yes from the main window settles it. A no or an unknown leaves the answer to the
  // focused window, where unknown counts as false.
  if (reader.full_screen_of(*app, "AXMainWindow") == true)
    out.full_screen = true;
  else
    out.full_screen = reader.full_screen_of(*app, "AXFocusedWindow").value_or(false);
  return out;
}

}  // namespace error_whisper::native
