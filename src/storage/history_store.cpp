#include "storage/history_store.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "artifacts/artifact_rules.hpp"
#include "store/stale_temporaries.hpp"

namespace storage {

namespace {

namespace mj = models::json;
using models::AgentTask;
using models::Status;

constexpr std::string_view kFileName = "tasks.json";
constexpr std::string_view kInterruptedError =
    "This task was cut short when Ostrel quit. It was not resumed or repeated.";
constexpr std::string_view kInterruptedEvent =
    "Interrupted when the app stopped. Send a follow-up to continue.";

std::unexpected<models::AppError> save_error() {
  return std::unexpected(save_failed());
}

std::unexpected<models::AppError> unavailable(std::string_view message) {
  return std::unexpected(models::AppError::unavailable(message));
}

uint64_t plus_one(uint64_t n) {
  return n == std::numeric_limits<uint64_t>::max() ? n : n + 1;
}

bool has_helper(const History& history, std::string_view id) {
  return std::any_of(history.helpers.begin(), history.helpers.end(),
                     [&](const helpers::Helper& h) { return h.id == id; });
}

template <class T>
auto find_id(std::vector<T>& records, std::string_view id) {
  return std::find_if(records.begin(), records.end(), [&](const T& r) { return r.id == id; });
}
template <class T>
auto find_id(const std::vector<T>& records, std::string_view id) {
  return std::find_if(records.begin(), records.end(), [&](const T& r) { return r.id == id; });
}

bool same_summaries(const std::vector<artifacts::ArtifactSummary>& a,
                    const std::vector<artifacts::ArtifactSummary>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const auto& x, const auto& y) { return x.eq(y); });
}

// ---- opening ------------------------------------------------------------------------------

// The history as the file holds it, or the first-run history when there is no file. The file is
// read with a bound, so a file that grows while it is read can never make us hold more.
models::Result<History> read_history(const std::filesystem::path& path) {
  auto read = store::read_bounded(path, kMaxHistoryBytes);
  if (!read) {
    if (read.error().kind == store::ReadError::Kind::too_large)
      return unavailable(
          "Ostrel task history exceeds its size limit. Existing history was preserved.");
    return save_error();
  }
  if (!*read) return History{};

  const auto invalid =
      unavailable("Ostrel task history is invalid. Existing history was preserved.");
  auto value = mj::parse(**read);
  if (!value) return invalid;
  auto history = History::from_json(*value);
  if (!history) return invalid;
  if (history->version < 1 || history->version > kHistoryVersion ||
      history->tasks.size() > kMaxTasks)
    return unavailable(
        "Ostrel task history uses an unsupported format. Existing history was preserved.");
  if (history->version == 1)
    for (AgentTask& task : history->tasks) task.migrate_legacy();
  history->version = kHistoryVersion;
  return std::move(*history);
}

Status check_roster(const History& history) {
  TRY_STATUS(history.onboarding.validate());
  for (const std::string& id : history.onboarding.helper_ids)
    if (!has_helper(history, id)) return save_error();

  if (history.helpers.size() > kMaxHelpers || history.interviews.size() > kMaxInterviews)
    return save_error();
  for (const helpers::Helper& helper : history.helpers) TRY_STATUS(helper.validate());
  for (const helpers::HelperInterview& interview : history.interviews)
    TRY_STATUS(interview.validate());
  std::unordered_set<std::string_view> ids, slugs, interview_ids;
  for (const helpers::Helper& helper : history.helpers)
    if (!ids.insert(helper.id).second || !slugs.insert(helper.slug).second) return save_error();
  for (const helpers::HelperInterview& interview : history.interviews)
    if (!interview_ids.insert(interview.id).second) return save_error();
  return {};
}

Status check_tasks(const History& history) {
  for (const AgentTask& task : history.tasks) TRY_STATUS(check_task(task));
  for (const AgentTask& task : history.tasks)
    if (task.helper_id && !has_helper(history, *task.helper_id)) return save_error();
  for (const helpers::HelperInterview& interview : history.interviews)
    if (interview.helper_id && !has_helper(history, *interview.helper_id)) return save_error();
  return {};
}

