#pragma once
// The cleaning of a text read from another app before it is kept, shown or sent to the model,
// and the fingerprint of an error message. Both look at the first 8,000 characters only, keep no
// state and never fail.

#include <cstddef>
#include <string>
#include <string_view>

namespace error_whisper::text {

inline constexpr size_t kInputLimit = 8'000;
inline constexpr size_t kSignatureTokens = 64;

// The text with links, e-mail addresses, secrets given as a key and a value (and the word after
// "password:" or "bearer"), web tokens, access tokens, network addresses, host names, card
// numbers, IBANs and one-time codes replaced by bracketed placeholders, and a home folder's
// prefix and user name by "~". White space comes through unchanged.
std::string redact(std::string_view text);

// The same for separate texts joined by line feeds, as a dialog's message joins its title and
// lines: the word that ends one line never cancels the hiding of a code in the next, so what
// `redact` hides of each line on its own stays hidden here too.
std::string redact_lines(std::string_view text);

// The message's fingerprint: its words in lower case, with names in quotes, ids, times, paths,
// long numbers and placeholders made alike, at most 64 tokens joined by single blanks.
std::string signature(std::string_view text);

// Whether one word is a host name ("www." and anything, or labels ending in a known top-level
// label), a port after it allowed.
bool host_name(std::string_view word);

// The parts of one word: its leading punctuation, its core and its trailing punctuation.
struct Parts {
  std::string_view lead;
  std::string_view core;
  std::string_view trail;
};
Parts split_punctuation(std::string_view word);

// Whether a key names a secret ("password", "api_key", "X-Auth-Token", ...).
bool is_secret_key(std::string_view key);
// A run of token characters, or "[token]" when it is a known or likely credential.
std::string redact_token_run(std::string_view run);
// Whether a word is a date, a clock time or both.
bool looks_like_time(std::string_view word);

}  // namespace error_whisper::text
