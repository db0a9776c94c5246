/*
 * Keeps one task in memory behind a mutex and in step with the history store. An ordinary change
 * is made on a copy, saved, and only then put in place, so a failed save leaves the task as it
 * was. Cancelling and interrupting instead fall back to changing memory alone when the save fails,
 * since the task has to end either way. The shared Cancellation is how an ending reaches the work
 * in progress. Functions ending in `_locked` expect the caller to hold `mu_`.
 */
#include "agents/task/task_record.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace agents {

namespace {

using models::AgentTask;
using models::TaskStatus;

constexpr std::string_view kNewerTurn =
    "This conversation has a newer turn. The earlier cancellation was not applied.";
constexpr std::string_view kCancelledEvent = "Cancelled. No further computer actions will run.";
constexpr std::string_view kInterruptedError =
    "This task was cut short when Ostrel quit. It will not resume automatically.";
constexpr std::string_view kInterruptedEvent = "Interrupted when the app stopped.";

// Matches by prefix and by case: "Typing a name" counts as a tool call, "Saved file: a.txt" does
// not.
bool is_tool_call(std::string_view message) {
  constexpr std::array<std::string_view, 5> kVerbs = {"Capturing", "Clicking", "Typing", "Pressing",
                                                      "Scrolling"};
  for (std::string_view verb : kVerbs)
    if (message.starts_with(verb)) return true;
  return false;
}

// The longest start of `text` of at most `max` bytes that does not split a UTF-8 character.
size_t cut_before(std::string_view text, size_t max) {
  if (text.size() <= max) return text.size();
  // Steps back while the byte at the cut is a continuation byte. For "aé" (61 C3 A9) and a max of
  // 2, the byte at 2 is A9, so the cut moves to 1 and "é" stays whole. The result can be 0 when
  // the text starts with continuation bytes.
  size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

}  // namespace

TaskRecord::TaskRecord(AgentTask task, std::shared_ptr<storage::HistoryStore> store)
    : cancellation_(std::make_shared<Cancellation>()),
      store_(std::move(store)),
      task_(std::move(task)) {}

TaskRecord::Locked TaskRecord::lock() {
  return Locked(*this);
}

AgentTask TaskRecord::snapshot() const {
  std::lock_guard lock(mu_);
  return task_;
}

// Needs `mu_` held from the copy to the final move, or a change made in between would be
// overwritten. TRY_STATUS leaves before the move when the save fails. The touch comes before the
// save so that its effect is stored too.
template <class Change>
models::Status TaskRecord::save_change_locked(Change&& change) {
  AgentTask next = task_;
  change(next);
  next.touch();
  TRY_STATUS(store_->update(next));
  task_ = std::move(next);
  return {};
}

models::Status TaskRecord::append_locked(std::string_view message, models::TaskEventKind kind) {
  // A late message for a finished task is dropped and reported as success, so a run that is
  // winding down sees no error.
  if (models::is_finished(task_.status)) return {};
  return save_change_locked([&](AgentTask& t) {
    t.push_status(message);
    t.events.back().type = kind;
  });
}

// Has three results: true for a saved change, false for a finished task left alone, and an error
// for a failed save. The callback runs under the lock, so it should work on the task it is given
// and not call back into this record.
models::Result<bool> TaskRecord::change(const std::function<void(AgentTask&)>& change) {
  std::lock_guard lock(mu_);
  if (models::is_finished(task_.status)) return false;
  TRY_STATUS(save_change_locked(change));
  return true;
}

models::Status TaskRecord::update(const std::function<void(AgentTask&)>& change) {
  // `this->` is needed because the parameter hides the method of the same name. A finished task's
  // false becomes plain success here.
  auto changed = this->change(change);
  if (!changed) return std::unexpected(changed.error());
  return {};
}

models::Status TaskRecord::event(std::string_view message) {
  std::lock_guard lock(mu_);
  return append_locked(message, is_tool_call(message) ? models::TaskEventKind::ToolCall
                                                      : models::TaskEventKind::Status);
}

models::Status TaskRecord::file_event(std::string_view message) {
  std::lock_guard lock(mu_);
  return append_locked(message, models::TaskEventKind::FileChange);
}

models::Result<artifacts::ArtifactSummary> TaskRecord::write_artifact(
    const artifacts::WriteArtifact& file) {
  // The order is `mu_` first, then the gate, and both are held until the return. A cancel through
  // this record therefore cannot fall between the check below and the commit.
  std::lock_guard lock(mu_);
  std::lock_guard gate(cancellation_->gate());
  if (cancellation_->is_cancelled() || task_.status != TaskStatus::Running)
    return std::unexpected(models::AppError::cancelled());
  const artifacts::ArtifactSummary summary =
      TRY(artifacts::new_summary({task_.helper_id, task_.id, task_.turn_id}, file));
  // The file's entry, its event and its content go to the store in one commit, which is why this
  // does not use save_change_locked.
  AgentTask next = task_;
  next.artifacts.push_back(summary);
  next.push_status("Saved file: " + file.name);
  next.events.back().type = models::TaskEventKind::FileChange;
  next.touch();
  auto stored = store_->commit_artifact(next, summary, file.content);
  if (stored) {
    task_ = std::move(next);
    return summary;
  }
  // The file may have reached the history although the save reported a failure: what the
  // history holds is then what the task is.
  for (AgentTask& held : store_->snapshots()) {
    // Both the id and the whole summary must match; otherwise memory stays as it was. The caller
    // gets the error even when the stored task is taken over.
    if (held.id == task_.id && std::ranges::find(held.artifacts, summary) != held.artifacts.end()) {
      task_ = std::move(held);
      break;
    }
  }
  return std::unexpected(stored.error());
}

models::Status TaskRecord::commentary(std::string_view text) {
  std::string_view rest = text.substr(0, cut_before(text, kCommentaryBytes));
  // Held across the pieces, so no other event lands between them. Each piece is a save of its own:
  // if the third fails, the first two stay.
  std::lock_guard lock(mu_);
  while (!rest.empty()) {
    const size_t cut = cut_before(rest, kCommentaryPieceBytes);
    // A piece that cannot end before the mark (a broken character at the very start) is kept
    // whole rather than looping forever on an empty piece.
    const size_t size = cut == 0 ? std::min(rest.size(), kCommentaryPieceBytes) : cut;
    TRY_STATUS(append_locked(rest.substr(0, size), models::TaskEventKind::Commentary));
    rest.remove_prefix(size);
  }
  return {};
}

AgentTask TaskRecord::cancel_locked() {
  if (models::is_finished(task_.status)) return task_;
  // Cancelled before the save, so the work is told to stop whether or not the disk accepts the new
  // state.
  cancellation_->cancel();
  auto saved = save_change_locked([](AgentTask& t) {
    t.status = TaskStatus::Cancelled;
    t.live_response.reset();
    t.driving = false;
    t.pending_question.reset();
    t.push_status(kCancelledEvent);
    t.finish_message();
  });
  // Repeats the state change directly in memory, without the status event, and keeps the save's
  // message as the task's error.
  if (!saved) {
    task_.status = TaskStatus::Cancelled;
    task_.live_response.reset();
    task_.pending_question.reset();
    // A cancelled task drives nothing, whatever the disk did.
    task_.driving = false;
    task_.error = saved.error().message;
    task_.touch();
  }
  return task_;
}

AgentTask TaskRecord::cancel() {
  std::lock_guard lock(mu_);
  return cancel_locked();
}

models::Result<AgentTask> TaskRecord::cancel_for_turn(std::optional<std::string_view> turn_id) {
  std::lock_guard lock(mu_);
  // Compared under the same lock as the cancel, so a new turn cannot begin in between. If the task
  // has moved on to "t2", a cancel meant for "t1" changes nothing.
  if (turn_id && *turn_id != task_.turn_id)
    return std::unexpected(models::AppError::conflict(kNewerTurn));
  return cancel_locked();
}

void TaskRecord::storage_failed(const models::AppError& error) {
  // Comes before the lock so that the stop does not wait for whoever holds it. The cancellation
  // happens even if the task turns out to be finished.
  cancellation_->cancel();
  std::lock_guard lock(mu_);
  if (models::is_finished(task_.status)) return;
  // Written to memory alone, since a failed save is what led here.
  task_.status = TaskStatus::Failed;
  task_.live_response.reset();
  task_.driving = false;
  task_.error = error.message + " No further work will run; this turn could not be saved.";
  task_.touch();
}

void TaskRecord::interrupt() {
  std::lock_guard lock(mu_);
  // A task waiting for an answer has no work to cut short, so it keeps its status and its
  // question.
  if (task_.status != TaskStatus::Queued && task_.status != TaskStatus::Running) return;
  cancellation_->cancel();
  auto saved = save_change_locked([](AgentTask& t) {
    t.status = TaskStatus::Interrupted;
    t.live_response.reset();
    t.driving = false;
    t.error = std::string(kInterruptedError);
    t.push_status(kInterruptedEvent);
    t.finish_message();
  });
  // As with a cancel, the task still ends in memory, here with the save's message in place of the
  // usual text.
  if (!saved) {
    task_.status = TaskStatus::Interrupted;
    task_.live_response.reset();
    task_.driving = false;
    task_.error = saved.error().message;
    task_.touch();
  }
}

}  // namespace agents
