#pragma once
// The short question-and-answer conversation through which the user creates a helper, and its
// lines, which the onboarding profile uses for its own conversation too.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/app_error.hpp"
#include "models/json.hpp"

namespace helpers {

// One line of a conversation: role "assistant" (the system) or "user" (an answer). The record
// takes any role text; the conversation checks enforce the two values and their order.
// Kept header-only so that every record holding a conversation can read it without a link
// dependency on this module.
struct InterviewMessage {
  std::string role;
  std::string text;

  static models::json::Read<InterviewMessage> from_json(const models::json::Value& v,
                                                        const std::string& path = {});
  models::json::Value to_json() const {
    models::json::Value out = models::json::Value::object();
    out["role"] = role;
    out["text"] = text;
    return out;
  }

  bool operator==(const InterviewMessage&) const = default;
};

enum class InterviewStatus { waiting, completed, cancelled };

// "waiting", "completed" or "cancelled".
std::string_view interview_status_name(InterviewStatus status);
// Exactly one of the three words; anything else is refused with the field path.
models::json::Read<InterviewStatus> read_interview_status(const models::json::Value& v,
                                                          const std::string& path);

struct HelperInterview {
  std::string id;  // a UUID
  InterviewStatus status = InterviewStatus::waiting;
  uint64_t revision = 1;
  uint64_t created_at = 0;
  uint64_t updated_at = 0;
  uint8_t answered_count = 0;
  std::vector<InterviewMessage> messages;
  std::optional<std::string> question;   // present exactly while waiting
  std::optional<std::string> helper_id;  // present exactly when completed

  static models::json::Read<HelperInterview> from_json(const models::json::Value& v,
                                                       const std::string& path = {});
  // Declared order; `question` and `helperId` only when present.
  models::json::Value to_json() const;

  // 400 "The helper interview is invalid." for any broken rule.
  models::Status validate() const;

  bool operator==(const HelperInterview&) const = default;
};

// ---- inline reader of a conversation line -------------------------------------------------

inline models::json::Read<InterviewMessage> InterviewMessage::from_json(
    const models::json::Value& v, const std::string& path) {
  namespace mj = models::json;
  if (!v.is_object()) return std::unexpected(mj::type_error(path, v, "struct InterviewMessage"));
  for (const auto& [key, value] : v.items()) {
    if (key != "role" && key != "text")
      return std::unexpected(mj::shape_error(
          mj::member_path(path, key), "unknown field `" + key + "`, expected `role` or `text`"));
  }
  auto o = JTRY(mj::Object::open(v, path, mj::Unknown::skip));
  InterviewMessage m;
  m.role = JTRY(o.str("role"));
  m.text = JTRY(o.str("text"));
  return m;
}

}  // namespace helpers
