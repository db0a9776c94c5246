/*
 * Loads the task history from disk at start-up, checks it, and from then on writes changes to the
 * file before adopting them in memory. Opening parses the file, verifies that ids and references
 * agree, marks unfinished tasks and builds an image, the serialized history split into a head, one
 * part per task and a tail. A later change checks its input, takes history_mutex_, loads the
 * image's bytes, swaps in the parts that differ, writes the result and adopts it if the disk has
 * it. Between changes the image lets its bytes go, so load_image must come before its parts are
 * used. error_mutex_ guards only the last error text and may be taken while the history lock is
 * held, not the reverse.
 */
#include "storage/history_store.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <unordered_set>

#include "artifacts/artifact_rules.hpp"
#include "store/settings_file.hpp"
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

// Wrapped as std::unexpected so that the same call can be returned from functions giving a Status
// and from those giving a Result.
std::unexpected<models::AppError> save_error() {
  return std::unexpected(save_failed());
}

std::unexpected<models::AppError> unreadable(std::string_view message) {
  return std::unexpected(models::AppError::storage(message));
}

// Adds one but stays at the maximum instead of wrapping to 0: 4 gives 5, and the largest uint64_t
// gives itself. A revision therefore cannot fall back to a low number that an old copy might
// match.
uint64_t plus_one(uint64_t n) {
  return n == std::numeric_limits<uint64_t>::max() ? n : n + 1;
}

bool has_helper(const History& history, std::string_view id) {
  return std::any_of(history.helpers.begin(), history.helpers.end(),
                     [&](const helpers::Helper& h) { return h.id == id; });
}

// Gives an iterator into the vector itself, so a caller can overwrite the record in place, or
// end() when no record has the id. Growing or sorting the vector makes the result unusable.
template <class T>
auto find_id(std::vector<T>& records, std::string_view id) {
  return std::find_if(records.begin(), records.end(), [&](const T& r) { return r.id == id; });
}
template <class T>
auto find_id(const std::vector<T>& records, std::string_view id) {
  return std::find_if(records.begin(), records.end(), [&](const T& r) { return r.id == id; });
}

// Order and length both count: passing both end iterators makes lists of different length unequal
// instead of reading past the shorter one.
bool same_summaries(const std::vector<artifacts::ArtifactSummary>& a,
                    const std::vector<artifacts::ArtifactSummary>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const auto& x, const auto& y) { return x.eq(y); });
}

// ---- opening ------------------------------------------------------------------------------

// The history as the file holds it, or the first-run history when there is no file. The file is
// read with a bound, so a file that grows while it is read can never make us hold more. A file in
// the form this store writes is read without a JSON tree and kept as the image of the history.
models::Result<ReadHistory> read_history(const std::filesystem::path& path) {
  // There are three outcomes to tell apart: an error, a success without content (no file), and the
  // bytes. Treating an error as a missing file would start an empty history over one that exists.
  auto read = store::read_bounded(path, kMaxHistoryBytes);
  if (!read) {
    if (read.error().kind == store::ReadError::Kind::too_large)
      return unreadable(
          "Ostrel task history exceeds its size limit. Existing history was preserved.");
    return save_error();
  }
  if (!*read) {
    // No file: the first run's history. A link that leads nowhere reads the same, though it
    // stands for a history kept elsewhere (on a drive that is not there now, say).
    ReadHistory first;
    // lstat looks at the link itself; stat would follow it and fail just as for a path where
    // nothing stands.
    struct stat st {};
    first.link_to_nothing = ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    return first;
  }

  // An empty result is not an error here: it only means the slower general parser has to try, and
  // the history then has no image to reuse.
  std::optional<ReadHistory> compact = read_compact(**read);
  ReadHistory out;
  if (compact) {
    out = std::move(*compact);
  } else {
    const auto invalid =
        unreadable("Ostrel task history is invalid. Existing history was preserved.");
    auto value = mj::parse(**read);
    if (!value) return invalid;
    auto history = History::from_json(*value);
    if (!history) return invalid;
    out.history = std::move(*history);
  }
  History& history = out.history;
  // The version is checked before it is overwritten below, and before migration, so a file from a
  // newer format is refused rather than relabelled.
  if (history.version < 1 || history.version > kHistoryVersion || history.tasks.size() > kMaxTasks)
    return unreadable(
        "Ostrel task history uses an unsupported format. Existing history was preserved.");
  if (history.version == 1)
    for (AgentTask& task : history.tasks) task.migrate_legacy();
  history.version = kHistoryVersion;
  return out;
}

