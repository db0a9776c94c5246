/*
 * Decides what typed lexicon text may be kept and how kept text is compared. Cleaning returns
 * either the normalized string or a bad-request error with a message constant. A cue goes through
 * the line cleaner and then the word splitter, so an accepted cue has a non-empty comparison key.
 * The splitter and the word search share one letter-or-digit test, but only the splitter counts
 * the apostrophe as part of a word. Nothing is kept between calls.
 */
#include "dictation/lexicon/words.hpp"

#include <unicode/uchar.h>

#include <algorithm>

#include "dictation/lexicon/messages.hpp"
#include "models/text.hpp"

namespace dictation::lexicon {

namespace mt = models::text;
using models::AppError;

namespace {

inline constexpr size_t kMaxCue = 60;
inline constexpr size_t kMinCue = 2;
inline constexpr size_t kMaxPhraseText = 4000;

// Letters and digits: the Unicode Alphabetic property or a number character.
bool is_alnum(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  auto u = static_cast<UChar32>(c);
  return u_isUAlphabetic(u) || (U_GET_GC_MASK(u) & U_GC_N_MASK) != 0;
}

// The last character that ends at byte `end` of valid UTF-8 text.
char32_t char_before(std::string_view s, size_t end) {
  // `end` must be above 0, or the subtraction wraps around; has_word tests for position 0 before
  // it calls this.
  size_t start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  size_t i = start;
  return mt::next_char(s, i);
}

}  // namespace

std::optional<std::string> clean_line(std::string_view text, size_t max) {
  std::string_view t = mt::trim(text);
  // The limit counts characters after trimming, not bytes, and a text of exactly `max` characters
  // passes.
  if (t.empty() || mt::char_count(t) > max) return std::nullopt;
  for (size_t i = 0; i < t.size();)
    if (mt::is_control(mt::next_char(t, i))) return std::nullopt;
  return std::string(t);
}

std::vector<std::string> cue_words(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  bool in_word = false;
  auto close = [&](size_t end) {
    if (in_word) out.push_back(mt::to_lower(text.substr(start, end - start)));
    in_word = false;
  };
  for (size_t i = 0; i < text.size();) {
    size_t at = i;
    char32_t c = mt::next_char(text, i);
    if (c == '\'' || is_alnum(c)) {
      if (!in_word) start = at;
      in_word = true;
    } else {
      close(at);
    }
  }
  // A word that runs to the end of the text has no separator after it, so it is closed here.
  close(text.size());
  return out;
}

std::string cue_key(std::string_view cue) {
  std::string key;
  for (const std::string& w : cue_words(cue)) {
    if (!key.empty()) key += ' ';
    key += w;
  }
  return key;
}

models::Result<std::string> clean_cue(std::string_view cue) {
  auto line = clean_line(cue, kMaxCue);
  // "--" is long enough but holds no word, so its key is empty and it is refused.
  if (!line || mt::char_count(*line) < kMinCue || cue_key(*line).empty())
    return std::unexpected(AppError::bad_request(kBadCue));
  return std::move(*line);
}

models::Result<std::string> clean_phrase_text(std::string_view text) {
  std::string lf;
  lf.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      // Stepping over the LF makes CR LF one break; a lone CR becomes a break as well.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lf += '\n';
    } else {
      lf += text[i];
    }
  }
  size_t first = lf.find_first_not_of(" \t");
  if (first == std::string::npos) return std::unexpected(AppError::bad_request(kBadPhraseText));
  size_t last = lf.find_last_not_of(" \t");
  std::string out = lf.substr(first, last - first + 1);
  // The trim above leaves line feeds alone, so a text of nothing but breaks gets this far and is
  // refused here.
  if (mt::is_blank(out) || mt::char_count(out) > kMaxPhraseText)
    return std::unexpected(AppError::bad_request(kBadPhraseText));
  for (size_t i = 0; i < out.size();) {
    char32_t c = mt::next_char(out, i);
    if (c != '\t' && c != '\n' && mt::is_control(c))
      return std::unexpected(AppError::bad_request(kBadPhraseText));
  }
  return out;
}

bool has_word(std::string_view text, std::string_view word) {
  if (word.empty()) return false;
  size_t from = 0;
  while (from <= text.size()) {
    size_t at = text.find(word, from);
    if (at == std::string_view::npos) return false;
    size_t end = at + word.size();
    // In "design" the word "sign" is found at 2, but the "e" before it rules that match out.
    bool open_before = at == 0 || !is_alnum(char_before(text, at));
    size_t after = end;
    bool open_after = end == text.size() || !is_alnum(mt::next_char(text, after));
    if (open_before && open_after) return true;
    from = end;
  }
  return false;
}

void unsuppress(std::vector<std::string>& suppressed, std::string_view text) {
  const std::string key = fold(text);
  std::erase_if(suppressed, [&](const std::string& s) { return fold(s) == key; });
}

void drop_phrase(std::vector<Phrase>& phrases, std::string_view id) {
  std::erase_if(phrases, [&](const Phrase& p) { return p.id == id; });
}

std::vector<std::string> trim_cells(std::vector<std::string> cells) {
  // The trimmed view points into the cell itself, so a new string is made from it before the cell
  // is overwritten.
  for (std::string& cell : cells) cell = std::string(mt::trim(cell));
  return cells;
}

}  // namespace dictation::lexicon
