#pragma once
// One part of a task's run: the model loop. It asks the model for a streamed reply, runs the
// reply's tool calls one after another, gives their results back, and repeats until the model
// answers, asks the user a question, or the part is spent.

#include <memory>
#include <string>
#include <variant>

#include "agents/registry/registry.hpp"
#include "agents/task/task_record.hpp"
#include "models/app_error.hpp"
#include "records/agent_requests.hpp"
#include "records/question.hpp"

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

// Runs one turn of the task with this part's request. Blocks the run's thread; a cancel of the
// task's cancellation ends it at its next check or wait with 409 "Task cancelled.".
models::Result<TurnEnd> run_turn(const Agents& agents, const std::shared_ptr<TaskRecord>& record,
                                 models::StartAgent request);

}  // namespace agents
