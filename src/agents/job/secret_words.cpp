/*
 * Collects the words of a conversation that may be secrets and tests other text against them.
 * secret_words_of works in passes: it splits all messages into one token list, then takes numbers
 * near a message that mentions a secret, then values before and after each secret's name, and last
 * short replies to a message that names a secret without giving one. mentions_any looks for the
 * collected words in a text, and held_back_after and keeps_rule use it to refuse text. Words are
 * stored in lower case, as mentions_any compares them with lower-cased text.
 */
#include <unicode/uchar.h>

#include <algorithm>
#include <array>

#include "agents/job/job_ops.hpp"
#include "agents/job/job_text.hpp"
#include "models/text.hpp"

namespace agents::job {

namespace {

namespace text = models::text;
using SV = std::string_view;

bool is_stop_word(SV w) {
  return is_secret_stop_word(w);
}

bool is_be(SV w) {
  return w == "is" || w == "be" || w == "was" || w == "are" || w == "were";
}

bool is_alnum(char32_t c) {
  const auto u = static_cast<UChar32>(c);
  return u_hasBinaryProperty(u, UCHAR_ALPHABETIC) ||
         u_getIntPropertyValue(u, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::string trim_non_alnum_lower(SV s) {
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
  // A piece with no letter or number gives an empty string, which secret_words_of removes at its
  // end.
  if (a == b) return {};
  return text::to_lower(s.substr(spans[a].first, spans[b - 1].second - spans[a].first));
}

size_t ascii_digits(SV s) {
  return static_cast<size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

bool any_of_chars(SV s, SV chars) {
  return s.find_first_of(chars) != SV::npos;
}

}  // namespace

std::vector<std::string> secret_words_of(const std::vector<std::string>& messages) {
  std::vector<std::string> words;
  std::vector<WordToken> all;
  // Message m owns tokens first[m] up to, not including, first[m + 1]; the total at the end makes
  // this hold for the last message, and a message without tokens has an empty range.
  std::vector<size_t> first;  // index of each message's first token, then the total
  std::vector<size_t> message_of;
  std::vector<bool> flagged(messages.size(), false);
  for (size_t k = 0; k < messages.size(); ++k) {
    const std::string p = plain_words(messages[k]);
    size_t start = 0;
    for (;;) {
      const size_t sp = p.find(' ', start);
      const SV piece = SV(p).substr(start, sp == std::string::npos ? SV::npos : sp - start);
      if (secret_shaped(piece)) words.push_back(trim_non_alnum_lower(piece));
      if (sp == std::string::npos) break;
      start = sp + 1;
    }
    auto tokens = word_tokens(p);
    flagged[k] = !secret_names(tokens).empty() || filter_secrets(p).count > 0;
    // Puts a gap after the message's last token, as the next message's tokens follow it directly
    // in `all`.
    if (!tokens.empty()) tokens.back().after += ' ';
    first.push_back(all.size());
    for (auto& t : tokens) {
      all.push_back(std::move(t));
      message_of.push_back(k);
    }
  }
  first.push_back(all.size());

  // Numbers near a message that names a secret.
  for (size_t k = 0; k < messages.size(); ++k) {
    if (!flagged[k]) continue;
    // Covers the flagged message and the two after it; a token with three or more digits, such as
    // "4711", counts as a possible secret.
    for (size_t m = k; m < std::min(messages.size(), k + 3); ++m)
      for (size_t t = first[m]; t < first[m + 1]; ++t)
        if (ascii_digits(all[t].lower) >= 3) words.push_back(all[t].lower);
  }

  std::vector<size_t> naming_only;
  for (const TokenRange& r : secret_names(all)) {
    const size_t s = r.start;
    const size_t e = r.end;
    const size_t m = message_of[s];
    const size_t R = first[m + 1];
    const size_t begin = first[m];
    const size_t before = words.size();
    // A word that joins a foreign word for password with other characters.
    for (SV f : foreign_secret_words()) {
      if (all[s].lower.find(f) != std::string::npos) {
        // The foreign word alone is only a name; with something attached, the whole token may be
        // the secret.
        if (all[s].lower != f) words.push_back(all[s].lower);
        break;
      }
    }
    // The value after the name: "password is tulip", "code for the gate is 4711".
    bool value_after = true;
    size_t skip = 0;
    if (e < R) {
      size_t window_end = std::min(R, e + 6);
      for (size_t t = e; t < window_end; ++t) {
        if (any_of_chars(all[t].after, "!.?")) {
          window_end = t + 1;
          break;
        }
      }
      const std::string& w0 = all[e].lower;
      static constexpr std::array<SV, 12> kPrepositions = {
          "to", "on", "at", "of", "in", "for", "from", "into", "onto", "about", "after", "before"};
      if (is_be(w0)) {
        skip = 1;
      } else if (std::find(kPrepositions.begin(), kPrepositions.end(), SV(w0)) !=
                 kPrepositions.end()) {
        // After a preposition the words describe the name, so a value is read only past a form of
        // "be". In "code for the gate is 4711", with "code" as the name, e is 1 and "is" stands at
        // 4, so skip is 4 and reading starts at token 5.
        value_after = false;
        for (size_t t = e; t < window_end; ++t) {
          if (is_be(all[t].lower)) {
            skip = t - e + 1;
            value_after = true;
            break;
          }
        }
      }
    }
    if (value_after) {
      size_t v = std::min(R, e + skip);
      // Passes at most three stop words, then takes up to four words, ending at a stop word or
      // after punctuation.
      for (int n = 0; n < 3 && v < R && is_stop_word(all[v].lower); ++n) ++v;
      for (size_t t = v; t < std::min(R, v + 4); ++t) {
        if (is_stop_word(all[t].lower)) break;
        words.push_back(all[t].lower);
        if (any_of_chars(all[t].after, "!,.;?")) break;
      }
    }
    // The value before the name: "tulip is my password", "it's 4711, the gate code".
    const size_t low = s >= begin + 5 ? s - 5 : begin;
    std::optional<size_t> f;
    // Walks left from the name over at most five tokens, and the nearest link word wins. In "tulip
    // is my password" that is "is" at 1, and the words before it, here "tulip", are taken.
    for (size_t t = s; t-- > low;) {
      const std::string& w = all[t].lower;
      if (w == "is" || w == "as" || w == "was") {
        f = t;
        break;
      }
      if (w == "s" && t > begin) {
        const std::string& p = all[t - 1].lower;
        if (p == "it" || p == "that" || p == "here" || p == "what") {
          f = t;
          break;
        }
      }
    }
    if (f) {
      int taken = 0;
      for (size_t t = *f; t-- > low && taken < 4;) {
        if (is_stop_word(all[t].lower)) break;
        words.push_back(all[t].lower);
        ++taken;
      }
    }
    if (words.size() == before) naming_only.push_back(m);
  }

  // A message that names a secret without giving it: the short reply that follows may be it.
  for (size_t m : naming_only) {
    for (size_t n = m + 1; n < std::min(messages.size(), m + 3); ++n) {
      std::vector<std::string> found;
      for (size_t t = first[n]; t < first[n + 1]; ++t) {
        if (!is_stop_word(all[t].lower)) found.push_back(all[t].lower);
        if (any_of_chars(all[t].after, ",.!;?")) break;
      }
      // A longer reply is taken for ordinary talk and adds nothing; only the words up to the first
      // punctuation mark count.
      if (found.size() <= 3) words.insert(words.end(), found.begin(), found.end());
    }
  }

  std::erase_if(words, [](const std::string& w) { return w.empty() || is_stop_word(w); });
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
    // Short plain words must match a whole token, or they would turn up inside ordinary words:
    // "tulip" has 5 characters and does not match inside "tulips", while "orchid" has 6 and
    // matches "orchids".
    if ((symbol || chars > 5) && lp.find(w) != std::string::npos) return true;
  }
  return false;
}

bool held_back_after(std::string_view s, const std::vector<std::string>& messages, size_t count) {
  count = std::min(count, messages.size());
  if (secret_entry(s)) return true;
  // A secret entry among the last two earlier messages holds back s whatever it says.
  if (count >= 1 && secret_entry(messages[count - 1])) return true;
  if (count >= 2 && secret_entry(messages[count - 2])) return true;
  const std::vector<std::string> earlier(messages.begin(),
                                         messages.begin() + static_cast<long>(count));
  return mentions_any(s, secret_words_of(earlier));
}

// The trailing ellipses come off only for the comparison with `exact` and `containing`, whose
// entries must already be plain and in lower case; the secret tests see the rule as given.
bool keeps_rule(std::string_view rule, const std::vector<std::string>& words,
                const std::vector<std::string>& exact, const std::vector<std::string>& containing) {
  constexpr std::string_view kEllipsis = "\u2026";
  std::string_view r = rule;
  while (r.ends_with(kEllipsis)) r.remove_suffix(kEllipsis.size());
  const std::string lp = text::to_lower(plain_words(r));
  if (secret_entry(rule) || mentions_any(rule, words)) return false;
  if (std::find(exact.begin(), exact.end(), lp) != exact.end()) return false;
  if (lp.empty()) return true;
  return std::none_of(containing.begin(), containing.end(),
                      [&](const std::string& t) { return t.find(lp) != std::string::npos; });
}

namespace {
std::vector<std::string> texts_of(const std::vector<ConversationText>& texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const auto& t : texts) out.push_back(t.text);
  return out;
}
}  // namespace

std::vector<std::string> secret_words(const std::vector<ConversationText>& texts) {
  return secret_words_of(texts_of(texts));
}

bool held_back(std::string_view s, const std::vector<ConversationText>& texts) {
  return held_back_after(s, texts_of(texts), texts.size());
}

}  // namespace agents::job