// Tasks that were queued or running when the runtime last stopped did not finish and will not be
// resumed: say so on the task, so the user sees why and can follow up.
void interrupt_unfinished(std::vector<AgentTask>& tasks) {
  for (AgentTask& task : tasks) {
    if (task.status != models::TaskStatus::Queued && task.status != models::TaskStatus::Running)
      continue;
    const uint64_t now = models::now_ms();
    task.status = models::TaskStatus::Interrupted;
    task.live_response.reset();
    task.error = std::string(kInterruptedError);
    task.push_status(kInterruptedEvent, now);
    task.finish_message(now);
    task.updated_at = std::max(task.updated_at, now);
    task.revision = plus_one(task.revision);
  }
}

}  // namespace

// ---- the store ------------------------------------------------------------------------------

HistoryStore::HistoryStore(std::filesystem::path path, artifact_files::disk::Workspace workspace,
                           History history, TaskJsonCache task_json)
    : path_(std::move(path)),
      writer_(store::write_atomic),
      history_(std::move(history)),
      task_json_(std::move(task_json)),
      workspace_(std::move(workspace)) {}

models::Result<std::shared_ptr<HistoryStore>> HistoryStore::open(
    const std::filesystem::path& data_dir) {
  const std::string& dir = data_dir.native();
  if (dir.empty() || dir.front() != '/')
    return std::unexpected(
        models::AppError::bad_request("Ostrel dataDir must be an absolute app-owned directory."));
  // A NUL byte would cut the path short at every system call: refuse it before anything is made.
  if (dir.find('\0') != std::string::npos) return save_error();
  if (store::ensure_private_dir(data_dir) != 0) return save_error();
  // Copies of the history left by writes that were cut short. The lexicon store writes into this
  // folder too; the stores open one after the other at start-up, before any request can make
  // either write, so no temporary of a write in progress is taken.
  store::remove_stale_temporaries(data_dir);

  const std::filesystem::path path = data_dir / kFileName;
  History history = TRY(read_history(path));
  TRY_STATUS(check_roster(history));
  TRY_STATUS(check_tasks(history));
  interrupt_unfinished(history.tasks);
  TRY_STATUS(check_artifact_index(history));
  TaskJsonCache task_json;
  std::string bytes = TRY(bound_and_serialize(history, std::nullopt, &task_json));

  auto workspace = TRY(artifact_files::disk::Workspace::open(data_dir, history.artifacts));
  std::shared_ptr<HistoryStore> opened(
      new HistoryStore(path, std::move(workspace), std::move(history), std::move(task_json)));
  {
    std::lock_guard lock(opened->history_mutex_);
    TRY_STATUS(opened->write_bytes(bytes));
  }
  return opened;
}

void HistoryStore::replace_writer(Writer writer) {
  std::lock_guard lock(history_mutex_);
  writer_ = std::move(writer);
}

std::optional<std::string> HistoryStore::error() const {
  std::lock_guard lock(error_mutex_);
  return last_error_;
}

Status HistoryStore::record_failure(const models::AppError& error) {
  std::lock_guard lock(error_mutex_);
  last_error_ = error.message;
  return std::unexpected(error);
}

Status HistoryStore::write_bytes(const std::string& bytes) {
  if (bytes.size() > kMaxHistoryBytes || !writer_(path_, bytes))
    return record_failure(save_failed());
  std::lock_guard lock(error_mutex_);
  last_error_.reset();
  return {};
}

Status HistoryStore::write_file(const History& history) {
  auto bytes = serialize(history);
  if (!bytes) return record_failure(bytes.error());
  return write_bytes(*bytes);
}

bool HistoryStore::disk_holds(const std::string& bytes) const {
  auto read = store::read_bounded(path_, kMaxHistoryBytes);
  return read && *read && **read == bytes;
}