// Whether the file is what a write would leave: a regular file of ours, mode 0600, under one
// name. Only then may an opening that would write the same bytes leave it alone.
bool plain_private_file(const std::filesystem::path& path) {
  // lstat makes a symbolic link fail the regular-file test even when its target would pass. The
  // mask 07777 keeps the set-id and sticky bits, so mode 04600 fails as well as 0644, and the
  // opening then rewrites the file.
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
         st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0600;
}

// Checks what the roster holds on its own, before check_tasks relies on it to resolve helper ids.
// The counts are tested before the records are validated one by one.
Status check_roster(const History& history) {
  TRY_STATUS(history.onboarding.validate());
  for (const std::string& id : history.onboarding.helper_ids)
    if (!has_helper(history, id)) return save_error();

  if (history.helpers.size() > kMaxHelpers || history.interviews.size() > kMaxInterviews)
    return save_error();
  for (const helpers::Helper& helper : history.helpers) TRY_STATUS(helper.validate());
  for (const helpers::HelperInterview& interview : history.interviews)
    TRY_STATUS(interview.validate());
  // The sets hold views into the strings of `history`, which is const and outlives them, so no id
  // is copied. insert().second is false for a value already present, which is how a duplicate id
  // or slug is found.
  std::unordered_set<std::string_view> ids, slugs, interview_ids;
  for (const helpers::Helper& helper : history.helpers)
    if (!ids.insert(helper.id).second || !slugs.insert(helper.slug).second) return save_error();
  for (const helpers::HelperInterview& interview : history.interviews)
    if (!interview_ids.insert(interview.id).second) return save_error();
  return {};
}

// A task or interview without a helper id is accepted; one that names a helper must name one in
// the roster. Archived helpers count, since only the id is compared.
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
// Tells which tasks it changed.
std::vector<bool> interrupt_unfinished(std::vector<AgentTask>& tasks) {
  // Runs parallel to `tasks` by index. open_unwritten uses it to decide which tasks need
  // serializing again, so the tasks must not be reordered in between.
  std::vector<bool> changed(tasks.size(), false);
  for (size_t i = 0; i < tasks.size(); ++i) {
    AgentTask& task = tasks[i];
    if (task.status != models::TaskStatus::Queued && task.status != models::TaskStatus::Running)
      continue;
    changed[i] = true;
    const uint64_t now = models::now_ms();
    task.status = models::TaskStatus::Interrupted;
    task.live_response.reset();
    task.error = std::string(kInterruptedError);
    task.push_status(kInterruptedEvent, now);
    task.finish_message(now);
    // Keeps the time from going backwards when the clock is behind the stored value: with
    // updated_at 2000 and now 1500 it stays 2000.
    task.updated_at = std::max(task.updated_at, now);
    task.revision = plus_one(task.revision);
  }
  return changed;
}

}  // namespace

// ---- the store ------------------------------------------------------------------------------

HistoryStore::HistoryStore(std::filesystem::path path, artifact_files::disk::Workspace workspace,
                           History history, HistoryImage image)
    : path_(std::move(path)),
      writer_(store::write_atomic),
      history_(std::move(history)),
      image_(std::move(image)),
      workspace_(std::move(workspace)) {}

// If the rewrite fails, its error is returned and the only reference to the store goes with it, so
// a caller does not get a store whose opening was not saved.
models::Result<std::shared_ptr<HistoryStore>> HistoryStore::open(
    const std::filesystem::path& data_dir) {
  Unwritten opened = TRY(open_unwritten(data_dir));
  if (opened.rewrite) TRY_STATUS(opened.store->write_opened());
  return std::move(opened.store);
}

// After an opening that asks for a rewrite the image still has its bytes and load_image returns at
// once. The spill guard is created after the load, so the bytes are let go whether the write
// succeeds or not.
models::Status HistoryStore::write_opened() {
  std::lock_guard lock(history_mutex_);
  TRY_STATUS(load_image());
  SpillAtEnd spill{image_};
  return write_bytes(image_.bytes());
}

