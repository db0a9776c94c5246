#include "agents/registry/registry.hpp"

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <utility>

#include "agents/job/job_ops.hpp"
#include "agents/job/job_title.hpp"
#include "agents/run_prep/run_prep.hpp"
#include "look/never_show.hpp"
#include "models/ids.hpp"
#include "models/text.hpp"

namespace agents {

namespace {

using models::AgentTask;
using models::AppError;
using models::TaskStatus;

bool is_active(TaskStatus status) {
  return status == TaskStatus::Queued || status == TaskStatus::Running ||
         status == TaskStatus::Waiting;
}

}  // namespace

// The registry's owned run threads. A finished run is joined when the next one is spawned; all of
// them are stopped and joined by `join_all`.
struct Agents::Runs {
  struct Run {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };

  std::mutex mu;
  std::vector<Run> runs;

  void spawn(RunTask& run, RunContext context) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::vector<Run> finished;
    std::lock_guard lock(mu);
    std::erase_if(runs, [&](Run& r) {
      if (!r.done->load()) return false;
      finished.push_back(std::move(r));
      return true;
    });
    std::jthread thread([run, done, context = std::move(context)](std::stop_token stop) mutable {
      context.stop = stop;
      try {
        run(std::move(context));
      } catch (...) {
        // A run reports its own failures on the task; nothing may escape its thread.
      }
      done->store(true);
    });
    runs.push_back(Run{std::move(done), std::move(thread)});
    // `finished` was made before the lock, so its runs are joined after the lock is released.
  }

  void join_all() {
    std::vector<Run> all;
    {
      std::lock_guard lock(mu);
      all.swap(runs);
    }
    for (auto& r : all) r.thread.request_stop();
    std::vector<Run> self;
    for (auto& r : all) {
      if (r.thread.get_id() == std::this_thread::get_id()) {
        self.push_back(std::move(r));  // a run cannot join itself; it stays owned
      } else if (r.thread.joinable()) {
        r.thread.join();
      }
    }
    std::lock_guard lock(mu);
    for (auto& r : self) runs.push_back(std::move(r));
  }

  ~Runs() {
    join_all();
    // Only a run whose own copy of the registry was the last one can be left here; it is ending
    // on this very thread and cannot be joined from it.
    for (auto& r : runs) r.thread.detach();
  }
};

struct Agents::Shared {
  provider::OpenAi model_client;
  routing::ModelRouting routing;
  std::shared_ptr<storage::HistoryStore> history;
  RunTask run;

  mutable std::mutex tasks_mu;
  // Insertion order is kept beside the map: listing breaks ties of `updatedAt` by it.
  std::map<std::string, std::shared_ptr<TaskRecord>, std::less<>> tasks;
  std::vector<std::string> order;

  std::shared_ptr<Semaphore> permits = Semaphore::make(kTaskPermits);
  std::shared_ptr<Semaphore> control = Semaphore::make(1);

  std::shared_ptr<look::NeverShow> never_show = std::make_shared<look::NeverShow>();

  Runs runs;

  Shared(provider::OpenAi client, routing::ModelRouting r, std::shared_ptr<storage::HistoryStore> h,
         RunTask run_task)
      : model_client(std::move(client)),
        routing(std::move(r)),
        history(std::move(h)),
        run(std::move(run_task)) {}

  // Map lock held.
  void insert_locked(const std::string& id, std::shared_ptr<TaskRecord> record) {
    if (tasks.insert_or_assign(id, std::move(record)).second) order.push_back(id);
  }
  void drop_unretained_locked(const std::set<std::string>& kept) {
    std::erase_if(order, [&](const std::string& id) {
      if (kept.contains(id)) return false;
      tasks.erase(id);
      return true;
    });
  }
};

Agents::Agents(std::shared_ptr<Shared> shared, job::JobSettingsStore settings)
    : shared_(std::move(shared)), job_settings_(std::move(settings)) {}

