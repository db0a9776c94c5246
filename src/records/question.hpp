#pragma once
// The one question a waiting task asks the user, the two fixed consent questions, and the rule that
// decides whether a typed answer grants a consent.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/app_error.hpp"
#include "models/codec.hpp"

namespace models {

// What answering a question decides. Clarify is the default.
enum class QuestionPurpose { Clarify, ComputerUse, BrowserUse, KeepGoing, Resume, BrowserUpload };

constexpr json::EnumTable<QuestionPurpose, 6> spellings(QuestionPurpose) {
  return {{{QuestionPurpose::Clarify, "clarify"},
           {QuestionPurpose::ComputerUse, "computerUse"},
           {QuestionPurpose::BrowserUse, "browserUse"},
           {QuestionPurpose::KeepGoing, "keepGoing"},
           {QuestionPurpose::Resume, "resume"},
           {QuestionPurpose::BrowserUpload, "browserUpload"}}};
}

// One suggested answer: the machine value and the button label.
struct QuestionOption {
  std::string id;
  std::string label;

  static json::Read<QuestionOption> from_json(const json::Value& v, const std::string& path = {});
  json::Value to_json() const;

  bool operator==(const QuestionOption&) const = default;
};

// Both members required, nothing else.
constexpr auto fields(json::Of<QuestionOption>) {
  using R = QuestionOption;
  std::tuple members{
      json::required("id", &R::id),
      json::required("label", &R::label),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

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

  static json::Read<PendingQuestion> from_json(const json::Value& v, const std::string& path = {});
  json::Value to_json() const;

  // Every failure is the same 400 "The clarification question is invalid.".
  Status validate() const;

  bool operator==(const PendingQuestion&) const = default;
};

// Any unknown member (here or in an option) fails the read; `options` and `purpose` may be left
// out but not null. `purpose` is left out when it is Clarify; `options` is always written.
constexpr auto fields(json::Of<PendingQuestion>) {
  using R = PendingQuestion;
  std::tuple members{
      json::required("id", &R::id),
      json::required("turnId", &R::turn_id),
      json::required("prompt", &R::prompt),
      json::defaulted("options", &R::options),
      json::required("allowFreeform", &R::allow_freeform),
      json::defaulted("purpose", &R::purpose).omit_when([](QuestionPurpose p) {
        return p == QuestionPurpose::Clarify;
      }),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// Whether a typed answer counts as a yes to a consent question.
bool computer_use_allowed(std::string_view answer);

}  // namespace models
