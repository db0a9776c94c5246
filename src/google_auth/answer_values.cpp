#include "google_auth/answer_values.hpp"

#include "models/text.hpp"

namespace google_auth {

std::optional<std::string> text(const models::json::Value& value, std::string_view name,
                                size_t max_chars) {
  const models::json::Value* member = models::json::member(value, name);
  if (!member || !member->is_string()) return std::nullopt;
  const std::string_view trimmed = models::text::trim(member->get_ref<const std::string&>());
  if (trimmed.empty() || models::text::char_count(trimmed) > max_chars) return std::nullopt;
  for (size_t i = 0; i < trimmed.size();)
    if (models::text::is_control(models::text::next_char(trimmed, i))) return std::nullopt;
  return std::string(trimmed);
}

bool is_visible_ascii(std::string_view text, size_t max_bytes) {
  if (text.empty() || text.size() > max_bytes) return false;
  for (char c : text)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

std::optional<std::string> opaque(const models::json::Value* value, size_t max_bytes) {
  if (!value || !value->is_string()) return std::nullopt;
  const auto& text = value->get_ref<const std::string&>();
  if (!is_visible_ascii(text, max_bytes)) return std::nullopt;
  return text;
}

}  // namespace google_auth