models::Result<HistoryStore::Unwritten> HistoryStore::open_unwritten(
    const std::filesystem::path& data_dir) {
  // Refuses an empty or relative path, which would otherwise depend on the current directory of
  // the process.
  const std::string& dir = data_dir.native();
  if (dir.empty() || dir.front() != '/')
    return std::unexpected(
        models::AppError::bad_request("Ostrel dataDir must be an absolute app-owned directory."));
  // A NUL byte would cut the path short at every system call: refuse it before anything is made.
  if (dir.find('\0') != std::string::npos) return save_error();
  if (store::ensure_private_dir(data_dir) != 0) return save_error();
  // Copies of the history left by writes that were cut short. Other stores write into this folder
  // too; the history opens first at start-up, before any of them or any request can make one
  // write, so no temporary of a write in progress is taken.
  store::remove_stale_temporaries(data_dir);

  const std::filesystem::path path = data_dir / kFileName;
  ReadHistory read = TRY(read_history(path));
  History& history = read.history;
  // The roster comes first because check_tasks looks helpers up in it. Both run on the history as
  // it was read, before interrupt_unfinished alters it.
  TRY_STATUS(check_roster(history));
  TRY_STATUS(check_tasks(history));
  const std::vector<bool> interrupted = interrupt_unfinished(history.tasks);
  TRY_STATUS(check_artifact_index(history));

  // The file's own parts where it was read in our form and the task did not change; the rest
  // serialized afresh.
  std::deque<std::string> fresh;
  // These views, and the json of the parts, point into `fresh` or into read.image. A deque leaves
  // its strings where they are as more are appended; a vector could move them and leave the views
  // dangling.
  std::string_view head, tail;
  std::vector<TaskPart> parts;
  if (read.image) {
    head = read.image->head();
    tail = read.image->tail();
    parts = read.image->parts(history.tasks);
  } else {
    head = fresh.emplace_back(TRY(head_json(history.artifacts)));
    tail = fresh.emplace_back(TRY(tail_json(history)));
    // The third field is the task's index in history.tasks. It is what later shows whether a part
    // was dropped or moved.
    for (size_t i = 0; i < history.tasks.size(); ++i)
      parts.push_back(TaskPart{&history.tasks[i], {}, i});
  }
  bool unchanged = read.image.has_value();
  for (size_t i = 0; i < parts.size(); ++i) {
    // With an image, only interrupted tasks are serialized again; without one, every task is,
    // because the parts were made with empty json.
    if (read.image && !interrupted[i]) continue;
    parts[i].json = fresh.emplace_back(TRY(task_json(history.tasks[i])));
    unchanged = false;
  }
  // Head and tail are passed as a fixed size because only tasks can be dropped to meet the limits.
  // No id is given, as no single task is being saved here.
  TRY_STATUS(bound_parts(parts, head.size() + tail.size(), std::nullopt));
  // Both tests are needed. If the first of three tasks was dropped, the parts come from 1 and 2,
  // and index 0 no longer matches. If the last was dropped, they come from 0 and 1, which all
  // match, and only the count, 2 against 3, shows the change.
  for (size_t i = 0; unchanged && i < parts.size(); ++i) unchanged = parts[i].from == i;
  unchanged = unchanged && parts.size() == history.tasks.size();
  // The image must be made before keep_parts rearranges history.tasks and before `fresh` is
  // cleared, since the parts point into both.
  HistoryImage image = unchanged ? std::move(*read.image) : HistoryImage(head, parts, tail);
  keep_parts(history.tasks, parts);
  fresh.clear();
  // Starting again over a file that already holds these bytes writes nothing.
  const bool rewrite = !unchanged || !plain_private_file(path);
  // Unless it is written, the file already holds the image's bytes.
  if (!rewrite) image.spill();

  // Opened only once the history has passed its checks, and before `history` is moved into the
  // store, because it needs the artifact index.
  auto workspace = TRY(artifact_files::disk::Workspace::open(data_dir, history.artifacts));
  // The constructor is private, so std::make_shared cannot reach it and the object is created with
  // new.
  std::shared_ptr<HistoryStore> opened(
      new HistoryStore(path, std::move(workspace), std::move(history), std::move(image)));
  // Set without the lock because no other thread can hold the store yet.
  opened->link_aside_ = read.link_to_nothing;
  return Unwritten{std::move(opened), rewrite};
}

