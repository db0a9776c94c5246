#include "dictation/pipeline/commands.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dictation/pipeline/chars.hpp"
#include "dictation/pipeline/routines.hpp"
#include "dictation/pipeline/tokenizer.hpp"
#include "dictation/pipeline/word_sets.hpp"
#include "models/text.hpp"

namespace dictation::pipeline {

namespace {

enum class Kind { none, brk, punct, opening, closing, symbol, casing, backtick };
enum class Spacing { join, space_before, spaced };
enum class Style { camel, pascal, snake, kebab, constant, all_caps, no_space };

struct Command {
  Kind kind = Kind::none;
  std::string_view text;
  int breaks = 0;
  Spacing spacing = Spacing::join;
  Style style = Style::camel;
  size_t words = 0;
};

Command brk(int n) {
  return {Kind::brk, {}, n};
}
Command punct(std::string_view t) {
  return {Kind::punct, t};
}
Command opening(std::string_view t) {
  return {Kind::opening, t};
}
Command closing(std::string_view t) {
  return {Kind::closing, t};
}
Command symbol(std::string_view t, Spacing s) {
  return {Kind::symbol, t, 0, s};
}
Command casing(Style s) {
  return {Kind::casing, {}, 0, Spacing::join, s};
}
Command backtick() {
  return {Kind::backtick, {}};
}

struct Row {
  std::string_view phrase;
  Command command;
};

// The code table (searched first, in code mode only) followed by the general table.
constexpr size_t kCodeRows = 37;

const std::vector<Row>& rows() {
  static const std::vector<Row> kRows = {
      {"camel case", casing(Style::camel)},
      {"pascal case", casing(Style::pascal)},
      {"snake case", casing(Style::snake)},
      {"kebab case", casing(Style::kebab)},
      {"constant case", casing(Style::constant)},
      {"all caps", casing(Style::all_caps)},
      {"camelcase", casing(Style::camel)},
      {"pascalcase", casing(Style::pascal)},
      {"snakecase", casing(Style::snake)},
      {"kebabcase", casing(Style::kebab)},
      {"constantcase", casing(Style::constant)},
      {"allcaps", casing(Style::all_caps)},
      {"no space", casing(Style::no_space)},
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
      index[p.substr(0, p.find(' '))].push_back(i);
    }
    return index;
  }();
  return kIndex;
}

const WordSet kDeterminers{"a",    "an",   "the",  "every", "each", "this", "that", "my", "our",
                           "your", "his",  "her",  "their", "one",  "any",  "some", "no", "another",
                           "very", "more", "most", "so",    "too",  "good", "new"};
const WordSet kCommaBlockers{"a",    "an",    "no",     "the",    "one",     "this",
                             "that", "extra", "oxford", "serial", "missing", "inverted"};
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
const WordSet kPeriodOwners{
    "my",      "your",    "his",       "her",        "its",       "our",          "their",
    "any",     "some",    "every",     "no",         "same",      "whole",        "entire",
    "long",    "short",   "first",     "second",     "third",     "fourth",       "last",
    "next",    "holiday", "reporting", "transition", "probation", "probationary", "honeymoon",
    "lunch",   "study",   "class",     "school",     "rest",      "cooling",      "test",
    "day",     "week",    "month",     "year",       "quarter",   "fiscal",       "accounting",
    "payment", "sales"};
const WordSet kPeriodCounters{
    "a",       "an",    "the",   "this",   "that", "these",   "those", "my",   "your",  "his",
    "her",     "its",   "our",   "their",  "each", "every",   "any",   "some", "no",    "one",
    "two",     "three", "four",  "five",   "six",  "seven",   "eight", "nine", "ten",   "twelve",
    "several", "few",   "whole", "entire", "same", "another", "which", "what", "whose", "per"};
const WordSet kPeriodFollowers{"of",     "is",     "was",     "has",     "had",      "were",
                               "will",   "ends",   "pain",    "would",   "ended",    "began",
                               "lasts",  "drama",  "piece",   "style",   "starts",   "begins",
                               "lasted", "cramps", "started", "costume", "costumes", "furniture"};
const WordSet kAbbreviations{
    "mr",   "mrs", "ms",  "dr",  "prof", "sr",   "jr",     "st",  "mt",  "ft",   "etc",
    "vs",   "inc", "ltd", "co",  "corp", "dept", "approx", "est", "no",  "nos",  "vol",
    "fig",  "cf",  "al",  "jan", "feb",  "mar",  "apr",    "jun", "jul", "aug",  "sep",
    "sept", "oct", "nov", "dec", "mon",  "tue",  "tues",   "wed", "thu", "thur", "thurs",
    "fri",  "sat", "sun", "ave", "blvd", "rd",   "hwy",    "gen", "gov", "sen",  "rep",
    "capt", "lt",  "sgt", "col", "misc", "ref",  "tel",    "ext"};
const WordSet kShellWords{"cd",   "ls",   "rm",   "cp",   "mv",    "cat",   "vim",   "open",
                          "nano", "code", "less", "find", "mkdir", "touch", "chmod", "source"};
const WordSet kCaseStops{"to", "is", "in", "and", "then", "from", "with", "equals"};
const WordSet kFormsOfI{"i", "i'm", "i'd", "i'll", "i've"};

// Number words of the spoken-number rule after a spaced symbol.
enum class NumKind { other, unit, tens, hundred, thousand };

NumKind number_kind(std::string_view w, uint64_t& value) {
  static const WordMap<uint64_t> kUnits = {
      {"zero", 0},     {"one", 1},      {"two", 2},        {"three", 3},     {"four", 4},
      {"five", 5},     {"six", 6},      {"seven", 7},      {"eight", 8},     {"nine", 9},
      {"ten", 10},     {"eleven", 11},  {"twelve", 12},    {"thirteen", 13}, {"fourteen", 14},
      {"fifteen", 15}, {"sixteen", 16}, {"seventeen", 17}, {"eighteen", 18}, {"nineteen", 19}};
  static const WordMap<uint64_t> kTens = {{"twenty", 20}, {"thirty", 30}, {"forty", 40},
                                          {"fifty", 50},  {"sixty", 60},  {"seventy", 70},
                                          {"eighty", 80}, {"ninety", 90}};
  if (const uint64_t* v = kUnits.find(w)) {
    value = *v;
    return NumKind::unit;
  }
  if (const uint64_t* v = kTens.find(w)) {
    value = *v;
    return NumKind::tens;
  }
  if (w == "hundred") return NumKind::hundred;
  if (w == "thousand") return NumKind::thousand;
  return NumKind::other;
}

constexpr std::string_view kStopChars = ",.:;!?\n";
constexpr std::string_view kLineEnds[] = {"new line", "new paragraph", "next line",
                                          "next paragraph", "line break"};

// Recognizes commands at word positions of one text.
class Recognizer {
 public:
  Recognizer(const WordIndex& index, bool code) : ix_(index), code_(code) {}

