#include "records/task.hpp"

#include <limits>
#include <utility>

#include "models/ids.hpp"

namespace models {

using json::Object;
using json::Read;
using json::Unknown;
using json::Value;

namespace {

constexpr json::EnumTable<TaskStatus, 7> kStatuses{{
    {TaskStatus::Queued, "queued"},
    {TaskStatus::Running, "running"},
    {TaskStatus::Waiting, "waiting"},
    {TaskStatus::Completed, "completed"},
    {TaskStatus::Failed, "failed"},
    {TaskStatus::Cancelled, "cancelled"},
    {TaskStatus::Interrupted, "interrupted"},
}};

constexpr json::EnumTable<TaskMode, 4> kModes{{
    {TaskMode::Auto, "auto"},
    {TaskMode::Agent, "agent"},
    {TaskMode::Chat, "chat"},
    {TaskMode::Deep, "deep"},
}};

constexpr json::EnumTable<TaskEventKind, 5> kEventKinds{{
    {TaskEventKind::Status, "status"},
    {TaskEventKind::Commentary, "commentary"},
    {TaskEventKind::ToolCall, "toolCall"},
    {TaskEventKind::FileChange, "fileChange"},
    {TaskEventKind::Error, "error"},
}};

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
  return "Queued";
}

}  // namespace

std::string_view to_string(TaskStatus status) {
  return json::enum_name(kStatuses, status);
}
std::optional<TaskStatus> parse_task_status(std::string_view text) {
  return json::enum_value(kStatuses, text);
}
Read<TaskStatus> task_status_from_json(const Value& v, const std::string& path) {
  return json::read_enum(kStatuses, v, path);
}
bool is_finished(TaskStatus status) {
  return status == TaskStatus::Completed || status == TaskStatus::Failed ||
         status == TaskStatus::Cancelled || status == TaskStatus::Interrupted;
}

std::string_view to_string(TaskMode mode) {
  return json::enum_name(kModes, mode);
}
std::optional<TaskMode> parse_task_mode(std::string_view text) {
  return json::enum_value(kModes, text);
}
Read<TaskMode> task_mode_from_json(const Value& v, const std::string& path) {
  return json::read_enum(kModes, v, path);
}

std::string_view to_string(TaskEventKind kind) {
  return json::enum_name(kEventKinds, kind);
}
std::optional<TaskEventKind> parse_task_event_kind(std::string_view text) {
  return json::enum_value(kEventKinds, text);
}
Read<TaskEventKind> task_event_kind_from_json(const Value& v, const std::string& path) {
  return json::read_enum(kEventKinds, v, path);
}

// ---- TaskEvent, ConversationMessage, LiveResponse ----

Read<TaskEvent> TaskEvent::from_json(const Value& v, const std::string& path) {
  auto o = JTRY(Object::open(v, path, Unknown::skip));
  TaskEvent e;
  e.at = JTRY(o.u64("at"));
  e.message = JTRY(o.str("message"));
  e.type = JTRY(o.or_default("type", TaskEventKind::Status, task_event_kind_from_json));
  return e;
}

Value TaskEvent::to_json() const {
  Value out = Value::object();
  out["at"] = at;
  out["message"] = message;
  out["type"] = std::string(models::to_string(type));
  return out;
}

Read<ConversationMessage> ConversationMessage::from_json(const Value& v, const std::string& path) {
  // `passedAlong` is derived from the hand-off on writing; like any unknown key it is skipped.
  auto o = JTRY(Object::open(v, path, Unknown::skip));
  ConversationMessage m;
  m.id = JTRY(o.str("id"));
  m.role = JTRY(o.req("role", role_from_json));
  m.text = JTRY(o.str("text"));
  m.at = JTRY(o.u64("at"));
  m.handoff = JTRY(o.opt("handoff", agents::job::Handoff::from_json));
  m.capture_context = JTRY(o.opt_str("captureContext"));
  return m;
}

Value ConversationMessage::to_json() const {
  Value out = Value::object();
  out["id"] = id;
  out["role"] = std::string(models::to_string(role));
  out["text"] = text;
  out["at"] = at;
  if (handoff) {
    out["handoff"] = handoff->to_json();
    out["passedAlong"] = handoff->row_text();
  }
  if (capture_context) out["captureContext"] = *capture_context;
  return out;
}

Read<LiveResponse> LiveResponse::from_json(const Value& v, const std::string& path) {
  auto o = JTRY(Object::open(v, path, Unknown::skip));
  LiveResponse r;
  r.text = JTRY(o.str("text"));
  r.summary = JTRY(o.str("summary"));
  return r;
}