// Takes the history lock because writes call writer_ while holding it, so the writer is not
// replaced in the middle of one.
void HistoryStore::replace_writer(Writer writer) {
  std::lock_guard lock(history_mutex_);
  writer_ = std::move(writer);
}

// Uses its own mutex, so asking for the last error does not wait for a disk write that holds the
// history lock.
std::optional<std::string> HistoryStore::error() const {
  std::lock_guard lock(error_mutex_);
  return last_error_;
}

Status HistoryStore::record_failure(const models::AppError& error) {
  std::lock_guard lock(error_mutex_);
  last_error_ = error.message;
  return std::unexpected(error);
}

// The size limit is the one used for reading, so a file too large to be opened again is refused
// before the disk is touched.
Status HistoryStore::write_bytes(const std::string& bytes) {
  if (bytes.size() > kMaxHistoryBytes) return record_failure(save_failed());
  // The link that led nowhere at opening is kept beside the first file written in its place,
  // never simply replaced; while it cannot be moved, nothing is written.
  if (link_aside_) {
    // The flag is cleared only once the link has been moved. If moving fails, the next write tries
    // again; if the writer fails afterwards, the link is not moved a second time.
    if (!store::set_aside(path_)) return record_failure(save_failed());
    link_aside_ = false;
  }
  if (!writer_(path_, bytes)) return record_failure(save_failed());
  std::lock_guard lock(error_mutex_);
  last_error_.reset();
  return {};
}

// Serializes the whole history in one go rather than from held parts, and leaves history_ and
// image_ as they are.
Status HistoryStore::write_file(const History& history) {
  auto bytes = serialize(history);
  if (!bytes) return record_failure(bytes.error());
  return write_bytes(*bytes);
}

// A read error, a missing file and different content all give false, so a caller adopts a change
// only on proof that the disk has it.
bool HistoryStore::disk_holds(const std::string& bytes) const {
  auto read = store::read_bounded(path_, kMaxHistoryBytes);
  return read && *read && **read == bytes;
}

// Does nothing when the bytes are still held. Otherwise it tries the file, and if that cannot be
// read or restore refuses it, builds the image again from history_, which stays the authority.
Status HistoryStore::load_image() {
  if (!image_.spilled()) return {};
  if (auto read = store::read_bounded(path_, kMaxHistoryBytes);
      read && *read && image_.restore(std::move(**read)))
    return {};
  image_ = TRY(serialized_image(history_));
  return {};
}

// The file is read back only after a failed write, since `||` stops at a success. The result says
// whether to adopt the change, while `written` keeps the failure for the caller; the two can
// differ.
bool HistoryStore::write_reached_disk(const HistoryImage& next, Status& written) {
  written = write_bytes(next.bytes());
  return written || disk_holds(next.bytes());
}

void HistoryStore::adopt_tasks(const std::vector<TaskPart>& parts, const AgentTask* changed) {
  keep_parts(history_.tasks, parts, changed);
}

// The head is taken over from the held image because the roster operations do not change the
// artifact index; only the tail is serialized again. With `bound` false no task is dropped to make
// room, and a result over the limit fails in write_bytes.
Status HistoryStore::write_roster(History&& next, bool bound, bool record_serialization) {
  auto tail = tail_json(next);
  if (!tail) {
    if (record_serialization) return record_failure(tail.error());
    return std::unexpected(tail.error());
  }
  if (auto loaded = load_image(); !loaded)
    return record_serialization ? record_failure(loaded.error()) : loaded;
  // Acts on whatever image_ is at the end of the function: the old image after a failure, the
  // adopted one after a success.
  SpillAtEnd spill{image_};
  // The parts point into the bytes of image_, so it must be loaded by now and must not be replaced
  // until the new image is built and the tasks are adopted.
  std::vector<TaskPart> parts = image_.parts(history_.tasks);
  if (bound) TRY_STATUS(bound_parts(parts, image_.head().size() + tail->size(), std::nullopt));
  HistoryImage image(image_.head(), parts, *tail);
  Status written;
  if (write_reached_disk(image, written)) {
    adopt_tasks(parts, nullptr);
    // Moves just the three fields a roster change can touch. `next` comes from without_tasks and
    // has no tasks, so taking it whole would empty the held task list.
    history_.helpers = std::move(next.helpers);
    history_.interviews = std::move(next.interviews);
    history_.onboarding = std::move(next.onboarding);
    image_ = std::move(image);
  }
  return written;
}

