// The reassurance filter: a small reader of English clauses that finds a reassuring phrase, or a
// reassuring adjective after a linking verb, unless it is negated or only reported.
//
// Phrases match on word edges, so a warning that holds one inside a longer word ("unsafe to
// use", "casino scam") is not taken for reassurance and kept from the user.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "models/text.hpp"
#include "real_check/real_check.hpp"

namespace real_check {

namespace {

namespace text = models::text;
using Words = std::vector<std::string>;

// Entries are lower case with straight apostrophes, the form reassures gives the text. The last
// one ends in a blank, which serves as its own right edge.
constexpr std::array<std::string_view, 11> kPhrases = {
    "nothing to worry",   "no need to worry", "not a scam",
    "isn't a scam",       "is no scam",       "no scam",
    "you can trust",      "no warning signs", "no red flags",
    "nothing suspicious", "safe to "};
// One of these counts only after a word from kLinking at most five words before it, so "the
// official logo is copied" isn't reassurance.
constexpr std::array<std::string_view, 16> kAdjectives = {
    "ok",       "okay",      "fine",       "safe",       "real",     "legit",
    "secure",   "benign",    "genuine",    "trusted",    "official", "harmless",
    "verified", "authentic", "legitimate", "trustworthy"};
constexpr std::array<std::string_view, 14> kNegation = {
    "no",    "not",   "nor",    "isnt",   "isn't",  "don't",  "never",
    "won't", "can't", "aren't", "hardly", "wasn't", "cannot", "doesn't"};
constexpr std::array<std::string_view, 15> kLinking = {
    "is",    "be",    "are",    "its",    "look",   "seem",    "it's",   "looks",
    "seems", "feels", "appear", "that's", "sounds", "appears", "they're"};
constexpr std::array<std::string_view, 12> kBoundary = {
    "so",    "and",    "but",     "yet",     "then",     "which",
    "while", "though", "because", "overall", "although", "otherwise"};
constexpr std::array<std::string_view, 23> kReporting = {
    "say",      "says",     "said",     "tell",     "told",     "claim",     "tells",     "reads",
    "saying",   "claims",   "states",   "stated",   "claimed",  "telling",   "insists",   "alleges",
    "claiming", "insisted", "pretends", "promises", "promised", "announces", "pretending"};
constexpr std::array<std::string_view, 14> kSpeaker = {
    "i",    "we",   "i'd",   "i'm",   "can",   "i'll",  "we'd",
    "fair", "safe", "we'll", "would", "could", "might", "honestly"};

template <size_t N>
bool in(const std::array<std::string_view, N>& list, std::string_view w) {
  for (std::string_view x : list)
    if (x == w) return true;
  return false;
}

Words words_of(std::string_view clause) {
  Words out;
  std::string cur;
  auto flush = [&] {
    // Apostrophes stay inside a word, as in "it's", but quotes around it are stripped so that it
    // matches the lists. A run of nothing but apostrophes is dropped.
    size_t a = cur.find_first_not_of('\'');
    size_t b = cur.find_last_not_of('\'');
    if (a != std::string::npos) out.push_back(cur.substr(a, b - a + 1));
    cur.clear();
  };
  size_t i = 0;
  while (i < clause.size()) {
    char32_t c = text::next_char(clause, i);
    if (c == '\'' || signals::is_alnum(c))
      text::append_utf8(cur, c);
    else
      flush();
  }
  flush();
  return out;
}

// Whether the words that precede something report someone else's claim.
bool attributed(const Words& before) {
  const size_t n = before.size();
  // Walks back from the nearest word through at most eight. A boundary word met first ends the
  // search, because the report before it belongs to another part of the sentence: in "it says
  // hurry but this is fine" nothing is attributed.
  for (size_t back = 0; back < 8 && back < n; ++back) {
    const size_t k = n - 1 - back;
    const std::string& w = before[k];
    if (in(kBoundary, w)) return false;
    if (!in(kReporting, w)) continue;
    // Looks for a speaker in the two words before the reporting word, without leaving the same
    // window of eight.
    for (size_t d = 1; d <= 2 && d <= k && back + d < 8; ++d)
      if (in(kSpeaker, before[k - d])) return false;
    return true;
  }
  return false;
}

// A plain occurrence of the phrase with no letter or digit right before or after it.
bool on_edges(std::string_view clause, size_t at, size_t length) {
  if (at > 0) {
    // Steps back over UTF-8 continuation bytes to the start of the character before the phrase, so
    // that an accented letter counts as a letter.
    size_t start = at - 1;
    while (start > 0 && (static_cast<unsigned char>(clause[start]) & 0xC0) == 0x80) --start;
    size_t i = start;
    if (signals::is_alnum(text::next_char(clause, i))) return false;
  }
  if (at + length < clause.size() && clause[at + length - 1] != ' ') {
    size_t i = at + length;
    if (signals::is_alnum(text::next_char(clause, i))) return false;
  }
  return true;
}

// Tries the fixed phrases first and then adjectives after a linking verb. One occurrence that is
// neither negated nor attributed is enough for true.
bool clause_reassures(std::string_view clause) {
  for (std::string_view phrase : kPhrases) {
    size_t from = 0;
    while (true) {
      size_t at = clause.find(phrase, from);
      if (at == std::string_view::npos) break;
      // Moves on by one byte, so that a later occurrence is still tried when this one is ruled
      // out.
      from = at + 1;
      if (!on_edges(clause, at, phrase.size())) continue;
      Words before = words_of(clause.substr(0, at));
      bool negated = false;
      // Negation has to stand within two words before the phrase: "not really safe to use" is
      // ruled out by "not".
      for (size_t d = 1; d <= 2 && d <= before.size(); ++d)
        negated = negated || in(kNegation, before[before.size() - d]);
      if (negated) continue;
      if (!attributed(before)) return true;
    }
  }
  const Words words = words_of(clause);
  for (size_t i = 0; i < words.size(); ++i) {
    if (!in(kAdjectives, words[i])) continue;
    // Goes back from the adjective to the nearest deciding word. In "this page is completely safe"
    // it passes "completely" and stops at "is"; in "is not safe" it meets "not" first and gives
    // up.
    for (size_t back = 1; back <= 5 && back <= i; ++back) {
      const size_t k = i - back;
      const std::string& w = words[k];
      if (in(kNegation, w)) break;
      if (!in(kLinking, w)) continue;
      // After "to" a linking verb tells of a purpose, as in "made to look official", and doesn't
      // count. "be" is exempt, so "it seems to be safe" still does.
      if (w != "be" && k > 0 && words[k - 1] == "to") break;
      if (!attributed(Words(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(k))))
        return true;
      break;
    }
  }
  return false;
}

}  // namespace

bool reassures(std::string_view raw) {
  std::string lowered = text::to_lower(raw);
  std::string t;
  size_t i = 0;
  while (i < lowered.size()) {
    char32_t c = text::next_char(lowered, i);
    // Curly apostrophes become straight ones, or "isn’t" would match none of the lists.
    text::append_utf8(t, c == 0x2018 || c == 0x2019 ? U'\'' : c);
  }
  size_t start = 0;
  // k runs one past the last character, so a final clause without end punctuation is looked at
  // too. Commas don't split, which keeps "he says, it is safe" together with its reporting word.
  for (size_t k = 0; k <= t.size(); ++k) {
    if (k < t.size() && t[k] != '.' && t[k] != '!' && t[k] != '?' && t[k] != ';' && t[k] != '\n')
      continue;
    if (clause_reassures(std::string_view(t).substr(start, k - start))) return true;
    start = k + 1;
  }
  return false;
}

}  // namespace real_check
