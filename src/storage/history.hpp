#pragma once
// The record of `tasks.json` and the rules that keep a history within its limits and consistent:
// bounding, the generated-file index check, and the admission of a new helper.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "artifacts/artifact_summary.hpp"
#include "helpers/records/helper.hpp"
#include "helpers/records/interview.hpp"
#include "models/app_error.hpp"
#include "models/codec.hpp"
#include "onboarding/records/onboarding_profile.hpp"
#include "records/task.hpp"

namespace storage {

inline constexpr uint32_t kHistoryVersion = 6;
inline constexpr uint64_t kMaxHistoryBytes = 8'388'608;
inline constexpr size_t kMaxTasks = 50;
inline constexpr size_t kMaxHelpers = 64;
inline constexpr size_t kMaxInterviews = 20;

// The content of `tasks.json`.
struct History {
  uint32_t version = kHistoryVersion;
  std::vector<artifacts::ArtifactSummary> artifacts;
  std::vector<models::AgentTask> tasks;  // newest `updatedAt` first once bounded
  std::vector<helpers::Helper> helpers;
  std::vector<helpers::HelperInterview> interviews;
  onboarding::OnboardingProfile onboarding = onboarding::OnboardingProfile::default_profile();

  static models::json::Read<History> from_json(const models::json::Value& v,
                                               const std::string& path = {});
  models::json::Value to_json() const;

