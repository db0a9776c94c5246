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
#include "models/json.hpp"
#include "records/question.hpp"
#include "models/role.hpp"

namespace models {

enum class TaskStatus { Queued, Running, Waiting, Completed, Failed, Cancelled, Interrupted };

std::string_view to_string(TaskStatus status);
std::optional<TaskStatus> parse_task_status(std::string_view text);
json::Read<TaskStatus> task_status_from_json(const json::Value& v, const std::string& path);
// Completed, Failed, Cancelled and Interrupted.
bool is_finished(TaskStatus status);

enum class TaskMode { Auto, Agent, Chat, Deep };

std::string_view to_string(TaskMode mode);
std::optional<TaskMode> parse_task_mode(std::string_view text);
json::Read<TaskMode> task_mode_from_json(const json::Value& v, const std::string& path);

enum class TaskEventKind { Status, Commentary, ToolCall, FileChange, Error };

std::string_view to_string(TaskEventKind kind);
std::optional<TaskEventKind> parse_task_event_kind(std::string_view text);
json::Read<TaskEventKind> task_event_kind_from_json(const json::Value& v, const std::string& path);

// One timeline event. `type` reads as Status when absent.
struct TaskEvent {
  uint64_t at = 0;
  std::string message;
  TaskEventKind type = TaskEventKind::Status;

  static json::Read<TaskEvent> from_json(const json::Value& v, const std::string& path = {});
  json::Value to_json() const;

  bool operator==(const TaskEvent&) const = default;
};

// One conversation turn. Written with a derived `passedAlong` (the hand-off's row text) after
// `handoff` whenever a hand-off is present; reading ignores it.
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

// The answer being streamed. Both members required.
struct LiveResponse {
  std::string text;
  std::string summary;

  static json::Read<LiveResponse> from_json(const json::Value& v, const std::string& path = {});
  json::Value to_json() const;

  bool operator==(const LiveResponse&) const = default;
};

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

}  // namespace models
