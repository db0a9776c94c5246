#include "agents/job/job_settings_store.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>

#include "store/file_store.hpp"

namespace agents::job {

namespace {

constexpr std::string_view kSaveFailed = "Could not save job settings.";

struct Loaded {
  std::optional<JobSettings> settings;
  bool damaged = false;  // a regular file was there but could not be used
};

bool is_own_regular_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Loaded load(const std::filesystem::path& path) {
  // Only a regular file of our own counts; a link reads as absent, wherever it points.
  if (!is_own_regular_file(path)) return {};
  auto bytes = store::read_bounded(path, kJobSettingsFileLimit);
  if (!bytes || !*bytes) return {std::nullopt, true};
  auto value = models::json::parse(**bytes);
  if (!value) return {std::nullopt, true};
  try {
    auto settings = models::json::read<JobSettings>(*value);
    if (!settings || !settings->validate()) return {std::nullopt, true};
    return {std::move(*settings), false};
  } catch (const std::exception&) {
    return {std::nullopt, true};
  }
}

// Indented by two spaces a level, as the file is meant to be read by a person too.
std::optional<std::string> file_form(const JobSettings& settings) {
  try {
    return models::json::write(settings).dump(2, ' ', false,
                                              models::json::Value::error_handler_t::replace);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<uint32_t> segment_seconds_from_environment() {
  return segment_seconds_override(std::getenv(std::string(kSegmentSecondsVariable).c_str()));
}

}  // namespace

std::optional<uint32_t> segment_seconds_override(const char* text) {
  if (text == nullptr) return std::nullopt;
  std::string_view digits(text);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value > 3600) return std::nullopt;  // stops before it can wrap
  }
  if (value < 10) return std::nullopt;
  return value;
}

struct JobSettingsStore::Shared {
  mutable std::mutex mu;
  JobSettings settings;
  std::optional<std::chrono::milliseconds> retry_pause;
  std::optional<std::filesystem::path> file;
  bool damaged = false;
  std::optional<uint32_t> segment_seconds;
};

JobSettingsStore JobSettingsStore::open(const std::filesystem::path& data_dir) {
  auto shared = std::make_shared<Shared>();
  shared->file = data_dir / kJobSettingsFileName;
  Loaded loaded = load(*shared->file);
  if (loaded.settings) shared->settings = std::move(*loaded.settings);
  shared->damaged = loaded.damaged;
  shared->segment_seconds = segment_seconds_from_environment();
  return JobSettingsStore(std::move(shared));
}

JobSettingsStore JobSettingsStore::memory() {
  auto shared = std::make_shared<Shared>();
  shared->segment_seconds = segment_seconds_from_environment();
  return JobSettingsStore(std::move(shared));
}

JobSettings JobSettingsStore::get() const {
  std::lock_guard lock(shared_->mu);
  return shared_->settings;
}

models::Result<JobSettings> JobSettingsStore::save(const JobSettings& settings) {
  std::lock_guard lock(shared_->mu);
  return save_locked(settings);
}

models::Result<JobSettings> JobSettingsStore::save_locked(const JobSettings& settings) {
  TRY_STATUS(settings.validate());
  if (shared_->file) {
    const auto failed = [] { return std::unexpected(models::AppError::storage(kSaveFailed)); };
    auto bytes = file_form(settings);
    if (!bytes) return failed();
    if (shared_->damaged) {
      // The user's file is kept beside ours rather than written over; while it cannot be moved
      // out of the way, nothing is saved over it.
      if (!store::move_aside(*shared_->file) && is_own_regular_file(*shared_->file))
        return failed();
      shared_->damaged = false;
    }
    auto written = store::write_atomic(*shared_->file, *bytes);
    // Once renamed the new file is in place; a failed sync of the folder after it does not undo it.
    if (!written && !written.error().renamed) return failed();
  }
  shared_->settings = settings;
  return settings;
}

Budget JobSettingsStore::budget() const {
  std::lock_guard lock(shared_->mu);
  Budget budget;
  budget.working_time =
      shared_->segment_seconds
          ? std::chrono::seconds(*shared_->segment_seconds)
          : std::chrono::seconds(uint64_t{shared_->settings.segment_minutes} * 60);
  budget.steps = shared_->settings.segment_steps;
  return budget;
}

std::optional<std::chrono::milliseconds> JobSettingsStore::retry_pause() const {
  std::lock_guard lock(shared_->mu);
  return shared_->retry_pause;
}

void JobSettingsStore::set_retry_pause(std::optional<std::chrono::milliseconds> pause) {
  std::lock_guard lock(shared_->mu);
  shared_->retry_pause = pause;
}

models::Result<JobSettings> JobSettingsStore::allow_uploads_from(std::string_view site) {
  auto origin = normalize_origin(site);
  if (!origin)
    return std::unexpected(
        models::AppError::bad_request("That site can't be remembered for uploads."));
  std::lock_guard lock(shared_->mu);
  JobSettings next = shared_->settings;
  auto& sites = next.upload_sites;
  if (std::find(sites.begin(), sites.end(), *origin) == sites.end()) {
    if (sites.size() >= kMaxUploadSites) sites.erase(sites.begin());
    sites.push_back(std::move(*origin));
  }
  return save_locked(next);
}

std::optional<std::filesystem::path> JobSettingsStore::path() const {
  return shared_->file;
}

}  // namespace agents::job
