#pragma once
// The one live record of a task that the runtime holds in memory. Everything that changes the task
// goes through it, and as a rule the task in memory changes only after the change was saved: a
// copy is changed, touched and saved to the task history, and only a successful save makes the
// copy the task. The exceptions are the cancel, interrupt and storage failure fallbacks below,
// which keep the task's state right in memory when the history cannot be written.
//
// Lock order: the task's mutex, then the history's lock (every save is made under the task's
// mutex); the task's mutex before its cancellation's gate.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "artifacts/artifact_files.hpp"
#include "artifacts/artifact_summary.hpp"
#include "cancellation/cancellation.hpp"
#include "models/app_error.hpp"
#include "records/task.hpp"
#include "storage/history_store.hpp"

namespace agents {

inline constexpr size_t kCommentaryPieceBytes = 1024;
inline constexpr size_t kCommentaryBytes = 8192;

class TaskRecord {
 public:
  TaskRecord(models::AgentTask task, std::shared_ptr<storage::HistoryStore> store);
  TaskRecord(const TaskRecord&) = delete;
  TaskRecord& operator=(const TaskRecord&) = delete;

  const std::shared_ptr<Cancellation>& cancellation() const { return cancellation_; }

  // A copy of the task as it is now.
  models::AgentTask snapshot() const;

  // The task-record update: under the task's mutex, when the task is not finished, `change` on a
  // copy, touched and saved; the copy becomes the task only when the save succeeds. A finished
  // task (completed, failed, cancelled, interrupted) is left alone and the answer is success.
  models::Status update(const std::function<void(models::AgentTask&)>& change);
  // The same, telling whether the task was still active (false: left alone as finished).
  models::Result<bool> change(const std::function<void(models::AgentTask&)>& change);

  // Appends one status line (a toolCall line when it begins with "Capturing", "Clicking",
  // "Typing", "Pressing" or "Scrolling") and saves. A finished task is left alone.
  models::Status event(std::string_view message);
  // Appends the text as commentary lines of at most 1,024 bytes each, 8,192 bytes in all (the
  // rest dropped), each cut before a character it would split, saving after each line. The first
  // failed save ends it; lines saved before it stay.
  models::Status commentary(std::string_view text);
  // Appends one fileChange line and saves.
  models::Status file_event(std::string_view message);
  // Stores a generated file of the running task with the step that records it ("Saved file: "
  // and its name), under the task's mutex and its cancellation's gate, so that no file is saved
  // after a cancel has returned: 409 "Task cancelled." for a cancelled task or one that is not
  // running. After a failed store the task takes what the history holds when the file reached it.
  models::Result<artifacts::ArtifactSummary> write_artifact(const artifacts::WriteArtifact& file);

  // Cancels an active task: the cancellation first, then the cancelled task is saved (or, when the
  // save fails, set in memory with the save's error). Gives the task afterwards.
  models::AgentTask cancel();
  // The same, unless a turn id is given and the task has moved on to a newer turn: then 409
  // "This conversation has a newer turn. The earlier cancellation was not applied.".
  models::Result<models::AgentTask> cancel_for_turn(std::optional<std::string_view> turn_id);
  // After a save failed: cancels, and marks an active task failed in memory only.
  void storage_failed(const models::AppError& error);
  // At shutdown: a queued or running task becomes interrupted; a waiting task keeps its question.
  void interrupt();

  // The task under its mutex, for an operation that checks, saves and replaces the task with no
  // other change in between (continuing a task). The mutex is held while the view lives; the
  // caller saves before it changes `task()`, as every other change here does.
  class Locked {
   public:
    models::AgentTask& task() { return record_->task_; }
    const models::AgentTask& task() const { return record_->task_; }
    const std::shared_ptr<Cancellation>& cancellation() const { return record_->cancellation_; }

   private:
    friend class TaskRecord;
    explicit Locked(TaskRecord& record) : lock_(record.mu_), record_(&record) {}
    std::unique_lock<std::mutex> lock_;
    TaskRecord* record_;
  };
  Locked lock();

 private:
  // The save step: the change on a copy, touched and saved; the copy kept only when saved.
  // Task mutex held.
  template <class Change>
  models::Status save_change_locked(Change&& change);
  models::Status append_locked(std::string_view message, models::TaskEventKind kind);
  models::AgentTask cancel_locked();

  std::shared_ptr<Cancellation> cancellation_;
  std::shared_ptr<storage::HistoryStore> store_;
  mutable std::mutex mu_;
  models::AgentTask task_;
};

// The stop callback of a tool run that holds a task's cancellation: cancels it.
struct CancelHook {
  std::shared_ptr<Cancellation> cancellation;
  void operator()() const {
    if (cancellation) cancellation->cancel();
  }
};

}  // namespace agents
