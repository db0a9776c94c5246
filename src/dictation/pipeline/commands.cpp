#include "dictation/pipeline/commands.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "dictation/pipeline/chars.hpp"
#include "dictation/pipeline/command_recognizer.hpp"
#include "dictation/pipeline/routines.hpp"
#include "dictation/pipeline/tokenizer.hpp"
#include "dictation/pipeline/word_sets.hpp"
#include "models/text.hpp"

namespace dictation::pipeline {

namespace {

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
std::string join_case(CaseStyle style, const std::vector<std::string>& collected) {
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
    case CaseStyle::camel:
      return camel_join(ws);
    case CaseStyle::pascal:
      return pascal_join(ws);
    case CaseStyle::snake:
      return joined("_");
    case CaseStyle::kebab:
      return joined("-");
    case CaseStyle::constant:
      return chars::upper(joined("_"));
    case CaseStyle::all_caps:
      return chars::upper(joined(" "));
    case CaseStyle::no_space:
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

// Writes a text with its spoken commands carried out, run by run: gaps as they were said (or
// tidied after a command), words as they were said, commands as what they stand for.
class CommandWriter {
 public:
  CommandWriter(const WordIndex& ix, bool code) : ix_(ix), recognizer_(ix_, code) {
    out_.reserve(ix.text().size() + 16);
  }

  std::string run() {
    size_t ti = 0;
    while (ti < ix_.tok_count()) {
      const TokRef tok = ix_.tok(ti);
      if (tok.is_gap()) {
        gap(tok.text);
        ++ti;
        continue;
      }
      const size_t next = word(ix_.word_at_token(ti), tok.text);
      ti = ix_.position(next - 1) + 1;
    }
    return trimmed();
  }

 private:
  enum class State { normal, spaced, glued };

  void gap(std::string_view g) {
    if (state_ == State::normal)
      out_.append(strip_commas_ ? drop_leading(g, ",") : g);
    else
      gap_after_command(g);
    state_ = State::normal;
    strip_commas_ = false;
  }

  // A gap right after a command loses its own punctuation and keeps its line breaks; a spaced
  // command gets one space on either side.
  void gap_after_command(std::string_view g) {
    std::string_view rest = drop_leading(g, " \t,.:;");
    bool spaced = state_ == State::spaced;
    if (spaced && !(rest.starts_with('\n') || rest.starts_with('\r'))) out_ += ' ';
    size_t keep = rest.find_last_not_of(" \t");
    out_.append(keep == std::string_view::npos ? std::string_view() : rest.substr(0, keep + 1));
    // The space goes back only where the gap's own trailing spaces were trimmed: a gap that
    // ends in "(", a quotation mark or a marker's "[[" stays glued to the word after it.
    if (spaced && !rest.empty() && (g.back() == ' ' || g.back() == '\t')) out_ += ' ';
  }

  // Carries out the command at word w (or writes the word); gives the first word after what it
  // used up.
  size_t word(size_t w, std::string_view tok) {
    const Command cmd = w < plain_until_ ? Command{} : recognizer_.recognize(w);
    const size_t next = w + std::max<size_t>(cmd.words, 1);
    switch (cmd.kind) {
      case CommandKind::none:
        plain(tok);
        break;
      case CommandKind::brk:
        line_break(cmd.breaks);
        break;
      case CommandKind::punct:
        punctuation(cmd.text);
        break;
      case CommandKind::opening:
        opening(cmd.text, tok);
        break;
      case CommandKind::closing:
        closing(cmd.text);
        break;
      case CommandKind::symbol:
        return symbol(cmd, w, next);
      case CommandKind::casing:
        return casing(cmd, w, tok);
      case CommandKind::backtick:
        backtick();
        break;
    }
    return next;
  }

  void plain(std::string_view tok) {
    if (cap_next_ && chars::starts_with_alpha(tok))
      out_ += chars::upper_first(tok);
    else
      out_ += tok;
    cap_next_ = false;
  }

  void line_break(int breaks) {
    chars::trim_back(out_, " \t");
    out_.append(static_cast<size_t>(breaks), '\n');
    state_ = State::glued;
    cap_next_ = true;
  }

  void punctuation(std::string_view mark) {
    const bool ends_sentence = mark == "." || mark == "?" || mark == "!";
    if (ends_sentence) {
      chars::trim_back(out_, " \t,;:.?!");
    } else {
      chars::trim_back(out_, " \t,;:");
      if (out_.ends_with('.') && !out_.ends_with("..") && !period_belongs_to_word(out_))
        out_.pop_back();
    }
    out_ += mark;
    state_ = State::spaced;
    cap_next_ = ends_sentence;
  }

  void opening(std::string_view mark, std::string_view tok) {
    if (mark == "(" || mark == "[" || mark == "{") {
      brackets_.push_back(comma_before(out_));
      chars::trim_back(out_, " \t,");
    }
    if (!out_.empty() && !ends_with_space_or(out_, "\"([{")) out_ += ' ';
    out_ += mark;
    state_ = State::glued;
    if (chars::starts_with_upper(tok)) cap_next_ = true;
  }

  void closing(std::string_view mark) {
    chars::trim_back(out_, " \t,");
    out_ += mark;
    state_ = State::normal;
    if (mark == ")" || mark == "}" || mark == "]") {
      strip_commas_ = !brackets_.empty() && brackets_.back();
      if (!brackets_.empty()) brackets_.pop_back();
    }
  }

  size_t symbol(const Command& cmd, size_t w, size_t next) {
    switch (cmd.spacing) {
      case Spacing::join:
        joined_symbol(cmd.text, w);
        return next;
      case Spacing::space_before:
        if (!out_.empty() && !chars::ends_with_space(out_)) out_ += ' ';
        out_ += cmd.text;
        state_ = State::glued;
        return next;
      case Spacing::spaced:
        return spaced_symbol(cmd, w, next);
    }
    return next;
  }

  // Glued to both neighbours, except that a slash after a shell command starts a path.
  void joined_symbol(std::string_view mark, size_t w) {
    if (mark == "/" && w > 0 && kShellWords.contains(ix_.word(w - 1))) {
      if (!chars::ends_with_space(out_)) out_ += ' ';
    } else {
      chars::trim_back(out_, " \t");
    }
    out_ += mark;
    state_ = State::glued;
  }

  // A space on either side, and a spoken number right after it written in digits.
  size_t spaced_symbol(const Command& cmd, size_t w, size_t next) {
    chars::trim_back(out_, " \t");
    if (!out_.empty()) out_ += ' ';
    out_ += cmd.text;
    state_ = State::spaced;
    const size_t after = w + cmd.words;
    if (after >= ix_.size() || !chars::only_spaces_tabs(ix_.gap_after(after - 1))) return next;
    auto number = spoken_number(ix_, after);
    if (!number) return next;
    out_ += ' ';
    out_ += std::to_string(number->second);
    state_ = State::normal;
    return number->first;
  }

  // Up to six words after the command, joined in its style; they end at a stop word, a gap that
  // is not plain space, or another command.
  size_t casing(const Command& cmd, size_t w, std::string_view tok) {
    const size_t first = w + cmd.words;
    if (first >= ix_.size()) {
      // Nothing follows: the words stay as they were said.
      out_ += tok;
      plain_until_ = first;
      return w + 1;
    }
    std::vector<std::string> collected{std::string(ix_.word_text(first))};
    size_t j = first + 1;
    while (collected.size() < 6 && j < ix_.size() && chars::only_spaces_tabs(ix_.gap_before(j)) &&
           !kCaseStops.contains(ix_.word(j)) &&
           recognizer_.recognize(j).kind == CommandKind::none) {
      collected.emplace_back(ix_.word_text(j));
      ++j;
    }
    out_ += join_case(cmd.style, collected);
    state_ = State::normal;
    return j;
  }

  void backtick() {
    if (in_ticks_) {
      chars::trim_back(out_, " \t,");
      out_ += '`';
      state_ = State::normal;
    } else {
      if (!out_.empty() && !chars::ends_with_space(out_)) out_ += ' ';
      out_ += '`';
      state_ = State::glued;
    }
    in_ticks_ = !in_ticks_;
  }

  std::string trimmed() const {
    size_t b = out_.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    size_t e = out_.find_last_not_of(" \t");
    return out_.substr(b, e - b + 1);
  }

  const WordIndex& ix_;
  Recognizer recognizer_;
  std::string out_;
  State state_ = State::normal;
  bool strip_commas_ = false;
  bool cap_next_ = false;
  bool in_ticks_ = false;
  std::vector<bool> brackets_;  // per open bracket: a comma stood before it
  size_t plain_until_ = 0;      // words before this are ordinary (an unfinished case command)
};

}  // namespace

std::string spoken_commands(std::string_view text, bool code) {
  Indexes indexes;
  return spoken_commands(text, code, indexes);
}

std::string spoken_commands(std::string_view text, bool code, Indexes& indexes) {
  return CommandWriter(indexes.of(text), code).run();
}

}  // namespace dictation::pipeline