// Nothing needs adopting afterwards, since the bytes written are those of the history already
// held.
Status HistoryStore::flush() {
  std::lock_guard lock(history_mutex_);
  TRY_STATUS(load_image());
  SpillAtEnd spill{image_};
  return write_bytes(image_.bytes());
}

// ---- operations ---------------------------------------------------------------------------

Status HistoryStore::update(const AgentTask& task) {
  // Needs no shared state, so it runs before the lock is taken.
  TRY_STATUS(check_task(task));
  std::lock_guard lock(history_mutex_);
  auto stored = find_id(history_.tasks, task.id);
  if (stored != history_.tasks.end()) {
    // Generated files join a task only through commit_artifact.
    if (!same_summaries(stored->artifacts, task.artifacts)) return save_error();
  } else {
    if (!task.artifacts.empty()) return save_error();
    // The helper is looked up only for a new task. One already stored can go on saving its
    // progress after its helper is archived.
    if (task.helper_id) {
      auto helper = find_id(history_.helpers, *task.helper_id);
      if (helper == history_.helpers.end())
        return std::unexpected(
            models::AppError::bad_request("The selected helper does not exist."));
      if (helper->archived)
        return std::unexpected(models::AppError::conflict(
            "This helper was archived before the new task started. Restore it to start new work."));
    }
  }
  // Only the changed task is serialized; every other part comes from the held file.
  const std::string json = TRY(task_json(task));
  // Comes after the task is serialized, so a task that cannot be serialized costs no read of the
  // file.
  TRY_STATUS(load_image());
  SpillAtEnd spill{image_};
  std::vector<TaskPart> parts = image_.parts(history_.tasks);
  // Iterator distance gives the part to change: a task stored third has distance 2 and replaces
  // parts[2]. A new task goes at the end, marked kNew because it has no index among the held
  // tasks.
  if (stored != history_.tasks.end()) {
    TaskPart& part = parts[static_cast<size_t>(stored - history_.tasks.begin())];
    part.task = &task;
    part.json = json;
  } else {
    parts.push_back(TaskPart{&task, json, TaskPart::kNew});
  }
  TRY_STATUS(bound_parts(parts, image_.head().size() + image_.tail().size(), task.id));
  HistoryImage next(image_.head(), parts, image_.tail());
  Status written;
  if (write_reached_disk(next, written)) {
    // Must happen before adopt_tasks, which may rearrange the held tasks and leave `stored`
    // pointing at the wrong one or at nothing.
    if (stored != history_.tasks.end()) *stored = task;
    adopt_tasks(parts, &task);
    image_ = std::move(next);
  }
  return written;
}

namespace {

// The held history without its tasks, for the operations that change the rest.
History without_tasks(const History& history) {
  // Works as a draft: the operations edit this copy, so an early return leaves the held history
  // untouched. Tasks are left out because they can be large and write_roster takes them from
  // history_.
  History copy;
  copy.version = history.version;
  copy.artifacts = history.artifacts;
  copy.helpers = history.helpers;
  copy.interviews = history.interviews;
  copy.onboarding = history.onboarding;
  return copy;
}

}  // namespace

Status HistoryStore::add_helper(const helpers::Helper& helper) {
  TRY_STATUS(helper.validate());
  std::lock_guard lock(history_mutex_);
  History next = without_tasks(history_);
  TRY_STATUS(admit_helper(next, helper));
  return write_roster(std::move(next), true, false);
}

