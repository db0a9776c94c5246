/*
 * Keeps a task's conversation, timeline and revision within fixed bounds, and maps the task
 * records to and from JSON through the field tables in the header. Turns enter through
 * push_turn(), which trims old ones after each addition; finish_message() and migrate_legacy()
 * both go through it. None of these operations calls touch(), so a caller that wants the change
 * reflected in the revision has to call it as well.
 */
#include "records/task.hpp"

#include <limits>
#include <utility>

#include "models/ids.hpp"

namespace models {

using json::Read;
using json::Value;

namespace {

std::string_view capitalised(TaskStatus status) {
  switch (status) {
    case TaskStatus::Queued:
      return "Queued";
    case TaskStatus::Running:
      return "Running";
    case TaskStatus::Waiting:
      return "Waiting";
    case TaskStatus::Completed:
      return "Completed";
    case TaskStatus::Failed:
      return "Failed";
    case TaskStatus::Cancelled:
      return "Cancelled";
    case TaskStatus::Interrupted:
      return "Interrupted";
  }
  // Reached only by a value outside the enumeration.
  return "Queued";
}

}  // namespace

bool is_finished(TaskStatus status) {
  return status == TaskStatus::Completed || status == TaskStatus::Failed ||
         status == TaskStatus::Cancelled || status == TaskStatus::Interrupted;
}

// ---- JSON ----

Read<TaskEvent> TaskEvent::from_json(const Value& v, const std::string& path) {
  return json::read_record<TaskEvent>(v, path);
}
Value TaskEvent::to_json() const {
  return json::write_record(*this);
}

Read<ConversationMessage> ConversationMessage::from_json(const Value& v, const std::string& path) {
  return json::read_record<ConversationMessage>(v, path);
}
Value ConversationMessage::to_json() const {
  return json::write_record(*this);
}

Read<LiveResponse> LiveResponse::from_json(const Value& v, const std::string& path) {
  return json::read_record<LiveResponse>(v, path);
}
Value LiveResponse::to_json() const {
  return json::write_record(*this);
}

Read<AgentTask> AgentTask::from_json(const Value& v, const std::string& path) {
  return json::read_record<AgentTask>(v, path);
}
Value AgentTask::to_json() const {
  return json::write_record(*this);
}

// ---- AgentTask operations ----

void AgentTask::push_status(std::string_view message, uint64_t now) {
  if (events.size() >= kMaxEvents) events.erase(events.begin());
  events.push_back(TaskEvent{now, std::string(message), TaskEventKind::Status});
}

// Counts bytes, not characters, and leaves out ids and other small members, so the stored JSON is
// larger than this total.
size_t AgentTask::conversation_bytes() const {
  size_t total = 0;
  for (const auto& turn : turns) {
    total += turn.text.size();
    if (turn.capture_context) total += turn.capture_context->size();
    if (turn.handoff) {
      total += turn.handoff->plan.size();
      for (const auto& quoted : turn.handoff->turns) total += quoted.text.size();
    }
  }
  return total;
}

void AgentTask::push_turn(Role role, std::string text, std::optional<agents::job::Handoff> handoff,
                          std::optional<std::string> capture_context, uint64_t now) {
  ConversationMessage turn;
  // A user turn shares its id with the task, so `turn_id` has to be set before the turn is pushed.
  turn.id = role == Role::Assistant ? new_uuid() : turn_id;
  turn.role = role;
  turn.text = std::move(text);
  turn.at = now;
  turn.handoff = std::move(handoff);
  turn.capture_context = std::move(capture_context);
  turns.push_back(std::move(turn));

  // Two at a time, oldest first, so a conversation that alternated from a user turn still does;
  // the newest two are never dropped for size.
  for (;;) {
    // A 25th turn brings the count down to 23, not 24, because turns leave in pairs.
    if (turns.size() > kMaxTurns) {
      turns.erase(turns.begin(), turns.begin() + 2);
      continue;
    }
    // The size is counted again after each removal. At least three turns are required here, so the
    // turn just added stays however large it is.
    if (turns.size() > 2 && conversation_bytes() > kMaxConversationBytes) {
      turns.erase(turns.begin(), turns.begin() + 2);
      continue;
    }
    break;
  }
}

void AgentTask::finish_message(uint64_t now) {
  // Makes a second call harmless: the closing turn added by the first is then the last one.
  if (!turns.empty() && turns.back().role == Role::Assistant) return;
  std::string text;
  if (status == TaskStatus::Completed) {
    text = result ? *result : "The previous request completed without a saved answer.";
  } else {
    // The status is not checked, so callers make sure the task has ended. A cancelled task without
    // an error reads "[Previous request ended Cancelled. No completed result was saved. No actions
    // will be resumed or repeated automatically.]"
    text = "[Previous request ended " + std::string(capitalised(status)) + ". " +
           (error ? *error : std::string("No completed result was saved.")) +
           " No actions will be resumed or repeated automatically.]";
  }
  push_turn(Role::Assistant, std::move(text), std::nullopt, std::nullopt, now);
}

void AgentTask::migrate_legacy(uint64_t now) {
  updated_at = created_at;
  revision = 1;
  // Comes before push_turn(), which copies it into the user turn.
  turn_id = new_uuid();
  // Any existing conversation is discarded and rebuilt from the prompt, so this must not run on a
  // task that already has turns worth keeping.
  turns.clear();
  push_turn(Role::User, prompt, std::nullopt, std::nullopt, now);
  if (is_finished(status)) finish_message(now);
}

void AgentTask::touch(uint64_t now) {
  // A clock that was set back must not move the time backwards, yet the revision still rises so
  // that the change shows.
  if (now >= updated_at) updated_at = now;
  if (revision < std::numeric_limits<uint64_t>::max()) ++revision;
}

}  // namespace models
