#pragma once
// The one holder of the job settings. Copies of a store share one record; every accepted change
// is checked and written whole to `job-settings.json` before it becomes current, so a refused
// change or a failed save leaves memory and file as they were.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "agents/job/job_settings.hpp"
#include "models/app_error.hpp"

namespace agents::job {

inline constexpr std::string_view kJobSettingsFileName = "job-settings.json";
inline constexpr uint64_t kJobSettingsFileLimit = 65536;
inline constexpr std::string_view kSegmentSecondsVariable = "OSTREL_JOB_SEGMENT_SECONDS";

// How far one part of a job may go.
struct Budget {
  std::chrono::seconds working_time{0};
  uint32_t steps = 0;

  bool operator==(const Budget&) const = default;
};

// The seconds of a part's working time set for the whole process: a decimal whole number with an
// optional leading "+", taken only from 10 to 3600. Anything else (unset included) is ignored.
std::optional<uint32_t> segment_seconds_override(const char* text);

class JobSettingsStore {
 public:
  // The store of `job-settings.json` in the data folder, read through a symbolic link. A file
  // that cannot be used (missing, not a regular file, over 65,536 bytes, not the record, or
  // failing its check; a link that leads nowhere, loops or leads to a folder) gives the defaults
  // without a word; one that was there (the link itself, for a link) is moved aside before the
  // first save, which writes a regular file in its place.
  static JobSettingsStore open(const std::filesystem::path& data_dir);
  // A store in memory only, holding the defaults.
  static JobSettingsStore memory();

  // A copy of the current settings.
  JobSettings get() const;
  // Checks and saves the record, then makes it current; the record, or the refusal (400) or
  // 503 "Could not save job settings." with nothing changed.
  models::Result<JobSettings> save(const JobSettings& settings);
  // The budget of one job part under the current settings.
  Budget budget() const;
  // The pause before the automatic retry of a passing model failure, when the settings give one;
  // none (the default) leaves the pause to the second wind's own rule.
  std::optional<std::chrono::milliseconds> retry_pause() const;
  // Sets or clears that pause for this store and its copies (tests make the retry quick with it).
  void set_retry_pause(std::optional<std::chrono::milliseconds> pause);
  // Adds the site's origin to the upload sites (dropping the oldest at 64) and saves.
  models::Result<JobSettings> allow_uploads_from(std::string_view site);
  // The file, or none for a store in memory.
  std::optional<std::filesystem::path> path() const;

 private:
  struct Shared;
  explicit JobSettingsStore(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  models::Result<JobSettings> save_locked(const JobSettings& settings);
  std::shared_ptr<Shared> shared_;
};

}  // namespace agents::job
