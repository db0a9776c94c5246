#include "routines/store/routines.hpp"

#include <algorithm>
#include <system_error>

#include "models/ids.hpp"
#include "models/text.hpp"
#include "platform/platform.hpp"
#include "store/file_store.hpp"
#include "store/settings_file.hpp"

namespace routines {

namespace {

namespace fs = std::filesystem;
namespace text = models::text;
using models::AppError;

constexpr std::string_view kAssertionType = "PreventUserIdleSystemSleep";
constexpr std::string_view kAssertionName = "Ostrel is running a scheduled routine";
constexpr uint32_t kAssertionLevel = 255;

store::SettingsFormat<RoutineFile> file_format() {
  store::SettingsFormat<RoutineFile> format;
  format.limit = kMaxFileBytes;
  format.layout = store::Layout::indented;
  format.save_failed = std::string(kSaveFailed);
  return format;
}

// The trimmed text when it has 1 to `limit` characters and no control character but the line
// feed.
models::Result<std::string> checked_text(std::string_view given, std::string_view label,
                                         size_t limit) {
  const std::string_view trimmed = text::trim(given);
  const auto refuse = [&] {
    return std::unexpected(AppError::bad_request(text_limit_message(label, limit)));
  };
  const size_t chars = text::char_count(trimmed);
  if (chars == 0 || chars > limit) return refuse();
  for (size_t i = 0; i < trimmed.size();) {
    const char32_t c = text::next_char(trimmed, i);
    if (c != U'\n' && text::is_control(c)) return refuse();
  }
  return std::string(trimmed);
}

AppError gone() {
  return AppError::not_found(kRoutineGone);
}

}  // namespace

struct Routines::Shared {
  std::mutex mu;
  std::vector<Routine> list;
  std::optional<store::SettingsFile<RoutineFile>> file;

  std::mutex step;
  std::map<std::string, UnrecordedRun> unrecorded;

  mutable std::mutex guard_mu;
  std::optional<uint32_t> assertion;

  // Mutex held: the index of the routine, or none.
  std::optional<size_t> find_locked(std::string_view id) const {
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].id == id) return i;
    return std::nullopt;
  }
};

std::string text_limit_message(std::string_view label, size_t limit) {
  return "A routine " + std::string(label) + " needs 1 to " + std::to_string(limit) +
         " characters.";
}

std::string already_a_routine_message(std::string_view title) {
  return "This conversation already runs as the routine \"" + std::string(title) +
         "\". Change that routine instead.";
}

bool is_uuid_text(std::string_view s) {
  return models::parses_as_uuid(s);
}

Routines::Routines() : shared_(std::make_shared<Shared>()) {}

models::Result<Routines> Routines::open(const fs::path& data_dir) {
  Routines out;
  const fs::path path = data_dir / "routines.json";
  out.path_ = path;
  out.shared_->file.emplace(path, file_format());
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // When the status cannot be had through links (no file, a link that leads nowhere or loops, a
  // folder on the way that cannot be searched), the store opens empty without a word. A link
  // found there stands for routines kept elsewhere: the first save moves it aside rather than
  // writing over it, so they are never silently cut off.
  if (ec) {
    std::error_code own;
    if (fs::exists(fs::symlink_status(path, own))) out.shared_->file->mark_damaged();
    return out;
  }
  if (!fs::is_regular_file(status)) return std::unexpected(AppError::storage(kFileInvalid));
  const uint64_t size = fs::file_size(path, ec);
  if (ec) return std::unexpected(AppError::storage(kFileUnreadable));
  if (size > kMaxFileBytes) return std::unexpected(AppError::storage(kFileInvalid));
  auto bytes = store::read_bounded(path, kMaxFileBytes);
  if (!bytes) {
    if (bytes.error().kind == store::ReadError::Kind::too_large)
      return std::unexpected(AppError::storage(kFileInvalid));
    return std::unexpected(AppError::storage(kFileUnreadable));
  }
  if (!*bytes) return std::unexpected(AppError::storage(kFileUnreadable));
  auto file = read_routine_file(**bytes);
  if (!file) return std::unexpected(AppError::storage(kFileInvalid));
  for (Routine& r : file->routines) {
    if (out.shared_->list.size() == kMaxRoutines) break;
    if (r.schedule.validate()) out.shared_->list.push_back(std::move(r));
  }
  return out;
}

