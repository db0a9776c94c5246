/*
 * Walks the runs of the indexed text once, copying them to an output string that can be cut back.
 * At each word a scratch command is tried first, then a spoken correction, and a word that is
 * neither is copied. The tests read the input's index while the cuts act on the output, so a
 * second command deletes from what the first one left. The copied_at table links the two, giving
 * the output offset of each copied word.
 */
#include "dictation/pipeline/take_backs.hpp"

#include <array>
#include <optional>
#include <unordered_set>
#include <vector>

#include "dictation/pipeline/chars.hpp"
#include "dictation/pipeline/routines.hpp"
#include "dictation/pipeline/scratch.hpp"
#include "dictation/pipeline/tokenizer.hpp"
#include "dictation/pipeline/word_sets.hpp"
#include "models/text.hpp"

namespace dictation::pipeline {

namespace {

// Right before the command, one of these makes it part of a sentence, as in "don't scratch that".
const WordSet kScratchBlockers{
    "to",      "don't",    "dont",  "not",    "never", "can",      "can't",  "cannot",
    "could",   "couldn't", "will",  "won't",  "would", "wouldn't", "should", "shouldn't",
    "must",    "might",    "may",   "please", "do",    "does",     "did",    "didn't",
    "doesn't", "i",        "we",    "they",   "he",    "she",      "i'll",   "we'll",
    "they'll", "i'd",      "let's", "gonna",  "wanna", "just",     "also",   "always"};
const WordSet kScratchConfirmers{
    "ok",  "okay",   "well", "instead", "actually", "rather", "anyway", "sorry", "no",
    "yes", "i",      "i'll", "i'm",     "i've",     "i'd",    "we",     "we'll", "we're",
    "you", "you'll", "he",   "she",     "they",     "it's",   "let's",  "please"};
// The first match wins, so a longer cue stands before a shorter one it begins with: were "no"
// ahead of "no wait", the new value would be sought at "wait".
constexpr std::array<std::string_view, 8> kCorrectionCues{
    "or rather", "make that", "no wait", "wait no", "i mean", "actually", "sorry", "no"};
// Must hold the first word of each cue, since correction() turns other words away before it tries
// the cues.
const WordSet kCueStarts{"or", "make", "no", "wait", "i", "actually", "sorry"};
const WordSet kDays{"today",   "monday",   "friday",   "sunday",   "tuesday",
                    "tonight", "thursday", "saturday", "tomorrow", "wednesday"};
const WordSet kMonths{"january", "february",  "march",   "april",    "june",    "july",
                      "august",  "september", "october", "november", "december"};

enum class Category { day, month, number, other };

Category category(std::string_view w) {
  if (kDays.contains(w)) return Category::day;
  if (kMonths.contains(w)) return Category::month;
  if (!w.empty() && w.find_first_not_of("0123456789") == std::string_view::npos)
    return Category::number;
  if (number_word(w)) return Category::number;
  return Category::other;
}

// What may stand between a corrected value, the cue and the new value: "Monday, no, Tuesday" but
// not "Monday. No, Tuesday".
bool soft_separator(std::string_view gap) {
  size_t periods = 0;
  for (size_t i = 0; i < gap.size();) {
    char32_t c = models::text::next_char(gap, i);
    if (c == '.') ++periods;
    bool ok =
        c == ' ' || c == '\t' || c == ',' || c == '-' || c == '.' || c == 0x2013 || c == 0x2014;
    if (!ok) return false;
  }
  // One period ends a sentence, as does a period with a space after it: "Monday...no" passes,
  // "Monday. No" and "Monday... no" do not.
  return gap.find(". ") == std::string_view::npos && periods != 1;
}

bool is_sentence_mark(char c) {
  return c == '\n' || c == '.' || c == '!' || c == '?';
}

// Deletes the last sentence of the output, as "scratch that" asks.
void scratch_last_sentence(std::string& out) {
  chars::trim_back(out, " \t");
  size_t mark = std::string::npos;
  for (size_t i = out.size(); i-- > 0;)
    if (is_sentence_mark(out[i])) {
      mark = i;
      break;
    }
  if (mark != std::string::npos) {
    // Words after the last mark are an unfinished sentence, and only they go: "One. Two" is cut to
    // "One.".
    if (!chars::is_blank(std::string_view(out).substr(mark + 1))) {
      out.resize(mark + 1);
    } else {
      // The output ends in a finished sentence, so its closing marks are passed over before the
      // previous mark is sought: "One. Two?!" is cut to "One.".
      size_t k = mark + 1;
      while (k > 0 && (out[k - 1] == ' ' || out[k - 1] == '\t' || is_sentence_mark(out[k - 1])))
        --k;
      size_t before = std::string::npos;
      for (size_t i = k; i-- > 0;)
        if (is_sentence_mark(out[i])) {
          before = i;
          break;
        }
      if (before == std::string::npos)
        out.clear();
      else
        out.resize(before + 1);
    }
  } else if (!chars::is_blank(out)) {
    out.clear();
  }
  // The caller drops the spaces after the command, so one is put back to keep the next word apart.
  if (!out.empty() && out.back() != '\n') out += ' ';
}

class TakeBacks {
 public:
  TakeBacks(const WordIndex& ix, bool cleanup_on) : ix_(ix), cleanup_on_(cleanup_on) {}

