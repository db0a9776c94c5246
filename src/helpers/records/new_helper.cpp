/*
 * Reads, writes and checks the brief from which a helper is made. Both creation paths call
 * validate before they ask the model, so a brief that fails costs no call.
 */
#include "helpers/records/new_helper.hpp"

#include "models/text.hpp"

namespace helpers {

using models::json::Read;
using models::json::Value;

Read<NewHelper> NewHelper::from_json(const Value& v, const std::string& path) {
  return models::json::read_record<NewHelper>(v, path);
}

Value NewHelper::to_json() const {
  return models::json::write_record(*this);
}

models::Status NewHelper::validate() const {
  using models::text::char_count;
  using models::text::is_blank;
  // Name and role are measured in characters but the description in bytes: 1,001 two-byte
  // characters make 2,002 bytes and are refused.
  bool ok = !is_blank(name) && char_count(name) <= 60 && !is_blank(role) &&
            char_count(role) <= 160 && !is_blank(description) && description.size() <= 2000;
  if (ok) return {};
  return std::unexpected(models::AppError::bad_request(
      "A helper needs a name (up to 60 characters), role (160), and description (2,000 bytes)."));
}

}  // namespace helpers
