/*
 * Turns raw text and word lists into plain values that are easy to compare or look up: spans of
 * line breaks, lists of words, counts and joined strings. Cues and fixes are split by words_of,
 * and entries without a word are dropped. count_unmatched relies on base_form to see through
 * contractions, and number_values asks number_word about each word. Nothing is kept between calls
 * but number_word's constant table, so the order of calls does not matter.
 */
#include "dictation/pipeline/routines.hpp"

#include <unordered_map>

#include "dictation/pipeline/chars.hpp"
#include "dictation/pipeline/tokenizer.hpp"
#include "dictation/pipeline/word_sets.hpp"
#include "models/text.hpp"

namespace dictation::pipeline {

// Takes a whole stretch of blanks first and decides afterwards, so blanks around the feeds belong
// to the run: "a \n\n b" gives start 1, end 5 and 2 feeds. A "\r\n" pair counts once, and a
// stretch without "\n" is left out.
std::vector<BreakRun> break_runs(std::string_view text) {
  std::vector<BreakRun> out;
  size_t i = 0;
  while (i < text.size()) {
    char ch = text[i];
    if (ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n') {
      ++i;
      continue;
    }
    size_t start = i;
    size_t feeds = 0;
    while (i < text.size() &&
           (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) {
      if (text[i] == '\n') ++feeds;
      ++i;
    }
    if (feeds > 0) out.push_back({start, i, feeds});
  }
  return out;
}

std::vector<CueKey> cue_keys(std::span<const std::string> cues) {
  std::vector<CueKey> out;
  for (size_t i = 0; i < cues.size(); ++i) {
    auto ws = words_of(cues[i]);
    if (ws.empty()) continue;
    CueKey key;
    // The position in the given list, not in the result: the two drift apart once a wordless cue
    // has been skipped.
    key.phrase = i;
    key.count = ws.size();
    for (size_t k = 0; k < ws.size(); ++k) {
      if (k) key.key += ' ';
      key.key += ws[k];
    }
    out.push_back(std::move(key));
  }
  return out;
}

std::vector<FixPattern> fix_patterns(std::span<const std::pair<std::string, std::string>> fixes) {
  std::vector<FixPattern> out;
  for (const auto& [heard, write] : fixes) {
    auto ws = words_of(heard);
    if (ws.empty()) continue;
    out.push_back({std::move(ws), write});
  }
  return out;
}

std::vector<std::string_view> content_words(std::span<const std::string_view> words) {
  std::vector<std::string_view> out;
  content_words(words, out);
  return out;
}

// The views put in `out` point at the same text as `words`, which has to outlive them.
void content_words(std::span<const std::string_view> words, std::vector<std::string_view>& out) {
  out.clear();
  for (std::string_view w : words) {
    // Sizes are in bytes, and a UTF-8 character takes at most 4, so more than 8 bytes means at
    // least three characters. Only words of 3 to 8 bytes need the slower count.
    if (w.size() <= 2 || (w.size() <= 8 && chars::char_count(w) <= 2)) continue;
    bool all_digits = w.find_first_not_of("0123456789") == std::string_view::npos;
    if (!all_digits) out.push_back(w);
  }
}

// A word that occurs twice and is missing from the set counts twice.
size_t count_unmatched(std::span<const std::string_view> words, const WordSet& set) {
  size_t n = 0;
  for (std::string_view w : words)
    if (!set.contains(base_form(w)) && !set.contains(w)) ++n;
  return n;
}

std::vector<std::optional<uint64_t>> number_values(std::span<const std::string_view> words) {
  std::vector<std::optional<uint64_t>> out;
  number_values(words, out);
  return out;
}

void number_values(std::span<const std::string_view> words,
                   std::vector<std::optional<uint64_t>>& out) {
  out.clear();
  out.reserve(words.size());
  // Words without a value still get an empty entry, so out[i] belongs to words[i].
  for (std::string_view w : words)
    out.push_back(w == "a" || w == "and" ? std::nullopt : number_word(w));
}

std::string join_without_address_words(std::span<const std::string_view> words,
                                       std::span<const std::string_view> address_words) {
  // No separator goes in, so "note book" and "notebook" give the same string.
  std::string out;
  for (std::string_view w : words) {
    bool skip = false;
    for (std::string_view a : address_words)
      if (w.size() == a.size() && w == a) {
        skip = true;
        break;
      }
    if (!skip) out += w;
  }
  return out;
}

std::string letters_and_digits(std::string_view text) {
  // Each byte is copied at most once, so the input's size is enough room; the unused tail is cut
  // off at the end.
  std::string out(text.size(), '\0');
  size_t k = 0;
  for (size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9'))
        out[k++] = static_cast<char>(b);
      ++i;
      continue;
    }
    size_t at = i;
    // next_char moves i past the character, which is the only step forward on this path; the bytes
    // from `at` to i are then copied as they stand.
    char32_t c = models::text::next_char(text, i);
    if (chars::is_alnum(c))
      for (size_t j = at; j < i; ++j) out[k++] = text[j];
  }
  out.resize(k);
  return out;
}

// The first word goes in as given, so its case is up to the caller: get, user, id gives getUserId.
std::string camel_join(std::span<const std::string> words) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) out += i == 0 ? words[i] : chars::upper_first(words[i]);
  return out;
}

