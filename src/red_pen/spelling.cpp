#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "models/text.hpp"
#include "platform/platform.hpp"
#include "red_pen/red_pen.hpp"

namespace red_pen {

namespace text = models::text;

namespace {

constexpr size_t kResults = 32;
constexpr size_t kGuessesRead = 6;
constexpr size_t kGuessesKept = 3;
constexpr size_t kWordChars = 40;
constexpr size_t kHints = 8;

bool hintable(std::string_view word) {
  size_t letters = 0, chars = 0;
  bool lower = false;
  for (size_t i = 0; i < word.size();) {
    char32_t c = text::next_char(word, i);
    ++chars;
    if (c >= '0' && c <= '9') return false;
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) ++letters;
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE)) lower = true;
  }
  return letters >= 3 && chars <= kWordChars && lower;
}

}  // namespace

std::vector<SpellingHint> spelling_hints(std::string_view raw) {
  const std::string_view trimmed = text::trim(raw);
  if (trimmed.empty()) return {};
  const auto os = ::platform::current();
  ::platform::SpellChecker& checker = os->spell_checker();
  if (!checker.available()) return {};
  auto ranges = checker.check_spelling(trimmed);
  if (!ranges) return {};
  const std::u16string units = text::to_utf16(trimmed);
  struct Raw {
    std::string word;
    std::vector<std::string> guesses;
  };
  std::vector<Raw> found;
  for (size_t k = 0; k < ranges->size() && k < kResults; ++k) {
    const auto& r = (*ranges)[k];
    if (r.location < 0 || r.location == std::numeric_limits<int64_t>::max() || r.length <= 0 ||
        r.location > static_cast<int64_t>(units.size()) ||
        r.length > static_cast<int64_t>(units.size()) - r.location)
      continue;
    Raw entry;
    entry.word = text::to_utf8(std::u16string_view(units).substr(r.location, r.length));
    if (auto guesses = checker.guesses(trimmed, r))
      for (size_t g = 0; g < guesses->size() && g < kGuessesRead; ++g)
        entry.guesses.push_back((*guesses)[g]);
    found.push_back(std::move(entry));
  }
  std::vector<SpellingHint> out;
  std::vector<std::string> seen;
  for (Raw& r : found) {
    if (out.size() == kHints) break;
    if (!hintable(r.word)) continue;
    std::string lower = text::to_lower(r.word);
    if (std::find(seen.begin(), seen.end(), lower) != seen.end()) continue;
    seen.push_back(std::move(lower));
    SpellingHint hint{std::move(r.word), {}};
    for (std::string& g : r.guesses) {
      if (hint.guesses.size() == kGuessesKept) break;
      if (text::is_blank(g) || text::char_count(g) > kWordChars) continue;
      hint.guesses.push_back(std::move(g));
    }
    out.push_back(std::move(hint));
  }
  return out;
}

}  // namespace red_pen
