/*
 * Judges whether a model's clean-up of a dictation may be used, and restores small things it
 * dropped. The check counts the markers, replaces them by spaces in both texts, then tests the
 * opening, length, numbers, addresses and wording in that order; the first failure gives the fault
 * code. Numbers and addresses are compared with what the sent words can stand for, spoken forms
 * included. Two separate functions put semicolons and line breaks of the sent text back into a
 * reply, and another decides beforehand whether a transcript needs the model.
 */
#include "dictation/pipeline/cleanup_check.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "dictation/pipeline/address.hpp"
#include "dictation/pipeline/chars.hpp"
#include "dictation/pipeline/phrases.hpp"
#include "dictation/pipeline/routines.hpp"
#include "dictation/pipeline/scratch.hpp"
#include "dictation/pipeline/tokenizer.hpp"
#include "dictation/pipeline/word_sets.hpp"
#include "models/text.hpp"

namespace dictation::pipeline {

namespace {

// These words matter only for transcripts of fewer than five words; longer ones go to the model
// whatever they hold.
constexpr std::array<std::string_view, 14> kSpokenEdits{
    "um",  "uh",    "er",     "ah",     "mm",     "erm",     "hmm",
    "uhm", "comma", "period", "bullet", "number", "scratch", "actually"};
// Compared with the first three normalized words of a reply, so an entry must be lower-case and at
// most three words long.
constexpr std::array<std::string_view, 13> kAnswerStarts{
    "sure",       "here is",  "here's",    "i am sorry", "i can't",   "i cannot",  "i'm unable",
    "the answer", "as an ai", "i'm sorry", "certainly",  "of course", "absolutely"};
// Words that stand for punctuation in a spoken address. They are left out of the said text,
// because the written address has the sign in their place.
constexpr std::array<std::string_view, 7> kAddressWords{"dot",  "at",     "slash",     "colon",
                                                        "dash", "hyphen", "underscore"};
// A spoken number never runs longer than this; bounding it keeps the check linear on long texts.
constexpr size_t kMaxNumberPhrase = 32;

// Sums stick at the largest 64-bit value instead of wrapping round to a small number that nobody
// said. The test subtracts `b` from the maximum, which cannot itself overflow.
uint64_t sat_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                      : a + b;
}
// The same for products; the test for zero comes first because the limit is found by dividing by
// `a`.
uint64_t sat_mul(uint64_t a, uint64_t b) {
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a)
    return std::numeric_limits<uint64_t>::max();
  return a * b;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The numbers a reply may hold, as decimal strings without leading zeros. Those that fit in 64 bits
// are kept as their values, sorted, and the longer ones as they are written: for such strings the
// value is the same exactly when the text is, and a search of sorted values costs no allocation
// per number.
class AllowedNumbers {
 public:
  void add(uint64_t value) { values_.push_back(value); }
  void add(std::string digits) {
    // A number too long for 64 bits has no value here and is kept as text. contains() makes the
    // same split, so each number is looked for in the list it would have been put in.
    if (auto v = value_of(digits))
      values_.push_back(*v);
    else
      long_.push_back(std::move(digits));
  }
  // Once every number is in.
  void seal() {
    // contains() uses binary search, so both lists must be sorted before the first lookup, and
    // nothing may be added afterwards without sealing again.
    std::sort(values_.begin(), values_.end());
    values_.erase(std::unique(values_.begin(), values_.end()), values_.end());
    std::sort(long_.begin(), long_.end());
  }
  bool contains(const std::string& digits) const {
    if (auto v = value_of(digits)) return std::binary_search(values_.begin(), values_.end(), *v);
    return std::binary_search(long_.begin(), long_.end(), digits);
  }

 private:
  static std::optional<uint64_t> value_of(std::string_view digits) {
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    // Digits left unread count as a failure too, so a partly read string is not taken for a
    // shorter number.
    if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return v;
  }