// Forgets the cached JSON of the task an operation changes: before the copy is serialized, and
// again when the copy is not adopted, since the copy's JSON of that task describes a task the
// store does not hold. The other tasks of the copy are the held ones, so their entries stay true.
class HistoryStore::ChangedTask {
 public:
  ChangedTask(TaskJsonCache& cache, std::optional<std::string_view> id) : cache_(cache) {
    if (id) id_ = std::string(*id);
    forget();
  }
  ~ChangedTask() {
    if (!adopted_) forget();
  }
  ChangedTask(const ChangedTask&) = delete;
  ChangedTask& operator=(const ChangedTask&) = delete;

  void adopted() { adopted_ = true; }

 private:
  void forget() {
    if (id_) cache_.erase(*id_);
  }
  TaskJsonCache& cache_;
  std::optional<std::string> id_;
  bool adopted_ = false;
};

Status HistoryStore::write_and_adopt(History&& next, const std::string& bytes,
                                     ChangedTask& changed) {
  Status written = write_bytes(bytes);
  // A failure reported after the rename (the folder sync) leaves the new content in place: take
  // it, so what we hold is what the next start will read.
  if (written || disk_holds(bytes)) {
    history_ = std::move(next);
    changed.adopted();
  }
  return written;
}

Status HistoryStore::bound_write_adopt(History&& next,
                                       const std::optional<std::string_view>& protected_id,
                                       const std::optional<std::string_view>& changed) {
  ChangedTask guard(task_json_, changed);
  std::string bytes = TRY(bound_and_serialize(next, protected_id, &task_json_));
  return write_and_adopt(std::move(next), bytes, guard);
}

Status HistoryStore::flush() {
  std::lock_guard lock(history_mutex_);
  auto bytes = serialize(history_, &task_json_);
  if (!bytes) return record_failure(bytes.error());
  return write_bytes(*bytes);
}

// ---- operations ---------------------------------------------------------------------------

Status HistoryStore::update(const AgentTask& task) {
  TRY_STATUS(check_task(task));
  std::lock_guard lock(history_mutex_);
  History next = history_;
  if (auto stored = find_id(next.tasks, task.id); stored != next.tasks.end()) {
    // Generated files join a task only through commit_artifact.
    if (!same_summaries(stored->artifacts, task.artifacts)) return save_error();
    *stored = task;
  } else {
    if (!task.artifacts.empty()) return save_error();
    if (task.helper_id) {
      auto helper = find_id(next.helpers, *task.helper_id);
      if (helper == next.helpers.end())
        return std::unexpected(
            models::AppError::bad_request("The selected helper does not exist."));
      if (helper->archived)
        return std::unexpected(models::AppError::with_status(
            409,
            "This helper was archived before the new task started. Restore it to start new work."));
    }
    next.tasks.push_back(task);
  }
  return bound_write_adopt(std::move(next), std::string_view(task.id), std::string_view(task.id));
}

Status HistoryStore::add_helper(const helpers::Helper& helper) {
  TRY_STATUS(helper.validate());
  std::lock_guard lock(history_mutex_);
  History next = history_;
  TRY_STATUS(admit_helper(next, helper));
  return bound_write_adopt(std::move(next), std::nullopt, std::nullopt);
}

Status HistoryStore::update_helper(const helpers::Helper& helper, uint64_t expected_revision) {
  TRY_STATUS(helper.validate());
  std::lock_guard lock(history_mutex_);
  History next = history_;
  auto stored = find_id(next.helpers, helper.id);
  if (stored == next.helpers.end())
    return std::unexpected(models::AppError::with_status(404, "Helper not found."));
  if (expected_revision == std::numeric_limits<uint64_t>::max() ||
      stored->revision != expected_revision || helper.revision != expected_revision + 1)
    return std::unexpected(
        models::AppError::with_status(409, "This helper changed. Your stale edit was not saved."));
  if (helper.slug != stored->slug || helper.created_at != stored->created_at ||
      helper.hue != stored->hue || helper.welcome_messages != stored->welcome_messages ||
      helper.starter_prompts != stored->starter_prompts)
    return std::unexpected(models::AppError::bad_request(
        "Editing a helper cannot replace its stable identity or introduction."));
  *stored = helper;
  ChangedTask no_task(task_json_, std::nullopt);
  auto bytes = serialize(next, &task_json_);
  if (!bytes) return record_failure(bytes.error());
  return write_and_adopt(std::move(next), *bytes, no_task);
}

