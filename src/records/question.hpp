#pragma once
// The one question a waiting task asks the user, the two fixed consent questions, and the rule that
// decides whether a typed answer grants a consent.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/app_error.hpp"
#include "models/json.hpp"

namespace models {

// What answering a question decides. Clarify is the default.
enum class QuestionPurpose { Clarify, ComputerUse, BrowserUse, KeepGoing, Resume, BrowserUpload };

std::string_view to_string(QuestionPurpose purpose);
std::optional<QuestionPurpose> parse_question_purpose(std::string_view text);
json::Read<QuestionPurpose> question_purpose_from_json(const json::Value& v,
                                                       const std::string& path);

// One suggested answer: the machine value and the button label. Both required, nothing else.
struct QuestionOption {
  std::string id;
  std::string label;

  static json::Read<QuestionOption> from_json(const json::Value& v, const std::string& path = {});
  json::Value to_json() const;

  bool operator==(const QuestionOption&) const = default;
};

struct PendingQuestion {
  std::string id;
  std::string turn_id;
  std::string prompt;
  std::vector<QuestionOption> options;
  bool allow_freeform = true;
  QuestionPurpose purpose = QuestionPurpose::Clarify;

  // The fixed mouse-and-keyboard consent question for a turn, with a new id.
  static PendingQuestion computer_use(std::string turn_id);
  // The fixed Chrome consent question for a turn, with a new id.
  static PendingQuestion browser_use(std::string turn_id);

  // Any unknown member (here or in an option) fails the read; `options` and `purpose` may be left
  // out but not null.
  static json::Read<PendingQuestion> from_json(const json::Value& v, const std::string& path = {});
  // `purpose` is left out when it is Clarify; `options` is always written.
  json::Value to_json() const;

  // Every failure is the same 400 "The clarification question is invalid.".
  Status validate() const;

  bool operator==(const PendingQuestion&) const = default;
};

// Whether a typed answer counts as a yes to a consent question.
bool computer_use_allowed(std::string_view answer);

}  // namespace models
