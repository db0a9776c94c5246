#include "dictation/cleanup/dictated_text.hpp"

#include "models/text.hpp"

namespace dictation {

models::Status validate_text(std::string_view text) {
  auto refuse = [] { return std::unexpected(models::AppError::bad_request(kBadDictatedText)); };
  if (text.size() > kMaxDictatedBytes || models::text::is_blank(text)) return refuse();
  for (size_t i = 0; i < text.size();) {
    char32_t c = models::text::next_char(text, i);
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return refuse();
  }
  return {};
}

}  // namespace dictation