Value LiveResponse::to_json() const {
  Value out = Value::object();
  out["text"] = text;
  out["summary"] = summary;
  return out;
}

// ---- AgentTask operations ----

void AgentTask::push_status(std::string_view message, uint64_t now) {
  if (events.size() >= kMaxEvents) events.erase(events.begin());
  events.push_back(TaskEvent{now, std::string(message), TaskEventKind::Status});
}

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
    if (turns.size() > kMaxTurns) {
      turns.erase(turns.begin(), turns.begin() + 2);
      continue;
    }
    if (turns.size() > 2 && conversation_bytes() > kMaxConversationBytes) {
      turns.erase(turns.begin(), turns.begin() + 2);
      continue;
    }
    break;
  }
}

void AgentTask::finish_message(uint64_t now) {
  if (!turns.empty() && turns.back().role == Role::Assistant) return;
  std::string text;
  if (status == TaskStatus::Completed) {
    text = result ? *result : "The previous request completed without a saved answer.";
  } else {
    text = "[Previous request ended " + std::string(capitalised(status)) + ". " +
           (error ? *error : std::string("No completed result was saved.")) +
           " No actions will be resumed or repeated automatically.]";
  }
  push_turn(Role::Assistant, std::move(text), std::nullopt, std::nullopt, now);
}

void AgentTask::migrate_legacy(uint64_t now) {
  updated_at = created_at;
  revision = 1;
  turn_id = new_uuid();
  turns.clear();
  push_turn(Role::User, prompt, std::nullopt, std::nullopt, now);
  if (is_finished(status)) finish_message(now);
}

void AgentTask::touch(uint64_t now) {
  if (now >= updated_at) updated_at = now;
  if (revision < std::numeric_limits<uint64_t>::max()) ++revision;
}

// ---- AgentTask JSON ----

Read<AgentTask> AgentTask::from_json(const Value& v, const std::string& path) {
  auto o = JTRY(Object::open(v, path, Unknown::skip));
  AgentTask t;
  t.artifacts = JTRY(o.list("artifacts", false, artifacts::ArtifactSummary::from_json));
  t.id = JTRY(o.str("id"));
  t.status = JTRY(o.req("status", task_status_from_json));
  t.prompt = JTRY(o.str("prompt"));
  t.mode = JTRY(o.req("mode", task_mode_from_json));
  t.model = JTRY(o.str("model"));
  t.created_at = JTRY(o.u64("createdAt"));
  t.updated_at = JTRY(o.u64_or("updatedAt", 0));
  t.revision = JTRY(o.u64_or("revision", 0));
  t.turn_id = JTRY(o.str_or("turnId", {}));
  t.turns = JTRY(o.list("turns", false, ConversationMessage::from_json));
  t.helper_id = JTRY(o.opt_str("helperId"));
  t.pending_question = JTRY(o.opt("pendingQuestion", PendingQuestion::from_json));
  t.control_consent = JTRY(o.bool_or("controlConsent", false));
  t.routine_id = JTRY(o.opt_str("routineId"));
  t.driving = JTRY(o.bool_or("driving", false));
  t.allow_control = JTRY(o.boolean("allowControl"));
  t.allow_screen = JTRY(o.boolean("allowScreen"));
  t.result = JTRY(o.opt_str("result"));
  t.live_response = JTRY(o.opt("liveResponse", LiveResponse::from_json));
  t.error = JTRY(o.opt_str("error"));
  t.events = JTRY(o.list("events", true, TaskEvent::from_json));
  t.job = JTRY(o.or_default("job", agents::job::JobState{}, agents::job::JobState::from_json));
  return t;
}

Value AgentTask::to_json() const {
  Value out = Value::object();
  out["artifacts"] = json::list_to_json(artifacts);
  out["id"] = id;
  out["status"] = std::string(models::to_string(status));
  out["prompt"] = prompt;
  out["mode"] = std::string(models::to_string(mode));
  out["model"] = model;
  out["createdAt"] = created_at;
  out["updatedAt"] = updated_at;
  out["revision"] = revision;
  out["turnId"] = turn_id;
  out["turns"] = json::list_to_json(turns);
  if (helper_id) out["helperId"] = *helper_id;
  if (pending_question) out["pendingQuestion"] = pending_question->to_json();
  out["controlConsent"] = control_consent;
  if (routine_id) out["routineId"] = *routine_id;
  out["driving"] = driving;
  out["allowControl"] = allow_control;
  out["allowScreen"] = allow_screen;
  if (result) out["result"] = *result;
  if (live_response) out["liveResponse"] = live_response->to_json();
  if (error) out["error"] = *error;
  out["events"] = json::list_to_json(events);
  out["job"] = job.to_json();
  return out;
}

}  // namespace models
