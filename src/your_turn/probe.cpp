/*
 * Decides, from elements already read, what a request points at, so nothing here touches the
 * screen. words reduces request texts, labels and titles to lowercase words without filler, and
 * find and title_matches compare those lists. answer treats its three questions independently and
 * leaves unset what was not asked or, for target and toggle, not found. Lessons::digest turns
 * values into short keyed strings that can be compared with others from the same object.
 */
#include "your_turn/probe.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "models/ids.hpp"
#include "models/siphash.hpp"
#include "models/text.hpp"

namespace your_turn {

namespace json = models::json;
namespace mt = models::text;

namespace {

constexpr std::array<std::string_view, 36> kStopWords = {
    "the",   "a",      "an",     "this", "that", "here",   "there",    "it",     "its",
    "on",    "in",     "of",     "to",   "for",  "your",   "you",      "click",  "tap",
    "press", "select", "choose", "open", "use",  "hit",    "button",   "icon",   "link",
    "tab",   "menu",   "field",  "box",  "item", "option", "checkbox", "switch", "toggle"};

constexpr std::array<std::string_view, 17> kPassedOver = {
    "AXApplication", "AXList",     "AXMenu",       "AXTable",      "AXSheet",     "AXGroup",
    "AXWindow",      "AXDrawer",   "AXWebArea",    "AXBrowser",    "AXOutline",   "AXMenuBar",
    "AXToolbar",     "AXSplitter", "AXScrollArea", "AXSplitGroup", "AXLayoutArea"};

constexpr std::array<std::string_view, 20> kBonusRoles = {
    "AXButton",      "AXLink",      "AXMenuItem", "AXMenuBarItem", "AXMenuButton",
    "AXCheckBox",    "AXComboBox",  "AXTextArea", "AXRadioButton", "AXPopUpButton",
    "AXSearchField", "AXTextField", "AXSlider",   "AXIncrementor", "AXDisclosureTriangle",
    "AXTabButton",   "AXCell",      "AXTab",      "AXRow",         "AXColorWell"};

template <size_t N>
bool among(std::string_view s, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// Validity is tested before characters are counted and decoded. An empty text fits, so a request
// may leave any of its three texts empty.
bool fits(std::string_view text) {
  if (!mt::is_valid_utf8(text) || mt::char_count(text) > kMaxAskChars) return false;
  for (size_t i = 0; i < text.size();)
    if (mt::is_control(mt::next_char(text, i))) return false;
  return true;
}

// Eight bytes of a value, least significant first, and a key half read back the same way.
void put_le(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

uint64_t get_le(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

json::Read<ProbeRequest> ProbeRequest::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<ProbeRequest>(v, path);
}

std::string Lessons::digest(const std::vector<uint64_t>& values) {
  // The key is drawn once per object, so equal values give equal digests within it, and digests of
  // different objects are not comparable.
  std::call_once(keyed_, [this] {
    const std::string key = models::random_bytes(16);
    if (key.size() == 16) {
      k0_ = get_le(reinterpret_cast<const unsigned char*>(key.data()));
      k1_ = get_le(reinterpret_cast<const unsigned char*>(key.data()) + 8);
    }
  });
  std::string bytes;
  // The count goes in first, so lists of different lengths never hash the same bytes: two values
  // start with 2, four with 4.
  put_le(bytes, values.size());
  for (uint64_t v : values) put_le(bytes, v);
  // Sixteen hex digits, padded with zeros, and the terminator.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx",
                static_cast<unsigned long long>(models::siphash(k0_, k1_, bytes, 1, 3)));
  return hex;
}

models::Status validate(const ProbeRequest& r) {
  if (!fits(r.target) || !fits(r.title) || !fits(r.toggle))
    return std::unexpected(models::AppError::bad_request(kInvalid));
  return {};
}

// "Click the Wi-Fi 2 button" gives wi, fi and 2. A text of filler alone, such as "Open menu",
// gives nothing, and then find and title_matches report no match.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::string piece;
  auto flush = [&] {
    if (piece.empty()) return;
    std::string lower = mt::to_lower(piece);
    piece.clear();
    if (!among(lower, kStopWords)) out.push_back(std::move(lower));
  };
  for (size_t i = 0; i < text.size();) {
    const char32_t c = mt::next_char(text, i);
    const auto u = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC) ||
        u_getIntPropertyValue(u, UCHAR_NUMERIC_TYPE) != U_NT_NONE)
      mt::append_utf8(piece, c);
    else
      flush();
  }
  // A word that runs to the end of the text has no separator to close it.
  flush();
  return out;
}