// The caller passes the revision it based its edit on, so of two edits made from the same copy
// only the first is saved.
Status HistoryStore::update_helper(const helpers::Helper& helper, uint64_t expected_revision) {
  TRY_STATUS(helper.validate());
  std::lock_guard lock(history_mutex_);
  History next = without_tasks(history_);
  auto stored = find_id(next.helpers, helper.id);
  if (stored == next.helpers.end())
    return std::unexpected(models::AppError::not_found("Helper not found."));
  // With 4 stored, the caller must expect 4 and send 5. The maximum is refused first because
  // adding one to it would wrap to 0.
  if (expected_revision == std::numeric_limits<uint64_t>::max() ||
      stored->revision != expected_revision || helper.revision != expected_revision + 1)
    return std::unexpected(
        models::AppError::conflict("This helper changed. Your stale edit was not saved."));
  if (helper.slug != stored->slug || helper.created_at != stored->created_at ||
      helper.hue != stored->hue || helper.welcome_messages != stored->welcome_messages ||
      helper.starter_prompts != stored->starter_prompts)
    return std::unexpected(models::AppError::bad_request(
        "Editing a helper cannot replace its stable identity or introduction."));
  *stored = helper;
  // Unlike the other roster changes, an edit does not drop tasks to make room, and a serialization
  // failure also shows up in error().
  return write_roster(std::move(next), false, true);
}

Status HistoryStore::save_interview(const helpers::HelperInterview& interview,
                                    std::optional<uint64_t> expected_revision,
                                    const std::optional<helpers::Helper>& helper) {
  TRY_STATUS(interview.validate());
  std::lock_guard lock(history_mutex_);
  History next = without_tasks(history_);
  const auto stale = std::unexpected(models::AppError::conflict(
      "This interview changed or ended. The late answer was not saved."));
  // The expected revision also tells the two cases apart: none means a new interview, so it must
  // not be stored yet; a value means an update, so the interview must exist, match that revision
  // and still be waiting.
  auto stored = find_id(next.interviews, interview.id);
  if (stored != next.interviews.end()) {
    if (!expected_revision || *expected_revision != stored->revision ||
        stored->status != helpers::InterviewStatus::waiting)
      return stale;
  } else if (expected_revision) {
    return stale;
  }

  // A helper saved along with an interview must be the one the interview names. Both go into the
  // same write, so one cannot reach the disk without the other.
  if (helper) {
    TRY_STATUS(helper->validate());
    if (!interview.helper_id || *interview.helper_id != helper->id) return save_error();
    TRY_STATUS(admit_helper(next, *helper));
  }

  if (stored != next.interviews.end())
    *stored = interview;
  else
    next.interviews.push_back(interview);
  // Newest first, with equal times keeping their order. `stored` must not be used after this,
  // since sorting moves the records under it.
  std::stable_sort(next.interviews.begin(), next.interviews.end(),
                   [](const helpers::HelperInterview& a, const helpers::HelperInterview& b) {
                     return a.updated_at > b.updated_at;
                   });
  // Searches from the back, so the oldest interview that is not waiting goes first. The one being
  // saved is exempt, and if all the others are waiting the save is refused rather than an open
  // interview lost.
  while (next.interviews.size() > kMaxInterviews) {
    auto last = std::find_if(
        next.interviews.rbegin(), next.interviews.rend(), [&](const helpers::HelperInterview& i) {
          return i.status != helpers::InterviewStatus::waiting && i.id != interview.id;
        });
    if (last == next.interviews.rend())
      return std::unexpected(models::AppError::bad_request(
          "Finish or cancel an existing helper interview before starting another."));
    // A reverse iterator's base() lies one element after the one it refers to. For the last of
    // five, base() is index 5, and stepping on once first gives index 4, the element to erase.
    next.interviews.erase(std::next(last).base());
  }
  return write_roster(std::move(next), true, false);
}

