/*
 * Refuses on size and blankness before walking the characters, so the scan covers at most
 * kMaxDictatedBytes bytes and one unsupported control character ends it early.
 */
#include "dictation/cleanup/dictated_text.hpp"

#include "models/text.hpp"

namespace dictation {

models::Status validate_text(std::string_view text) {
  auto refuse = [] { return std::unexpected(models::AppError::bad_request(kBadDictatedText)); };
  if (text.size() > kMaxDictatedBytes || models::text::is_blank(text)) return refuse();
  for (size_t i = 0; i < text.size();) {
    if (models::text::is_control_except_tab_and_line_breaks(models::text::next_char(text, i)))
      return refuse();
  }
  return {};
}

}  // namespace dictation