Status HistoryStore::save_interview(const helpers::HelperInterview& interview,
                                    std::optional<uint64_t> expected_revision,
                                    const std::optional<helpers::Helper>& helper) {
  TRY_STATUS(interview.validate());
  std::lock_guard lock(history_mutex_);
  History next = history_;
  const auto stale = std::unexpected(models::AppError::with_status(
      409, "This interview changed or ended. The late answer was not saved."));
  auto stored = find_id(next.interviews, interview.id);
  if (stored != next.interviews.end()) {
    if (!expected_revision || *expected_revision != stored->revision ||
        stored->status != helpers::InterviewStatus::waiting)
      return stale;
  } else if (expected_revision) {
    return stale;
  }

  if (helper) {
    TRY_STATUS(helper->validate());
    if (!interview.helper_id || *interview.helper_id != helper->id) return save_error();
    TRY_STATUS(admit_helper(next, *helper));
  }

  if (stored != next.interviews.end())
    *stored = interview;
  else
    next.interviews.push_back(interview);
  std::stable_sort(next.interviews.begin(), next.interviews.end(),
                   [](const helpers::HelperInterview& a, const helpers::HelperInterview& b) {
                     return a.updated_at > b.updated_at;
                   });
  while (next.interviews.size() > kMaxInterviews) {
    auto last = std::find_if(
        next.interviews.rbegin(), next.interviews.rend(), [&](const helpers::HelperInterview& i) {
          return i.status != helpers::InterviewStatus::waiting && i.id != interview.id;
        });
    if (last == next.interviews.rend())
      return std::unexpected(models::AppError::bad_request(
          "Finish or cancel an existing helper interview before starting another."));
    next.interviews.erase(std::next(last).base());
  }
  return bound_write_adopt(std::move(next), std::nullopt, std::nullopt);
}

Status HistoryStore::save_onboarding(const onboarding::OnboardingProfile& profile,
                                     uint64_t expected_revision,
                                     const std::vector<helpers::Helper>& new_helpers) {
  TRY_STATUS(profile.validate());
  std::lock_guard lock(history_mutex_);
  const onboarding::OnboardingProfile& stored = history_.onboarding;
  if (stored.revision != expected_revision || profile.revision != plus_one(expected_revision) ||
      stored.plan_status == onboarding::PlanStatus::ready)
    return std::unexpected(models::AppError::with_status(
        409, "Your introduction changed. The late result was not saved."));

  History next = history_;
  if (!new_helpers.empty()) {
    if (profile.helper_ids.empty()) {
      TRY_STATUS(new_helpers.front().validate());
      return save_error();
    }
    for (const helpers::Helper& helper : new_helpers) {
      TRY_STATUS(helper.validate());
      if (std::find(profile.helper_ids.begin(), profile.helper_ids.end(), helper.id) ==
          profile.helper_ids.end())
        return save_error();
      TRY_STATUS(admit_helper(next, helper));
    }
  }
  for (const std::string& id : profile.helper_ids)
    if (!has_helper(next, id)) return save_error();
  next.onboarding = profile;
  return bound_write_adopt(std::move(next), std::nullopt, std::nullopt);
}

std::vector<helpers::Helper> HistoryStore::helpers() const {
  std::lock_guard lock(history_mutex_);
  return history_.helpers;
}

std::vector<helpers::HelperInterview> HistoryStore::interviews() const {
  std::lock_guard lock(history_mutex_);
  return history_.interviews;
}

