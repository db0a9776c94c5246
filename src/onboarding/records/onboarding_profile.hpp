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
#include "models/json.hpp"

namespace onboarding {

enum class OnboardingStatus { waiting, completed, skipped };
enum class PlanStatus { not_started, ready };

std::string_view onboarding_status_name(OnboardingStatus status);  // "waiting", ...
std::string_view plan_status_name(PlanStatus status);              // "not-started", "ready"

// The spoken introduction of one starter helper.
struct WhyLine {
  std::string helper_id;
  std::string text;

  static models::json::Read<WhyLine> from_json(const models::json::Value& v,
                                               const std::string& path = {});
  models::json::Value to_json() const;

  bool operator==(const WhyLine&) const = default;
};

struct OnboardingProfile {
  uint64_t revision = 1;
  OnboardingStatus status = OnboardingStatus::waiting;
  uint8_t answered_count = 0;
  std::vector<helpers::InterviewMessage> messages;
  std::optional<std::string> question;  // present exactly while waiting
  std::vector<std::string> helper_ids;
  std::vector<WhyLine> why_lines;  // read also as `revealLines`
  std::string aim_line;            // read also as `goalLine`
  PlanStatus plan_status = PlanStatus::not_started;

  // The profile of a first run: waiting on the greeting and the first question.
  // (The record's "default" constructor; `default` itself is a reserved word.)
  static OnboardingProfile default_profile();

  // Every member required but `question`; aliases accepted; unknown or doubled members refused.
  static models::json::Read<OnboardingProfile> from_json(const models::json::Value& v,
                                                         const std::string& path = {});
  static models::json::Read<OnboardingProfile> deserialize(const models::json::Value& v) {
    return from_json(v, "");
  }
  // Declared order, `question` only when present, aliases under their first names.
  models::json::Value to_json() const;

  // 400 "The saved onboarding profile is invalid." for any broken rule.
  models::Status validate() const;

  bool operator==(const OnboardingProfile&) const = default;
};

// Words are maximal runs of characters that are not Unicode White_Space.
size_t word_count(std::string_view text);

// At most `byte_limit` bytes, not blank, and at most `word_limit` words.
bool short_text(std::string_view text, size_t byte_limit, size_t word_limit);

}  // namespace onboarding