std::optional<size_t> find(const std::vector<Element>& elements, std::string_view text,
                           const std::optional<std::vector<std::string_view>>& roles) {
  const std::vector<std::string> T = words(text);
  if (T.empty()) return std::nullopt;
  std::optional<size_t> best;
  double best_score = 0;
  for (size_t i = 0; i < elements.size(); ++i) {
    const Element& e = elements[i];
    // Written as a negated range so that a NaN size is passed over too.
    if (!(e.width >= 2 && e.width <= 900 && e.height >= 2 && e.height <= 400)) continue;
    if (among(e.role, kPassedOver)) continue;
    if (roles && std::find(roles->begin(), roles->end(), e.role) == roles->end()) continue;
    const std::vector<std::string> L = words(e.label);
    std::vector<std::string> all = L;
    for (std::string& w : words(e.help)) all.push_back(std::move(w));
    const auto matched = std::count_if(T.begin(), T.end(), [&](const std::string& w) {
      return std::find(all.begin(), all.end(), w) != all.end();
    });
    // Only the label counts for this, with the same words in the same order; help words do not.
    const double exact = L == T ? 0.25 : 0;
    const double m = static_cast<double>(matched) / static_cast<double>(T.size()) + exact;
    // Of three words one match gives 0.33 and fails, two give 0.67 and pass.
    if (m < 0.5) continue;
    const double bonus = among(e.role, kBonusRoles) ? 0.2 : 0;
    // Area costs at most 0.1, at 900 by 400. For "Click Save", an AXButton labelled "Save" of 100
    // by 36 scores 1 + 0.25 + 0.2 - 0.001 = 1.449; labelled "Save all" it scores 1.199.
    const double score = (m + bonus) + ((e.width * e.height) / (-360'000.0)) * 0.1;
    if (!best || score > best_score) {
      best = i;
      best_score = score;
    }
  }
  return best;
}

// The lesson's words may stand anywhere in the window title: "Settings" matches "General
// Settings", but not the reverse.
bool title_matches(std::string_view window_title, std::string_view lesson_title) {
  const std::vector<std::string> W = words(window_title);
  const std::vector<std::string> E = words(lesson_title);
  if (E.empty() || W.empty()) return false;
  return std::all_of(E.begin(), E.end(), [&](const std::string& w) {
    return std::find(W.begin(), W.end(), w) != W.end();
  });
}

ProbeResult answer(const ProbeRequest& request, const std::vector<Element>& elements,
                   std::string_view window_title) {
  ProbeResult out;
  out.trusted = true;
  out.available = true;
  if (!mt::is_blank(request.target)) {
    if (auto i = find(elements, request.target, std::nullopt)) {
      const Element& e = elements[*i];
      out.target = ProbeTarget{e.x, e.y, e.width, e.height,
                               std::string(mt::first_chars(e.role, kMaxRoleChars))};
    }
  }
  if (!mt::is_blank(request.title)) out.title_matches = title_matches(window_title, request.title);
  if (!mt::is_blank(request.toggle)) {
    const std::vector<std::string_view> toggles = {"AXCheckBox", "AXRadioButton", "AXSwitch",
                                                   "AXMenuItem"};
    // Only the best match is asked. If its state is none, toggle stays unset and no second
    // candidate is tried.
    if (auto i = find(elements, request.toggle, toggles); i && elements[*i].state != State::none)
      out.toggle = elements[*i].state == State::on;
  }
  return out;
}

}  // namespace your_turn
