#include "postcard/resolve.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "models/text.hpp"

namespace postcard {

namespace json = models::json;
namespace mt = models::text;

namespace {

struct FamilyRole {
  std::string_view role;
  int family;
};

constexpr std::array<FamilyRole, 17> kFamilies = {{{"AXButton", 1},
                                                   {"AXTabButton", 1},
                                                   {"AXMenuButton", 1},
                                                   {"AXPopUpButton", 1},
                                                   {"AXTextField", 2},
                                                   {"AXComboBox", 2},
                                                   {"AXSearchField", 2},
                                                   {"AXMenuItem", 3},
                                                   {"AXMenuBarItem", 3},
                                                   {"AXRow", 4},
                                                   {"AXCell", 4},
                                                   {"AXStaticText", 4},
                                                   {"AXSwitch", 5},
                                                   {"AXCheckBox", 5},
                                                   {"AXRadioButton", 5},
                                                   {"AXTab", 6},
                                                   {"AXRadioGroup", 6}}};

// How many words of `a`, each occurrence counted, occur anywhere in `b`.
size_t shared(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return static_cast<size_t>(std::count_if(a.begin(), a.end(), [&](const std::string& w) {
    return std::find(b.begin(), b.end(), w) != b.end();
  }));
}

std::vector<std::string> path_words(const std::vector<PathPart>& path) {
  std::vector<std::string> out;
  for (const PathPart& p : path)
    for (std::string& w : words(p.label)) out.push_back(std::move(w));
  return out;
}

bool finite_frame(const Frame& f) {
  return std::isfinite(f.x) && std::isfinite(f.y) && std::isfinite(f.width) &&
         std::isfinite(f.height);
}

// The distance between the candidate's centre and the target's, in window fractions; none
// without `at` or a window of at least 20 by 20 points.
std::optional<double> distance(const Target& t, const Candidate& c) {
  if (!t.at || !c.window || !(c.window->width >= 20 && c.window->height >= 20)) return std::nullopt;
  const Frame& w = *c.window;
  const Frame& at = *t.at;
  const double dx =
      ((c.frame.x - w.x) / w.width + (c.frame.width / w.width) * 0.5) - (at.x + at.width * 0.5);
  const double dy =
      ((c.frame.y - w.y) / w.height + (c.frame.height / w.height) * 0.5) - (at.y + at.height * 0.5);
  return std::hypot(dx, dy);
}

}  // namespace

json::Read<ResolveRequest> ResolveRequest::from_json(const json::Value& v,
                                                     const std::string& path) {
  return json::read_record<ResolveRequest>(v, path);
}

std::optional<int> role_family(std::string_view role) {
  for (const FamilyRole& f : kFamilies)
    if (f.role == role) return f.family;
  return std::nullopt;
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::string piece;
  for (size_t i = 0; i < text.size();) {
    const char32_t c = mt::next_char(text, i);
    const auto u = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC) ||
        u_getIntPropertyValue(u, UCHAR_NUMERIC_TYPE) != U_NT_NONE) {
      mt::append_utf8(piece, c);
    } else if (!piece.empty()) {
      out.push_back(mt::to_lower(piece));
      piece.clear();
    }
  }
  if (!piece.empty()) out.push_back(mt::to_lower(piece));
  return out;
}

std::optional<Score> score(const Target& t, const Candidate& c) {
  if (!finite_frame(c.frame) || c.frame.width < 2 || c.frame.height < 2) return std::nullopt;
  const bool same_role = t.role == c.role;
  if (!same_role) {
    const auto a = role_family(t.role);
    if (!a || role_family(c.role) != a) return std::nullopt;
  }
  const std::vector<std::string> A = words(t.label);
  const std::vector<std::string> B = words(c.label);
  Score out;
  if (!t.identifier.empty() && t.identifier == c.identifier) {
    out = {3.0, Confidence::exact};
  } else if (!A.empty() && A == B) {
    out = same_role ? Score{2.5, Confidence::exact} : Score{2.0, Confidence::likely};
  } else if (!A.empty()) {
    if (B.empty()) return std::nullopt;
    const double ratio =
        static_cast<double>(shared(A, B)) / static_cast<double>(std::max(A.size(), B.size()));
    if (!same_role || ratio < 0.6) return std::nullopt;
    out = {1.2 + 0.5 * ratio, Confidence::likely};
  } else {
    const auto d = distance(t, c);
    if (!d || !same_role || *d > 0.06) return std::nullopt;
    out = {1.0, Confidence::position};
  }
  if (!t.subrole.empty() && t.subrole == c.subrole) out.score += 0.1;
  const auto tp = path_words(t.path);
  const auto cp = path_words(c.path);
  if (!tp.empty() && !cp.empty())
    out.score += 0.2 * static_cast<double>(shared(tp, cp)) /
                 static_cast<double>(std::max(tp.size(), cp.size()));
  if (const auto d = distance(t, c)) out.score -= std::min(0.5 * *d, 1.5);
  return out;
}

}  // namespace postcard
