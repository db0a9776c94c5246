#pragma once
// The text tests every kept job text passes: the shortener, the plain form and word tokens, the
// secret screening of one text and the secret words of a whole conversation.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace agents::job {

// At most `limit` characters: control characters and runs of white space become single blanks;
// a longer text is cut (at a blank in its second half when there is one) and ends with "…".
std::string bounded(std::string_view text, size_t limit);

// The text's pieces between Unicode white space joined with single blanks, with ’ made plain.
std::string plain_words(std::string_view text);

// One word of a text: a maximal run of letters and digits (Unicode), with the characters between
// it and the next word (or the end).
struct WordToken {
  std::string lower;
  std::string text;
  std::string after;
};
std::vector<WordToken> word_tokens(std::string_view text);

// Whether the words of `phrase` (separated by single blanks) stand at `start`, and how many.
std::pair<bool, size_t> phrase_at(const std::vector<WordToken>& tokens, size_t start,
                                  std::string_view phrase);
// Whether token `n` is followed by ':' or '=', or by a form of "be".
bool assigns_after(const std::vector<WordToken>& tokens, size_t n);

struct TokenRange {
  size_t start = 0;
  size_t end = 0;  // exclusive
  bool operator==(const TokenRange&) const = default;
};
// The token ranges that name a secret (a password, a code, a key, a sign-in).
std::vector<TokenRange> secret_names(const std::vector<WordToken>& tokens);

// Whether one blank-free piece looks like a secret value.
bool secret_shaped(std::string_view piece);
// Whether a piece looks like a generated key or token.
bool token_shaped(std::string_view piece);
// The digits of a piece that is a number (a date gives 0; anything but digits and '-' gives 0).
size_t number_digits(std::string_view piece);

struct FilteredText {
  std::string text;
  uint32_t count = 0;
};
// The text (a plain form) with its secret values replaced by "[secret left out]".
FilteredText filter_secrets(std::string_view text);

// The secret words of a conversation (oldest first): sorted, without duplicates or stop words.
std::vector<std::string> secret_words_of(const std::vector<std::string>& messages);
// Whether the text holds back: it or one of the two messages before it is a secret entry, or it
// mentions a secret word of the first `count` messages.
bool held_back_after(std::string_view text, const std::vector<std::string>& messages, size_t count);

// Whether a brief rule may stay: not a secret entry, no secret word of the conversation, not
// equal (plain and lower-cased, without a trailing "…") to one of `exact`, and found in none of
// `containing`.
bool keeps_rule(std::string_view rule, const std::vector<std::string>& words,
                const std::vector<std::string>& exact, const std::vector<std::string>& containing);

// A stored message that has a hand-off row appended to the user's text: the user's part and the
// row (from "Passed along from our conversation" on); none without the row's marker.
std::optional<std::pair<std::string, std::string>> split_legacy_row(std::string_view text);

// The words for "password" in other languages that the screening looks for.
std::span<const std::string_view> foreign_secret_words();
// Words that never stand for a secret value (articles, pronouns, the words around a secret).
bool is_secret_stop_word(std::string_view lower);

}  // namespace agents::job
