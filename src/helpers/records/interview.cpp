#include "helpers/records/interview.hpp"

#include <algorithm>
#include <array>

#include "models/ids.hpp"
#include "models/text.hpp"

namespace helpers {

namespace mj = models::json;

namespace {

constexpr std::array<std::string_view, 9> kFields = {"id",        "status",    "revision",
                                                     "createdAt", "updatedAt", "answeredCount",
                                                     "messages",  "question",  "helperId"};

constexpr mj::EnumTable<InterviewStatus, 3> kStatuses{{
    {InterviewStatus::waiting, "waiting"},
    {InterviewStatus::completed, "completed"},
    {InterviewStatus::cancelled, "cancelled"},
}};

models::AppError invalid() {
  return models::AppError::bad_request("The helper interview is invalid.");
}

}  // namespace

std::string_view interview_status_name(InterviewStatus status) {
  return mj::enum_name(kStatuses, status);
}

mj::Read<InterviewStatus> read_interview_status(const mj::Value& v, const std::string& path) {
  return mj::read_enum(kStatuses, v, path);
}

mj::Read<HelperInterview> HelperInterview::from_json(const mj::Value& v, const std::string& path) {
  auto o = JTRY(mj::Object::open(v, path, mj::Unknown::skip));
  JTRY(mj::refuse_unknown_keys(v, path, kFields));
  HelperInterview r;
  r.id = JTRY(o.str("id"));
  r.status = JTRY(o.req("status", read_interview_status));
  r.revision = JTRY(o.u64("revision"));
  r.created_at = JTRY(o.u64("createdAt"));
  r.updated_at = JTRY(o.u64("updatedAt"));
  r.answered_count = JTRY(o.req("answeredCount", mj::as_u8));
  r.messages = JTRY(o.list("messages", true, InterviewMessage::from_json));
  r.question = JTRY(o.opt_str("question"));
  r.helper_id = JTRY(o.opt_str("helperId"));
  return r;
}

mj::Value HelperInterview::to_json() const {
  mj::Value out = mj::Value::object();
  out["id"] = id;
  out["status"] = std::string(interview_status_name(status));
  out["revision"] = revision;
  out["createdAt"] = created_at;
  out["updatedAt"] = updated_at;
  out["answeredCount"] = answered_count;
  out["messages"] = mj::list_to_json(messages);
  if (question) out["question"] = *question;
  if (helper_id) out["helperId"] = *helper_id;
  return out;
}

models::Status HelperInterview::validate() const {
  if (!models::parses_as_uuid(id) || revision < 1 || answered_count > 5)
    return std::unexpected(invalid());

  if (messages.empty() || messages.size() > 11) return std::unexpected(invalid());
  size_t answers = std::count_if(messages.begin(), messages.end(),
                                 [](const InterviewMessage& m) { return m.role == "user"; });
  if (answers != answered_count) return std::unexpected(invalid());

  bool waiting = status == InterviewStatus::waiting;
  if (waiting) {
    const InterviewMessage& last = messages.back();
    if (answered_count == 5 || last.role != "assistant" || !question || last.text != *question)
      return std::unexpected(invalid());
  }

  for (size_t i = 0; i < messages.size(); ++i) {
    const InterviewMessage& m = messages[i];
    if (m.role != (i % 2 == 0 ? "assistant" : "user")) return std::unexpected(invalid());
    if (models::text::is_blank(m.text) || m.text.size() > 12000) return std::unexpected(invalid());
  }

  if (question.has_value() != waiting) return std::unexpected(invalid());
  if (question && (models::text::is_blank(*question) || question->size() > 2000))
    return std::unexpected(invalid());

  bool completed = status == InterviewStatus::completed;
  if (completed && answered_count < 2) return std::unexpected(invalid());
  if (helper_id.has_value() != completed) return std::unexpected(invalid());
  return {};
}

}  // namespace helpers