onboarding::OnboardingProfile HistoryStore::onboarding() const {
  std::lock_guard lock(history_mutex_);
  return history_.onboarding;
}

std::vector<AgentTask> HistoryStore::snapshots() const {
  std::lock_guard lock(history_mutex_);
  return history_.tasks;
}

std::set<std::string> HistoryStore::retained_ids() const {
  std::lock_guard lock(history_mutex_);
  std::set<std::string> ids;
  for (const AgentTask& task : history_.tasks) ids.insert(task.id);
  return ids;
}

// ---- generated files ------------------------------------------------------------------------

Status HistoryStore::commit_artifact(const AgentTask& task,
                                     const artifacts::ArtifactSummary& summary,
                                     std::string_view content) {
  TRY_STATUS(check_task(task));
  TRY_STATUS(summary.validate());
  TRY_STATUS(artifacts::validate_content(content));
  if (content.size() != summary.byte_length) return save_error();

  std::lock_guard lock(history_mutex_);
  auto stored = find_id(history_.tasks, task.id);
  if (stored == history_.tasks.end()) return std::unexpected(artifacts::missing());

  bool current = stored->status == models::TaskStatus::Running &&
                 task.status == models::TaskStatus::Running && stored->turn_id == task.turn_id &&
                 task.revision == plus_one(stored->revision) && task.helper_id &&
                 stored->helper_id == task.helper_id && summary.task_id == task.id &&
                 summary.turn_id == task.turn_id && summary.helper_id == *task.helper_id &&
                 has_helper(history_, *task.helper_id);
  if (!current)
    return std::unexpected(
        models::AppError::with_status(409, "This task changed before its file could be saved."));

  std::vector<artifacts::ArtifactSummary> grown = stored->artifacts;
  grown.push_back(summary);
  if (!same_summaries(grown, task.artifacts)) return save_error();

  History next = history_;
  next.artifacts.push_back(summary);
  auto replaced = find_id(next.tasks, task.id);
  if (replaced == next.tasks.end()) return save_error();
  *replaced = task;
  TRY_STATUS(check_artifact_index(next));
  ChangedTask changed(task_json_, task.id);
  auto bytes = serialize(next, &task_json_);
  if (!bytes || bytes->size() > kMaxHistoryBytes) return save_error();

  TRY_STATUS(summary.validate());
  if (workspace_failed_.load(std::memory_order_acquire))
    return std::unexpected(artifacts::file_error());
  if (auto stored_text = workspace_.write(summary, content); !stored_text) {
    workspace_failed_.store(true, std::memory_order_release);
    return stored_text;
  }

  Status written = write_bytes(*bytes);
  if (written) {
    history_ = std::move(next);
    changed.adopted();
    return written;
  }
  // The file and the history no longer move together: find out which history the disk holds,
  // keep the file only if it is listed there, and stop saving files until the next start.
  if (disk_holds(*bytes)) {
    history_ = std::move(next);
    changed.adopted();
  } else {
    (void)workspace_.remove(summary);
  }
  workspace_failed_.store(true, std::memory_order_release);
  return written;
}

models::Result<std::string> HistoryStore::read_artifact(std::string_view helper_id,
                                                        std::string_view artifact_id) const {
  std::lock_guard lock(history_mutex_);
  auto entry = std::find_if(history_.artifacts.begin(), history_.artifacts.end(),
                            [&](const artifacts::ArtifactSummary& s) {
                              return s.id == artifact_id && s.helper_id == helper_id;
                            });
  if (entry == history_.artifacts.end()) return std::unexpected(artifacts::missing());
  TRY_STATUS(entry->validate());
  return workspace_.read(*entry);
}

std::vector<artifacts::ArtifactSummary> HistoryStore::artifacts(std::string_view helper_id) const {
  std::lock_guard lock(history_mutex_);
  std::vector<artifacts::ArtifactSummary> out;
  for (const artifacts::ArtifactSummary& s : history_.artifacts)
    if (s.helper_id == helper_id) out.push_back(s);
  return out;
}

}  // namespace storage
