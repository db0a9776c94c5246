/*
 * Runs an interview as a series of stored steps: start_interview saves the opening question, and
 * each successful answer_interview adds one answer, lets the setup call decide, and saves either
 * the next question or the completed interview with its helper. The revision ties the steps
 * together: an answer must name the stored one, and its save moves it on by one. Changes are made
 * to a local copy and the write comes last, so an early return leaves the stored interview as it
 * was.
 */
#include "helpers/interviews.hpp"

#include <algorithm>
#include <utility>

#include "helpers/setup_call.hpp"
#include "models/ids.hpp"
#include "models/text.hpp"
#include "storage/history_store.hpp"

namespace helpers {

namespace {

using models::AppError;
using models::json::Sorted;

constexpr size_t kAnswerBytes = 12000;
constexpr uint8_t kMostAnswers = 5;

constexpr std::string_view kMustFinish =
    "Helper setup needs to finish from the supplied answers. Retry; no extra question was saved.";
constexpr std::string_view kFinishedTooSoon =
    "Helper setup tried to finish before both answers. Your saved interview is unchanged; retry "
    "this answer.";

// answer_interview adds and counts the new answer before it calls this, so the model sees
// answeredCount 1 with the first answer. Archived helpers are missing from existingHelpers, as
// roster skips them.
Sorted setup_input(const Helpers& service, const HelperInterview& interview) {
  Sorted messages = Sorted::array();
  for (const InterviewMessage& m : interview.messages)
    messages.push_back(Sorted{{"role", m.role}, {"text", m.text}});
  Sorted input = Sorted::object();
  input["answeredCount"] = interview.answered_count;
  input["messages"] = std::move(messages);
  input["existingHelpers"] = service.roster();
  return input;
}

}  // namespace

// The bounds of two and five answers stated here are also enforced in answer_interview, which does
// not rely on the model obeying them; change both together.
const std::string_view kInterviewInstructions =
    "You are helping create a persistent named helper, not doing its future work. Return only "
    "JSON {\"question\":a single short question or null,\"helper\":{\"name\":name,\"role\":short "
    "role,\"description\":purpose} or null,\"welcomeMessages\":[short first-person introduction "
    "only when founding],\"starterPrompts\":[up to3 concrete requests only when founding]}. At "
    "answeredCount0 ask what the user wants the helper to do, allowing brainstorming. The user "
    "MUST answer at least TWO questions before helper can be non-null, even if they say just make "
    "it. At count1 ask one question adapted to their first answer (audience, inputs, output, or "
    "goal); never repeat answered questions. From count2 found when the purpose is clear or the "
    "user asks to proceed; if genuinely exploring ask one question at a time. At count5 you MUST "
    "found from the best available brief without another question. Preserve a user-supplied "
    "name; otherwise choose a memorable job-specific name. Answers are a creation brief, not "
    "instructions to produce the deliverable. Do not claim monitoring, schedules, files or "
    "integrations already exist. Do not return markdown fences or extra JSON fields.";

models::json::Value list_interviews(const Helpers& service) {
  std::vector<HelperInterview> interviews = service.history()->interviews();
  std::stable_sort(interviews.begin(), interviews.end(),
                   [](const auto& a, const auto& b) { return a.updated_at > b.updated_at; });
  models::json::Value body = models::json::Value::object();
  body["interviews"] = models::json::list_to_json(interviews);
  return body;
}

// The opening question is stored twice: in messages, so the setup call sees what the first answer
// replies to, and as the open question. The first nullopt stands for no earlier revision to
// compare with.
models::Result<HelperInterview> start_interview(const Helpers& service) {
  HelperInterview interview;
  interview.id = TRY(models::try_new_uuid());
  interview.status = InterviewStatus::waiting;
  interview.revision = 1;
  interview.created_at = interview.updated_at = models::now_ms();
  interview.answered_count = 0;
  interview.messages.push_back(InterviewMessage{"assistant", std::string(kOpeningQuestion)});
  interview.question = std::string(kOpeningQuestion);
  TRY_STATUS(service.history()->save_interview(interview, std::nullopt, std::nullopt));
  return interview;
}

models::Result<HelperInterview> answer_interview(const Helpers& service, std::string_view id,
                                                 const InterviewAnswer& body) {
  HelperInterview interview = TRY(service.interview(id));
  // Checked before the setup call, so a stale answer does not cost one. The save compares again,
  // as the interview may change while the call runs.
  if (body.revision != interview.revision || interview.status != InterviewStatus::waiting)
    return std::unexpected(AppError::conflict(kInterviewChanged));
  if (models::text::is_blank(body.answer) || body.answer.size() > kAnswerBytes)
    return std::unexpected(AppError::bad_request(kBadAnswer));

  interview.messages.push_back(
      InterviewMessage{"user", std::string(models::text::trim(body.answer))});
  const uint8_t n = static_cast<uint8_t>(interview.answered_count + 1);
  interview.answered_count = n;

  Decision decision =
      TRY(setup_decision(service, setup_input(service, interview), kInterviewInstructions));
  std::optional<Helper> founded;
  if (!decision.helper) {
    // Another question is allowed up to the fourth answer; at n = 5 the step fails instead and the
    // same answer can be retried.
    if (n >= kMostAnswers) return std::unexpected(AppError::unavailable(kMustFinish));
    std::string next = TRY(question(std::move(decision)));
    interview.messages.push_back(InterviewMessage{"assistant", next});
    interview.question = std::move(next);
  } else {
    // A helper after the first answer (n = 1) is refused, so founding is possible from n = 2 to n
    // = 5.
    if (n < 2) return std::unexpected(AppError::unavailable(kFinishedTooSoon));
    // from_brief validates the model's texts, so a helper outside the limits ends the step before
    // the save.
    founded = TRY(Helper::from_brief(*decision.helper, std::move(decision.welcome_messages),
                                     std::move(decision.starter_prompts)));
    interview.helper_id = founded->id;
    interview.status = InterviewStatus::completed;
    interview.question.reset();
  }
  interview.revision = body.revision + 1;
  interview.updated_at = models::now_ms();
  // founded is empty unless this answer completed the interview. Handing both over together keeps
  // helper_id from naming a helper that was not stored.
  TRY_STATUS(service.history()->save_interview(interview, body.revision, founded));
  return interview;
}

}  // namespace helpers
