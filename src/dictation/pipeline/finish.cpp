/*
 * Trims the dictated text, flattens it to one line for a terminal, applies the writing mode and
 * then, where the mode allows it, adjusts capital, final period and spaces to the characters
 * around the insertion point. The order matters: trimming exposes the final period to the steps
 * that drop it, and fitting comes last so that it sees the text as the mode left it. One Lowerable
 * serves all steps of a call and decides whether a word's capital may go.
 */
#include "dictation/pipeline/finish.hpp"

#include <unordered_set>
#include <vector>

#include "dictation/pipeline/chars.hpp"
#include "dictation/pipeline/tokenizer.hpp"
#include "dictation/pipeline/word_sets.hpp"
#include "models/text.hpp"

namespace dictation::pipeline {

namespace {

// Looked up with the normalized word, so the entries are lower case. Only fit_into_field consults
// them.
const WordSet kCalendarNames{"march",     "april",    "june",     "july",     "august",
                             "monday",    "friday",   "sunday",   "tuesday",  "january",
                             "february",  "october",  "november", "december", "wednesday",
                             "september", "thursday", "saturday"};

// Whether a word may lose its capital: a capital first letter, no other capitals, not "I" in any
// form, and not a spelling the user keeps.
class Lowerable {
 public:
  // Keeps a view, not a copy, so the spellings must outlive this object.
  explicit Lowerable(std::span<const std::string> known) : known_(known) {}

  bool operator()(std::string_view word) {
    if (!chars::starts_with_upper(word)) return false;
    size_t i = 0;
    models::text::next_char(word, i);
    // A second capital blocks the change: "NASA" and "McDonald" stay as they are, while "Hello"
    // goes on to the next checks.
    while (i < word.size())
      if (chars::is_upper(models::text::next_char(word, i))) return false;
    std::string n = normalize_word(word);
    if (n == "i" || n == "i'm" || n == "i'd" || n == "i'll" || n == "i've") return false;
    if (known_.empty()) return true;
    // The set is filled once, by the first word that gets this far, so a text without candidates
    // does not pay for it.
    if (!set_ready_) {
      set_.insert(known_.begin(), known_.end());
      set_ready_ = true;
    }
    return !set_.contains(word);
  }

