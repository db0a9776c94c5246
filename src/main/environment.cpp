#include "main/environment.hpp"

#include <cstdlib>

#include "models/text.hpp"

namespace main_entry {

std::string env_or(const char* name, std::string_view fallback) {
  const char* value = std::getenv(name);
  if (!value || !models::text::is_valid_utf8(value)) return std::string(fallback);
  return value;
}

std::optional<uint16_t> parse_port(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

}  // namespace main_entry
