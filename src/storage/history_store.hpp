#pragma once
// The task history: every agent task, helper, helper interview, the first-run introduction and
// the index of generated files, held in memory and kept in one file, `tasks.json`, in the data
// folder.
//
// Every change is made under the one history lock, written to disk (temporary file, sync, rename,
// folder sync) and only then adopted, so what callers read is never ahead of the disk. When a write
// reports a failure after its rename already happened, the file is read back and the copy adopted
// if the disk holds it, so memory and disk never disagree; the failure is still reported.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "artifact_files/workspace.hpp"
#include "artifacts/artifact_summary.hpp"
#include "helpers/records/helper.hpp"
#include "helpers/records/interview.hpp"
#include "models/app_error.hpp"
#include "models/json.hpp"
#include "onboarding/records/onboarding_profile.hpp"
#include "records/task.hpp"
#include "storage/history.hpp"
#include "storage/task_check.hpp"
#include "store/file_store.hpp"

namespace storage {

class HistoryStore {
 public:
  // How the file reaches the disk; tests put failures in its place.
  using Writer = std::function<std::expected<void, store::WriteError>(const std::filesystem::path&,
                                                                      std::string_view)>;

  // Opens (creating when missing) the data folder, reads and checks `tasks.json`, marks the tasks
  // that were queued or running as interrupted, opens the generated-file workspace and rewrites
  // the file unless it already holds exactly what would be written. A failed opening writes
  // nothing. The file is read through a symbolic link; one that leads nowhere opens as no file
  // and is moved aside ("tasks.json.unreadable-<ms>") before a file is written in its place.
  static models::Result<std::shared_ptr<HistoryStore>> open(const std::filesystem::path& data_dir);
  // The same opening with its rewrite left to `write_opened`, for a start-up that writes the file
  // while it opens the other stores: `rewrite` says whether the file needs it. Until that write
  // has succeeded the store may be read but must not be written, and a failed one ends the store
  // as a failed `open` would.
  struct Unwritten {
    std::shared_ptr<HistoryStore> store;
    bool rewrite = false;
  };
  static models::Result<Unwritten> open_unwritten(const std::filesystem::path& data_dir);
  // The rewrite of an opening (see open_unwritten).
  models::Status write_opened();

  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // The text of the last failed write; none after a successful one.
  std::optional<std::string> error() const;

  // Saves a task: replaces the stored one with the same id (whose generated files it must list
  // unchanged) or appends a new one; may drop other finished tasks to stay within the limits.
  models::Status update(const models::AgentTask& task);
  models::Status add_helper(const helpers::Helper& helper);
  models::Status update_helper(const helpers::Helper& helper, uint64_t expected_revision);
  models::Status save_interview(const helpers::HelperInterview& interview,
                                std::optional<uint64_t> expected_revision,
                                const std::optional<helpers::Helper>& helper);
  models::Status save_onboarding(const onboarding::OnboardingProfile& profile,
                                 uint64_t expected_revision,
                                 const std::vector<helpers::Helper>& new_helpers);

  std::vector<helpers::Helper> helpers() const;
  std::vector<helpers::HelperInterview> interviews() const;
  onboarding::OnboardingProfile onboarding() const;
  std::vector<models::AgentTask> snapshots() const;
  std::set<std::string> retained_ids() const;

  // Writes the held history unchanged.
  models::Status flush();

  // Saves a generated file together with the task step that made it.
  models::Status commit_artifact(const models::AgentTask& task,
                                 const artifacts::ArtifactSummary& summary,
                                 std::string_view content);
  models::Result<std::string> read_artifact(std::string_view helper_id,
                                            std::string_view artifact_id) const;
  // That helper's summaries, in index order.
  std::vector<artifacts::ArtifactSummary> artifacts(std::string_view helper_id) const;

  // Writes a whole history to `tasks.json` and records the outcome as the last save error.
  models::Status write_file(const History& history);

  // Test seam: the runtime always writes with store::write_atomic.
  void replace_writer(Writer writer);

 private:
  HistoryStore(std::filesystem::path path, artifact_files::disk::Workspace workspace,
               History history, HistoryImage image);

  // Records a failed write as the last save error and returns it.
  models::Status record_failure(const models::AppError& error);
  // The serialized bytes to `tasks.json`; records the outcome. History lock held.
  models::Status write_bytes(const std::string& bytes);
  // True when `tasks.json` holds exactly these bytes.
  bool disk_holds(const std::string& bytes) const;
  // Gives image_ its bytes back, which it let go after the last change: from the file, which
  // holds them after every write that reached the disk, else (the file was changed, or a write
  // failed after replacing it) by serializing history_ again. History lock held.
  models::Status load_image();
  // Has image_ let go of its bytes again when a change ends, however it ends.
  struct SpillAtEnd {
    HistoryImage& image;
    ~SpillAtEnd() { image.spill(); }
  };
  // Writes `next` and reports whether it reached the disk: a failure reported after the rename
  // (the folder sync) leaves the new content in place, and what we hold must then be what the
  // next start will read. `written` is the outcome of the write itself.
  bool write_reached_disk(const HistoryImage& next, models::Status& written);
  // Takes the tasks of the written parts: the held records in the parts' order, `changed` for
  // the part of no held task.
  void adopt_tasks(const std::vector<TaskPart>& parts, const models::AgentTask* changed);
  // Writes the held tasks with the roster, interviews and profile of `next` (whose tasks are
  // not used), bounding them first when `bound` says so, and adopts what reached the disk.
  // A serialization failure is recorded as the last save error when `record_serialization`.
  models::Status write_roster(History&& next, bool bound, bool record_serialization);

  const std::filesystem::path path_;
  Writer writer_;
  // A symbolic link that leads nowhere stood in the file's place at opening: the first write
  // moves it aside first. History lock held.
  bool link_aside_ = false;

  mutable std::mutex history_mutex_;
  History history_;
  // Exactly the serialization of history_ (what the last write put on disk), kept in parts so
  // that a write serializes only what changed and copies the rest. Between changes it holds
  // only where the parts lie: the file holds the bytes.
  HistoryImage image_;
  artifact_files::disk::Workspace workspace_;
  std::atomic<bool> workspace_failed_{false};

  mutable std::mutex error_mutex_;
  std::optional<std::string> last_error_;
};

}  // namespace storage