std::string pascal_join(std::span<const std::string> words) {
  std::string out;
  for (const std::string& w : words) out += chars::upper_first(w);
  return out;
}

std::vector<std::string> lowercase_all(std::span<const std::string> words) {
  std::vector<std::string> out;
  out.reserve(words.size());
  for (const std::string& w : words) out.push_back(chars::lower(w));
  return out;
}

std::string_view base_form(std::string_view word) {
  if (word.find('\'') == std::string_view::npos) return word;
  // These three come before the general endings, which would cut won't to "wo" and can't to "ca".
  if (word == "shan't") return "shall";
  if (word == "won't") return "will";
  if (word == "can't") return "can";
  for (std::string_view end : {"n't", "'re", "'ll", "'ve"})
    if (word.ends_with(end)) return word.substr(0, word.size() - 3);
  // Possessives lose their ending too: "john's" gives "john".
  for (std::string_view end : {"'s", "'m", "'d"})
    if (word.ends_with(end)) return word.substr(0, word.size() - 2);
  return word;
}

// Reads one lower-case word at a time: "twenty one" is two words worth 20 and 1, while "Two" and
// "12" have no value here. Ordinals share the value of their cardinal.
std::optional<uint64_t> number_word(std::string_view word) {
  static const WordMap<uint64_t> kValues = {
      {"o", 0},
      {"oh", 0},
      {"zero", 0},
      {"zeroth", 0},
      {"one", 1},
      {"first", 1},
      {"two", 2},
      {"second", 2},
      {"three", 3},
      {"third", 3},
      {"four", 4},
      {"fourth", 4},
      {"five", 5},
      {"fifth", 5},
      {"six", 6},
      {"sixth", 6},
      {"seven", 7},
      {"seventh", 7},
      {"eight", 8},
      {"eighth", 8},
      {"nine", 9},
      {"ninth", 9},
      {"ten", 10},
      {"tenth", 10},
      {"eleven", 11},
      {"eleventh", 11},
      {"twelve", 12},
      {"twelfth", 12},
      {"dozen", 12},
      {"thirteen", 13},
      {"thirteenth", 13},
      {"fourteen", 14},
      {"fourteenth", 14},
      {"fifteen", 15},
      {"fifteenth", 15},
      {"sixteen", 16},
      {"sixteenth", 16},
      {"seventeen", 17},
      {"seventeenth", 17},
      {"eighteen", 18},
      {"eighteenth", 18},
      {"nineteen", 19},
      {"nineteenth", 19},
      {"twenty", 20},
      {"twentieth", 20},
      {"thirty", 30},
      {"thirtieth", 30},
      {"forty", 40},
      {"fortieth", 40},
      {"fifty", 50},
      {"fiftieth", 50},
      {"sixty", 60},
      {"sixtieth", 60},
      {"seventy", 70},
      {"seventieth", 70},
      {"eighty", 80},
      {"eightieth", 80},
      {"ninety", 90},
      {"ninetieth", 90},
      {"hundred", 100},
      {"hundredth", 100},
      {"thousand", 1000},
      {"thousandth", 1000},
      {"million", 1000000},
      {"billion", 1000000000},
  };
  // Every number word is 1 to 11 lower-case letters.
  if (word.empty() || word.size() > 11 || word[0] < 'a' || word[0] > 'z') return std::nullopt;
  const uint64_t* value = kValues.find(word);
  if (!value) return std::nullopt;
  return *value;
}

}  // namespace dictation::pipeline
