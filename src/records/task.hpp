#pragma once
// The record of one agent task as it is stored in the task history and returned by the /agents
// routes: the request, where it stands, the conversation, the timeline, the streamed answer, the
// waiting question and the long-job state.
//
// Stored records are read leniently where the format allows it (unknown members are skipped,
// defaults fill missing members) and strictly where it does not (a member given twice, a missing
// required member, an unknown enumeration string or a wrong type fail the whole task). Writing
// gives the members in declared order, compactly when dumped.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/records/handoff.hpp"
#include "agents/records/job_state.hpp"
#include "artifacts/artifact_summary.hpp"
#include "models/app_error.hpp"
#include "models/codec.hpp"
#include "models/role.hpp"
#include "records/question.hpp"

namespace models {

enum class TaskStatus { Queued, Running, Waiting, Completed, Failed, Cancelled, Interrupted };

constexpr json::EnumTable<TaskStatus, 7> spellings(TaskStatus) {
  return {{{TaskStatus::Queued, "queued"},
           {TaskStatus::Running, "running"},
           {TaskStatus::Waiting, "waiting"},
           {TaskStatus::Completed, "completed"},
           {TaskStatus::Failed, "failed"},
           {TaskStatus::Cancelled, "cancelled"},
           {TaskStatus::Interrupted, "interrupted"}}};
}

// Completed, Failed, Cancelled and Interrupted.
bool is_finished(TaskStatus status);

enum class TaskMode { Auto, Agent, Chat, Deep };

constexpr json::EnumTable<TaskMode, 4> spellings(TaskMode) {
  return {{{TaskMode::Auto, "auto"},
           {TaskMode::Agent, "agent"},
           {TaskMode::Chat, "chat"},
           {TaskMode::Deep, "deep"}}};
}

enum class TaskEventKind { Status, Commentary, ToolCall, FileChange, Error };

constexpr json::EnumTable<TaskEventKind, 5> spellings(TaskEventKind) {
  return {{{TaskEventKind::Status, "status"},
           {TaskEventKind::Commentary, "commentary"},
           {TaskEventKind::ToolCall, "toolCall"},
           {TaskEventKind::FileChange, "fileChange"},
           {TaskEventKind::Error, "error"}}};
}

// One timeline event. `type` reads as Status when absent.
struct TaskEvent {
  uint64_t at = 0;
  std::string message;
  TaskEventKind type = TaskEventKind::Status;

  static json::Read<TaskEvent> from_json(const json::Value& v, const std::string& path = {});
  json::Value to_json() const;

  bool operator==(const TaskEvent&) const = default;
};

constexpr auto fields(json::Of<TaskEvent>) {
  using R = TaskEvent;
  std::tuple members{
      json::required("at", &R::at),
      json::required("message", &R::message),
      json::defaulted("type", &R::type),
  };
  return json::record<R>(json::UnknownKeys::skip, members);
}

// One conversation turn.
struct ConversationMessage {
  std::string id;
  Role role = Role::User;
  std::string text;
  uint64_t at = 0;
  std::optional<agents::job::Handoff> handoff;
  std::optional<std::string> capture_context;

  static json::Read<ConversationMessage> from_json(const json::Value& v,
                                                   const std::string& path = {});
  json::Value to_json() const;

  bool operator==(const ConversationMessage&) const = default;
};

// `passedAlong`, the hand-off's row text, is derived on every write; reading ignores it.
constexpr auto fields(json::Of<ConversationMessage>) {
  using R = ConversationMessage;
  std::tuple members{
      json::required("id", &R::id),
      json::required("role", &R::role),
      json::required("text", &R::text),
      json::required("at", &R::at),
      json::optional("handoff", &R::handoff),
      json::derived("passedAlong",
                    [](const R& m) -> std::optional<std::string> {
                      if (!m.handoff) return std::nullopt;
                      return m.handoff->row_text();
                    }),
      json::optional("captureContext", &R::capture_context),
  };
  return json::record<R>(json::UnknownKeys::skip, members);
}

// The answer being streamed.
struct LiveResponse {
  std::string text;
  std::string summary;

