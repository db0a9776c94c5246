#pragma once
// The routine store: the user's scheduled routines, kept in memory and written whole to
// `routines.json` in the data folder after every change. Copies share one list behind one mutex,
// which every operation holds from its read of the list until the new list is on disk and in
// place; a failed save changes nothing. A store without a file keeps its changes in memory only.
//
// Beside the list the copies share what the routine tick keeps from one step to the next: its
// step lock (two steps never run at once), the runs it started but could not record, and the
// sleep guard it holds while runs are in flight or due.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/app_error.hpp"
#include "routines/store/routine.hpp"

namespace routines {

inline constexpr size_t kMaxRoutines = 32;
inline constexpr uint64_t kMaxFileBytes = 1'048'576;
inline constexpr size_t kMaxTitleChars = 80;
inline constexpr size_t kMaxTaskChars = 4'000;
inline constexpr uint64_t kResumeFallbackMs = 3'600'000;

inline constexpr std::string_view kFileInvalid = "The saved routines file is invalid.";
inline constexpr std::string_view kFileUnreadable = "Could not read saved routines.";
inline constexpr std::string_view kSaveFailed = "Could not save routines.";
inline constexpr std::string_view kRoutineGone = "That routine no longer exists.";
inline constexpr std::string_view kAlreadyRunning = "This routine is already running.";
inline constexpr std::string_view kChooseHelper = "Choose which helper runs this routine.";
inline constexpr std::string_view kNoSuchJob = "That job does not exist.";
inline constexpr std::string_view kNoUpcomingTime = "That schedule has no upcoming time.";
inline constexpr std::string_view kTooManyRoutines =
    "You can keep up to 32 routines. Delete one to add another.";

// "A routine {label} needs 1 to {limit} characters."
std::string text_limit_message(std::string_view label, size_t limit);
// "This conversation already runs as the routine "{title}". Change that routine instead."
std::string already_a_routine_message(std::string_view title);

// A run the tick started but could not record on its routine: its task and turn.
struct UnrecordedRun {
  std::string task_id;
  std::string turn_id;
};

class Routines {
 public:
  // A store without a file.
  Routines();

  // The store of `routines.json` in the folder, read through a symbolic link: empty when the
  // file's status cannot be had (no such file, a link that leads nowhere or loops), and then a
  // link found there is moved aside before the first save; 503 "The saved routines file is
  // invalid." for an entry that is no regular file, is over 1 MiB or does not read, and 503
  // "Could not read saved routines." when it cannot be read. Keeps the first 32 routines whose
  // schedules pass their checks.
  static models::Result<Routines> open(const std::filesystem::path& data_dir);

  // Every routine's view, oldest `createdAt` first (stable).
  std::vector<RoutineView> list() const;
  models::Result<Routine> get(std::string_view id) const;
  models::Result<Routine> create(const CreateRoutine& record, uint64_t now);
  models::Result<Routine> update(std::string_view id, const UpdateRoutine& record, uint64_t now);
  models::Status remove(std::string_view id);
  models::Result<Routine> set_paused(std::string_view id, bool paused, uint64_t now);
  models::Result<Routine> run_now(std::string_view id, uint64_t now);
  // Copies, in stored order, of the routines whose last run is `running`.
  std::vector<Routine> running() const;
  // Copies, in stored order, of the routines not paused whose `nextRunAt` is at or before now.
  std::vector<Routine> due(uint64_t now) const;
  // Copies of all routines, in stored order.
  std::vector<Routine> all() const;
  // Only `nextRunAt`.
  models::Status postpone(std::string_view id, uint64_t at);
  // One change of the routine under the store's rule: on a copy, saved, then put in place.
  models::Status change(std::string_view id, const std::function<void(Routine&)>& edit);

  // The tick's state, shared by every copy (see the file's comment).
  std::unique_lock<std::mutex> lock_step() const;
  // Step lock held: the runs started but not recorded, by routine id.
  std::map<std::string, UnrecordedRun>& unrecorded() const;
  // Takes (on) or releases the idle-sleep guard; idempotent. Uses the platform's power
  // assertions.
  void keep_awake(bool on) const;
  // Whether the guard is held.
  bool awake() const;

  const std::optional<std::filesystem::path>& path() const { return path_; }

 private:
  struct Shared;
  // Mutex held: saves the list when the store has a file, then puts it in place.
  models::Status commit_locked(std::vector<Routine> next) const;

  std::optional<std::filesystem::path> path_;
  std::shared_ptr<Shared> shared_;
};

// Whether a text is a UUID as written: 32 hex digits, the hyphenated form, in braces, or as a
// URN; not trimmed.
bool is_uuid_text(std::string_view text);

}  // namespace routines