  Command recognize(size_t w) {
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

 private:
  Command special(size_t w) {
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
      bool is_punct =
          at_line_end(w) ? prev && !kColonPeriodBlockers.contains(*prev) : mid_text_period(w);
      if (is_punct) return with_words(punct("."), 1);
    } else if (word == "quote") {
      if ((!prev || !kQuoteBlockers.contains(*prev)) && quote_closes_later(w))
        return with_words(opening("\""), 1);
    } else if (word == "unquote") {
      if (!prev || *prev != "quote") return with_words(closing("\""), 1);
    } else if (word == "open") {
      if (phrase_at(ix_, w, "open parent", false) && (!prev || !kDeterminers.contains(*prev))) {
        parens();
        size_t c = w + 2 < ix_.size() ? next_closing_[w + 2] : kNone;
        if (c != kNone && span_ok(w + 1, c)) return with_words(opening("("), 2);
      }
    } else if (word == "close") {
      if (phrase_at(ix_, w, "close parent", false) && (!prev || !kDeterminers.contains(*prev)) &&
          w > 0) {
        parens();
        size_t o = prev_opening_[w - 1];
        if (o != kNone && span_ok(o + 1, w)) return with_words(closing(")"), 2);
      }
    }
    return {};
  }

  bool at_line_end(size_t w) const {
    if (w + 1 >= ix_.size()) return true;
    for (std::string_view p : kLineEnds)
      if (phrase_at(ix_, w + 1, p, false)) return true;
    return false;
  }