  static json::Read<LiveResponse> from_json(const json::Value& v, const std::string& path = {});
  json::Value to_json() const;

  bool operator==(const LiveResponse&) const = default;
};

constexpr auto fields(json::Of<LiveResponse>) {
  using R = LiveResponse;
  std::tuple members{
      json::required("text", &R::text),
      json::required("summary", &R::summary),
  };
  return json::record<R>(json::UnknownKeys::skip, members);
}

struct AgentTask {
  static constexpr size_t kMaxEvents = 80;
  static constexpr size_t kMaxTurns = 24;
  static constexpr size_t kMaxConversationBytes = 131'072;

  std::vector<artifacts::ArtifactSummary> artifacts;
  std::string id;
  TaskStatus status = TaskStatus::Queued;
  std::string prompt;
  TaskMode mode = TaskMode::Auto;
  std::string model;
  uint64_t created_at = 0;
  uint64_t updated_at = 0;
  uint64_t revision = 0;
  std::string turn_id;
  std::vector<ConversationMessage> turns;
  std::optional<std::string> helper_id;
  std::optional<PendingQuestion> pending_question;
  bool control_consent = false;
  std::optional<std::string> routine_id;
  bool driving = false;
  bool allow_control = false;
  bool allow_screen = false;
  std::optional<std::string> result;
  std::optional<LiveResponse> live_response;
  std::optional<std::string> error;
  std::vector<TaskEvent> events;
  agents::job::JobState job;

  // The operations below change the task in place and cannot fail. `now` is the clock reading
  // (milliseconds since the epoch); tests pass their own.

  // Appends a "status" event, first dropping the single oldest when 80 are already there.
  void push_status(std::string_view message, uint64_t now = now_ms());

  // Appends a turn (a user turn carries `turn_id`, an assistant turn a new UUID), then drops the
  // two oldest turns while there are more than 24, or while there are more than 2 and their texts,
  // capture contexts and hand-off texts exceed 128 KiB.
  void push_turn(Role role, std::string text, std::optional<agents::job::Handoff> handoff = {},
                 std::optional<std::string> capture_context = {}, uint64_t now = now_ms());

  // Adds the closing assistant turn of a finished task unless the last turn is the assistant's.
  void finish_message(uint64_t now = now_ms());

  // Upgrades a task read from a version-1 history file.
  void migrate_legacy(uint64_t now = now_ms());

  // Records a change: `updatedAt` moves to `now` unless that is earlier, `revision` goes up by one
  // (and stays at the largest value once there).
  void touch(uint64_t now = now_ms());

  // The byte size that bounds the conversation.
  size_t conversation_bytes() const;

  static json::Read<AgentTask> from_json(const json::Value& v, const std::string& path = {});
  json::Value to_json() const;

  bool operator==(const AgentTask&) const = default;
};

constexpr auto fields(json::Of<AgentTask>) {
  using R = AgentTask;
  std::tuple members{
      json::defaulted("artifacts", &R::artifacts),
      json::required("id", &R::id),
      json::required("status", &R::status),
      json::required("prompt", &R::prompt),
      json::required("mode", &R::mode),
      json::required("model", &R::model),
      json::required("createdAt", &R::created_at),
      json::defaulted("updatedAt", &R::updated_at),
      json::defaulted("revision", &R::revision),
      json::defaulted("turnId", &R::turn_id),
      json::defaulted("turns", &R::turns),
      json::optional("helperId", &R::helper_id),
      json::optional("pendingQuestion", &R::pending_question),
      json::defaulted("controlConsent", &R::control_consent),
      json::optional("routineId", &R::routine_id),
      json::defaulted("driving", &R::driving),
      json::required("allowControl", &R::allow_control),
      json::required("allowScreen", &R::allow_screen),
      json::optional("result", &R::result),
      json::optional("liveResponse", &R::live_response),
      json::optional("error", &R::error),
      json::required("events", &R::events),
      json::defaulted("job", &R::job),
  };
  return json::record<R>(json::UnknownKeys::skip, members);
}

}  // namespace models