Status HistoryStore::save_onboarding(const onboarding::OnboardingProfile& profile,
                                     uint64_t expected_revision,
                                     const std::vector<helpers::Helper>& new_helpers) {
  TRY_STATUS(profile.validate());
  std::lock_guard lock(history_mutex_);
  const onboarding::OnboardingProfile& stored = history_.onboarding;
  // A plan that is already ready is final, so a late result cannot replace it even with the right
  // revision.
  if (stored.revision != expected_revision || profile.revision != plus_one(expected_revision) ||
      stored.plan_status == onboarding::PlanStatus::ready)
    return std::unexpected(
        models::AppError::conflict("Your introduction changed. The late result was not saved."));

  History next = without_tasks(history_);
  if (!new_helpers.empty()) {
    if (profile.helper_ids.empty()) {
      // Reports the first helper's own validation error ahead of the general one, the same order
      // in which the loop below checks.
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
  // Runs after the new helpers are admitted, so the profile may name both those and ones already
  // in the roster.
  for (const std::string& id : profile.helper_ids)
    if (!has_helper(next, id)) return save_error();
  next.onboarding = profile;
  return write_roster(std::move(next), true, false);
}

// This and the readers below return copies made under the lock, so callers can use them without
// holding it and do not see later changes.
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
  // The summary is what gets indexed, so its length must be that of the content actually saved.
  if (content.size() != summary.byte_length) return save_error();

  std::lock_guard lock(history_mutex_);
  auto stored = find_id(history_.tasks, task.id);
  if (stored == history_.tasks.end()) return std::unexpected(artifacts::missing());

  // The task must be exactly one step ahead of the stored one, in the same running turn and with
  // the same helper: stored revision 7 needs 8 here. The summary must carry the same task, turn
  // and helper ids.
  bool current = stored->status == models::TaskStatus::Running &&
                 task.status == models::TaskStatus::Running && stored->turn_id == task.turn_id &&
                 task.revision == plus_one(stored->revision) && task.helper_id &&
                 stored->helper_id == task.helper_id && summary.task_id == task.id &&
                 summary.turn_id == task.turn_id && summary.helper_id == *task.helper_id &&
                 has_helper(history_, *task.helper_id);
  if (!current)
    return std::unexpected(
        models::AppError::conflict("This task changed before its file could be saved."));

  // The task must list its earlier files unchanged and in order, with the new one last.
  std::vector<artifacts::ArtifactSummary> grown = stored->artifacts;
  grown.push_back(summary);
  if (!same_summaries(grown, task.artifacts)) return save_error();

  // The index check runs on the held history with the grown index and the new task in place;
  // both are swapped back before anything can return.
  const size_t at = static_cast<size_t>(stored - history_.tasks.begin());
  AgentTask next_task = task;
  std::swap(history_.tasks[at], next_task);
  history_.artifacts.push_back(summary);
  // Both results are kept rather than returned on failure, because the temporary index entry and
  // task must be taken out of history_ first.
  const Status consistent = check_artifact_index(history_);
  auto head = head_json(history_.artifacts);
  history_.artifacts.pop_back();
  // After this second swap next_task holds the new task again, ready for adopt to move into place.
  std::swap(history_.tasks[at], next_task);
  TRY_STATUS(consistent);

  auto json = task_json(task);
  if (!head || !json) return save_error();
  TRY_STATUS(load_image());
  SpillAtEnd spill{image_};
  std::vector<TaskPart> parts = image_.parts(history_.tasks);
  parts[at].task = &task;
  parts[at].json = *json;
  HistoryImage next(*head, parts, image_.tail());
  // The parts are not bounded here, so no task is dropped for a file. A history that would grow
  // too large is refused before the file is created.
  if (next.bytes().size() > kMaxHistoryBytes) return save_error();

  TRY_STATUS(summary.validate());
  // Once set, the flag stays set for the life of this store, so one failure stops later files from
  // being saved while other changes still go through.
  if (workspace_failed_.load(std::memory_order_acquire))
    return std::unexpected(artifacts::file_error());
  // The file is written before the history that lists it, so the saved index does not point to a
  // file that is yet to be made.
  if (auto stored_text = workspace_.write(summary, content); !stored_text) {
    workspace_failed_.store(true, std::memory_order_release);
    return stored_text;
  }

  // `at` and `stored` are still right because the lock has been held since the lookup and the held
  // tasks are back in their places.
  auto adopt = [&] {
    history_.tasks[at] = std::move(next_task);
    history_.artifacts.push_back(summary);
    image_ = std::move(next);
  };
  Status written = write_bytes(next.bytes());
  if (written) {
    adopt();
    return written;
  }
  // The file and the history no longer move together: find out which history the disk holds,
  // keep the file only if it is listed there, and stop saving files until the next start.
  if (disk_holds(next.bytes()))
    adopt();
  else
    (void)workspace_.remove(summary);
  // Set even when the disk turned out to hold the new history, since the write itself still
  // reported a failure.
  workspace_failed_.store(true, std::memory_order_release);
  return written;
}

// Both ids must match, so a file asked for under the wrong helper gets the same answer as one that
// does not exist. The lock is held through the read, which keeps `entry` valid and commits out.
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
