/*
 * Decides whether one task record is acceptable by running four read-only checks in a fixed order
 * and stopping at the first that fails. The first three compare fields with one another: generated
 * files with the helper, the streamed answer and the question with the status. The last bounds
 * sizes and the shape of the conversation. The order decides which error a record with several
 * defects gets, so moving a check changes what the caller sees.
 */
#include "storage/task_check.hpp"

#include <unordered_set>

#include "models/ids.hpp"
#include "models/text.hpp"

namespace storage {

namespace {

using models::AgentTask;
using models::Status;
using models::TaskStatus;

std::unexpected<models::AppError> save_error() {
  return std::unexpected(save_failed());
}
std::unexpected<models::AppError> limits_error() {
  return std::unexpected(limits_exceeded());
}

// Files need a helper: without one, a single valid summary already gives the save error, while an
// invalid first summary gives its own error.
Status check_artifacts(const AgentTask& task) {
  if (task.artifacts.size() > kMaxTaskArtifacts) return save_error();
  if (!task.helper_id) {
    if (task.artifacts.empty()) return {};
    TRY_STATUS(task.artifacts.front().validate());
    return save_error();
  }
  // The views borrow the ids held by the task, which outlives this set.
  std::unordered_set<std::string_view> ids;
  for (const artifacts::ArtifactSummary& summary : task.artifacts) {
    TRY_STATUS(summary.validate());
    if (summary.task_id != task.id || summary.helper_id != *task.helper_id) return save_error();
    if (!ids.insert(summary.id).second) return save_error();
  }
  return {};
}

Status check_live_response(const AgentTask& task) {
  if (!task.live_response) return {};
  if (task.status != TaskStatus::Running || task.live_response->text.size() > kMaxLiveTextBytes ||
      task.live_response->summary.size() > kMaxLiveSummaryBytes)
    return save_error();
  return {};
}

// A waiting status and a pending question imply each other, so either one alone is refused.
Status check_question(const AgentTask& task) {
  if (!task.pending_question) {
    if (task.status == TaskStatus::Waiting) return save_error();
    return {};
  }
  TRY_STATUS(task.pending_question->validate());
  // The emptiness test must come before `back()`, because the limits check that refuses an empty
  // conversation runs later.
  bool consistent = task.status == TaskStatus::Waiting &&
                    task.pending_question->turn_id == task.turn_id && !task.turns.empty() &&
                    task.turns.back().role == models::Role::Assistant && !task.result &&
                    !task.error;
  if (!consistent) return save_error();
  return {};
}

Status check_limits(const AgentTask& task) {
  if (!models::parses_as_uuid(task.id) || !models::parses_as_uuid(task.turn_id) ||
      task.revision < 1)
    return limits_error();
  if (models::text::char_count(task.prompt) > kMaxPromptChars || task.model.size() > kMaxModelBytes)
    return limits_error();
  if (task.events.size() > AgentTask::kMaxEvents) return limits_error();
  for (const models::TaskEvent& event : task.events)
    if (event.message.size() > kMaxEventMessageBytes) return limits_error();
  if ((task.result && task.result->size() > kMaxResultBytes) ||
      (task.error && task.error->size() > kMaxErrorBytes))
    return limits_error();

  if (task.turns.empty() || task.turns.size() > AgentTask::kMaxTurns) return limits_error();
  size_t total = 0;
  for (const models::ConversationMessage& turn : task.turns) total += turn.text.size();
  if (total > AgentTask::kMaxConversationBytes) return limits_error();
  for (size_t i = 0; i < task.turns.size(); ++i) {
    const models::ConversationMessage& turn = task.turns[i];
    // Roles alternate from the user: index 0 is the user, 1 the assistant, 2 the user again. A
    // waiting task, whose last turn must be the assistant's, therefore has an even number of
    // turns.
    models::Role expected = i % 2 == 0 ? models::Role::User : models::Role::Assistant;
    if (!models::parses_as_uuid(turn.id) || turn.text.size() > kMaxTurnBytes ||
        turn.role != expected)
      return limits_error();
  }
  return {};
}

}  // namespace

models::AppError save_failed() {
  return models::AppError::storage(
      "Ostrel could not save task history. Check free disk space and access to the app's data "
      "directory.");
}

models::AppError limits_exceeded() {
  return models::AppError::storage("Ostrel task record exceeds its storage limits.");
}

Status check_task(const AgentTask& task) {
  TRY_STATUS(check_artifacts(task));
  TRY_STATUS(check_live_response(task));
  TRY_STATUS(check_question(task));
  if (task.helper_id && !models::parses_as_uuid(*task.helper_id)) return save_error();
  return check_limits(task);
}

}  // namespace storage
