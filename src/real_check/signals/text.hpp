#pragma once
// The text primitives of the local scam check: normalizing, whole-word phrase matching, clipping,
// the alarm-phrase test, the phone-number finder, the domain test and the page address. Pure.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace real_check::signals {

struct Address {
  std::string host;                   // ASCII form, lower-cased, trailing dots removed
  std::string display;                // scheme://host/path, at most 160 characters plus "…"
  std::optional<std::string> scheme;  // only when the text itself held "://"
  bool userinfo = false;
  bool operator==(const Address&) const = default;
};

// Unicode letter or digit (Alphabetic or Numeric).
bool is_alnum(char32_t c);

// Lower-cased, curly single quotes made straight, separator runs made one space, trimmed.
std::string normalize(std::string_view text);

// The phrase occurs with no letter or digit right before or after it.
bool has_phrase(std::string_view text, std::string_view phrase);

// At most n characters, else the first n followed by "…".
std::string clip(std::string_view text, size_t n);

// The first alarm phrase of the text, when there is one.
std::optional<std::string_view> alarm_phrase(std::string_view text);

std::vector<std::string> phone_numbers(std::string_view text);

// The host is the domain or under it; a domain "name.*" stands for the name under a common ending.
bool on_domain(std::string_view host, std::string_view domain);

// The page address, or none when the text is not a usable web address.
std::optional<Address> address(std::string_view text);

}  // namespace real_check::signals
