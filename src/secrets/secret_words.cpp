#include "secrets/secret_words.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "models/text.hpp"
#include "secrets/names.hpp"
#include "secrets/rules.hpp"
#include "secrets/screening.hpp"
#include "secrets/shapes.hpp"
#include "secrets/tokens.hpp"

namespace secrets {

namespace {

namespace text = models::text;
using SV = std::string_view;
using Words = std::vector<std::string>;

std::string trim_non_alnum_lower(SV s) {
  if (!has_non_ascii(s)) return text::to_lower(trim_non_alnum(s));
  std::vector<std::pair<size_t, size_t>> spans;  // byte spans of the characters
  std::vector<bool> alnum;
  for (size_t i = 0; i < s.size();) {
    const size_t at = i;
    alnum.push_back(is_alnum(text::next_char(s, i)));
    spans.emplace_back(at, i);
  }
  size_t a = 0;
  size_t b = alnum.size();
  while (a < b && !alnum[a]) ++a;
  while (b > a && !alnum[b - 1]) --b;
  if (a == b) return {};
  return text::to_lower(s.substr(spans[a].first, spans[b - 1].second - spans[a].first));
}

size_t ascii_digits(SV s) {
  return static_cast<size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

// The word tokens of a whole conversation in one run.
struct Conversation {
  std::vector<WordToken> all;
  std::vector<size_t> first;  // index of each message's first token, then the total
  std::vector<size_t> message_of;
  std::vector<bool> flagged;  // the message names a secret or holds a secret value

  size_t messages() const { return flagged.size(); }
};

// Reads the conversation's tokens (each message's last followed by a blank) and keeps the
// secret-shaped pieces of its messages as words.
Conversation read_conversation(const Words& messages, Words& words) {
  Conversation c;
  c.flagged.assign(messages.size(), false);
  Words plain;
  size_t count = 0;
  for (const auto& m : messages) {
    plain.push_back(plain_words(m));
    count += word_count(plain.back());
  }
  // Counted first, so that the tokens of a long conversation are made in place, never moved.
  c.all.reserve(count);
  c.message_of.reserve(count);
  for (size_t k = 0; k < messages.size(); ++k) {
    const std::string& p = plain[k];
    for (SV piece : split_spaces(p))
      if (secret_shaped(piece)) words.push_back(trim_non_alnum_lower(piece));
    // The message's tokens are made in place at the end of the conversation's.
    const size_t first = c.all.size();
    append_word_tokens(p, c.all);
    const Tokens tokens = Tokens(c.all).subspan(first);
    c.flagged[k] = !secret_names(tokens).empty() || holds_secret_value(p);
    if (!tokens.empty()) c.all.back().after += ' ';
    c.first.push_back(first);
    c.message_of.resize(c.all.size(), k);
  }
  c.first.push_back(c.all.size());
  return c;
}

// The numbers of three digits or more in a message that names a secret and the two after it.
void numbers_near_flagged(const Conversation& c, Words& words) {
  for (size_t k = 0; k < c.messages(); ++k) {
    if (!c.flagged[k]) continue;
    for (size_t m = k; m < std::min(c.messages(), k + 3); ++m)
      for (size_t t = c.first[m]; t < c.first[m + 1]; ++t)
        if (ascii_digits(c.all[t].lower) >= 3) words.push_back(c.all[t].lower);
  }
}

// A word that joins a foreign word for password with other characters.
void foreign_compound(const WordToken& name, Words& words) {
  for (SV f : foreign_secret_words()) {
    if (name.lower.find(f) != std::string::npos) {
      if (name.lower != f) words.push_back(name.lower);
      return;
    }
  }
}

// Where the value after a name ending before token `e` of a message ending before token `end`
// starts, counted from `e`: past a form of "be", or past the "be" after a preposition ("the code
// for the gate is"); none after a preposition without one in the sentence.
std::optional<size_t> value_offset(const Conversation& c, size_t e, size_t end) {
  if (e >= end) return 0;
  size_t window_end = std::min(end, e + 6);
  for (size_t t = e; t < window_end; ++t) {
    if (contains_any_of(c.all[t].after, "!.?")) {
      window_end = t + 1;
      break;
    }
  }
  const std::string& w0 = c.all[e].lower;
  if (is_be(w0)) return 1;
  if (!in(kPrepositions, w0)) return 0;
  for (size_t t = e; t < window_end; ++t)
    if (is_be(c.all[t].lower)) return t - e + 1;
  return std::nullopt;
}

// The value after the name: "password is tulip", "code for the gate is 4711".
void value_after(const Conversation& c, size_t e, size_t end, Words& words) {
  const std::optional<size_t> skip = value_offset(c, e, end);
  if (!skip) return;
  size_t v = std::min(end, e + *skip);
  for (int n = 0; n < 3 && v < end && is_secret_stop_word(c.all[v].lower); ++n) ++v;
  for (size_t t = v; t < std::min(end, v + 4); ++t) {
    if (is_secret_stop_word(c.all[t].lower)) break;
    words.push_back(c.all[t].lower);
    if (contains_any_of(c.all[t].after, "!,.;?")) break;
  }
}

// The value before the name starting at token `s` of a message starting at token `begin`:
// "tulip is my password", "it's 4711, the gate code".
void value_before(const Conversation& c, size_t s, size_t begin, Words& words) {
  const size_t low = s >= begin + 5 ? s - 5 : begin;
  std::optional<size_t> link;
  for (size_t t = s; t-- > low;) {
    const std::string& w = c.all[t].lower;
    if (w == "is" || w == "as" || w == "was") {
      link = t;
      break;
    }
    if (w == "s" && t > begin) {
      const std::string& p = c.all[t - 1].lower;
      if (p == "it" || p == "that" || p == "here" || p == "what") {
        link = t;
        break;
      }
    }
  }
  if (!link) return;
  int taken = 0;
  for (size_t t = *link; t-- > low && taken < 4;) {
    if (is_secret_stop_word(c.all[t].lower)) break;
    words.push_back(c.all[t].lower);
    ++taken;
  }
}

// The words of the short replies (three words at most before their first stop) in the two
// messages after one that names a secret without giving it.
void short_replies(const Conversation& c, const std::vector<size_t>& naming_only, Words& words) {
  for (size_t m : naming_only) {
    for (size_t n = m + 1; n < std::min(c.messages(), m + 3); ++n) {
      Words found;
      for (size_t t = c.first[n]; t < c.first[n + 1]; ++t) {
        if (!is_secret_stop_word(c.all[t].lower)) found.push_back(c.all[t].lower);
        if (contains_any_of(c.all[t].after, ",.!;?")) break;
      }
      if (found.size() <= 3) words.insert(words.end(), found.begin(), found.end());
    }
  }
}

}  // namespace

std::vector<std::string> secret_words_of(const std::vector<std::string>& messages) {
  Words words;
  const Conversation c = read_conversation(messages, words);
  numbers_near_flagged(c, words);
  // The messages that name a secret without giving it.
  std::vector<size_t> naming_only;
  for (const TokenRange& r : secret_names(c.all)) {
    const size_t m = c.message_of[r.start];
    const size_t before = words.size();
    foreign_compound(c.all[r.start], words);
    value_after(c, r.end, c.first[m + 1], words);
    value_before(c, r.start, c.first[m], words);
    if (words.size() == before) naming_only.push_back(m);
  }
  short_replies(c, naming_only, words);

  std::erase_if(words, [](const std::string& w) { return w.empty() || is_secret_stop_word(w); });
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

bool mentions_any(std::string_view s, const std::vector<std::string>& words) {
  if (words.empty()) return false;
  const std::string lp = text::to_lower(plain_words(s));
  std::vector<std::string> forms;
  for (auto& t : word_tokens(lp)) forms.push_back(std::move(t.lower));
  for (const std::string& w : words) {
    if (std::find(forms.begin(), forms.end(), w) != forms.end()) return true;
    bool symbol = false;
    size_t chars = 0;
    for (size_t i = 0; i < w.size();) {
      if (!is_alnum(text::next_char(w, i))) symbol = true;
      ++chars;
    }
    if ((symbol || chars > 5) && lp.find(w) != std::string::npos) return true;
  }
  return false;
}

bool held_back_after(std::string_view s, const std::vector<std::string>& messages, size_t count) {
  count = std::min(count, messages.size());
  if (secret_entry(s)) return true;
  if (count >= 1 && secret_entry(messages[count - 1])) return true;
  if (count >= 2 && secret_entry(messages[count - 2])) return true;
  const std::vector<std::string> earlier(messages.begin(),
                                         messages.begin() + static_cast<long>(count));
  return mentions_any(s, secret_words_of(earlier));
}

}  // namespace secrets
