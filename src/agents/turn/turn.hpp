#pragma once
// One part of a task's run: the model loop. It asks the model for a streamed reply, runs the
// reply's tool calls one after another, gives their results back, and repeats until the model
// answers, asks the user a question, or the part is spent.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agents/desktop_tools/desktop_tools.hpp"
#include "agents/job/job_settings_store.hpp"
#include "agents/long_job/long_job.hpp"
#include "agents/registry/registry.hpp"
#include "agents/task/task_record.hpp"
#include "models/app_error.hpp"
#include "models/codec.hpp"
#include "models/json.hpp"
#include "records/agent_requests.hpp"
#include "records/json_readers.hpp"
#include "records/question.hpp"
#include "tool/turn.hpp"

namespace agents {

// How a turn ends; a failure comes as a models::AppError instead.
struct Answer {
  std::string text;
  bool operator==(const Answer&) const = default;
};
struct Question {
  models::PendingQuestion question;
  bool operator==(const Question&) const = default;
};
struct NextPart {
  bool operator==(const NextPart&) const = default;
};
using TurnEnd = std::variant<Answer, Question, NextPart>;

inline constexpr size_t kMaxAnswerBytes = 65'536;
// The question tool: the only call of its step, its arguments held to their own limit.
inline constexpr std::string_view kQuestionTool = "ask_question";
inline constexpr size_t kQuestionArgumentBytes = 4'096;
inline constexpr size_t kMaxCallsPerStep = 4;

inline constexpr std::string_view kEmptyReplyNote =
    "Your last reply was empty: it had no text and no tool call. Carry on with the user's request "
    "from where it stands: call the next tool you need, or give the final result for the user "
    "now. Do not repeat finished steps.";
inline constexpr std::string_view kRanLongNote =
    "Your last reply hit its length limit before it finished, so nothing in it ran. Do this step "
    "again with more room, in smaller pieces: write a long document in parts, one write_artifact "
    "call per section, each its own file (for example plan-part-1.md, plan-part-2.md), keep the "
    "text around tool calls short, and record each finished part with job_notes when it is "
    "available. Do not repeat finished steps.";

inline constexpr std::string_view kWorkingEvent = "Working on the task.";
inline constexpr std::string_view kConsideringEvent = "Considering your request.";
inline constexpr std::string_view kReviewingEvent = "Reviewing the latest tool result.";
inline constexpr std::string_view kSecondWindEvent =
    "Retried once: the AI service had a brief problem.";
inline constexpr std::string_view kBackToItEvent = "Back to it. Taking a fresh look first.";
inline constexpr std::string_view kCapPausedEvent =
    "Paused at this job's spending cap. It continues when you say Keep going.";
inline constexpr std::string_view kRanLongEvent = "Retried after the reply ran long.";
inline constexpr std::string_view kEmptyReplyEvent =
    "The AI sent an empty reply, so it was asked again.";

inline constexpr std::string_view kNoTaskOutput = "OpenAI returned no task output.";
inline constexpr std::string_view kUnverifiedAction =
    "The agent did not capture a screen to verify its last action. Review the app before "
    "continuing.";
inline constexpr std::string_view kResultTooLong = "The task result exceeded the local text limit.";
inline constexpr std::string_view kNoFinalResult = "The model did not provide a final result.";
inline constexpr std::string_view kQuestionNotAlone =
    "A question must be the only tool call, after verifying any previous action.";
inline constexpr std::string_view kBadQuestionArguments = "Question arguments are invalid.";
inline constexpr std::string_view kTooManyTools = "The model requested too many tools in one step.";
inline constexpr std::string_view kBadToolName = "The model returned an invalid tool name.";
inline constexpr std::string_view kBadToolCall = "The model returned an invalid tool call.";

// The arguments of `ask_question`: both members required, nothing else.
struct QuestionArguments {
  std::string prompt;
  std::vector<models::QuestionOption> options;

  static models::json::Read<QuestionArguments> from_json(const models::json::Value& v,
                                                         const std::string& path = {});
  bool operator==(const QuestionArguments&) const = default;
};

constexpr auto fields(models::json::Of<QuestionArguments>) {
  namespace json = models::json;
  using R = QuestionArguments;
  std::tuple members{
      json::required("prompt", &R::prompt),
      json::required("options", &R::options),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// The turn's task-record updates: each a change saved whole, or nothing kept; a finished task is
// left alone and the answer is success.
//
// Running, the part counted and begun now, with "Working on the task.".
models::Status mark_working(TaskRecord& record);
models::Status clear_live_response(TaskRecord& record);
// The streamed answer so far (its citations tidied) and the reasoning summary.
models::Status set_live_response(TaskRecord& record, std::string_view text,
                                 std::string_view summary);
// One more second wind, with "Retried once: the AI service had a brief problem.".
models::Status note_second_wind(TaskRecord& record);
models::Status mark_driving(TaskRecord& record);
// Driving again after a hold, with "Back to it. Taking a fresh look first.".
models::Status resume_driving(TaskRecord& record);

// What the turn's tools may do with the task record: read it, and change it under its save step.
tool::TaskRecordCalls record_calls(const std::shared_ptr<TaskRecord>& record);

// The items of a reply's `output` whose `type` is "function_call", in order.
std::vector<models::json::Value> function_calls(const models::json::Value& output);
// The string `text` of every "output_text" part in the content of every "message" item, in order.
using models::output_texts;

// The job checks and stop rules a turn applies; the defaults are the job code's own. A test may
// stand in for one of them to reach a branch of the loop.
struct TurnChecks {
  std::function<models::Result<long_job::Segment>(TaskRecord&, const job::Budget&, uint32_t,
                                                  std::chrono::steady_clock::time_point,
                                                  receipt::Ledger*)>
      segment_spent = [](TaskRecord& record, const job::Budget& budget, uint32_t steps,
                         std::chrono::steady_clock::time_point working_start,
                         receipt::Ledger* ledger) {
        return long_job::segment_spent(record, budget, steps, working_start, ledger);
      };
  std::function<std::optional<models::PendingQuestion>(const models::AgentTask&, receipt::Ledger*)>
      cap_reached = [](const models::AgentTask& task, receipt::Ledger* ledger) {
        return long_job::cap_reached(task, ledger);
      };
  std::function<void(std::vector<models::json::Sorted>&, const models::AgentTask&, size_t)>
      refresh_brief = long_job::refresh_brief;
  std::function<int(const models::json::Value&)> provider_stop = job::provider_stop;
  std::function<models::Status(const models::json::Value&)> check_stop = long_job::check_stop;
  std::function<std::optional<second_wind::Hiccup>(const models::AppError&)> hiccup =
      second_wind::hiccup;
  std::function<std::chrono::milliseconds(second_wind::Hiccup, double)> pause = second_wind::pause;
  // What the desktop tools of a turn are guarded by.
  std::function<DesktopGuards(const tool::TaskServices&)> desktop_guards = desktop_guards_for;
  // The monotonic clock the part's start instant is read from.
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
};

// Runs one turn of the task with this part's request, its tools and their context read from the
// run's tool table. Blocks the run's thread; a cancel of the task's cancellation ends it at its
// next check or wait with 409 "Task cancelled.".
models::Result<TurnEnd> run_turn(const RunServices& run, const std::shared_ptr<TaskRecord>& record,
                                 models::StartAgent request);
models::Result<TurnEnd> run_turn(const RunServices& run, const std::shared_ptr<TaskRecord>& record,
                                 models::StartAgent request, const TurnChecks& checks);

}  // namespace agents
