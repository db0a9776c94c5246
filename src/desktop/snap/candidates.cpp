/*
 * Holds the matching and choosing rules for pointing lookups, working only on the values passed
 * in, without asking the system anything. Labels and targets are both reduced by words() before
 * they are compared, so case, punctuation and filler words do not matter. choose() scores
 * candidates by word share, distance and size, and so tolerates partial names. choose_named()
 * demands the same words in the same order and prefers no answer to an ambiguous one.
 */
#include "desktop/snap/candidates.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "models/text.hpp"

namespace desktop::snap {

using ::platform::Point;

namespace {

constexpr double kSameControlDistance = 4;

constexpr std::array<std::string_view, 23> kControlRoles = {
    "AXButton",   "AXLink",        "AXMenuItem",    "AXMenuBarItem", "AXMenuButton",
    "AXCheckBox", "AXRadioButton", "AXPopUpButton", "AXComboBox",    "AXTextField",
    "AXTextArea", "AXSearchField", "AXSlider",      "AXIncrementor", "AXDisclosureTriangle",
    "AXTab",      "AXTabButton",   "AXImage",       "AXStaticText",  "AXHeading",
    "AXCell",     "AXColorWell",   "AXDockItem"};

// Skipped by choose() even when their label matches. A role in neither list, such as a group, can
// still win there by its label, but not merely by lying under the point.
constexpr std::array<std::string_view, 13> kContainerRoles = {
    "AXApplication", "AXWindow",  "AXScrollArea", "AXSplitGroup", "AXLayoutArea",
    "AXWebArea",     "AXBrowser", "AXOutline",    "AXTable",      "AXSheet",
    "AXList",        "AXDrawer",  "AXSplitter"};

constexpr std::array<std::string_view, 42> kStopWords = {
    "the",    "a",      "an",     "this", "that", "here",   "there",  "it",    "its",
    "on",     "in",     "of",     "to",   "for",  "your",   "you",    "click", "tap",
    "press",  "select", "choose", "open", "use",  "hit",    "button", "icon",  "link",
    "tab",    "menu",   "field",  "box",  "item", "option", "one",    "right", "top",
    "bottom", "left",   "corner", "see",  "find", "found"};

template <size_t N>
bool among(const std::array<std::string_view, N>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  auto ch = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(ch, UCHAR_ALPHABETIC)) return true;
  int8_t type = u_charType(ch);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

bool is_control_role(std::string_view role) {
  return among(kControlRoles, role);
}

Point centre(const Rect& r) {
  return {r.x + r.width / 2, r.y + r.height / 2};
}

double distance_to(const Rect& f, double x, double y) {
  // At most one of the two outer terms is positive on each axis, and 0 wins between the edges. For
  // a frame from 10 to 30, x = 5 gives 5, x = 20 gives 0 and x = 36 gives 6.
  double dx = std::max({f.x - x, 0.0, x - (f.x + f.width)});
  double dy = std::max({f.y - y, 0.0, y - (f.y + f.height)});
  return std::hypot(dx, dy);
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  auto flush = [&] {
    if (current.empty()) return;
    // Lower-casing comes first because the stop words are stored in lower case. "Click the Save
    // button" leaves only "save"; "Open menu" leaves nothing.
    std::string word = models::text::to_lower(current);
    current.clear();
    if (!among(kStopWords, word)) out.push_back(std::move(word));
  };
  size_t i = 0;
  while (i < text.size()) {
    char32_t c = models::text::next_char(text, i);
    if (is_alphanumeric(c))
      models::text::append_utf8(current, c);
    else
      flush();
  }
  flush();
  return out;
}

bool same_words(std::string_view a, std::string_view b) {
  auto wa = words(a);
  return !wa.empty() && wa == words(b);
}

double word_share(const std::vector<std::string>& target_words, std::string_view text) {
  if (target_words.empty()) return 0;
  auto in_text = words(text);
  size_t present = 0;
  for (const std::string& w : target_words)
    if (std::find(in_text.begin(), in_text.end(), w) != in_text.end()) ++present;
  return static_cast<double>(present) / static_cast<double>(target_words.size());
}

std::optional<size_t> choose(const std::vector<Candidate>& candidates, std::string_view target,
                             double x, double y) {
  std::vector<std::string> target_words = words(target);
  std::optional<size_t> best;
  double best_score = 0;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const Candidate& c = candidates[i];
    const Rect& f = c.frame;
    // Written as a negated range so that a NaN width or height is rejected too.
    if (!(f.width >= 4 && f.width <= 720 && f.height >= 4 && f.height <= 260)) continue;
    if (among(kContainerRoles, c.role)) continue;
    double d = distance_to(f, x, y);
    double s = word_share(target_words, c.label);
    double score = 0;
    if (d <= kLocalDistance && s >= 0.5)
      score = s + 1 - d / 280;
    else if (d <= 2 && is_control_role(c.role))
      score = 0.4 - 0.3 * f.width * f.height / 187'200;
    else
      continue;
    if (!best || score > best_score) {
      best = i;
      best_score = score;
    }
  }
  return best;
}

std::optional<size_t> choose_named(const std::vector<Candidate>& candidates, const Rect& scope,
                                   std::string_view target, bool in_time) {
  if (!in_time || candidates.empty()) return std::nullopt;
  std::optional<size_t> choice;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const Candidate& c = candidates[i];
    const Rect& f = c.frame;
    bool qualifies = std::isfinite(f.x) && std::isfinite(f.y) && std::isfinite(f.width) &&
                     std::isfinite(f.height) && f.width >= 4 && f.width <= 720 && f.height >= 4 &&
                     f.height <= 260 && is_control_role(c.role) && same_words(target, c.label) &&
                     scope.contains(centre(f));
    if (!qualifies) continue;
    if (!choice) {
      choice = i;
      continue;
    }
    Point a = centre(candidates[*choice].frame), b = centre(f);
    // Centres (100, 40) and (101, 42) are about 2.2 apart and count as one control; beyond 4 the
    // name is ambiguous and the search gives no answer.
    if (std::hypot(a.x - b.x, a.y - b.y) > kSameControlDistance) return std::nullopt;
    // The same control seen twice (a button and its own text): the control itself wins.
    if (candidates[*choice].role == "AXStaticText" && c.role != "AXStaticText") choice = i;
  }
  return choice;
}

}  // namespace desktop::snap
