#include "agents/job/job_settings_store.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>

#include "store/settings_file.hpp"

namespace agents::job {

namespace {

constexpr std::string_view kSaveFailed = "Could not save job settings.";

// Indented by two spaces a level, as the file is meant to be read by a person too. A record that
// fails its check counts as damaged. A link the user put in the file's place is read through;
// one that leads nowhere or to anything but a regular file is damaged like an unusable file.
store::SettingsFormat<JobSettings> file_format() {
  return {.limit = kJobSettingsFileLimit,
          .layout = store::Layout::indented,
          .save_failed = std::string(kSaveFailed),
          .follow_links = true,
          .usable = [](const JobSettings& settings) { return settings.validate().has_value(); }};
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
  std::optional<store::SettingsFile<JobSettings>> file;
  std::optional<uint32_t> segment_seconds;
};

JobSettingsStore JobSettingsStore::open(const std::filesystem::path& data_dir) {
  auto shared = std::make_shared<Shared>();
  shared->file.emplace(data_dir / kJobSettingsFileName, file_format());
  if (auto loaded = shared->file->load()) shared->settings = std::move(*loaded);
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
  // The user's file is kept beside ours rather than written over; while it cannot be moved out
  // of the way, nothing is saved over it.
  if (shared_->file) TRY_STATUS(shared_->file->save(settings));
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
  if (!shared_->file) return std::nullopt;
  return shared_->file->path();
}

}  // namespace agents::job