  bool operator==(const History&) const = default;
};

// `version` and `tasks` required, the lists default to empty and `onboarding` to the first-run
// profile; any other top-level key is refused. The version is not checked here. Written with all
// six keys in file order, `version` always the current one (`serialize` writes the same bytes in
// parts).
constexpr auto fields(models::json::Of<History>) {
  namespace json = models::json;
  using R = History;
  std::tuple members{
      json::required("version", &R::version).write_with([](uint32_t) {
        return json::Value(kHistoryVersion);
      }),
      json::defaulted("artifacts", &R::artifacts),
      json::required("tasks", &R::tasks),
      json::defaulted("helpers", &R::helpers),
      json::defaulted("interviews", &R::interviews),
      json::defaulted("onboarding", &R::onboarding),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// The compact JSON of single tasks by id, as an earlier serialization made them: every task is
// serialized once and then reused until it changes. Whoever changes a task erases its entry
// before serializing again (and again if the changed task is then not kept); the serializers add
// the entries of the tasks they wrote and drop those of tasks the history no longer holds. A task
// whose id occurs twice in a history is always serialized afresh.
using TaskJsonCache = std::unordered_map<std::string, std::string>;

// The compact JSON of the whole history, exactly as `tasks.json` holds it. Fails with the save
// error when a text cannot be written as UTF-8. Does not check the size limit.
models::Result<std::string> serialize(const History& history, TaskJsonCache* cache = nullptr);

// Sorts the tasks by `updatedAt`, newest first (ties keep their order), then drops finished tasks,
// oldest first and never the protected one, until at most 50 remain and the file fits in 8 MiB;
// the save error when no task can go. Each task is serialized at most once, whatever is dropped.
models::Status bound_history(History& history,
                             const std::optional<std::string_view>& protected_id = std::nullopt);
// The same, giving the bytes of the bounded history so that the write need not serialize again.
models::Result<std::string> bound_and_serialize(History& history,
                                                const std::optional<std::string_view>& protected_id,
                                                TaskJsonCache* cache = nullptr);

// ---- the file in parts ----------------------------------------------------------------------
//
// The file is everything before the first task (the version and the generated-file index), the
// tasks' compact JSON joined by commas, and everything after the last task. A write that changes
// one task takes every other part from the file it replaces.

// `{"version":6,"artifacts":[...],"tasks":[`; the save error when a text is not UTF-8.
models::Result<std::string> head_json(const std::vector<artifacts::ArtifactSummary>& artifacts);
// `],"helpers":[...],"interviews":[...],"onboarding":{...}}`.
models::Result<std::string> tail_json(const History& history);
// One task's compact JSON, exactly its `to_json()` dumped.
models::Result<std::string> task_json(const models::AgentTask& task);

// One task of a file being made: the record, its JSON, and where it came from.
struct TaskPart {
  static constexpr size_t kNew = static_cast<size_t>(-1);
  const models::AgentTask* task;
  std::string_view json;
  size_t from = kNew;  // its index among the tasks the parts were made from, or kNew
};

// The bounding of `bound_history` over parts: sorts them by `updatedAt`, newest first (ties keep
// their order), then drops finished tasks, oldest first and never the protected one, until at
// most 50 remain and the file (the parts and `other_bytes` before and after them) fits in 8 MiB;
// the save error when no task can go.
models::Status bound_parts(std::vector<TaskPart>& parts, size_t other_bytes,
                           const std::optional<std::string_view>& protected_id);

// Makes `tasks` the records of the parts, in the parts' order: `tasks[from]` for each part, a
// copy of `fresh` for the part that is new.
void keep_parts(std::vector<models::AgentTask>& tasks, const std::vector<TaskPart>& parts,
                const models::AgentTask* fresh = nullptr);

// The bytes of a history file and where each task's JSON lies in them.
class HistoryImage {
 public:
  HistoryImage() = default;
  // Joins the parts: `head`, the tasks separated by commas, `tail`.
  HistoryImage(std::string_view head, const std::vector<TaskPart>& tasks, std::string_view tail);

  const std::string& bytes() const { return bytes_; }
  std::string take_bytes() && { return std::move(bytes_); }
  std::string_view head() const { return std::string_view(bytes_).substr(0, head_end_); }
  std::string_view tail() const { return std::string_view(bytes_).substr(tail_begin_); }
  std::string_view task(size_t i) const {
    return std::string_view(bytes_).substr(tasks_[i].first, tasks_[i].second);
  }
  size_t task_count() const { return tasks_.size(); }

  // The parts of the tasks, in order, their `from` being their index here; `tasks` are the records
  // the image was made of.
  std::vector<TaskPart> parts(const std::vector<models::AgentTask>& tasks) const;

  // An image of bytes already joined: the head ends at `head_end`, the tail begins at
  // `tail_begin`, and `tasks` are the offsets and lengths of the tasks between them.
  static HistoryImage of_joined(std::string bytes, size_t head_end, size_t tail_begin,
                                std::vector<std::pair<size_t, size_t>> tasks);

  // Lets go of the bytes, keeping their length and a digest of them, so that `restore` can take
  // them back from the file they were written to; where the tasks lie stays known. A history's
  // file is up to 8 MiB, and between writes only the file needs to hold it.
  void spill();
  bool spilled() const { return spilled_; }
  // Takes `bytes` back as the image's bytes when they have the spilled length and digest;
  // false, and still spilled, for any other bytes.
  bool restore(std::string&& bytes);

 private:
  std::string bytes_;
  size_t head_end_ = 0;
  size_t tail_begin_ = 0;
  std::vector<std::pair<size_t, size_t>> tasks_;  // offset and length
  bool spilled_ = false;
  size_t size_ = 0;                 // of the bytes, while spilled
  std::optional<uint64_t> digest_;  // of the bytes, once computed; they never change after
};

// The image of a whole history: what `serialize` writes, with where each task lies in it.
models::Result<HistoryImage> serialized_image(const History& history,
                                              TaskJsonCache* cache = nullptr);

// A history read from its file, with the file's bytes when they are exactly what writing the
// history again gives.
struct ReadHistory {
  History history;
  std::optional<HistoryImage> image;
  // No file was read because a symbolic link that leads nowhere stands in its place.
  bool link_to_nothing = false;
};

// Reads the history from its file when the file is in the form this store writes (compact,
// members in declared order, the current version), without a JSON tree: the history, and the
// bytes (moved out of `bytes`) as its image. None, leaving `bytes` alone, for any other text,
// which the general reader must then read; so it never decides that a file is invalid.
std::optional<ReadHistory> read_compact(std::string& bytes);

// The generated-file index passes its own check, names stored helpers, and agrees with the tasks'
// own lists in both directions (index entries whose task was dropped pass).
models::Status check_artifact_index(const History& history);

// Appends a new helper unless 64 are stored or its id or slug is taken (400 each).
models::Status admit_helper(History& history, helpers::Helper helper);

}  // namespace storage