  bool is_form_of_i(size_t w) const { return kFormsOfI.contains(ix_.word(w)); }

  bool mid_text_period(size_t w) const {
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
        if (chars::has_any(ix_.gap_before(w - k), kStopChars)) break;
      }
    }
    if (chars::starts_with_upper(ix_.word_text(w - 1)) && !is_form_of_i(w - 1) && w - 1 != 0 &&
        !chars::has_any(ix_.gap_before(w - 1), kStopChars) && !before_stops)
      return false;
    if (chars::has_any(ix_.gap_after(w), kStopChars) || before_stops) return true;
    if (w + 1 < ix_.size() && chars::starts_with_upper(ix_.word_text(w + 1)) &&
        !is_form_of_i(w + 1))
      return true;
    return !ix_.has_punct();
  }

  bool quote_closes_later(size_t w) const {
    for (size_t k = w + 1; k < ix_.size(); ++k) {
      std::string_view word = ix_.word(k);
      if (phrase_at(ix_, k, "quote unquote", false)) {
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
  void parens() {
    if (parens_ready_) return;
    parens_ready_ = true;
    const size_t n = ix_.size();
    auto phrase_here = [&](size_t k, std::string_view a, std::string_view b,
                           std::string_view typo) {
      if (phrase_at(ix_, k, a, false) || phrase_at(ix_, k, b, false)) return true;
      return phrase_at(ix_, k, typo, false) && (k == 0 || !kDeterminers.contains(ix_.word(k - 1)));
    };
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
    sentence_gaps_.assign(n + 1, 0);
    for (size_t k = 0; k < n; ++k)
      sentence_gaps_[k + 1] =
          sentence_gaps_[k] + (chars::has_any(ix_.gap_after(k), "\n.!?") ? 1 : 0);
  }

  // The words between a bracket's opening (ending at word a) and its closing (starting at c) must
  // stay within one sentence.
  bool span_ok(size_t a, size_t c) const {
    if (c <= a) return false;
    // Gaps after the inner words a+1 .. c-2 (the gap just before c is looked at separately).
    if (c >= a + 3 && sentence_gaps_[c - 1] - sentence_gaps_[a + 1] > 0) return false;
    bool inner = c > a + 1;
    if (inner && chars::has_any(ix_.gap_after(c - 1), "\n!.?"))
      return chars::has_any(ix_.gap_after(a), "\n,.:;");
    return true;
  }

  static constexpr size_t kNone = static_cast<size_t>(-1);

  const WordIndex& ix_;
  bool code_;
  bool parens_ready_ = false;
  std::vector<size_t> next_closing_;
  std::vector<size_t> prev_opening_;
  std::vector<size_t> sentence_gaps_;
};

enum class State { normal, spaced, glued };

bool ends_with_space_or(const std::string& out, std::string_view also) {
  if (out.empty()) return false;
  if (also.find(out.back()) != std::string_view::npos) return true;
  return chars::ends_with_space(out);
}

// The last non-space character of the output is a comma.
bool comma_before(const std::string& out) {
  size_t i = out.find_last_not_of(" \t\r\n");
  return i != std::string::npos && out[i] == ',';
}

// Whether a single final period of the output belongs to the word before it ("Dr.", "U.S.", "e.").
bool period_belongs_to_word(const std::string& out) {
  std::string_view body(out.data(), out.size() - 1);
  size_t start = body.size();
  while (start > 0) {
    size_t at = chars::last_char_start(body.substr(0, start));
    char32_t c = *chars::last_char(body.substr(0, start));
    if (chars::is_space(c) || c == '"' || c == '(' || c == '[') break;
    start = at;
  }
  std::string_view piece = body.substr(start);
  if (piece.find('.') != std::string_view::npos) return true;
  if (!piece.empty()) {
    size_t i = 0;
    char32_t c = models::text::next_char(piece, i);
    if (i == piece.size() && chars::is_alpha(c)) return true;
  }
  return kAbbreviations.contains(chars::lower(piece));
}

// Drops the leading characters of `s` that belong to `set` (all ASCII).
std::string_view drop_leading(std::string_view s, std::string_view set) {
  size_t i = 0;
  while (i < s.size() && set.find(s[i]) != std::string_view::npos) ++i;
  return s.substr(i);
}

// The words of a case command, joined in its style.
std::string join_case(Style style, const std::vector<std::string>& collected) {
  std::vector<std::string> ws = lowercase_all(collected);
  auto joined = [&](std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < ws.size(); ++i) {
      if (i) out += sep;
      out += ws[i];
    }
    return out;
  };
  switch (style) {
    case Style::camel:
      return camel_join(ws);
    case Style::pascal:
      return pascal_join(ws);
    case Style::snake:
      return joined("_");
    case Style::kebab:
      return joined("-");
    case Style::constant:
      return chars::upper(joined("_"));
    case Style::all_caps:
      return chars::upper(joined(" "));
    case Style::no_space:
      return joined("");
  }
  return joined("");
}

// Reads a spoken number right after a spaced symbol ("equals forty two"): gives the first word
// after the number and its value, or nothing when the words do not make one clear number.
std::optional<std::pair<size_t, uint64_t>> spoken_number(const WordIndex& ix, size_t first) {
  if (first >= ix.size() || !chars::only_spaces_tabs(ix.gap_before(first))) return std::nullopt;
  enum class Last { start, unit, tens, hundred, thousand } last = Last::start;
  uint64_t v = 0;
  uint64_t total = 0;
  size_t j = first;
  for (; j < ix.size(); ++j) {
    if (j > first && !is_phrase_gap(ix.gap_before(j))) break;
    uint64_t value = 0;
    NumKind kind = number_kind(ix.word(j), value);
    bool accepted = false;
    switch (kind) {
      case NumKind::unit:
        accepted = last == Last::start || last == Last::hundred || last == Last::thousand ||
                   (last == Last::tens && value >= 1 && value <= 9);
        if (accepted) v += value, last = Last::unit;
        break;
      case NumKind::tens:
        accepted = last == Last::start || last == Last::hundred || last == Last::thousand;
        if (accepted) v += value, last = Last::tens;
        break;
      case NumKind::hundred:
        accepted = last == Last::unit && v != 0 && v % 100 < 10;
        if (accepted) v += (v % 100) * 99, last = Last::hundred;
        break;
      case NumKind::thousand:
        accepted = last != Last::start;
        if (accepted) total += std::max<uint64_t>(v, 1) * 1000, v = 0, last = Last::thousand;
        break;
      case NumKind::other:
        break;
    }
    if (!accepted) break;
  }
  if (j == first) return std::nullopt;
  if (j < ix.size() && is_phrase_gap(ix.gap_before(j))) {
    // "one two", "five point two": the words go on as a number the rule cannot read.
    uint64_t ignored = 0;
    const std::string_view w = ix.word(j);
    if (number_kind(w, ignored) != NumKind::other || w == "million" || w == "billion" ||
        w == "oh" || w == "point")
      return std::nullopt;
  }
  return std::pair{j, total + v};
}

}  // namespace

