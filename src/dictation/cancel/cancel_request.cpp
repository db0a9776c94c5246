/*
 * Reads a cancel request from JSON and checks its ids; `from_json` does not judge an id's form, so
 * `validate` has to follow it.
 */
#include "dictation/cancel/cancel_request.hpp"

#include "models/text.hpp"

namespace dictation::cancel {

namespace mj = models::json;

mj::Read<CancelRequest> CancelRequest::from_json(const mj::Value& v, const std::string& path) {
  return mj::read_record<CancelRequest>(v, path);
}

models::Status CancelRequest::validate() const {
  // An id given as an empty string is refused.
  for (const auto* id : {&dictation_id, &target_id, &session_id, &history_id})
    if (*id && !models::text::is_ascii_identifier(**id, "-_", 1, 64))
      return std::unexpected(models::AppError::bad_request(kInvalidCancel));
  return {};
}

}  // namespace dictation::cancel