  bool scratch_command(size_t w) const {
    const std::string_view word = ix_.word(w);
    if (word != "scratch" && word != "strike") return false;
    if (!phrase_at(ix_, w, "scratch that", false) && !phrase_at(ix_, w, "strike that", false))
      return false;
    const size_t after = w + 2;
    // With none of these signs the phrase is ordinary text, as in "scratch that itch".
    bool confirmed = after >= ix_.size() || chars::has_any(ix_.gap_after(w + 1), "!,.;?\n") ||
                     chars::starts_with_upper(ix_.word_text(after)) ||
                     kScratchConfirmers.contains(ix_.word(after));
    if (!confirmed) return false;
    // Punctuation in between lifts the block: "please scratch that." is kept, "please, scratch
    // that." is a command.
    if (w > 0 && chars::only_spaces_tabs(ix_.gap_before(w)) &&
        kScratchBlockers.contains(ix_.word(w - 1)))
      return false;
    return true;
  }

  // A spoken correction at w: the position of the word it replaces and of the new value.
  std::optional<std::pair<size_t, size_t>> correction(size_t w) const {
    if (!cleanup_on_ || w == 0 || !kCueStarts.contains(ix_.word(w))) return std::nullopt;
    size_t n = 0;
    for (std::string_view cue : kCorrectionCues)
      if ((n = phrase_at(ix_, w, cue, false))) break;
    if (!n) return std::nullopt;
    const size_t a = w + n;
    if (a >= ix_.size()) return std::nullopt;
    size_t r = w - 1;
    // The value stands before am or pm: in "3 pm, no, 4 pm" the cut starts at "3" and takes the
    // first "pm" along.
    if ((ix_.word(r) == "am" || ix_.word(r) == "pm") && w >= 2) r = w - 2;
    if (in_marker(r) || in_marker(a)) return std::nullopt;
    if (!soft_separator(ix_.gap_before(w)) || !soft_separator(ix_.gap_before(a)))
      return std::nullopt;
    Category c = category(ix_.word(r));
    // Both values must be of one known kind: "Monday, no, 5" is left alone.
    if (c == Category::other || c != category(ix_.word(a))) return std::nullopt;
    return std::pair{r, a};
  }

 private:
  bool in_marker(size_t w) const {
    return ix_.gap_after(w).starts_with("]]") || ix_.gap_before(w).ends_with("[[");
  }

  // Held by reference, so the index must outlive this object.
  const WordIndex& ix_;
  bool cleanup_on_;
};

}  // namespace

std::string take_backs(std::string_view text, bool cleanup_on) {
  Indexes indexes;
  return take_backs(text, cleanup_on, indexes);
}

std::string take_backs(std::string_view text, bool cleanup_on, Indexes& indexes) {
  const WordIndex& ix = indexes.of(text);
  TakeBacks rules(ix, cleanup_on);
  constexpr size_t kNotCopied = static_cast<size_t>(-1);
  scratch::Buffer<std::vector<size_t>> held_copied_at;
  std::vector<size_t>& copied_at = *held_copied_at;  // where each word starts in the output
  copied_at.assign(ix.size(), kNotCopied);
  std::string out;
  out.reserve(text.size());
  bool skip_punct = false;
  bool cap_next = false;

  size_t ti = 0;
  while (ti < ix.tok_count()) {
    const TokRef tok = ix.tok(ti);
    if (tok.is_gap()) {
      if (skip_punct) {
        std::string_view g = tok.text;
        size_t i = 0;
        while (i < g.size()) {
          size_t at = i;
          char32_t c = models::text::next_char(g, i);
          // The range test guards the narrowing to char: U+2021 would otherwise shrink to 0x21 and
          // pass as "!".
          bool drop = chars::is_space(c) ||
                      (c < 0x80 && std::string_view("!,.:;?").find(static_cast<char>(c)) !=
                                       std::string_view::npos);
          if (!drop) {
            // Decoding has already moved past the character to keep, so the offset goes back to
            // it.
            i = at;
            break;
          }
        }
        out.append(g.substr(i));
      } else {
        out += tok.text;
      }
      skip_punct = false;
      ++ti;
      continue;
    }
    const size_t w = ix.word_at_token(ti);
    if (rules.scratch_command(w)) {
      scratch_last_sentence(out);
      skip_punct = true;
      cap_next = true;
      ti = ix.position(w + 1) + 1;
      continue;
    }
    if (auto fix = rules.correction(w)) {
      auto [r, a] = *fix;
      // Without a recorded offset that still lies within the output there is no place to cut to,
      // and the cue is copied as plain text.
      if (copied_at[r] != kNotCopied && copied_at[r] <= out.size()) {
        // For "on Monday, no, Tuesday" the output "on Monday, " is cut to 3 bytes, "on ", and the
        // walk resumes at "Tuesday".
        out.resize(copied_at[r]);
        ti = ix.position(a);
        continue;
      }
    }
    // Recorded for a corrected value too, so "Monday, no, Tuesday, no, Friday" ends as "Friday".
    copied_at[w] = out.size();
    if (cap_next && chars::starts_with_alpha(tok.text))
      out += chars::upper_first(tok.text);
    else
      out += tok.text;
    // Cleared by a number as well: after "scratch that. 5 people", "people" stays lower-case.
    cap_next = false;
    ++ti;
  }
  return std::string(chars::trim(out));
}

}  // namespace dictation::pipeline