Agents Agents::create(provider::OpenAi model_client, routing::ModelRouting routing,
                      std::shared_ptr<storage::HistoryStore> history, RunTask run) {
  auto shared = std::make_shared<Shared>(std::move(model_client), std::move(routing),
                                         std::move(history), std::move(run));
  for (auto& stored : clean_stored_secrets(shared->history->snapshots(), *shared->history)) {
    // A job that a restart cut off while it ran asks whether to resume before it gets its record.
    AgentTask task = restore_interrupted(stored, *shared->history);
    std::string id = task.id;
    shared->insert_locked(id, std::make_shared<TaskRecord>(std::move(task), shared->history));
  }
  return Agents(std::move(shared), job::JobSettingsStore::memory());
}

Agents Agents::with_job_settings(job::JobSettingsStore settings) && {
  job_settings_ = std::move(settings);
  return std::move(*this);
}

const std::string& Agents::model_for(models::TaskMode mode) const {
  switch (mode) {
    case models::TaskMode::Chat:
      return shared_->routing.chat;
    case models::TaskMode::Deep:
      return shared_->routing.deep;
    case models::TaskMode::Auto:
    case models::TaskMode::Agent:
      break;
  }
  return shared_->routing.agent;
}

models::Result<AgentTask> Agents::start_handed_off(const models::StartAgent& request,
                                                   const std::optional<job::Handoff>& handoff) {
  if (auto valid = request.validate(); !valid) return std::unexpected(valid.error());
  if (request.mode == models::TaskMode::Auto || request.new_helper)
    return std::unexpected(AppError::bad_request(kResolveRouting));
  if (request.helper_id) {
    const auto helpers = shared_->history->helpers();
    const bool found = std::ranges::any_of(helpers, [&](const helpers::Helper& h) {
      return h.id == *request.helper_id && !h.archived;
    });
    if (!found) return std::unexpected(AppError::bad_request(kUnknownHelper));
  }
  if (!shared_->model_client.key_present())
    return std::unexpected(AppError::unavailable(kNoTaskKey));

  // From here on every failure gives the permit back by dropping it.
  auto permit = shared_->permits->try_acquire();
  if (!permit) return std::unexpected(AppError::with_status(429, kTooManyTasks));

  auto id = models::try_new_uuid();
  if (!id) return std::unexpected(id.error());
  auto turn_id = models::try_new_uuid();
  if (!turn_id) return std::unexpected(turn_id.error());
  const std::string prompt(models::text::trim(request.prompt));
  const uint64_t now = models::now_ms();

  std::vector<AgentTask> copies;
  {
    std::lock_guard lock(shared_->tasks_mu);
    copies.reserve(shared_->order.size());
    for (const auto& key : shared_->order) copies.push_back(shared_->tasks.at(key)->snapshot());
  }
  std::vector<std::string> titles;
  for (const auto& t : copies) {
    if (t.job.title.empty()) continue;
    const bool recent = t.updated_at >= now || now - t.updated_at <= kTitleLookBackMs;
    if (recent || is_active(t.status)) titles.push_back(t.job.title);
  }

  AgentTask task;
  task.job = job::new_job(request.prompt, job::job_title(request.prompt, titles));
  if (handoff) {
    // A prompt that follows a secret in the packet keeps nothing of its own words in the brief.
    std::vector<job::ConversationText> packet{{false, handoff->plan}};
    for (const auto& turn : handoff->turns)
      packet.push_back({turn.role == models::Role::User, turn.text});
    if (job::held_back(request.prompt, packet)) task.job.brief = {};
    task.job.handoff = *handoff;
  }
  if (request.helper_id) {
    // The helper's latest job with rules or a tone passes them on (the later one on a tie).
    const AgentTask* earlier = nullptr;
    for (const auto& t : copies) {
      if (t.helper_id != request.helper_id) continue;
      if (t.job.brief.rules.empty() && t.job.brief.tone.empty()) continue;
      if (!earlier || t.updated_at >= earlier->updated_at) earlier = &t;
    }
    if (earlier) job::inherit(task.job.brief, earlier->job.brief);
  }
  task.id = std::move(*id);
  task.status = TaskStatus::Queued;
  task.prompt = prompt;
  task.mode = request.mode;
  task.model = model_for(request.mode);
  task.created_at = task.updated_at = now;
  task.revision = 1;
  task.turn_id = std::move(*turn_id);
  task.helper_id = request.helper_id;
  task.allow_control = request.allow_control;
  task.allow_screen = request.allow_screen;
  std::optional<std::string> capture_context;
  if (request.screenshot) capture_context = request.screenshot->context;
  task.push_turn(models::Role::User, prompt, handoff, std::move(capture_context), now);
  task.push_status(kQueuedEvent, now);

  if (auto saved = shared_->history->update(task); !saved) return std::unexpected(saved.error());

  auto record = std::make_shared<TaskRecord>(task, shared_->history);
  {
    std::lock_guard lock(shared_->tasks_mu);
    shared_->drop_unretained_locked(shared_->history->retained_ids());
    shared_->insert_locked(task.id, record);
  }
  spawn(RunContext{*this, request, std::move(record), std::move(*permit), {}});
  return task;
}

