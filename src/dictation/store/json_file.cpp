#include "dictation/store/json_file.hpp"

#include "models/text.hpp"

namespace dictation::store {

models::AppError save_error(std::string_view what) {
  return models::AppError::storage("Could not save " + std::string(what) + ".");
}

std::optional<std::string> clean_line(std::string_view text, size_t max) {
  const std::string_view trimmed = models::text::trim(text);
  if (trimmed.empty()) return std::nullopt;
  if (models::text::char_count(trimmed) > max) return std::nullopt;
  for (size_t i = 0; i < trimmed.size();)
    if (models::text::is_control(models::text::next_char(trimmed, i))) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace dictation::store
