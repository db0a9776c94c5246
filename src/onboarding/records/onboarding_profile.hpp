#pragma once
// The record of the first-run introduction: four questions, then one to three starter helpers.
// There is one profile per task history, kept as the `onboarding` member of `tasks.json`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helpers/records/interview.hpp"
#include "models/app_error.hpp"
#include "models/codec.hpp"

namespace onboarding {

enum class OnboardingStatus { waiting, completed, skipped };

constexpr models::json::EnumTable<OnboardingStatus, 3> spellings(OnboardingStatus) {
  return {{{OnboardingStatus::waiting, "waiting"},
           {OnboardingStatus::completed, "completed"},
           {OnboardingStatus::skipped, "skipped"}}};
}

enum class PlanStatus { not_started, ready };

constexpr models::json::EnumTable<PlanStatus, 2> spellings(PlanStatus) {
  return {{{PlanStatus::not_started, "not-started"}, {PlanStatus::ready, "ready"}}};
}

// The spoken introduction of one starter helper.
struct WhyLine {
  std::string helper_id;
  std::string text;

  static models::json::Read<WhyLine> from_json(const models::json::Value& v,
                                               const std::string& path = {});
  models::json::Value to_json() const;

  bool operator==(const WhyLine&) const = default;
};

constexpr auto fields(models::json::Of<WhyLine>) {
  namespace json = models::json;
  using R = WhyLine;
  std::tuple members{
      json::required("helperId", &R::helper_id),
      json::required("text", &R::text),
  };
  return json::record<R>(json::UnknownKeys::refuse_naming, members);
}

struct OnboardingProfile {
  uint64_t revision = 1;
  OnboardingStatus status = OnboardingStatus::waiting;
  uint8_t answered_count = 0;
  std::vector<helpers::InterviewMessage> messages;
  std::optional<std::string> question;  // present exactly while waiting
  std::vector<std::string> helper_ids;
  std::vector<WhyLine> why_lines;
  std::string aim_line;
  PlanStatus plan_status = PlanStatus::not_started;

  // The profile of a first run: waiting on the greeting and the first question.
  // (The record's "default" constructor; `default` itself is a reserved word.)
  static OnboardingProfile default_profile();

  static models::json::Read<OnboardingProfile> from_json(const models::json::Value& v,
                                                         const std::string& path = {});
  static models::json::Read<OnboardingProfile> deserialize(const models::json::Value& v) {
    return from_json(v, "");
  }
  models::json::Value to_json() const;

  // 400 "The saved onboarding profile is invalid." for any broken rule.
  models::Status validate() const;

  bool operator==(const OnboardingProfile&) const = default;
};

// Every member required but `question`; aliases accepted (and written under their first names);
// unknown or doubled members refused.
constexpr auto fields(models::json::Of<OnboardingProfile>) {
  namespace json = models::json;
  using R = OnboardingProfile;
  std::tuple members{
      json::required("revision", &R::revision),
      json::required("status", &R::status),
      json::required("answeredCount", &R::answered_count),
      json::required("messages", &R::messages),
      json::optional("question", &R::question),
      json::required("helperIds", &R::helper_ids),
      json::required("whyLines", &R::why_lines).alias("revealLines"),
      json::required("aimLine", &R::aim_line).alias("goalLine"),
      json::required("planStatus", &R::plan_status),
  };
  return json::record<R>(json::UnknownKeys::refuse_naming, members);
}

// Words are maximal runs of characters that are not Unicode White_Space.
size_t word_count(std::string_view text);

// At most `byte_limit` bytes, not blank, and at most `word_limit` words.
bool short_text(std::string_view text, size_t byte_limit, size_t word_limit);

}  // namespace onboarding