  std::vector<uint64_t> values_;
  std::vector<std::string> long_;
};

// Every marker 1..count replaced by a single space.
std::string neutralize(std::string_view text, size_t count) {
  if (count == 0) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  scan_markers(text, [&](uint64_t value, size_t start, size_t len) {
    // A marker that begins inside one already replaced is passed over, as `at` must not move
    // backwards. Values outside 1 to `count` stay in the text as they are.
    if (value < 1 || value > count || start < at) return;
    out.append(text.substr(at, start - at));
    // The space keeps the words on either side of the marker from running together.
    out += ' ';
    at = start + len;
  });
  out.append(text.substr(at));
  return out;
}

std::string joined_start(const std::vector<std::string_view>& ws) {
  std::string out;
  for (size_t i = 0; i < ws.size() && i < 3; ++i) {
    if (i) out += ' ';
    out += ws[i];
  }
  return out;
}

bool has_digit(std::string_view s) {
  for (char ch : s)
    if (ch >= '0' && ch <= '9') return true;
  return false;
}

// Collects every number the sent text can stand for: digits as written, single number words, every
// stretch of a spoken number, and years said in pairs. Being generous is deliberate in effect: a
// number in the reply is refused only when none of these readings gives it.
AllowedNumbers allowed_numbers(std::string_view sent, const std::vector<std::string_view>& ws) {
  AllowedNumbers allowed;
  for (std::string& n : digit_numbers(sent)) allowed.add(std::move(n));
  auto add = [&](uint64_t v) { allowed.add(v); };
  for (std::string_view w : ws) {
    // Digits inside a word ("21st", "3pm") and its own value; "half" and "quarter" as they are
    // often written.
    if (has_digit(w))
      for (std::string& n : digit_numbers(w)) allowed.add(std::move(n));
    // A decimal is read as two numbers, so "2.5" needs 2 and 5, and "2.50" needs 2 and 50.
    if (w == "half") add(5), add(50);
    if (w == "quarter") add(25), add(15);
  }
  scratch::Buffer<std::vector<std::optional<uint64_t>>> held_values;
  number_values(ws, *held_values);
  const auto& values = *held_values;
  for (const auto& v : values)
    if (v) add(*v);
  for (size_t i = 0; i < ws.size(); ++i) {
    if (!values[i]) continue;
    // The running number is held in two parts: `thousands` for what is already multiplied out and
    // `rest` for the part below a thousand still being built. Words worth 2, 100, 5 and 1000 take
    // `rest` through 2, 200 and 205, then `thousands` becomes 205000 and `rest` 0.
    uint64_t thousands = 0;
    uint64_t rest = 0;
    if (*values[i] >= 1000)
      thousands = *values[i];
    else
      rest = *values[i];
    add(sat_add(thousands, rest));
    for (size_t j = i + 1; j < ws.size() && j <= i + kMaxNumberPhrase; ++j) {
      // Joining words are stepped over without ending the number, so "two hundred and five" stays
      // one phrase.
      if (ws[j] == "a" || ws[j] == "and") continue;
      if (!values[j]) break;
      uint64_t v = *values[j];
      // With nothing before it, "hundred" multiplies 1 rather than 0.
      if (v == 100) {
        rest = sat_mul(std::max<uint64_t>(rest, 1), 100);
      } else if (v >= 1000) {
        thousands = sat_add(thousands, sat_mul(v, std::max<uint64_t>(rest, 1)));
        rest = 0;
      } else {
        rest = sat_add(rest, v);
      }
      // Each intermediate total is allowed as well, since the phrase may really end at any of its
      // words.
      add(sat_add(thousands, rest));
    }
  }
  // Years said in two or three words: "twenty twenty six", "nineteen eighty four".
  for (size_t i = 0; i + 1 < ws.size(); ++i) {
    if (!values[i] || !values[i + 1]) continue;
    uint64_t a = *values[i], b = *values[i + 1];
    // 19 and 80 give 19 * 100 + 80 = 1980. The bounds keep these sums small enough to need no
    // saturation.
    if (a >= 10 && a <= 99 && b <= 99) add(a * 100 + b);
    if (i + 2 < ws.size() && values[i + 2]) {
      uint64_t c = *values[i + 2];
      // The middle word must be worth at least 20 to take a unit after it: 19, 80 and 4 give 1984.
      if (a >= 10 && a <= 99 && b >= 20 && b <= 99 && c <= 9) add(a * 100 + b + c);
    }
  }
  allowed.seal();
  return allowed;
}

// Works line by line because a list number is recognized only at the start of a line.
bool numbers_allowed(std::string_view reply, const AllowedNumbers& allowed) {
  size_t at = 0;
  while (at <= reply.size()) {
    size_t nl = reply.find('\n', at);
    std::string_view line =
        reply.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = chars::trim_start(line);
    // A list number such as "2. " was not said as a number.
    size_t dot = line.find(". ");
    // At most two digits may stand before the dot. "12. Call 5 people" is cut to ". Call 5 people"
    // and only 5 is checked, while "100. " is checked like any other number.
    if (dot != std::string_view::npos && dot <= 2 &&
        line.substr(0, dot).find_first_not_of("0123456789") == std::string_view::npos)
      line.remove_prefix(dot);
    if (has_digit(line))
      for (const std::string& n : digit_numbers(line))
        if (!allowed.contains(n)) return false;
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
  return true;
}

bool addresses_said(std::string_view reply, const std::vector<std::string_view>& sent_words) {
  std::string skeleton;  // built only when the reply holds an address
  bool built = false;
  std::unordered_set<std::string> checked;  // addresses already found in the skeleton
  auto said = [&](std::string_view chunk) {
    if (!looks_like_address(chunk)) return true;
    if (!built) {
      // The same as letters_and_digits of join_without_address_words, in one pass.
      for (std::string_view w : sent_words) {
        bool address_word = false;
        for (std::string_view a : kAddressWords)
          if (w == a) address_word = true;
        if (address_word) continue;
        bool ascii = true;
        for (char ch : w)
          if (static_cast<unsigned char>(ch) >= 0x80) ascii = false;
        if (!ascii) {
          skeleton += letters_and_digits(w);
          continue;
        }
        for (char ch : w)
          if (ch != '\'') skeleton += ch;  // normalized ASCII words hold letters, digits and '
      }
      built = true;
    }
    // Case and punctuation go, so that the written address can be looked for in the said words run
    // together: "example dot com" leaves "examplecom" there.
    std::string key = chars::lower(letters_and_digits(chunk));
    // An address repeated in the reply is searched for once: the search runs over the whole
    // skeleton, so only the distinct addresses of a reply cost a pass each.
    if (!checked.insert(key).second) return true;
    // A scheme or "www" is often not spoken. "https" is tried before "http", which would otherwise
    // leave its "s" behind: "httpswwwexamplecom" comes down to "examplecom".
    std::string_view stripped = key;
    for (std::string_view prefix : {"https", "http", "www"})
      while (stripped.starts_with(prefix)) stripped.remove_prefix(prefix.size());
    return skeleton.find(stripped) != std::string::npos || skeleton.find(key) != std::string::npos;
  };
  // The chunk walk cannot be stopped early, so after a failure the flag makes the remaining chunks
  // cost nothing. It also means a repeated address is reached only if its first occurrence passed.
  bool ok = true;
  chars::for_each_chunk(reply, [&](size_t b, size_t e) {
    if (ok && !said(reply.substr(b, e - b))) ok = false;
  });
  return ok;
}

// Tells whether a capital can be put down to the word opening a sentence. "Then" qualifies; "NASA"
// does not, having capitals further on, and neither do "I" and its contractions.
bool lowerable_plain(std::string_view word) {
  if (!chars::starts_with_upper(word)) return false;
  size_t i = 0;
  models::text::next_char(word, i);
  while (i < word.size())
    if (chars::is_upper(models::text::next_char(word, i))) return false;
  std::string n = normalize_word(word);
  return n != "i" && n != "i'm" && n != "i'd" && n != "i'll" && n != "i've";
}

bool replaceable_gap(std::string_view gap) {
  // A bare hyphen joins the parts of a compound word, so it must not be turned into a semicolon.
  if (gap.empty() || gap == "-") return false;
  for (size_t i = 0; i < gap.size();) {
    char32_t c = models::text::next_char(gap, i);
    bool ok = c == ' ' || c == '!' || c == ',' || c == '-' || c == '.' || c == ':' || c == ';' ||
              c == 0x2013 || c == 0x2014;
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// Reads each run of digits as one number and drops leading zeros, so "007" gives "7" and "000"
// gives "0".
std::vector<std::string> digit_numbers(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    if (!is_digit(text[i])) {
      ++i;
      continue;
    }
    std::string digits;
    while (i < text.size()) {
      if (is_digit(text[i])) {
        digits += text[i++];
      } else if (text[i] == ',' && i + 3 < text.size() && is_digit(text[i + 1]) &&
                 is_digit(text[i + 2]) && is_digit(text[i + 3]) &&
                 (i + 4 >= text.size() || !is_digit(text[i + 4]))) {
        ++i;  // a thousands separator
      } else {
        break;
      }
    }
    size_t nz = digits.find_first_not_of('0');
    out.push_back(nz == std::string::npos ? std::string("0") : digits.substr(nz));
  }
  return out;
}

bool needs_model_cleanup(std::string_view transcript) {
  // Only the first five words matter.
  std::vector<std::string> ws;
  for (size_t i = 0; i < transcript.size() && ws.size() < 5;) {
    size_t start = i;
    while (i < transcript.size()) {
      size_t at = i;
      if (!chars::is_word_char(models::text::next_char(transcript, i))) {
        i = at;
        break;
      }
    }
    if (i > start) {
      std::string w = normalize_word(transcript.substr(start, i - start));
      if (!w.empty()) ws.push_back(std::move(w));
    } else {
      models::text::next_char(transcript, i);
    }
  }
  if (ws.empty()) return false;
  if (ws.size() >= 5) return true;
  for (std::string_view w : ws)
    for (std::string_view edit : kSpokenEdits)
      if (w == edit) return true;
  return false;
}

uint8_t check_cleanup(std::string_view sent_text, std::string_view reply_text, size_t markers) {
  Indexes indexes;
  return check_cleanup(sent_text, reply_text, markers, indexes);
}

uint8_t check_cleanup(std::string_view sent_text, std::string_view reply_text, size_t markers,
                      Indexes& indexes) {
  if (markers > 0) {
    std::vector<size_t> count(markers + 1, 0);
    scan_markers(reply_text, [&](uint64_t value, size_t, size_t) {
      if (value >= 1 && value <= markers) ++count[value];
    });
    for (size_t n = 1; n <= markers; ++n)
      if (count[n] != 1) return static_cast<uint8_t>(CleanupFault::MarkersLost);
  }
  const std::string sent = neutralize(sent_text, markers);
  const std::string reply = neutralize(reply_text, markers);
  const WordIndex& sent_index = indexes.of(sent);
  const WordIndex& reply_index = indexes.of(reply);
  scratch::Buffer<std::vector<std::string_view>> held_sent_words;
  scratch::Buffer<std::vector<std::string_view>> held_reply_words;
  sent_index.nonempty_words(*held_sent_words);
  reply_index.nonempty_words(*held_reply_words);
  const auto& sent_words = *held_sent_words;
  const auto& reply_words = *held_reply_words;

  const std::string reply_start = joined_start(reply_words);
  if (reply_start.size() > 3) {
    const std::string sent_start = joined_start(sent_words);
    for (std::string_view phrase : kAnswerStarts)
      if (reply_start.starts_with(phrase) && !sent_start.starts_with(phrase))
        return static_cast<uint8_t>(CleanupFault::Answered);
  }

  const double s = static_cast<double>(chars::char_count(chars::trim(sent)));
  const double n = std::max(s, 1.0);
  const double c = static_cast<double>(chars::char_count(chars::trim(reply)));
  if (c == 0 || c > 1.3 * n + 12 || (s >= 24 && c < 0.25 * n))
    return static_cast<uint8_t>(CleanupFault::LengthOff);

  if (!numbers_allowed(reply, allowed_numbers(sent, sent_words)))
    return static_cast<uint8_t>(CleanupFault::NewNumber);

  if (!addresses_said(reply, sent_words)) return static_cast<uint8_t>(CleanupFault::NewAddress);

  scratch::Buffer<std::vector<std::string_view>> held_content;
  content_words(reply_words, *held_content);
  const auto& content = *held_content;
  if (content.size() >= 6) {
    // Sized by the distinct words as they come: a long text repeats its words, and a table
    // reserved for every word said would be mostly empty slots.
    WordSet said;
    for (std::string_view w : sent_words) said.insert(base_form(w));
    const double unmatched = static_cast<double>(count_unmatched(content, said));
    if (unmatched / static_cast<double>(content.size()) > 0.4)
      return static_cast<uint8_t>(CleanupFault::Reworded);
  }
  return kCleanupPassed;
}

std::string keep_semicolons(std::string_view sent, std::string_view reply) {
  // A reply that is the text sent has every semicolon it had.
  if (sent == reply) return std::string(reply);
  const size_t k = static_cast<size_t>(std::count(sent.begin(), sent.end(), ';'));
  const size_t r = static_cast<size_t>(std::count(reply.begin(), reply.end(), ';'));
  if (k == 0 || r >= k) return std::string(reply);

  struct Site {
    std::string key;  // before and after word, separated by a NUL
    bool after_lower = false;
  };
  std::vector<Site> sites;
  const auto sent_toks = tokenize(sent);
  for (size_t i = 1; i + 1 < sent_toks.size(); ++i) {
    const Tok& t = sent_toks[i];
    if (!t.is_gap() || t.text.find(';') == std::string::npos ||
        t.text.find('\n') != std::string::npos)
      continue;
    auto first = chars::first_char(sent_toks[i + 1].text);
    sites.push_back(
        {normalize_word(sent_toks[i - 1].text) + '\0' + normalize_word(sent_toks[i + 1].text),
         first && chars::is_lower(*first)});
  }
  if (sites.empty()) return std::string(reply);

  auto toks = tokenize(reply);
  // The places in the reply where each pair of words meets across a gap that may take a semicolon.
  std::unordered_map<std::string, std::vector<size_t>> places;
  for (size_t i = 1; i + 1 < toks.size(); ++i) {
    if (!toks[i].is_gap() || !replaceable_gap(toks[i].text)) continue;
    places[normalize_word(toks[i - 1].text) + '\0' + normalize_word(toks[i + 1].text)].push_back(i);
  }
  size_t from = 1;
  for (const Site& site : sites) {
    auto it = places.find(site.key);
    if (it == places.end()) continue;
    auto pos = std::lower_bound(it->second.begin(), it->second.end(), from);
    if (pos == it->second.end()) continue;
    const size_t g = *pos;
    const bool ended_sentence = toks[g].text.find_first_of(".!") != std::string::npos;
    toks[g].text = "; ";
    if (ended_sentence && site.after_lower && lowerable_plain(toks[g + 1].text))
      toks[g + 1].text = chars::lower_first(toks[g + 1].text);
    from = g + 2;
  }
  std::string out;
  out.reserve(reply.size() + sites.size());
  for (const Tok& t : toks) out += t.text;
  return out;
}

std::string keep_breaks(std::string_view sent, std::string_view reply) {
  // A reply that is the text sent has every break it had.
  if (sent == reply) return std::string(reply);
  const auto want = break_runs(sent);
  const auto have = break_runs(reply);
  if (want.empty() || want.size() != have.size()) return std::string(reply);
  bool differs = false;
  for (size_t k = 0; k < want.size(); ++k)
    if (want[k].line_feeds != have[k].line_feeds) differs = true;
  if (!differs) return std::string(reply);
  std::string out;
  out.reserve(reply.size() + 8);
  size_t at = 0;
  for (size_t k = 0; k < have.size(); ++k) {
    out.append(reply.substr(at, have[k].start - at));
    out.append(want[k].line_feeds, '\n');
    at = have[k].end;
  }
  out.append(reply.substr(at));
  return out;
}

}  // namespace dictation::pipeline