void Agents::spawn(RunContext context) {
  shared_->runs.spawn(shared_->run, std::move(context));
}

models::Result<std::shared_ptr<TaskRecord>> Agents::get(std::string_view id) const {
  const auto kept = shared_->history->retained_ids();
  if (!kept.contains(std::string(id)))
    return std::unexpected(AppError::with_status(404, kTaskNotFound));
  std::lock_guard lock(shared_->tasks_mu);
  auto it = shared_->tasks.find(id);
  if (it == shared_->tasks.end()) return std::unexpected(AppError::with_status(404, kTaskNotFound));
  return it->second;
}

std::vector<AgentTask> Agents::list() const {
  const auto kept = shared_->history->retained_ids();
  std::vector<AgentTask> out;
  {
    std::lock_guard lock(shared_->tasks_mu);
    for (const auto& key : shared_->order) {
      if (kept.contains(key)) out.push_back(shared_->tasks.at(key)->snapshot());
    }
  }
  std::ranges::stable_sort(out, std::greater<>{}, &AgentTask::updated_at);
  // Without routines no task shows a timetable.
  for (auto& t : out) t.job.repeat.reset();
  return out;
}

std::vector<std::string> Agents::never_show() const {
  return shared_->never_show->list();
}

models::Result<size_t> Agents::set_never_show(const std::vector<std::string>& names) {
  return shared_->never_show->set(names);
}

void Agents::interrupt_all() {
  {
    std::lock_guard lock(shared_->tasks_mu);
    for (const auto& key : shared_->order) shared_->tasks.at(key)->interrupt();
  }
  shared_->runs.join_all();
}

std::optional<Permit> Agents::take_control(std::stop_token stop) const {
  return shared_->control->acquire(std::move(stop));
}

std::optional<Permit> Agents::try_take_control() const {
  return shared_->control->try_acquire();
}

const provider::OpenAi& Agents::model_client() const {
  return shared_->model_client;
}
const routing::ModelRouting& Agents::routing() const {
  return shared_->routing;
}
const std::shared_ptr<storage::HistoryStore>& Agents::history() const {
  return shared_->history;
}
size_t Agents::free_permits() const {
  return shared_->permits->available();
}

std::unique_lock<std::mutex> Agents::lock_tasks() const {
  return std::unique_lock(shared_->tasks_mu);
}
void Agents::drop_unretained_locked() const {
  shared_->drop_unretained_locked(shared_->history->retained_ids());
}
std::shared_ptr<TaskRecord> Agents::find_locked(std::string_view id) const {
  auto it = shared_->tasks.find(id);
  return it == shared_->tasks.end() ? nullptr : it->second;
}
void Agents::replace_locked(const std::string& id, std::shared_ptr<TaskRecord> record) const {
  shared_->insert_locked(id, std::move(record));
}
std::optional<Permit> Agents::try_take_permit() const {
  return shared_->permits->try_acquire();
}

}  // namespace agents
