/*
 * Reads, writes and checks the stored form of a helper interview. The JSON work goes through the
 * codec, driven by the field table in the header, while validate ties the status, the answer count
 * and the lines to each other. Its checks run in order, and every broken rule gives the same
 * error.
 */
#include "helpers/records/interview.hpp"

#include <algorithm>

#include "models/ids.hpp"
#include "models/text.hpp"

namespace helpers {

namespace mj = models::json;

namespace {

models::AppError invalid() {
  return models::AppError::bad_request("The helper interview is invalid.");
}

}  // namespace

mj::Read<HelperInterview> HelperInterview::from_json(const mj::Value& v, const std::string& path) {
  return mj::read_record<HelperInterview>(v, path);
}

mj::Value HelperInterview::to_json() const {
  return mj::write_record(*this);
}

models::Status HelperInterview::validate() const {
  if (!models::parses_as_uuid(id) || revision < 1 || answered_count > 5)
    return std::unexpected(invalid());

  // At most 11 lines: five answers between six assistant lines. The empty check must come before
  // back() below.
  if (messages.empty() || messages.size() > 11) return std::unexpected(invalid());
  size_t answers = std::count_if(messages.begin(), messages.end(),
                                 [](const InterviewMessage& m) { return m.role == "user"; });
  if (answers != answered_count) return std::unexpected(invalid());

  bool waiting = status == InterviewStatus::waiting;
  if (waiting) {
    const InterviewMessage& last = messages.back();
    // A fifth answer ends the asking, so a waiting interview has at most four. The question is
    // tested for presence before it is dereferenced.
    if (answered_count == 5 || last.role != "assistant" || !question || last.text != *question)
      return std::unexpected(invalid());
  }

  for (size_t i = 0; i < messages.size(); ++i) {
    const InterviewMessage& m = messages[i];
    // Even positions are the assistant's, so three answers mean six lines, or seven while waiting.
    if (m.role != (i % 2 == 0 ? "assistant" : "user")) return std::unexpected(invalid());
    if (models::text::is_blank(m.text) || m.text.size() > 12000) return std::unexpected(invalid());
  }

  // With the helper_id check below, this leaves a cancelled interview neither a question nor a
  // helper.
  if (question.has_value() != waiting) return std::unexpected(invalid());
  if (question && (models::text::is_blank(*question) || question->size() > 2000))
    return std::unexpected(invalid());

  bool completed = status == InterviewStatus::completed;
  if (completed && answered_count < 2) return std::unexpected(invalid());
  if (helper_id.has_value() != completed) return std::unexpected(invalid());
  return {};
}

}  // namespace helpers