models::Status Routines::commit_locked(std::vector<Routine> next) const {
  if (shared_->file) TRY_STATUS(shared_->file->save(RoutineFile{1, next}));
  shared_->list = std::move(next);
  return {};
}

std::vector<RoutineView> Routines::list() const {
  std::vector<RoutineView> out;
  {
    std::lock_guard lock(shared_->mu);
    for (const Routine& r : shared_->list) out.emplace_back(r);
  }
  std::ranges::stable_sort(out, {}, [](const RoutineView& v) { return v.routine.created_at; });
  return out;
}

models::Result<Routine> Routines::get(std::string_view id) const {
  std::lock_guard lock(shared_->mu);
  const auto i = shared_->find_locked(id);
  if (!i) return std::unexpected(gone());
  return shared_->list[*i];
}

models::Result<Routine> Routines::create(const CreateRoutine& record, uint64_t now) {
  TRY_STATUS(record.schedule.validate());
  std::string title = TRY(checked_text(record.title, "name", kMaxTitleChars));
  std::string task = TRY(checked_text(record.task, "task", kMaxTaskChars));
  if (!is_uuid_text(record.helper_id)) return std::unexpected(AppError::bad_request(kChooseHelper));
  if (record.task_id && !is_uuid_text(*record.task_id))
    return std::unexpected(AppError::bad_request(kNoSuchJob));
  std::optional<uint64_t> first =
      record.run_now ? std::optional(now) : record.schedule.next_after(now);
  if (!first) return std::unexpected(AppError::bad_request(kNoUpcomingTime));
  const std::string id = TRY(models::try_new_uuid());

  std::lock_guard lock(shared_->mu);
  if (shared_->list.size() >= kMaxRoutines)
    return std::unexpected(AppError::bad_request(kTooManyRoutines));
  if (record.task_id) {
    for (const Routine& r : shared_->list)
      if (r.task_id == record.task_id)
        return std::unexpected(AppError::conflict(already_a_routine_message(r.title)));
  }
  Routine routine;
  routine.id = id;
  routine.helper_id = record.helper_id;
  routine.title = std::move(title);
  routine.task = std::move(task);
  routine.schedule = record.schedule;
  routine.created_at = routine.updated_at = now;
  routine.revision = 1;
  routine.next_run_at = *first;
  if (record.task_id) {
    routine.last_run_at = now;
    routine.run_count = record.run_now ? 0 : 1;
    routine.task_id = record.task_id;
  }
  std::vector<Routine> next = shared_->list;
  next.push_back(routine);
  TRY_STATUS(commit_locked(std::move(next)));
  return routine;
}

models::Result<Routine> Routines::update(std::string_view id, const UpdateRoutine& record,
                                         uint64_t now) {
  std::optional<std::string> title;
  std::optional<std::string> task;
  if (record.title) title = TRY(checked_text(*record.title, "name", kMaxTitleChars));
  if (record.task) task = TRY(checked_text(*record.task, "task", kMaxTaskChars));
  if (record.schedule) TRY_STATUS(record.schedule->validate());

  std::lock_guard lock(shared_->mu);
  const auto i = shared_->find_locked(id);
  if (!i) return std::unexpected(gone());
  std::vector<Routine> next = shared_->list;
  Routine& r = next[*i];
  if (title) r.title = std::move(*title);
  if (task) r.task = std::move(*task);
  if (record.schedule) {
    const auto at = record.schedule->next_after(now);
    if (!at) return std::unexpected(AppError::bad_request(kNoUpcomingTime));
    r.next_run_at = *at;
    r.schedule = *record.schedule;
  }
  r.updated_at = now;
  r.revision += 1;
  Routine changed = r;
  TRY_STATUS(commit_locked(std::move(next)));
  return changed;
}

