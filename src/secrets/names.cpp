#include "secrets/names.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "secrets/rules.hpp"

namespace secrets {

namespace {

using SV = std::string_view;

bool keyword_matches(SV w, SV k) {
  return w == k || (w.size() == k.size() + 1 && w.substr(0, k.size()) == k && w.back() == 's');
}

// The words a secret name can begin with: the secret words, the keywords and the first word of
// every secret phrase. An all-ASCII token outside it (with or without a final "s") names nothing,
// which spares the phrase tests for almost every word of a long conversation.
const WordSet& name_starts() {
  static const WordSet starts = [] {
    std::vector<SV> words(kSecretWords.begin(), kSecretWords.end());
    words.insert(words.end(), kKeywords.begin(), kKeywords.end());
    for (SV phrase : kSecretPhrases) words.push_back(phrase.substr(0, phrase.find(' ')));
    return WordSet(words);
  }();
  return starts;
}

bool may_name_secret(const std::string& w) {
  const WordSet& starts = name_starts();
  if (starts.contains(w)) return true;
  if (w.size() > 1 && w.back() == 's' && starts.contains(SV(w).substr(0, w.size() - 1)))
    return true;
  return has_non_ascii(w);
}

// A secret word, or its plural.
bool is_secret_word(SV w) {
  // keyword_matches with any of them: the word itself, or the word and an "s".
  static const WordSet words(kSecretWords);
  return words.contains(w) ||
         (!w.empty() && w.back() == 's' && words.contains(w.substr(0, w.size() - 1)));
}

// The length of a word for password in another script or language at token `i` (a word that
// holds one counts), or 0.
size_t foreign_name_at(Tokens tokens, size_t i) {
  // The words of one word and the phrases, told apart once.
  struct Foreign {
    std::vector<SV> words;
    std::vector<SV> phrases;
  };
  static const Foreign foreign = [] {
    Foreign out;
    for (SV f : foreign_secret_words()) (contains(f, " ") ? out.phrases : out.words).push_back(f);
    return out;
  }();
  const std::string& w = tokens[i].lower;
  for (SV f : foreign.words)
    if (contains(w, f)) return 1;
  for (SV f : foreign.phrases) {
    auto [ok, n] = phrase_at(tokens, i, f);
    if (ok) return n;
  }
  return 0;
}

// The length of the longest secret phrase at token `i`, or 0.
size_t longest_phrase_at(Tokens tokens, size_t i) {
  // A phrase of more than one word stands only at a token that is its first word: the others are
  // passed over without matching them.
  static const std::array<SV, kSecretPhrases.size()> firsts = [] {
    std::array<SV, kSecretPhrases.size()> out{};
    for (size_t k = 0; k < kSecretPhrases.size(); ++k) {
      const SV p = kSecretPhrases[k];
      out[k] = p.find(' ') == SV::npos ? SV() : p.substr(0, p.find(' '));
    }
    return out;
  }();
  static const WordSet first_words(firsts);  // the empty word stands for a phrase of one word
  const SV w = tokens[i].lower;
  if (!first_words.contains(w) && !first_words.contains(SV())) return 0;
  size_t longest = 0;
  for (size_t k = 0; k < kSecretPhrases.size(); ++k) {
    if (!firsts[k].empty() && firsts[k] != w) continue;
    const SV p = kSecretPhrases[k];
    auto [ok, n] = phrase_at(tokens, i, p);
    if (ok && n > longest) longest = n;
  }
  return longest;
}

// Whether the "sign" or "log" at token `i` stands as a noun ("the sign in the window", "the
// change log on my desk"): an article or a kind of log before it and a determiner or the end of
// a sentence or path after the next word.
bool stands_as_noun(Tokens tokens, size_t i) {
  const std::string& w = tokens[i].lower;
  if (!(i > 0 && (w == "sign" || w == "log") && tokens[i].after == " ")) return false;
  const std::string& prev = tokens[i - 1].lower;
  const bool before = in(kNounArticles, prev) || (w == "log" && in(kLogKinds, prev));
  bool after_next = false;
  if (i + 2 < tokens.size()) {
    const WordToken& t2 = tokens[i + 2];
    after_next = in(kNounFollowers, t2.lower) ||
                 (!t2.after.empty() && (t2.after[0] == '.' || t2.after[0] == '/'));
  }
  return before && after_next;
}

// Whether the text uses a secret or types one in, anywhere.
struct Verbs {
  bool uses = false;
  bool types = false;
};
Verbs verbs_of(Tokens tokens) {
  static const WordSet use_verbs(kUseVerbs);
  static const WordSet type_verbs(kTypeVerbs);
  auto any_token = [&](const WordSet& words) {
    return std::any_of(tokens.begin(), tokens.end(),
                       [&](const WordToken& t) { return words.contains(t.lower); });
  };
  return {any_token(use_verbs), any_token(type_verbs)};
}

// The keyword that token `w` is (or its plural), if any.
std::optional<SV> keyword_of(SV w) {
  std::optional<SV> key;
  for (SV k : kKeywords)
    if (keyword_matches(w, k)) key = k;
  return key;
}

// What stands around a keyword at token `i`.
struct Around {
  bool owned = false;          // "my", "your", ... before it
  bool pointed = false;        // owned, or "a", "the", "this", ... before it
  bool used = false;           // pointed, in a text that uses a secret
  bool typed = false;          // pointed, in a text that types one in
  bool number_next = false;    // the next token holds a digit
  bool colon = false;          // ':' or '=' right after it
  bool assigned_near = false;  // it or one of the next three tokens is followed by a value
  bool word_next = false;      // the next token is no stop word
};
Around around(Tokens tokens, size_t i, const Verbs& verbs) {
  const size_t count = tokens.size();
  const std::string prev = i > 0 ? tokens[i - 1].lower : std::string();
  Around a;
  a.owned = i > 0 && in(kPossessives, prev);
  a.pointed = a.owned || (i > 0 && in(kPointers, prev));
  a.used = a.pointed && verbs.uses;
  a.typed = a.pointed && verbs.types;
  a.number_next = i + 1 < count && has_ascii_digit(tokens[i + 1].text);
  a.colon = contains_any_of(tokens[i].after, ":=");
  for (size_t j = i; j < std::min(count, i + 4); ++j)
    if (assigns_after(tokens, j)) a.assigned_near = true;
  a.word_next = i + 1 < count && !is_secret_stop_word(tokens[i + 1].lower);
  return a;
}

// Whether keyword `key` at token `i`, with what stands around it, names a secret.
bool keyword_names_secret(SV key, Tokens tokens, size_t i, const Around& a) {
  const size_t count = tokens.size();
  if (key == "pass")
    return a.owned || a.colon || a.number_next || a.used ||
           (a.pointed && (a.assigned_near || a.word_next));
  if (key == "pin") {
    std::string t = tokens[i].text;
    while (!t.empty() && t.back() == 's') t.pop_back();
    const bool next_names =
        i + 1 < count && (tokens[i + 1].lower == "code" || tokens[i + 1].lower == "codes" ||
                          tokens[i + 1].lower == "number" || tokens[i + 1].lower == "numbers");
    return t == "PIN" || a.owned || (i > 0 && in(kPinBefore, tokens[i - 1].lower)) ||
           a.number_next || assigns_after(tokens, i) || next_names || a.used ||
           (a.pointed && a.assigned_near);
  }
  if (key == "token")
    return a.owned || a.used || a.number_next || assigns_after(tokens, i) ||
           (a.pointed && a.assigned_near);
  if (key == "secret") return a.colon || a.number_next || a.typed;
  // key, code
  return a.number_next || a.typed ||
         (assigns_after(tokens, i) && i + 2 < count && has_ascii_digit(tokens[i + 2].text));
}

}  // namespace

std::vector<TokenRange> secret_names(Tokens tokens) {
  std::vector<TokenRange> ranges;
  // Whether the text uses or types a secret matters only around a keyword, which most texts lack.
  std::optional<Verbs> verbs;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& w = tokens[i].lower;
    if (!may_name_secret(w)) continue;
    if (is_secret_word(w)) {
      ranges.push_back({i, i + 1});
      continue;
    }
    if (has_non_ascii(w)) {
      if (const size_t n = foreign_name_at(tokens, i)) {
        ranges.push_back({i, i + n});
        continue;
      }
    }
    if (const size_t n = longest_phrase_at(tokens, i)) {
      if (!stands_as_noun(tokens, i)) ranges.push_back({i, i + n});
      continue;
    }
    const std::optional<SV> key = keyword_of(w);
    if (!key) continue;
    if (!verbs) verbs = verbs_of(tokens);
    if (keyword_names_secret(*key, tokens, i, around(tokens, i, *verbs)))
      ranges.push_back({i, i + 1});
  }
  return ranges;
}

}  // namespace secrets
