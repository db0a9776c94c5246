#pragma once
// The short question-and-answer conversation through which the user creates a helper, and its
// lines, which the onboarding profile uses for its own conversation too.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/app_error.hpp"
#include "models/codec.hpp"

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
  models::json::Value to_json() const;

  bool operator==(const InterviewMessage&) const = default;
};

// Unknown keys are refused before anything else, naming the two accepted ones.
constexpr auto fields(models::json::Of<InterviewMessage>) {
  namespace json = models::json;
  using R = InterviewMessage;
  std::tuple members{
      json::required("role", &R::role),
      json::required("text", &R::text),
  };
  return json::record<R>(json::UnknownKeys::refuse_naming, members)
      .expects("struct InterviewMessage");
}

inline models::json::Read<InterviewMessage> InterviewMessage::from_json(
    const models::json::Value& v, const std::string& path) {
  return models::json::read_record<InterviewMessage>(v, path);
}
inline models::json::Value InterviewMessage::to_json() const {
  return models::json::write_record(*this);
}

enum class InterviewStatus { waiting, completed, cancelled };

constexpr models::json::EnumTable<InterviewStatus, 3> spellings(InterviewStatus) {
  return {{{InterviewStatus::waiting, "waiting"},
           {InterviewStatus::completed, "completed"},
           {InterviewStatus::cancelled, "cancelled"}}};
}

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
  models::json::Value to_json() const;

  // 400 "The helper interview is invalid." for any broken rule.
  models::Status validate() const;

  bool operator==(const HelperInterview&) const = default;
};

constexpr auto fields(models::json::Of<HelperInterview>) {
  namespace json = models::json;
  using R = HelperInterview;
  std::tuple members{
      json::required("id", &R::id),
      json::required("status", &R::status),
      json::required("revision", &R::revision),
      json::required("createdAt", &R::created_at),
      json::required("updatedAt", &R::updated_at),
      json::required("answeredCount", &R::answered_count),
      json::required("messages", &R::messages),
      json::optional("question", &R::question),
      json::optional("helperId", &R::helper_id),
  };
  return json::record<R>(json::UnknownKeys::refuse_naming, members);
}

}  // namespace helpers
