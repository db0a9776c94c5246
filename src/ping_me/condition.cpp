/*
 * Text is first normalised (lower case, straight quotes, single spaces) and then tested phrase by
 * phrase, and the first test that fits decides the kind. parse() strips a lead-in and a subject,
 * then tries quoted text, numbers to reach, words to show, colours, settling, finishing and
 * changing, and hands what is left to Kind::asks. That order carries meaning, because many phrases
 * contain words that a later test would claim. says(), says_done() and numbers() apply the same
 * normalising or number scanning to text read from the screen. Apart from constant tables there is
 * no shared state.
 */
#include "ping_me/condition.hpp"

#include <unicode/uchar.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "models/text.hpp"

namespace ping_me::condition {

namespace text = models::text;

namespace {

// Counted in characters, not bytes; bounds both the text parse() examines and the text an asks
// condition keeps.
constexpr size_t kMaxChars = 160;
constexpr size_t kMaxNumbers = 64;

// ASCII is settled without a library call. Beyond it, the Alphabetic property admits letters of
// other scripts, and the three number categories admit digits and signs such as "½".
bool alnum(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  auto ch = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(ch, UCHAR_ALPHABETIC)) return true;
  int8_t type = u_charType(ch);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Split on Unicode white space and join with single spaces.
std::string squeeze(std::string_view s) {
  // A word is written out only when white space or the end follows it, and empty words are
  // skipped, so leading, trailing and repeated white space leave no trace.
  std::string out;
  std::string word;
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    char32_t c = text::next_char(s, i);
    if (text::is_unicode_white_space(c)) {
      if (!word.empty()) {
        if (!out.empty()) out += ' ';
        out += word;
        word.clear();
      }
    } else {
      word.append(s.substr(start, i - start));
    }
  }
  if (!word.empty()) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

// The phrase must end at a space or at the end of the text, so "if" is not taken off the front of
// "iffy".
bool starts_with_word(std::string_view s, std::string_view phrase) {
  return s.starts_with(phrase) && (s.size() == phrase.size() || s[phrase.size()] == ' ');
}

std::string_view trim_ws(std::string_view s) {
  return text::trim(s);
}

// Padding both sides makes the search match whole words, including the first and last: "done" is
// found in "build done" but not in "abandoned". It relies on the text having single spaces.
bool contains_padded(std::string_view hay, std::string_view phrase) {
  std::string h = " " + std::string(hay) + " ";
  std::string p = " " + std::string(phrase) + " ";
  return h.find(p) != std::string::npos;
}

size_t count_words(std::string_view words) {
  // Empty text counts as one word, like a single word; parse() only compares the result with upper
  // limits.
  if (words.empty()) return 1;
  size_t n = 1;
  for (char c : words)
    if (c == ' ') ++n;
  return n;
}

// The pieces are views into `s`, so the string behind it must outlive them and stay unmodified.
std::vector<std::string_view> split_spaces(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    size_t j = s.find(' ', i);
    if (j == std::string_view::npos) j = s.size();
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

std::optional<double> decimal(std::string_view run) {
  if (run.empty()) return std::nullopt;
  double v = 0;
  auto [p, ec] = std::from_chars(run.data(), run.data() + run.size(), v);
  // The whole run has to be one number: "1.2.3" stops at the second point and is refused, as is a
  // value too large for a double.
  if (ec != std::errc() || p != run.data() + run.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The run of digits, "," and "." from `at`, with commas and trailing full stops removed.
std::string number_run(std::string_view s, size_t at, size_t& end) {
  // `end` lands after everything scanned, including characters dropped from the result: "1,250."
  // gives "1250" with `end` six past `at`. Callers go on from there without reading the same
  // digits twice.
  end = at;
  while (end < s.size() && ((s[end] >= '0' && s[end] <= '9') || s[end] == ',' || s[end] == '.'))
    ++end;
  std::string run;
  for (size_t k = at; k < end; ++k)
    if (s[k] != ',') run += s[k];
  while (!run.empty() && run.back() == '.') run.pop_back();
  return run;
}

}  // namespace

std::string_view color_name(Color c) {
  // Indexed by the enum value, so the order must follow Color.
  static constexpr std::array<std::string_view, kColors> kNames{"red",  "orange", "yellow", "green",
                                                                "blue", "purple", "pink",   "gray"};
  return kNames[static_cast<size_t>(c)];
}

std::string tidy(std::string_view s) {
  std::string mapped;
  size_t i = 0;
  while (i < s.size()) {
    char32_t c = text::next_char(s, i);
    // Curly quotes become straight ones here, so parse() can look for quoted text with two ASCII
    // characters.
    if (c == U'\u2018' || c == U'\u2019') {
      mapped += '\'';
    } else if (c == U'\u201C' || c == U'\u201D') {
      mapped += '"';
    } else if (text::is_control(c)) {
      // Line breaks and tabs become separators instead of vanishing, which would glue the words
      // around them together.
      mapped += ' ';
    } else {
      std::string one;
      text::append_utf8(one, c);
      mapped += text::to_lower(one);
    }
  }
  return squeeze(mapped);
}

std::string plain_words(std::string_view s) {
  std::string t = tidy(s);
  std::string out;
  size_t i = 0;
  while (i < t.size()) {
    size_t start = i;
    char32_t c = text::next_char(t, i);
    // "%" survives so that "50%" stays one word; other punctuation splits words, turning "Build:
    // Done!" into "build done".
    if (alnum(c) || c == U'%')
      out.append(t, start, i - start);
    else
      out += ' ';
  }
  return squeeze(out);
}

bool has_phrase(std::string_view s, std::string_view phrase) {
  // Only the text is normalised. The phrase is used as given, so it must already be in plain
  // lower-case words.
  return contains_padded(plain_words(s), phrase);
}

std::optional<Color> color_word(std::string_view w) {
  struct Entry {
    std::string_view word;
    Color color;
  };
  static constexpr std::array<Entry, 14> kWords{{
      {"red", Color::red},
      {"crimson", Color::red},
      {"orange", Color::orange},
      {"amber", Color::orange},
      {"yellow", Color::yellow},
      {"green", Color::green},
      {"blue", Color::blue},
      {"purple", Color::purple},
      {"violet", Color::purple},
      {"pink", Color::pink},
      {"magenta", Color::pink},
      {"gray", Color::gray},
      {"grey", Color::gray},
      {"", Color::red},
  }};
  // The table ends with an empty word, which would otherwise match an empty argument and return
  // red.
  if (w.empty()) return std::nullopt;
  for (const Entry& e : kWords)
    if (e.word == w) return e.color;
  return std::nullopt;
}

std::optional<std::pair<double, bool>> number_after(std::string_view s) {
  size_t at = 0;
  while (at < s.size() && !(s[at] >= '0' && s[at] <= '9')) ++at;
  // Only the first run of digits is tried; if it is not a number, later ones are not considered.
  if (at == s.size()) return std::nullopt;
  size_t end = 0;
  std::string run = number_run(s, at, end);
  auto v = decimal(run);
  if (!v) return std::nullopt;
  std::string_view after = text::trim_start(s.substr(end));
  // The sign may be spelled out here, because this reads the user's wording: "75 percent" gives 75
  // and true. numbers() accepts only "%".
  bool percent =
      after.starts_with("%") || after.starts_with("percent") || after.starts_with("per cent");
  return std::pair{*v, percent};
}

std::vector<std::pair<double, bool>> numbers(std::string_view s) {
  std::vector<std::pair<double, bool>> out;
  size_t i = 0;
  while (i < s.size() && out.size() < kMaxNumbers) {
    if (!(s[i] >= '0' && s[i] <= '9')) {
      ++i;
      continue;
    }
    size_t end = 0;
    std::string run = number_run(s, i, end);
    // Spaces before the sign are allowed, so "3 of 10, 45 %" gives 3 and 10 without percent and 45
    // with it.
    size_t k = end;
    while (k < s.size() && s[k] == ' ') ++k;
    bool percent = k < s.size() && s[k] == '%';
    // Runs longer than nine characters, after commas are removed, are skipped, which keeps long
    // identifiers from counting as huge values.
    if (run.size() <= 9)
      if (auto v = decimal(run)) out.emplace_back(*v, percent);
    i = end;
  }
  return out;
}

bool says(std::string_view s, std::string_view phrase) {
  std::string p = plain_words(phrase);
  // An empty phrase would be padded to two spaces and would match empty text.
  if (p.empty()) return false;
  return contains_padded(plain_words(s), p);
}

bool says_done(std::string_view s) {
  std::string hay = plain_words(s);
  // Negations go first, since "not done" also contains "done" as a whole word. Failure and
  // cancelling count as done below: the question is whether the work has ended, not how.
  for (std::string_view no : {"not done", "not ready", "not complete"})
    if (contains_padded(hay, no)) return false;
  for (std::string_view w :
       {"done", "complete", "completed", "finished", "success", "successful", "succeeded", "passed",
        "ready", "failed", "failure", "cancelled", "canceled", "deployed", "uploaded", "published"})
    if (contains_padded(hay, w)) return true;
  // Reads the raw text, because plain_words() would split "100.0%" into "100" and "0%".
  for (const auto& [v, pct] : numbers(s))
    if (pct && v >= 100) return true;
  return false;
}

Condition parse(std::string_view input) {
  Condition c;
  // Cutting comes after tidying, so repeated spaces do not use up the limit. Closing punctuation
  // goes next, so that "done?" ends in a clean word.
  std::string s(trim_ws(text::first_chars(tidy(input), kMaxChars)));
  while (!s.empty() && (s.back() == '.' || s.back() == '!' || s.back() == '?')) s.pop_back();
  s = std::string(trim_ws(s));

  static constexpr std::array<std::string_view, 17> kLeadIns{"ping me when",
                                                             "ping me if",
                                                             "tell me when",
                                                             "tell me if",
                                                             "let me know when",
                                                             "let me know if",
                                                             "notify me when",
                                                             "alert me when",
                                                             "wake me when",
                                                             "nudge me when",
                                                             "watch for when",
                                                             "watch until",
                                                             "wait until",
                                                             "wait for",
                                                             "when",
                                                             "once",
                                                             "if"};
  // One lead-in and then one subject are removed: "ping me when it reaches 80%" becomes "it
  // reaches 80%", then "reaches 80%".
  for (std::string_view lead : kLeadIns)
    if (starts_with_word(s, lead)) {
      s = std::string(text::trim_start(std::string_view(s).substr(lead.size())));
      break;
    }
  // "this one" stands before "this", which would otherwise match first and leave "one" behind.
  static constexpr std::array<std::string_view, 6> kSubjects{"this one", "this",     "it",
                                                             "that",     "the area", "the box"};
  for (std::string_view subject : kSubjects)
    if (starts_with_word(s, subject)) {
      s = std::string(text::trim_start(std::string_view(s).substr(subject.size())));
      break;
    }
  // Nothing but a lead-in or subject was given, so the default kind, changes, applies.
  if (s.empty()) return c;

  // Quoted text; single quotes only once a double quote shows the text quotes at all.
  if (size_t open = s.find('"'); open != std::string::npos) {
    // Takes what lies between the first two marks of one sort, or none when the pair is incomplete
    // or blank. Quoted text outranks the tests below, so "says" with a quoted "red" looks for the
    // word and not the colour.
    auto quoted = [&](char q) -> std::optional<std::string> {
      size_t a = s.find(q);
      if (a == std::string::npos) return std::nullopt;
      size_t b = s.find(q, a + 1);
      if (b == std::string::npos) return std::nullopt;
      std::string inner(trim_ws(std::string_view(s).substr(a + 1, b - a - 1)));
      if (inner.empty()) return std::nullopt;
      return inner;
    };
    auto t = quoted('"');
    if (!t) t = quoted('\'');
    if (t) {
      c.kind = Kind::says;
      c.text = *t;
      return c;
    }
  }

  const std::string words = plain_words(s);
  const size_t count = count_words(words);

  static constexpr std::array<std::string_view, 15> kReach{
      "reaches", "reach",    "hits",      "hit",        "gets to",
      "get to",  "is at",    "goes over", "goes above", "passes",
      "is over", "is above", "at least",  "climbs to",  "fills to"};
  // Searches `s` and not `words`, because the plain form would break "99.5%" at its point.
  const std::string padded = " " + s + " ";
  for (std::string_view phrase : kReach) {
    size_t at = padded.find(" " + std::string(phrase) + " ");
    // A phrase without a number after it does not decide anything: "passes 50" is a number to
    // reach, while "the test passes" falls through to the finish phrases.
    if (at == std::string::npos) continue;
    // `at` is the space before the phrase in the padded text: the phrase starts at `at` in s.
    if (auto n = number_after(std::string_view(s).substr(std::min(at, s.size())))) {
      c.kind = Kind::reaches;
      c.value = n->first;
      c.percent = n->second;
      return c;
    }
  }
  // Short wording with a percentage needs no verb: "80% done" means reaching 80%, and must be
  // caught before "done" is.
  if (count <= 3 && s.find('%') != std::string::npos)
    if (auto n = number_after(s)) {
      c.kind = Kind::reaches;
      c.value = n->first;
      c.percent = n->second;
      return c;
    }
  // Tested before the saying words, where "shows" would take "up" as the text to look for.
  for (std::string_view p : {"shows up", "show up", "pops up", "turns up"})
    if (has_phrase(s, p)) return c;

  static constexpr std::array<std::string_view, 12> kSaying{
      "says",     "say",     "reads",    "read",     "shows",        "show",
      "displays", "display", "contains", "mentions", "has the word", "has the words"};
  const std::string padded_words = " " + words + " ";
  for (std::string_view phrase : kSaying) {
    size_t at = padded_words.find(" " + std::string(phrase) + " ");
    if (at == std::string::npos) continue;
    // `at` is the space before the phrase in the padded text, so this index in `words` is just
    // past the phrase and its space. For "says ready", `at` is 0 and `after` is 5, the "r". With
    // nothing following it lies beyond the end, hence the check before substr().
    size_t after = at + phrase.size() + 1;
    std::string rest(
        trim_ws(after < words.size() ? std::string_view(words).substr(after) : std::string_view{}));
    // The longer articles come before "the", so "says the word ready" leaves "ready" and not "word
    // ready".
    for (std::string_view article : {"the word", "the words", "a", "an", "the"})
      if (starts_with_word(rest, article)) {
        rest = std::string(trim_ws(std::string_view(rest).substr(article.size())));
        break;
      }
    auto rest_words = split_spaces(rest);
    // A few words with a colour among them describe a look: "shows a red dot" becomes the colour
    // red. Longer text is kept as words to find.
    if (rest_words.size() <= 3)
      for (std::string_view w : rest_words)
        if (auto colour = color_word(w)) {
          c.kind = Kind::color;
          c.color = *colour;
          return c;
        }
    if (!rest.empty()) {
      c.kind = Kind::says;
      c.text = rest;
      return c;
    }
    // A saying word with nothing after it is left to the later tests.
    break;
  }
  // In a longer sentence a colour may be incidental, so only up to seven words are searched.
  if (count <= 7)
    for (std::string_view w : split_spaces(words))
      if (auto colour = color_word(w)) {
        c.kind = Kind::color;
        c.color = *colour;
        return c;
      }
  // Must precede the finish phrases, since "finishes loading" and "is done loading" contain
  // "finishes" and "done". No word limit applies.
  for (std::string_view p : {"stops changing", "stop changing", "stops moving", "stops loading",
                             "stops spinning", "stops updating", "stops scrolling", "settles",
                             "finishes loading", "is done loading", "goes quiet", "goes still"})
    if (has_phrase(s, p)) {
      c.kind = Kind::settles;
      return c;
    }
  // From seven words on, a finish or change word alone is too weak a sign, and the wording goes to
  // asks.
  if (count < 7) {
    for (std::string_view p :
         {"finishes", "finish", "finished", "is finished", "is done", "done", "completes",
          "complete", "completed", "is complete", "is ready", "ready", "succeeds", "passes",
          "fails", "ends", "is over", "wraps up"})
      if (has_phrase(s, p)) {
        c.kind = Kind::done;
        return c;
      }
    for (std::string_view p : {"changes",
                               "change",
                               "changed",
                               "updates",
                               "updated",
                               "moves",
                               "anything happens",
                               "something happens",
                               "something changes",
                               "anything changes",
                               "goes away",
                               "disappears",
                               "vanishes",
                               "appears",
                               "shows up",
                               "pops up",
                               "comes in",
                               "arrives",
                               "is different",
                               "looks different",
                               "turns into something else"})
      if (has_phrase(s, p)) return c;
  }
  c.kind = Kind::asks;
  // Taken from the input and not from `s`, so the lead-in, capitals and punctuation stay as typed;
  // label() returns this text.
  c.text = std::string(text::first_chars(trim_ws(input), kMaxChars));
  return c;
}

std::string number_text(double v) {
  if (std::fabs(v) < 1e12 && v == std::trunc(v)) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    // Negative zero passes the whole-number test and prints as "-0", which a label should not
    // show.
    return buf == std::string("-0") ? "0" : buf;
  }
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  // Fixed notation of a very large value can need more than 64 characters; to_chars then reports
  // an error and to_string() takes over.
  if (ec != std::errc()) return std::to_string(v);
  return std::string(buf, p);
}

std::string Condition::label() const {
  switch (kind) {
    case Kind::changes:
      return "changes";
    case Kind::settles:
      return "stops changing";
    case Kind::color:
      return "turns " + std::string(color_name(color));
    case Kind::says:
      return "says \u201C" + text + "\u201D";
    case Kind::reaches:
      return "reaches " + number_text(value) + (percent ? "%" : "");
    case Kind::done:
      return "finishes";
    case Kind::asks:
      return text;
  }
  // Reached only when `kind` holds a value outside the enumerators.
  return text;
}

models::json::Value Condition::to_json() const {
  // Indexed by `kind`, so a new Kind needs its name here at the same position.
  static constexpr std::array<std::string_view, 7> kKinds{"changes", "settles", "color", "says",
                                                          "reaches", "done",    "asks"};
  models::json::Value v = models::json::Value::object();
  v["kind"] = std::string(kKinds[static_cast<size_t>(kind)]);
  if (kind == Kind::color) v["color"] = std::string(color_name(color));
  if (kind == Kind::says || kind == Kind::asks) v["text"] = text;
  if (kind == Kind::reaches) {
    v["value"] = value;
    v["percent"] = percent;
  }
  return v;
}

}  // namespace ping_me::condition