models::Status Routines::remove(std::string_view id) {
  std::lock_guard lock(shared_->mu);
  const auto i = shared_->find_locked(id);
  if (!i) return std::unexpected(gone());
  std::vector<Routine> next = shared_->list;
  next.erase(next.begin() + static_cast<std::ptrdiff_t>(*i));
  return commit_locked(std::move(next));
}

models::Result<Routine> Routines::set_paused(std::string_view id, bool paused, uint64_t now) {
  std::lock_guard lock(shared_->mu);
  const auto i = shared_->find_locked(id);
  if (!i) return std::unexpected(gone());
  std::vector<Routine> next = shared_->list;
  Routine& r = next[*i];
  r.paused = paused;
  if (!paused) {
    r.pause_reason.reset();
    r.consecutive_failures = 0;
    r.next_run_at = r.schedule.next_after(now).value_or(now + kResumeFallbackMs);
  }
  r.updated_at = now;
  r.revision += 1;
  Routine changed = r;
  TRY_STATUS(commit_locked(std::move(next)));
  return changed;
}

models::Result<Routine> Routines::run_now(std::string_view id, uint64_t now) {
  std::lock_guard lock(shared_->mu);
  const auto i = shared_->find_locked(id);
  if (!i) return std::unexpected(gone());
  if (shared_->list[*i].last_state == RunState::running)
    return std::unexpected(AppError::conflict(kAlreadyRunning));
  std::vector<Routine> next = shared_->list;
  Routine& r = next[*i];
  r.next_run_at = now;
  r.paused = false;
  r.pause_reason.reset();
  r.waiting_for.reset();
  r.updated_at = now;
  r.revision += 1;
  Routine changed = r;
  TRY_STATUS(commit_locked(std::move(next)));
  return changed;
}

std::vector<Routine> Routines::running() const {
  std::lock_guard lock(shared_->mu);
  std::vector<Routine> out;
  for (const Routine& r : shared_->list)
    if (r.last_state == RunState::running) out.push_back(r);
  return out;
}

std::vector<Routine> Routines::due(uint64_t now) const {
  std::lock_guard lock(shared_->mu);
  std::vector<Routine> out;
  for (const Routine& r : shared_->list)
    if (!r.paused && r.next_run_at <= now) out.push_back(r);
  return out;
}

std::vector<Routine> Routines::all() const {
  std::lock_guard lock(shared_->mu);
  return shared_->list;
}

models::Status Routines::postpone(std::string_view id, uint64_t at) {
  return change(id, [at](Routine& r) { r.next_run_at = at; });
}

models::Status Routines::change(std::string_view id, const std::function<void(Routine&)>& edit) {
  std::lock_guard lock(shared_->mu);
  const auto i = shared_->find_locked(id);
  if (!i) return std::unexpected(gone());
  std::vector<Routine> next = shared_->list;
  edit(next[*i]);
  return commit_locked(std::move(next));
}

std::unique_lock<std::mutex> Routines::lock_step() const {
  return std::unique_lock(shared_->step);
}

std::map<std::string, UnrecordedRun>& Routines::unrecorded() const {
  return shared_->unrecorded;
}

void Routines::keep_awake(bool on) const {
  std::lock_guard lock(shared_->guard_mu);
  auto platform = platform::current();
  if (on) {
    if (shared_->assertion) return;
    shared_->assertion =
        platform->power().create_assertion(kAssertionType, kAssertionName, kAssertionLevel);
    return;
  }
  if (shared_->assertion) platform->power().release_assertion(*shared_->assertion);
  shared_->assertion.reset();
}

bool Routines::awake() const {
  std::lock_guard lock(shared_->guard_mu);
  return shared_->assertion.has_value();
}

}  // namespace routines