std::string spoken_commands(std::string_view text, bool code) {
  WordIndex ix(text);
  Recognizer recognizer(ix, code);
  std::string out;
  out.reserve(text.size() + 16);
  State state = State::normal;
  bool strip_commas = false;
  bool cap_next = false;
  bool in_ticks = false;
  std::vector<bool> brackets;  // per open bracket: a comma stood before it
  size_t plain_until = 0;      // words before this are ordinary (an unfinished case command)

  size_t ti = 0;
  while (ti < ix.tok_count()) {
    const TokRef tok = ix.tok(ti);
    if (tok.is_gap()) {
      std::string_view g = tok.text;
      if (state == State::normal) {
        out.append(strip_commas ? drop_leading(g, ",") : g);
      } else {
        std::string_view rest = drop_leading(g, " \t,.:;");
        bool spaced = state == State::spaced;
        if (spaced && !(rest.starts_with('\n') || rest.starts_with('\r'))) out += ' ';
        size_t keep = rest.find_last_not_of(" \t");
        out.append(keep == std::string_view::npos ? std::string_view() : rest.substr(0, keep + 1));
        // The space goes back only where the gap's own trailing spaces were trimmed: a gap that
        // ends in "(", a quotation mark or a marker's "[[" stays glued to the word after it.
        if (spaced && !rest.empty() && (g.back() == ' ' || g.back() == '\t')) out += ' ';
      }
      state = State::normal;
      strip_commas = false;
      ++ti;
      continue;
    }

    const size_t w = ix.word_at_token(ti);
    Command cmd = w < plain_until ? Command{} : recognizer.recognize(w);
    size_t next = w + std::max<size_t>(cmd.words, 1);  // first word after what is used up
    switch (cmd.kind) {
      case Kind::none:
        if (cap_next && chars::starts_with_alpha(tok.text))
          out += chars::upper_first(tok.text);
        else
          out += tok.text;
        cap_next = false;
        break;
      case Kind::brk:
        chars::trim_back(out, " \t");
        out.append(static_cast<size_t>(cmd.breaks), '\n');
        state = State::glued;
        cap_next = true;
        break;
      case Kind::punct: {
        const bool ends_sentence = cmd.text == "." || cmd.text == "?" || cmd.text == "!";
        if (ends_sentence) {
          chars::trim_back(out, " \t,;:.?!");
        } else {
          chars::trim_back(out, " \t,;:");
          if (out.ends_with('.') && !out.ends_with("..") && !period_belongs_to_word(out))
            out.pop_back();
        }
        out += cmd.text;
        state = State::spaced;
        cap_next = ends_sentence;
        break;
      }
      case Kind::opening:
        if (cmd.text == "(" || cmd.text == "[" || cmd.text == "{") {
          brackets.push_back(comma_before(out));
          chars::trim_back(out, " \t,");
        }
        if (!out.empty() && !ends_with_space_or(out, "\"([{")) out += ' ';
        out += cmd.text;
        state = State::glued;
        if (chars::starts_with_upper(tok.text)) cap_next = true;
        break;
      case Kind::closing:
        chars::trim_back(out, " \t,");
        out += cmd.text;
        state = State::normal;
        if (cmd.text == ")" || cmd.text == "}" || cmd.text == "]") {
          strip_commas = !brackets.empty() && brackets.back();
          if (!brackets.empty()) brackets.pop_back();
        }
        break;
      case Kind::symbol:
        if (cmd.spacing == Spacing::join) {
          if (cmd.text == "/" && w > 0 && kShellWords.contains(ix.word(w - 1))) {
            if (!chars::ends_with_space(out)) out += ' ';
          } else {
            chars::trim_back(out, " \t");
          }
          out += cmd.text;
          state = State::glued;
        } else if (cmd.spacing == Spacing::space_before) {
          if (!out.empty() && !chars::ends_with_space(out)) out += ' ';
          out += cmd.text;
          state = State::glued;
        } else {
          chars::trim_back(out, " \t");
          if (!out.empty()) out += ' ';
          out += cmd.text;
          state = State::spaced;
          const size_t after = w + cmd.words;
          if (after < ix.size() && chars::only_spaces_tabs(ix.gap_after(after - 1))) {
            if (auto number = spoken_number(ix, after)) {
              out += ' ';
              out += std::to_string(number->second);
              state = State::normal;
              next = number->first;
            }
          }
        }
        break;
      case Kind::casing: {
        const size_t first = w + cmd.words;
        if (first >= ix.size()) {
          // Nothing follows: the words stay as they were said.
          out += tok.text;
          plain_until = first;
          next = w + 1;
          break;
        }
        std::vector<std::string> collected{std::string(ix.word_text(first))};
        size_t j = first + 1;
        while (collected.size() < 6 && j < ix.size() && chars::only_spaces_tabs(ix.gap_before(j)) &&
               !kCaseStops.contains(ix.word(j)) && recognizer.recognize(j).kind == Kind::none) {
          collected.emplace_back(ix.word_text(j));
          ++j;
        }
        out += join_case(cmd.style, collected);
        state = State::normal;
        next = j;
        break;
      }
      case Kind::backtick:
        if (in_ticks) {
          chars::trim_back(out, " \t,");
          out += '`';
          state = State::normal;
        } else {
          if (!out.empty() && !chars::ends_with_space(out)) out += ' ';
          out += '`';
          state = State::glued;
        }
        in_ticks = !in_ticks;
        break;
    }
    ti = ix.position(next - 1) + 1;
  }
  size_t b = out.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = out.find_last_not_of(" \t");
  return out.substr(b, e - b + 1);
}

}  // namespace dictation::pipeline
