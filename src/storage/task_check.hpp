#pragma once
// The check every task record passes before the task history stores it and when the history is
// opened: it keeps one task within the size limits of `tasks.json` and its parts consistent with
// each other. Also the two errors of the task history.

#include "models/app_error.hpp"
#include "records/task.hpp"

namespace storage {

inline constexpr size_t kMaxTaskArtifacts = 32;
inline constexpr size_t kMaxLiveTextBytes = 65'536;
inline constexpr size_t kMaxLiveSummaryBytes = 8'192;
inline constexpr size_t kMaxPromptChars = 12'000;
inline constexpr size_t kMaxModelBytes = 100;
inline constexpr size_t kMaxEventMessageBytes = 1'024;
inline constexpr size_t kMaxResultBytes = 65'536;
inline constexpr size_t kMaxErrorBytes = 4'096;
inline constexpr size_t kMaxTurnBytes = 65'536;

// 503 "Ostrel could not save task history. ...": every failed write and most integrity failures.
models::AppError save_failed();
// 503 "Ostrel task record exceeds its storage limits."
models::AppError limits_exceeded();

// Generated files, streamed answer, waiting question and helper id (the save error, or the
// unchanged error of the summary or question check), then ids, texts, events and turns (the
// limits error). Pure; the first failure is returned.
models::Status check_task(const models::AgentTask& task);

}  // namespace storage