 private:
  std::span<const std::string> known_;
  WordSet set_;
  bool set_ready_ = false;
};

// The longest prefix of word characters.
std::string_view first_word(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    // Remembered before decoding, so the cut falls in front of the character that ends the word:
    // "Hello, you" gives "Hello".
    size_t at = i;
    if (!chars::is_word_char(models::text::next_char(text, i))) return text.substr(0, at);
  }
  return text;
}

// "Done." becomes "Done", but "Wait..." keeps its dots. A trailing space would hide the period, so
// callers pass trimmed text.
void drop_final_period(std::string& text) {
  if (text.ends_with('.') && !text.ends_with("..")) text.pop_back();
}

bool looks_like_code(std::string_view text) {
  if (text.find_first_of("<>[]{}()~=\\|_/`") != std::string_view::npos) return true;
  if (text.find("--") != std::string_view::npos) return true;
  size_t count = chars::char_count(text);
  char32_t before2 = 0, before1 = 0;
  bool have2 = false, have1 = false;
  for (size_t i = 0; i < text.size();) {
    char32_t c = models::text::next_char(text, i);
    // Camel case: in "fooBar" the "o" is followed by "B".
    if (have1 && chars::is_lower(before1) && chars::is_upper(c)) return true;
    // A dot with a letter or digit on both sides, as in "main.cpp" or "3.14"; a period followed by
    // a space does not count.
    if (count >= 3 && have2 && before1 == '.' && chars::is_alnum(before2) && chars::is_alnum(c))
      return true;
    before2 = before1;
    have2 = have1;
    before1 = c;
    have1 = true;
  }
  return false;
}

std::string join_terminal_lines(std::string_view text, Lowerable& lowerable) {
  std::string out;
  bool first = true;
  size_t at = 0;
  // The position may equal the size after a trailing newline; the rest is then empty and the
  // search finds nothing, which ends the loop.
  while (at <= text.size()) {
    size_t nl = text.find('\n', at);
    std::string_view line = chars::trim(
        text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at));
    if (!line.empty()) {
      if (first) {
        out.append(line);
        first = false;
      } else {
        // Read before the joining space is added, which would hide the punctuation. "Open it" and
        // "Then run" join as "Open it then run", but after "Open it." the "Then" keeps its
        // capital.
        const bool after_sentence = out.ends_with('.') || out.ends_with('!') || out.ends_with('?');
        out += ' ';
        if (!after_sentence && lowerable(first_word(line)))
          out += chars::lower_first(line);
        else
          out.append(line);
      }
    }
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
  // Every run of white space becomes one space.
  std::string collapsed;
  collapsed.reserve(out.size());
  // A space is only noted here and written before the next visible character, so none is left at
  // either end.
  bool in_space = false;
  for (size_t i = 0; i < out.size();) {
    size_t start = i;
    char32_t c = models::text::next_char(out, i);
    if (chars::is_space(c)) {
      in_space = true;
      continue;
    }
    if (in_space && !collapsed.empty()) collapsed += ' ';
    in_space = false;
    collapsed.append(out, start, i - start);
  }
  drop_final_period(collapsed);
  return collapsed;
}

std::string lowercase_sentence_starts(std::string_view text, Lowerable& lowerable) {
  std::string out;
  out.reserve(text.size());
  bool sentence_start = true;
  for (const Tok& t : tokenize(text)) {
    if (t.is_gap()) {
      // Other gaps, such as an opening quote, leave the flag as it was. "Hello Bob. We met"
      // becomes "hello Bob. we met".
      if (chars::has_any(t.text, "\n.!?")) sentence_start = true;
      out += t.text;
      continue;
    }
    if (sentence_start && lowerable(t.text))
      out += chars::lower_first(t.text);
    else
      out += t.text;
    sentence_start = false;
  }
  return out;
}

void fit_into_field(std::string& text, WritingMode mode, const Surroundings& s,
                    Lowerable& lowerable) {
  bool sentence_start = true;
  if (s.before_visible) {
    char32_t c = *s.before_visible;
    // After a letter, a digit or one of these four marks the text continues a sentence; any other
    // character, or none at all, counts as a start.
    sentence_start = chars::is_alnum(c) ? false : !(c == ',' || c == '-' || c == ':' || c == ';');
  }

  const std::string_view word = first_word(text);
  // A replaced selection that began with a capital keeps the new text's capital too, even in
  // mid-sentence.
  const bool keep_case = (s.selection_first && chars::is_upper(*s.selection_first)) ||
                         sentence_start || kCalendarNames.contains(normalize_word(word)) ||
                         !lowerable(word);
  if (keep_case) {
    if (sentence_start && mode != WritingMode::lowercase) text = chars::upper_first(text);
  } else {
    text = chars::lower_first(text);
  }

  const bool after_word = s.after_first && chars::is_alnum(*s.after_first);
  const bool after_small =
      s.after_visible && (chars::is_lower(*s.after_visible) || chars::is_numeric(*s.after_visible));
  // The range test must come before the cast: U+012C cut to one byte would be 0x2C, a comma.
  const bool after_punct =
      s.after_first && *s.after_first < 0x80 &&
      std::string_view("!,.:;?").find(static_cast<char>(*s.after_first)) != std::string_view::npos;
  // The sentence goes on after the insertion, or has its own punctuation there, so "fine." put
  // before "and" becomes "fine".
  if (after_word || after_small || after_punct) drop_final_period(text);

  if (s.before_last) {
    char32_t b = *s.before_last;
    const bool opens = b == '"' || b == '#' || b == '\'' || b == '(' || b == '/' || b == '@' ||
                       b == '[' || b == '{' || b == 0x2018 || b == 0x201C;
    auto first = chars::first_char(text);
    // No space after white space or an opening character, so "see" after "(" gives "(see", nor
    // before text that itself starts with punctuation such as a comma.
    if (!chars::is_space(b) && !opens && first && (chars::is_alnum(*first) || *first == '"'))
      text.insert(0, 1, ' ');
  }
  if (after_word && !chars::ends_with_space(text)) text += ' ';
}

}  // namespace

std::string finish(std::string_view input, WritingMode mode, bool terminal,
                   const std::optional<Surroundings>& surroundings,
                   std::span<const std::string> known_spellings) {
  Lowerable lowerable(known_spellings);
  std::string text(chars::trim(input));
  // This already drops a lone final period, so the drop in a mode below finds nothing more to
  // remove.
  if (terminal) text = join_terminal_lines(text, lowerable);

  switch (mode) {
    case WritingMode::polished:
    case WritingMode::exact:
      break;
    case WritingMode::relaxed:
      drop_final_period(text);
      break;
    case WritingMode::lowercase:
      drop_final_period(text);
      text = lowercase_sentence_starts(text, lowerable);
      break;
    case WritingMode::code:
      drop_final_period(text);
      // "Git commit --amend." loses its period and, because of the "--", its capital; a plain
      // sentence keeps the capital.
      if (looks_like_code(text) && lowerable(first_word(text))) text = chars::lower_first(text);
      break;
  }

  // Exact and code text ignore the surroundings, and so does anything meant for a terminal.
  const bool fits = mode == WritingMode::polished || mode == WritingMode::relaxed ||
                    mode == WritingMode::lowercase;
  if (surroundings && !terminal && fits) fit_into_field(text, mode, *surroundings, lowerable);
  return text;
}

}  // namespace dictation::pipeline
