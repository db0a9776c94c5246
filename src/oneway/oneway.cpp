/*
 * Holds the shared state behind one-way steps: the settings with the caution list, the doors, the
 * leases, the pages each task has seen, and the hooks other parts install. Settings changes pass
 * through update, which edits a copy, checks it, saves it and then adopts it. Browser results flow
 * from after_chrome through note_page into the page map, and a page whose text is aimed at an AI
 * puts its host on the caution list. Answers to access questions go through answer_of and
 * apply_answer into the leases. Each group of data has its own mutex, and installed hooks are
 * called with the lock released.
 */
#include "oneway/oneway.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "models/text.hpp"
#include "oneway/classify/classify.hpp"
#include "oneway/classify/fill.hpp"
#include "oneway/native/native_senses.hpp"
#include "records/question.hpp"
#include "store/settings_file.hpp"

namespace oneway {

namespace {

// Indented by two spaces a level, as the file is meant to be read by a person too. Settings that
// fail their check count as damaged.
store::SettingsFormat<Settings> file_format() {
  return {.limit = kFileLimit,
          .layout = store::Layout::indented,
          .save_failed = std::string(kSaveFailed),
          .usable = [](const Settings& settings) { return settings.check().has_value(); }};
}

}  // namespace

// settings_mu guards the settings and the writing of their file, and pages_mu the pages. senses_mu
// covers the two hooks below it as well as the senses. The doors and leases are reached without a
// lock of this struct.
struct OneWay::Inner {
  std::optional<store::SettingsFile<Settings>> file;
  door::Doors doors;
  lease::Leases leases;
  mutable std::mutex settings_mu;
  Settings settings;
  mutable std::mutex pages_mu;
  std::map<std::pair<std::string, uint32_t>, Page, std::less<>> pages;
  mutable std::mutex senses_mu;
  std::shared_ptr<door::Senses> senses;
  OneWay::DriveHeld drive_held;
  LiveTasks live;
};

OneWay::OneWay() : OneWay(Settings{}, std::nullopt) {}

OneWay::OneWay(Settings settings, std::optional<std::filesystem::path> path)
    : inner_(std::make_shared<Inner>()) {
  // Without a path there is no file, and changes live in memory alone.
  inner_->settings = std::move(settings);
  if (path) inner_->file.emplace(std::move(*path), file_format());
}

OneWay OneWay::open(const std::filesystem::path& data_dir) {
  OneWay state(Settings{}, data_dir / kFileName);
  // When the load gives nothing, the default settings stay in force.
  if (auto loaded = state.inner_->file->load()) state.inner_->settings = std::move(*loaded);
  return state;
}

Settings OneWay::settings() const {
  std::lock_guard lock(inner_->settings_mu);
  return inner_->settings;
}

uint32_t OneWay::lease_minutes() const {
  std::lock_guard lock(inner_->settings_mu);
  return inner_->settings.lease_minutes;
}

// The caller must hold settings_mu. With no file the write counts as done, so a state kept in
// memory reports its changes as saved.
models::Status OneWay::write_locked(const Settings& settings) {
  // A file that could not be read is kept beside ours rather than written over.
  if (!inner_->file) return {};
  return inner_->file->save(settings);
}

models::Result<OneWay::Updated> OneWay::update(const Edit& edit, bool keep_unsaved) {
  // Held from the copy to the adoption: two changes at once are applied one after the other,
  // and what is read is what is on disk.
  std::lock_guard lock(inner_->settings_mu);
  Settings copy = inner_->settings;
  // An edit that returns false means nothing to change: no check, no write, and the result says
  // unchanged and saved.
  if (!TRY(edit(copy))) return Updated{std::move(copy), false, true};
  TRY_STATUS(copy.check());
  auto written = write_locked(copy);
  // The new settings are adopted after this point, so a failed save leaves memory as it was,
  // unless the caller asked to keep the change; then it is adopted and reported as unsaved.
  if (!written && !keep_unsaved) return std::unexpected(written.error());
  inner_->settings = copy;
  return Updated{std::move(copy), true, written.has_value()};
}

// Replaces the settings as a whole. A failed save is an error here and the old settings stay.
models::Result<Settings> OneWay::store(const Settings& settings) {
  TRY_STATUS(settings.check());
  auto updated = TRY(update(
      [&](Settings& copy) -> models::Result<bool> {
        copy = settings;
        return true;
      },
      false));
  return std::move(updated.settings);
}

models::Result<Settings> OneWay::change(const api::SettingsChange& change) {
  auto updated = TRY(update(
      [&](Settings& copy) -> models::Result<bool> {
        // An absent field leaves its setting alone. The new minutes are not tested here, because
        // update checks the whole copy before it is written.
        if (change.lease_minutes) copy.lease_minutes = *change.lease_minutes;
        if (change.remove_caution) {
          std::string_view gone = models::text::trim(*change.remove_caution);
          std::erase_if(copy.caution,
                        [&](const std::string& entry) { return lease::same_ascii(entry, gone); });
        }
        return true;
      },
      false));
  return std::move(updated.settings);
}

namespace {

// The host (lower-cased) is an entry of the list or a subdomain of one.
bool covered(const Settings& settings, std::string_view host) {
  const std::string h = models::text::to_lower_ascii(host);
  for (const auto& entry : settings.caution) {
    if (h == entry) return true;
    // With the entry "example.com", "mail.example.com" has 16 characters against 11, and index 16
    // - 11 - 1 = 4 is the dot, so it is covered. In "badexample.com" the character before the
    // entry, at index 2, is "d", so it is not.
    if (h.size() > entry.size() && h.ends_with(entry) && h[h.size() - entry.size() - 1] == '.')
      return true;
  }
  return false;
}

}  // namespace

bool OneWay::cautioned(std::string_view host) const {
  std::lock_guard lock(inner_->settings_mu);
  return covered(inner_->settings, host);
}

models::Result<CautionAdded> OneWay::add_caution(std::string_view host) {
  // The scheme is put in front so that a bare host can go through the same URL reading as a page
  // address; a text that yields no host is a bad request.
  auto normal = host_of("https://" + std::string(host));
  if (!normal) return std::unexpected(models::AppError::bad_request(kBadCautionHost));
  auto updated = TRY(update(
      [&](Settings& copy) -> models::Result<bool> {
        // Tested under the settings lock, so two tasks adding the same host cannot both list it. A
        // subdomain of a listed host counts as listed already.
        if (covered(copy, *normal)) return false;
        // New hosts go to the back, so a full list gives up its oldest entry.
        if (copy.caution.size() >= kMaxCaution) copy.caution.erase(copy.caution.begin());
        copy.caution.push_back(*normal);
        return true;
      },
      true));
  if (!updated.changed) return CautionAdded::AlreadyListed;
  return updated.saved ? CautionAdded::Added : CautionAdded::Unsaved;
}

// Gives true for a new entry and false for one already covered. An unsaved entry is an error to
// this caller, although it stays in force in memory.
models::Result<bool> OneWay::caution(std::string_view host) {
  auto added = TRY(add_caution(host));
  if (added == CautionAdded::Unsaved)
    return std::unexpected(models::AppError::storage(kSaveFailed));
  return added == CautionAdded::Added;
}

std::shared_ptr<door::Senses> OneWay::senses_for(std::shared_ptr<desktop::Desktop> desktop) const {
  {
    std::lock_guard lock(inner_->senses_mu);
    // Installed senses win over the native ones, and the desktop passed in is then not used.
    if (inner_->senses) return inner_->senses;
  }
  return std::make_shared<gate::NativeSenses>(std::move(desktop));
}

void OneWay::set_senses(std::shared_ptr<door::Senses> senses) {
  std::lock_guard lock(inner_->senses_mu);
  inner_->senses = std::move(senses);
}

// Gathers what apply_answer needs without changing anything. The input is judged even when it
// answers no question; apply_answer then ignores the verdict.
gate::AccessAnswer OneWay::answer_of(const models::AgentTask& task, bool answered,
                                     std::string_view input) const {
  gate::AccessAnswer a;
  a.task = task.id;
  if (task.pending_question) a.question = task.pending_question->id;
  a.ended = models::is_finished(task.status);
  a.answered = answered;
  a.allowed = models::computer_use_allowed(input);
  return a;
}

models::Status OneWay::apply_answer(const gate::AccessAnswer& answer) {
  auto& leases = inner_->leases;
  // Comes before the answer is handled, so that a lease granted below is not swept away with those
  // of the job that just ended.
  if (answer.ended) leases.end_job(answer.task);
  // Input that answers no question starts afresh: earlier refusals are forgotten, so the gate may
  // ask again, and the waiting plan is dropped.
  if (!answer.answered) {
    leases.clear_declines(answer.task);
    leases.forget_task(answer.task);
    return {};
  }
  // The plan is taken out even when the ids differ, so a plan for another question is discarded
  // and neither a grant nor a decline follows.
  auto planned = leases.take_plan(answer.task);
  if (!planned || answer.question != planned->question) return {};
  if (!answer.allowed) {
    leases.decline(answer.task, planned->kind, planned->scope);
    return {};
  }
  // The minutes are read at the time of the answer, so a setting changed since the question was
  // asked decides how long the lease lasts.
  TRY(leases.grant(answer.task, *planned, lease_minutes(), models::now_ms()));
  return {};
}

// Removes what the state holds for a task: doors, leases, plan, declines and pages. The parts are
// cleared one after the other under their own locks, not as a single step.
void OneWay::end_task(std::string_view task) {
  inner_->doors.close_task(task);
  inner_->leases.end_task(task);
  inner_->leases.forget_task(task);
  inner_->leases.clear_declines(task);
  std::lock_guard lock(inner_->pages_mu);
  std::erase_if(inner_->pages, [&](const auto& entry) { return entry.first.first == task; });
}

void OneWay::prune(const TaskStatusLookup& status_of) {
  // Each task is asked about once, and never while a lock of this state is held: the registry
  // takes its own locks and the task's to answer.
  std::map<std::string, std::optional<models::TaskStatus>, std::less<>> known;
  const auto status = [&](const std::string& task) {
    auto it = known.find(task);
    if (it == known.end()) it = known.emplace(task, status_of(task)).first;
    return it->second;
  };
  // Names are collected from the leases, plans, declines and pages first, so that the lookups
  // below run on a copy.
  std::set<std::string> tasks = inner_->leases.tasks();
  {
    std::lock_guard lock(inner_->pages_mu);
    for (const auto& [key, page] : inner_->pages) tasks.insert(key.first);
  }
  // A task with no status is unknown to the lookup and loses everything; a finished task still has
  // a status and is kept.
  for (const auto& task : tasks)
    if (!status(task)) end_task(task);
  std::set<std::string> ended;
  // Works on a copy of the holders and then drops by id, so a lease granted in between is
  // untouched. For a finished task, a lease until the job ends goes, while one for a set number of
  // minutes stays.
  for (const auto& lease : inner_->leases.holders()) {
    auto s = status(lease.task_id);
    if (!s || (lease.until_job_end && models::is_finished(*s))) ended.insert(lease.id);
  }
  inner_->leases.drop_ids(ended);
}

namespace {

using PageMap = std::map<std::pair<std::string, uint32_t>, Page, std::less<>>;

// The page of a key, made for a new key (room is made first, sparing pages that hold elements)
// and emptied when its tab moved to another site.
void record_page(PageMap& pages, const std::pair<std::string, uint32_t>& key,
                 const std::string& host) {
  auto it = pages.find(key);
  if (it == pages.end()) {
    // The page given up is the first without elements in key order, or the first of all if each
    // holds some. Key order is by task and then tab, not by age.
    while (pages.size() >= kMaxPages) {
      auto gone =
          std::ranges::find_if(pages, [](const auto& e) { return e.second.elements.empty(); });
      pages.erase(gone != pages.end() ? gone : pages.begin());
    }
    it = pages.emplace(key, Page{}).first;
  }
  // A new page starts with an empty host, so this also fills in the host of a page just made. An
  // unchanged host keeps its elements.
  if (it->second.host != host) {
    it->second.host = host;
    it->second.elements.clear();
  }
}

}  // namespace

// Records the tabs and the page a browser result shows, and gives back the host when the page's
// text is aimed at an AI.
std::optional<std::string> OneWay::note_page(std::string_view task, std::optional<uint32_t> tab,
                                             const models::json::Value& result) {
  PageSeen seen = read_page(result, tab);
  if (!seen.has_page) return std::nullopt;
  {
    std::lock_guard lock(inner_->pages_mu);
    for (const auto& [id, host] : seen.tabs)
      record_page(inner_->pages, {std::string(task), id}, host);
    if (seen.host && seen.tab) {
      const std::pair<std::string, uint32_t> key{std::string(task), *seen.tab};
      record_page(inner_->pages, key, *seen.host);
      // Replaced when the result carried elements; otherwise the known ones stay, unless the host
      // change above cleared them.
      if (seen.elements) inner_->pages[key].elements = std::move(*seen.elements);
    }
  }
  // The text is tested with the lock released: it may be long.
  if (seen.host && classify::aimed_at_ai(seen.text)) return seen.host;
  return std::nullopt;
}

std::optional<std::string> OneWay::page_host(std::string_view task, uint32_t tab) const {
  std::lock_guard lock(inner_->pages_mu);
  auto it = inner_->pages.find(std::pair<std::string, uint32_t>{std::string(task), tab});
  if (it == inner_->pages.end()) return std::nullopt;
  return it->second.host;
}

// None when the tab was not recorded, its page made room for another, or the reference is not
// among its latest elements. The element is a copy, so it stays valid after the lock is released.
std::optional<PageElement> OneWay::element(std::string_view task, uint32_t tab,
                                           std::string_view ref) const {
  std::lock_guard lock(inner_->pages_mu);
  auto it = inner_->pages.find(std::pair<std::string, uint32_t>{std::string(task), tab});
  if (it == inner_->pages.end()) return std::nullopt;
  auto found = it->second.elements.find(ref);
  if (found == it->second.elements.end()) return std::nullopt;
  return found->second;
}

void OneWay::after_chrome(const models::AgentTask& task, const ChromeStep& step,
                          const models::json::Value& result, const door::StatusReporter& report) {
  using Kind = ChromeStep::Kind;
  if (step.kind == Kind::Close || step.kind == Kind::Upload) return;
  // A tab listing is not about one tab, so the step's own tab is not passed on.
  const std::optional<uint32_t> tab = step.kind == Kind::Tabs ? std::nullopt : step.tab;
  auto host = note_page(task.id, tab, result);
  if (!host) return;
  // Taken only now that the pages lock is released.
  auto added = add_caution(*host);
  // The user is told about a new entry alone; a host already covered or not accepted passes
  // without a word.
  if (!added || *added == CautionAdded::AlreadyListed || !report) return;
  // A list that could not be saved still guards this site for as long as the runtime runs, and
  // the user is told it will not last.
  report(fill(*added == CautionAdded::Added ? kNowCautioned : kCautionedUnsaved, *host));
}

void OneWay::set_drive_held(DriveHeld held) {
  std::lock_guard lock(inner_->senses_mu);
  inner_->drive_held = std::move(held);
}

// The hook is copied under the lock and called outside it, so it may come back into this state
// without a deadlock. With no hook installed the answer is false.
bool OneWay::drive_held(std::string_view task, std::string_view turn) const {
  DriveHeld held;
  {
    std::lock_guard lock(inner_->senses_mu);
    held = inner_->drive_held;
  }
  return held && held(task, turn);
}

void OneWay::set_live_tasks(LiveTasks tasks) {
  std::lock_guard lock(inner_->senses_mu);
  inner_->live = std::move(tasks);
}

std::optional<LiveTask> OneWay::live_task(std::string_view id) const {
  LiveTasks live;
  {
    std::lock_guard lock(inner_->senses_mu);
    live = inner_->live;
  }
  // Until a lookup is installed, a task counts as not found; live_tasks gives an empty list in the
  // same way.
  if (!live.find) return std::nullopt;
  return live.find(id);
}

std::vector<models::AgentTask> OneWay::live_tasks() const {
  LiveTasks live;
  {
    std::lock_guard lock(inner_->senses_mu);
    live = inner_->live;
  }
  if (!live.list) return {};
  return live.list();
}

door::Doors& OneWay::doors() const {
  return inner_->doors;
}

lease::Leases& OneWay::leases() const {
  return inner_->leases;
}

}  // namespace oneway
