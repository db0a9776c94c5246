/*
 * Decides whether a spoken formatting command begins at a given word of the text. A lookup keyed
 * by the first word narrows the phrase table to a few candidates and the longest match wins; only
 * when none matches do context rules judge ambiguous words such as "period" or "quote" from their
 * neighbours, the gaps around them and what comes later. The position tables needed to pair the
 * "open parent" and "close parent" forms are built on first need and then kept, so the indexed
 * text must stay unchanged while a recognizer is in use.
 */
#include "dictation/pipeline/command_recognizer.hpp"

#include "dictation/pipeline/chars.hpp"
#include "dictation/pipeline/word_sets.hpp"

namespace dictation::pipeline {

namespace {

// This maker and those below fill Command by position, so reordering its fields would change their
// meaning. The word count stays 0 here and is set once a match shows how many words were used.
Command brk(int n) {
  return {CommandKind::brk, {}, n};
}
// The command keeps only a view of the mark, so the text passed in must outlive it; the callers
// here pass string literals.
Command punct(std::string_view t) {
  return {CommandKind::punct, t};
}
Command opening(std::string_view t) {
  return {CommandKind::opening, t};
}
Command closing(std::string_view t) {
  return {CommandKind::closing, t};
}
// The 0 stands in the line-break field only so that the spacing can be reached by position.
Command symbol(std::string_view t, Spacing s) {
  return {CommandKind::symbol, t, 0, s};
}
Command casing(CaseStyle s) {
  return {CommandKind::casing, {}, 0, Spacing::join, s};
}
Command backtick() {
  return {CommandKind::backtick, {}};
}

struct Row {
  std::string_view phrase;
  Command command;
};

// The code table (searched first, in code mode only) followed by the general table.
constexpr size_t kCodeRows = 37;

// The first kCodeRows rows are skipped outside code mode, so a row added to or removed from the
// code part must change that constant too, and general rows must stay after it.
const std::vector<Row>& rows() {
  static const std::vector<Row> kRows = {
      {"camel case", casing(CaseStyle::camel)},
      {"pascal case", casing(CaseStyle::pascal)},
      {"snake case", casing(CaseStyle::snake)},
      {"kebab case", casing(CaseStyle::kebab)},
      {"constant case", casing(CaseStyle::constant)},
      {"all caps", casing(CaseStyle::all_caps)},
      {"camelcase", casing(CaseStyle::camel)},
      {"pascalcase", casing(CaseStyle::pascal)},
      {"snakecase", casing(CaseStyle::snake)},
      {"kebabcase", casing(CaseStyle::kebab)},
      {"constantcase", casing(CaseStyle::constant)},
      {"allcaps", casing(CaseStyle::all_caps)},
      {"no space", casing(CaseStyle::no_space)},
      {"dash dash", symbol("--", Spacing::space_before)},
      {"double dash", symbol("--", Spacing::space_before)},
      {"dash", symbol("-", Spacing::space_before)},
      {"hyphen", symbol("-", Spacing::join)},
      {"dot", symbol(".", Spacing::join)},
      {"slash", symbol("/", Spacing::join)},
      {"back slash", symbol("\\", Spacing::join)},
      {"backslash", symbol("\\", Spacing::join)},
      {"underscore", symbol("_", Spacing::join)},
      {"at sign", symbol("@", Spacing::join)},
      {"tilde", symbol("~", Spacing::join)},
      {"double equals", symbol("==", Spacing::spaced)},
      {"equals sign", symbol("=", Spacing::spaced)},
      {"equals", symbol("=", Spacing::spaced)},
      {"fat arrow", symbol("=>", Spacing::spaced)},
      {"arrow", symbol("->", Spacing::spaced)},
      {"pipe", symbol("|", Spacing::spaced)},
      {"open brace", opening("{")},
      {"close brace", closing("}")},
      {"open bracket", opening("[")},
      {"close bracket", closing("]")},
      {"back tick", backtick()},
      {"backtick", backtick()},
      {"colon", punct(":")},
      // General table.
      {"new paragraph", brk(2)},
      {"next paragraph", brk(2)},
      {"new line", brk(1)},
      {"next line", brk(1)},
      {"line break", brk(1)},
      {"question mark", punct("?")},
      {"exclamation mark", punct("!")},
      {"exclamation point", punct("!")},
      {"full stop", punct(".")},
      {"semicolon", punct(";")},
      {"semi colon", punct(";")},
      {"open quote", opening("\"")},
      {"begin quote", opening("\"")},
      {"close quote", closing("\"")},
      {"end quote", closing("\"")},
      {"open parenthesis", opening("(")},
      {"open paren", opening("(")},
      {"close parenthesis", closing(")")},
      {"close paren", closing(")")},
  };
  return kRows;
}

// Row indices by the first word of their phrase, in table order.
const WordMap<std::vector<size_t>>& rows_by_first() {
  static const auto kIndex = [] {
    WordMap<std::vector<size_t>> index;
    const auto& all = rows();
    for (size_t i = 0; i < all.size(); ++i) {
      std::string_view p = all[i].phrase;
      // A one-word phrase has no space, so find gives npos and the whole phrase becomes the key;
      // "open quote" is filed under "open".
      index[p.substr(0, p.find(' '))].push_back(i);
    }
    return index;
  }();
  return kIndex;
}

// Before "open parent" or "close parent" these mark an ordinary noun, as in "the open parent", not
// a misheard bracket.
const WordSet kDeterminers{"a",    "an",   "the",  "every", "each", "this", "that", "my", "our",
                           "your", "his",  "her",  "their", "one",  "any",  "some", "no", "another",
                           "very", "more", "most", "so",    "too",  "good", "new"};
// Directly before "comma" these keep it a word, as in "the comma" or "oxford comma".
const WordSet kCommaBlockers{"a",    "an",    "no",     "the",    "one",     "this",
                             "that", "extra", "oxford", "serial", "missing", "inverted"};
// Shared by "colon" and "period", and checked against the word directly before them.
const WordSet kColonPeriodBlockers{"a",      "an",      "the",     "per",    "one",   "this",
                                   "that",   "each",    "time",    "free",   "trial", "grace",
                                   "notice", "waiting", "billing", "sigmoid"};
const WordSet kQuoteBlockers{
    "a",    "an",    "the",   "this",      "that",   "my",       "your",      "his",     "her",
    "our",  "their", "price", "insurance", "famous", "favorite", "favourite", "free",    "one",
    "each", "every", "no",    "another",   "best",   "final",    "new",       "written", "to",
    "i",    "i'll",  "i'd",   "we",        "we'll",  "you",      "you'll",    "they",    "they'll",
    "he",   "she",   "let's", "can",       "could",  "will",     "would",     "should",  "might",
    "must", "shall", "don't", "didn't",    "not",    "never",    "always",    "just",    "also"};
// Consulted only for a "period" in mid-text, and only against the word directly before it.
const WordSet kPeriodOwners{
    "my",      "your",    "his",       "her",        "its",       "our",          "their",
    "any",     "some",    "every",     "no",         "same",      "whole",        "entire",
    "long",    "short",   "first",     "second",     "third",     "fourth",       "last",
    "next",    "holiday", "reporting", "transition", "probation", "probationary", "honeymoon",
    "lunch",   "study",   "class",     "school",     "rest",      "cooling",      "test",
    "day",     "week",    "month",     "year",       "quarter",   "fiscal",       "accounting",
    "payment", "sales"};
// Unlike the owners above, these are looked for up to four words back, so adjectives may stand
// between them and "period".
const WordSet kPeriodCounters{
    "a",       "an",    "the",   "this",   "that", "these",   "those", "my",   "your",  "his",
    "her",     "its",   "our",   "their",  "each", "every",   "any",   "some", "no",    "one",
    "two",     "three", "four",  "five",   "six",  "seven",   "eight", "nine", "ten",   "twelve",
    "several", "few",   "whole", "entire", "same", "another", "which", "what", "whose", "per"};
// A following word from this set shows that "period" is a noun, as in "period of" or "period
// pain".
const WordSet kPeriodFollowers{"of",     "is",     "was",     "has",     "had",      "were",
                               "will",   "ends",   "pain",    "would",   "ended",    "began",
                               "lasts",  "drama",  "piece",   "style",   "starts",   "begins",
                               "lasted", "cramps", "started", "costume", "costumes", "furniture"};
// These are capitalised anywhere in a sentence, so their capital is no sign of a name or of a new
// sentence.
const WordSet kFormsOfI{"i", "i'm", "i'd", "i'll", "i've"};

constexpr std::string_view kStopChars = ",.:;!?\n";
// Must cover the phrases of the line-break rows in the table, or a mark spoken just before a
// missing one would not count as ending its line.
constexpr std::string_view kLineEnds[] = {"new line", "new paragraph", "next line",
                                          "next paragraph", "line break"};

}  // namespace

// The strict comparison lets a longer phrase replace a shorter one and leaves ties to the earlier
// row. In code mode "dash dash" matches with 2 words and "dash" with 1, so "--" is written once
// instead of "-" twice.
Command Recognizer::recognize(size_t w) {
  Command best;
  if (const auto* found = rows_by_first().find(ix_.word(w))) {
    const auto& all = rows();
    for (size_t r : *found) {
      if (r < kCodeRows && !code_) continue;
      size_t n = phrase_at(ix_, w, all[r].phrase, false);
      if (n > best.words) {
        best = all[r].command;
        best.words = n;
      }
    }
  }
  if (best.words) return best;
  return special(w);
}

// Handles words whose meaning depends on context, returning kind none when they are plain words. A
// null prev means w is the first word: "comma", "colon" and "period" then stay words, having
// nothing to follow, while "quote" and "unquote" may still be marks.
Command Recognizer::special(size_t w) {
  std::string_view word = ix_.word(w);
  const std::string_view* prev = nullptr;
  std::string_view before;
  if (w > 0) {
    before = ix_.word(w - 1);
    prev = &before;
  }
  auto with_words = [](Command c, size_t n) {
    c.words = n;
    return c;
  };
  if (word == "comma") {
    if (prev && !kCommaBlockers.contains(*prev)) return with_words(punct(","), 1);
  } else if (word == "colon") {
    if (!code_ && at_line_end(w) && prev && !kColonPeriodBlockers.contains(*prev))
      return with_words(punct(":"), 1);
  } else if (word == "period") {
    // At a line end only the word before matters; elsewhere "period" has to pass the stricter
    // mid-text rules.
    bool is_punct =
        at_line_end(w) ? prev && !kColonPeriodBlockers.contains(*prev) : mid_text_period(w);
    if (is_punct) return with_words(punct("."), 1);
  } else if (word == "quote") {
    if ((!prev || !kQuoteBlockers.contains(*prev)) && quote_closes_later(w))
      return with_words(opening("\""), 1);
  } else if (word == "unquote") {
    // In "quote unquote" the second word belongs to a set phrase, so it closes nothing.
    if (!prev || *prev != "quote") return with_words(closing("\""), 1);
  } else if (word == "open") {
    if (phrase_at(ix_, w, "open parent", false) && (!prev || !kDeterminers.contains(*prev))) {
      parens();
      // The phrase fills w and w + 1, so the search for a closing starts at w + 2. Without a
      // closing in the same sentence the words stay as spoken.
      size_t c = w + 2 < ix_.size() ? next_closing_[w + 2] : kNone;
      if (c != kNone && span_ok(w + 1, c)) return with_words(opening("("), 2);
    }
  } else if (word == "close") {
    if (phrase_at(ix_, w, "close parent", false) && (!prev || !kDeterminers.contains(*prev)) &&
        w > 0) {
      parens();
      // Takes the nearest opening before w, without counting nesting. It is two words long, so o +
      // 1 is its last word, as span_ok expects.
      size_t o = prev_opening_[w - 1];
      if (o != kNone && span_ok(o + 1, w)) return with_words(closing(")"), 2);
    }
  }
  return {};
}

// True for the last word of the text or one followed by a spoken line break; a newline character
// in the gap is not looked at.
bool Recognizer::at_line_end(size_t w) const {
  if (w + 1 >= ix_.size()) return true;
  for (std::string_view p : kLineEnds)
    if (phrase_at(ix_, w + 1, p, false)) return true;
  return false;
}

bool Recognizer::is_form_of_i(size_t w) const {
  return kFormsOfI.contains(ix_.word(w));
}

// Signs of the noun are tested first and each one settles the matter; only then do signs of a
// sentence end count. In "in the late Jurassic period rocks" the search back reaches "the" at k =
// 3 and "period" stays a word.
bool Recognizer::mid_text_period(size_t w) const {
  if (w == 0) return false;
  const std::string_view prev = ix_.word(w - 1);
  if (kColonPeriodBlockers.contains(prev) || kPeriodOwners.contains(prev)) return false;
  if (w + 1 < ix_.size() && kPeriodFollowers.contains(ix_.word(w + 1))) return false;
  std::string_view before = ix_.gap_before(w);
  bool before_stops = chars::has_any(before, kStopChars);
  if (!before_stops) {
    // Up to four words back within the same clause: "the Jurassic period" names an era.
    for (size_t k = 1; k <= 4 && k <= w; ++k) {
      if (kPeriodCounters.contains(ix_.word(w - k))) return false;
      // Tested after the word itself, so the first word of the clause is still checked before the
      // search stops.
      if (chars::has_any(ix_.gap_before(w - k), kStopChars)) break;
    }
  }
  // A capital in mid-clause suggests a name, so "period" stays a noun. The first word of the text,
  // a word after a stop and the forms of "I" are exempt, since they have capitals for other
  // reasons.
  if (chars::starts_with_upper(ix_.word_text(w - 1)) && !is_form_of_i(w - 1) && w - 1 != 0 &&
      !chars::has_any(ix_.gap_before(w - 1), kStopChars) && !before_stops)
    return false;
  if (chars::has_any(ix_.gap_after(w), kStopChars) || before_stops) return true;
  if (w + 1 < ix_.size() && chars::starts_with_upper(ix_.word_text(w + 1)) && !is_form_of_i(w + 1))
    return true;
  // With no evidence either way, "period" is taken as the mark only if has_punct() is false for
  // the text.
  return !ix_.has_punct();
}

// Looks ahead for a closing phrase with at least one word in between: in "quote hello unquote" w
// is 0 and k is 2, which leaves 1. Another opening met first, or the end of the text, means no.
bool Recognizer::quote_closes_later(size_t w) const {
  for (size_t k = w + 1; k < ix_.size(); ++k) {
    std::string_view word = ix_.word(k);
    if (phrase_at(ix_, k, "quote unquote", false)) {
      // Together with the loop's own increment this skips both words, so the "unquote" is not
      // mistaken for the closing.
      ++k;  // the pair is a phrase of its own
      continue;
    }
    if (word == "unquote" || phrase_at(ix_, k, "end quote", false) ||
        phrase_at(ix_, k, "close quote", false))
      return k - w - 1 >= 1;
    if (phrase_at(ix_, k, "open quote", false) || phrase_at(ix_, k, "begin quote", false))
      return false;
    if (word == "quote" && ix_.word(k - 1) != "open" && ix_.word(k - 1) != "begin") return false;
  }
  return false;
}

// Where the spoken brackets open and close, and which gaps end a sentence, worked out once per
// text so that pairing brackets stays linear however many there are.
void Recognizer::parens() {
  // Callers must run this before reading the tables; repeat calls return at once.
  if (parens_ready_) return;
  parens_ready_ = true;
  const size_t n = ix_.size();
  // The "parent" forms get the same determiner test as in special(), so a noun is not recorded as
  // a bracket.
  auto phrase_here = [&](size_t k, std::string_view a, std::string_view b, std::string_view typo) {
    if (phrase_at(ix_, k, a, false) || phrase_at(ix_, k, b, false)) return true;
    return phrase_at(ix_, k, typo, false) && (k == 0 || !kDeterminers.contains(ix_.word(k - 1)));
  };
  // The extra entry at n stays kNone, so the backward pass can read k + 1 at the last word.
  next_closing_.assign(n + 1, kNone);
  prev_opening_.assign(n, kNone);
  for (size_t k = n; k-- > 0;) {
    bool closes = phrase_here(k, "close paren", "close parenthesis", "close parent");
    next_closing_[k] = closes ? k : next_closing_[k + 1];
  }
  for (size_t k = 0; k < n; ++k) {
    bool opens = phrase_here(k, "open paren", "open parenthesis", "open parent");
    prev_opening_[k] = opens ? k : (k > 0 ? prev_opening_[k - 1] : kNone);
  }
  // Running totals: entry k counts the sentence-ending gaps after words 0 to k - 1, so subtracting
  // two entries counts those in a range without a scan.
  sentence_gaps_.assign(n + 1, 0);
  for (size_t k = 0; k < n; ++k)
    sentence_gaps_[k + 1] = sentence_gaps_[k] + (chars::has_any(ix_.gap_after(k), "\n.!?") ? 1 : 0);
}

// The words between a bracket's opening (ending at word a) and its closing (starting at c) must
// stay within one sentence.
bool Recognizer::span_ok(size_t a, size_t c) const {
  // With c equal to a + 1 the brackets are empty, which is accepted.
  if (c <= a) return false;
  // Gaps after the inner words a+1 .. c-2 (the gap just before c is looked at separately).
  if (c >= a + 3 && sentence_gaps_[c - 1] - sentence_gaps_[a + 1] > 0) return false;
  bool inner = c > a + 1;
  // A stop just before the closing is tolerated only if punctuation or a newline also follows the
  // opening phrase. "Open parent, see below. Close parent" has a = 1 and c = 4 and passes thanks
  // to the comma; without it the span is refused.
  if (inner && chars::has_any(ix_.gap_after(c - 1), "\n!.?"))
    return chars::has_any(ix_.gap_after(a), "\n,.:;");
  return true;
}

}  // namespace dictation::pipeline
