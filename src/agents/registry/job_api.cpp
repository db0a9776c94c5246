// The job operations the desktop app steers a job with: its brief, Run to the finish and a retry.
// Unlike the changes a run makes, these apply to a finished task as well: a job's brief and its
// Run to the finish setting are edited between its runs.

#include <algorithm>

#include "agents/job/job_ops.hpp"
#include "agents/registry/registry.hpp"
#include "models/text.hpp"

namespace agents {

namespace {

using models::AgentTask;
using models::AppError;
using models::TaskStatus;

// A brief text the job must not keep: a secret itself, or a mention of a secret word of the
// conversation.
bool keeps_secret(std::string_view text, const std::vector<std::string>& words) {
  return job::secret_entry(text) || job::mentions_any(text, words);
}

// The given texts of a change, in the order goal, rules, tone.
std::vector<std::string_view> brief_texts(const api::BriefUpdate& update) {
  std::vector<std::string_view> texts;
  if (update.goal) texts.emplace_back(*update.goal);
  if (update.rules)
    for (const auto& rule : *update.rules) texts.emplace_back(rule);
  if (update.tone) texts.emplace_back(*update.tone);
  return texts;
}

// Each text alone, and all of them read together: a secret split over the goal and the tone, or
// over a rule and the goal, is still one secret in the brief that every turn carries.
bool brief_keeps_secret(const api::BriefUpdate& update, const std::vector<std::string>& words) {
  const auto texts = brief_texts(update);
  std::string joined;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += texts[i];
  }
  return job::secret_entry(joined) ||
         std::ranges::any_of(texts, [&](std::string_view t) { return keeps_secret(t, words); });
}

// The text a retry sends again: the job's request, else the last user turn, else the prompt.
std::string request_to_repeat(const AgentTask& task) {
  if (!task.job.request.empty()) return task.job.request;
  for (auto it = task.turns.rbegin(); it != task.turns.rend(); ++it) {
    if (it->role == models::Role::User) return it->text;
  }
  return task.prompt;
}

// Changes a copy of the task under its lock, touches and saves it; the copy becomes the task
// only when the save succeeds. `change` may refuse, and then nothing is saved.
models::Result<AgentTask> save_change(storage::HistoryStore* history, TaskRecord& record,
                                      const std::function<models::Status(AgentTask&)>& change) {
  TaskRecord::Locked locked = record.lock();
  AgentTask next = locked.task();
  TRY_STATUS(change(next));
  next.touch(models::now_ms());
  TRY_STATUS(history->update(next));
  locked.task() = next;
  return next;
}

}  // namespace

models::Result<AgentTask> Agents::update_brief(std::string_view id,
                                               const api::BriefUpdate& update) {
  if (update.rules && update.rules->size() > job::kMaxBriefRules)
    return std::unexpected(AppError::bad_request(kTooManyBriefRules));
  std::shared_ptr<TaskRecord> record = TRY(get(id));
  return save_change(history().get(), *record, [&](AgentTask& task) -> models::Status {
    const auto words = job::secret_words(conversation_texts(task, std::nullopt));
    if (brief_keeps_secret(update, words))
      return std::unexpected(AppError::bad_request(kSecretInBrief));
    job::JobBrief& brief = task.job.brief;
    if (update.goal) job::set_goal(brief, *update.goal);
    if (update.rules) {
      brief.rules.clear();
      for (const auto& rule : *update.rules) job::add_rule(brief, rule);
    }
    if (update.tone) job::set_tone(brief, *update.tone);
    return models::ok();
  });
}

models::Status Agents::mark_routine(std::string_view id, std::string_view routine_id) {
  std::shared_ptr<TaskRecord> record = TRY(get(id));
  TaskRecord::Locked locked = record->lock();
  if (models::is_finished(locked.task().status)) return {};
  AgentTask next = locked.task();
  next.routine_id = std::string(routine_id);
  next.touch(models::now_ms());
  TRY_STATUS(history()->update(next));
  locked.task() = next;
  return {};
}

models::Result<AgentTask> Agents::set_run_to_finish(std::string_view id, bool on) {
  std::shared_ptr<TaskRecord> record = TRY(get(id));
  return save_change(history().get(), *record, [&](AgentTask& task) -> models::Status {
    if (task.mode == models::TaskMode::Chat)
      return std::unexpected(AppError::bad_request(kRunToFinishInChat));
    task.job.run_to_finish = on;
    if (!on) {
      task.job.unattended_since.reset();
      task.job.unattended_parts = 0;
    }
    task.push_status(on ? kRunToFinishOnEvent : kRunToFinishOffEvent);
    return models::ok();
  });
}

models::Result<AgentTask> Agents::retry(std::string_view id, const api::RetryAgent& retry) {
  std::shared_ptr<TaskRecord> record = TRY(get(id));
  const AgentTask task = record->snapshot();
  if (retry.turn_id && *retry.turn_id != task.turn_id)
    return std::unexpected(AppError::conflict(kNewerTurn));
  const bool retryable = task.status == TaskStatus::Failed ||
                         task.status == TaskStatus::Cancelled ||
                         task.status == TaskStatus::Interrupted;
  if (!retryable) return std::unexpected(AppError::conflict(kNotRetryable));
  models::FollowupAgent reply;
  reply.prompt = request_to_repeat(task);
  reply.allow_control = retry.allow_control;
  reply.allow_screen = retry.allow_screen;
  return continue_task(id, reply, std::nullopt, std::nullopt);
}

}  // namespace agents

namespace agents::api {

models::json::Read<RetryAgent> RetryAgent::from_json(const models::json::Value& v,
                                                     const std::string& path) {
  return models::json::read_record<RetryAgent>(v, path);
}

}  // namespace agents::api
