#pragma once
// The secret screening of one text: whether it is a secret entry, and the text with its secret
// values left out.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace secrets {

inline constexpr std::string_view kSecretLeftOut = "[secret left out]";

struct FilteredText {
  std::string text;
  uint32_t count = 0;
};
// The text (a plain form) with its secret values replaced by "[secret left out]".
FilteredText filter_secrets(std::string_view text);
// Whether filter_secrets would leave anything out of the text, read only as far as the first.
bool holds_secret_value(std::string_view text);

// Whether a text looks like a secret (a password, code or key).
bool secret_entry(std::string_view text);
// The text with its secrets replaced by "[secret left out]"; `left_out` counts them.
std::string replace_secrets(std::string_view text, size_t* left_out = nullptr);

}  // namespace secrets
