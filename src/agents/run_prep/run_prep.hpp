#pragma once
// What prepares a task's runs: restart recovery of a job that a restart cut off, the job state of
// a continued run, and the progress a task's events show.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "agents/records/handoff.hpp"
#include "agents/records/job_state.hpp"
#include "records/task.hpp"
#include "storage/history_store.hpp"

namespace agents {

// How a run continues a task: a job continuation (keepGoing, resume, retry, runOn), a new request,
// or none.
struct NewRequest {};
struct NoContinuation {};
using ContinueKind = std::variant<job::Continuation, NewRequest, NoContinuation>;

// Restart recovery of one stored task: an interrupted job that was running becomes a task waiting
// for a Resume answer, saved through `history`; the task to keep (unchanged when the save fails or
// recovery does not apply).
models::AgentTask restore_interrupted(const models::AgentTask& stored,
                                      storage::HistoryStore& history);

// The stored tasks with the secrets of their conversations taken out of their job briefs and
// progress notes; an entry dropped from one task's brief is dropped wherever it was inherited. A
// changed task gets the next revision and is saved through `history` (a failed save is ignored:
// the cleaned task is used in memory all the same).
std::vector<models::AgentTask> clean_stored_secrets(std::vector<models::AgentTask> tasks,
                                                    storage::HistoryStore& history);

// The stored tasks as a registry starts with them, in the history's order: the secrets of their
// conversations cleaned out (`clean_stored_secrets`), then each restored after a restart
// (`restore_interrupted`). What changes is saved through `history`.
std::vector<models::AgentTask> stored_tasks(storage::HistoryStore& history);

// Prepares the task's job state for a continued run (the task copy is changed in place); its
// status line carries `now`, the time of the continuation.
void continue_job(models::AgentTask& task, const ContinueKind& kind, std::string_view text,
                  const std::optional<job::Handoff>& handoff, uint64_t now = models::now_ms());

// Hands the task's last progress lines since its last user turn to the job's progress notes.
void note_recent_steps(models::AgentTask& task);

// Whether a task event shows progress since `since_ms`.
bool is_progress_line(const models::TaskEvent& event, uint64_t since_ms);

}  // namespace agents
