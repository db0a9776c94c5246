#include "agents/registry/registry.hpp"

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <utility>

#include "agents/answer_style/answer_style.hpp"
#include "agents/job/job_ops.hpp"
#include "agents/job/job_settings_store.hpp"
#include "agents/job/job_title.hpp"
#include "agents/run_prep/run_prep.hpp"
#include "agents/upload/upload.hpp"
#include "agents/web/reader.hpp"
#include "look/never_show.hpp"
#include "models/ids.hpp"
#include "models/text.hpp"
#include "oneway/oneway.hpp"
#include "routines/store/routines.hpp"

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
    // Each run holds its services by handle and never the registry, so no run ends the registry
    // and none is ever joined from its own thread.
    for (auto& r : all) {
      if (r.thread.joinable()) r.thread.join();
    }
  }

  ~Runs() { join_all(); }
};

struct Agents::Shared : std::enable_shared_from_this<Agents::Shared> {
  std::shared_ptr<const provider::OpenAi> model_client;
  routing::ModelRouting routing;
  std::shared_ptr<storage::HistoryStore> history;
  RunTask run;
  tool::TaskServices services;
  std::shared_ptr<const tool::Table> tools;

  mutable std::mutex tasks_mu;
  // Insertion order is kept beside the map: listing breaks ties of `updatedAt` by it.
  std::map<std::string, std::shared_ptr<TaskRecord>, std::less<>> tasks;
  std::vector<std::string> order;
  // The stored tasks until the map has taken them in (see adopt).
  mutable std::future<std::vector<AgentTask>> stored;
  mutable std::once_flag adopted;

  std::shared_ptr<models::PermitPool> permits = models::PermitPool::make(kTaskPermits);
  std::shared_ptr<models::PermitPool> control = models::PermitPool::make(1);

  // Last, so that its destructor joins the runs while everything they may still touch is there.
  Runs runs;

  // Takes the stored tasks into the map once they are ready; every use of the map comes after
  // it, so no one sees the registry before them. The map is no constant part of the registry: a
  // lookup through a constant handle fills it too.
  void adopt() const {
    std::call_once(adopted, [this] {
      if (!stored.valid()) return;
      std::vector<AgentTask> ready = stored.get();
      auto* self = const_cast<Shared*>(this);
      std::lock_guard lock(tasks_mu);
      for (AgentTask& task : ready) {
        std::string id = task.id;
        self->insert_locked(id, std::make_shared<TaskRecord>(std::move(task), history));
      }
    });
  }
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
  std::shared_ptr<TaskRecord> find(std::string_view id) const {
    const auto kept = history->retained_ids();
    if (!kept.contains(std::string(id))) return nullptr;
    adopt();
    std::lock_guard lock(tasks_mu);
    auto it = tasks.find(id);
    return it == tasks.end() ? nullptr : it->second;
  }
  // The one-way routes see the registry's tasks and the drive pause's holds through the one-way
  // state. The state is one of the registry's own services, so it holds the registry weakly.
  void join_one_way() {
    std::weak_ptr<const Shared> weak = weak_from_this();
    oneway::LiveTasks live;
    live.find = [weak](std::string_view id) -> std::optional<oneway::LiveTask> {
      auto registry = weak.lock();
      if (!registry) return std::nullopt;
      auto record = registry->find(id);
      if (!record) return std::nullopt;
      return oneway::LiveTask{record->snapshot(), record->cancellation()};
    };
    live.list = [weak]() -> std::vector<AgentTask> {
      auto registry = weak.lock();
      return registry ? registry->list() : std::vector<AgentTask>{};
    };
    services.one_way->set_live_tasks(std::move(live));
    // Revoking the drive lease of a task also stops it when a drive pause holds it, not only
    // while it drives: the revoke route asks the pause's table of holds.
    services.one_way->set_drive_held(
        [pause = services.drive_pause](std::string_view task, std::string_view turn) {
          return pause->held(task, turn);
        });
  }
  std::vector<models::AgentTask> list() const {
    const auto kept = history->retained_ids();
    std::vector<models::AgentTask> out;
    adopt();
    {
      std::lock_guard lock(tasks_mu);
      for (const auto& key : order) {
        if (kept.contains(key)) out.push_back(tasks.at(key)->snapshot());
      }
    }
    std::ranges::stable_sort(out, std::greater<>{}, &AgentTask::updated_at);
    // A task shows the routine its runs belong to, and no timetable without one.
    std::vector<routines::RoutineView> views;
    if (services.routines) views = services.routines->list();
    for (auto& t : out) {
      t.job.repeat.reset();
      for (const auto& view : views) {
        if (view.routine.task_id != t.id) continue;
        job::JobRepeat repeat;
        repeat.routine_id = view.routine.id;
        repeat.title = view.routine.title;
        repeat.description = view.description;
        repeat.paused = view.routine.paused;
        repeat.schedule = view.routine.schedule.to_json();
        repeat.next_run_at = view.routine.next_run_at;
        t.job.repeat = std::move(repeat);
        break;
      }
    }
    return out;
  }
};

namespace {

// The services the start-up left out, made in memory as a registry starts with them.
tool::TaskServices completed(tool::TaskServices services, const provider::OpenAi& client) {
  if (!services.job_settings)
    services.job_settings =
        std::make_shared<job::JobSettingsStore>(job::JobSettingsStore::memory());
  if (!services.answer_style)
    services.answer_style = std::make_shared<answer_style::AnswerStyleStore>();
  if (!services.one_way) services.one_way = std::make_shared<oneway::OneWay>();
  if (!services.never_show) services.never_show = std::make_shared<look::NeverShow>();
  if (!services.ledger) services.ledger = client.ledger();
  if (!services.drive_pause) services.drive_pause = std::make_shared<drive_pause::DrivePause>();
  if (!services.web_reader) {
    services.web_reader = std::make_shared<const web::WebReader>(
        std::make_shared<const web::SystemResolver>(), services.ledger);
  }
  if (!services.upload_consents)
    services.upload_consents = std::make_shared<upload::UploadConsents>();
  return services;
}

}  // namespace

Agents Agents::create(provider::OpenAi model_client, routing::ModelRouting routing,
                      std::shared_ptr<storage::HistoryStore> history, RunTask run,
                      tool::TaskServices services, std::shared_ptr<const tool::Table> tools) {
  std::promise<std::vector<AgentTask>> stored;
  stored.set_value(stored_tasks(*history));
  Agents agents =
      create(std::move(model_client), std::move(routing), std::move(history), std::move(run),
             std::move(services), std::move(tools), stored.get_future());
  agents.adopt_stored();
  return agents;
}

Agents Agents::create(provider::OpenAi model_client, routing::ModelRouting routing,
                      std::shared_ptr<storage::HistoryStore> history, RunTask run,
                      tool::TaskServices services, std::shared_ptr<const tool::Table> tools,
                      std::future<std::vector<AgentTask>> stored) {
  auto shared = std::make_shared<Shared>();
  shared->services = completed(std::move(services), model_client);
  shared->model_client = std::make_shared<const provider::OpenAi>(std::move(model_client));
  shared->routing = std::move(routing);
  shared->history = std::move(history);
  shared->run = std::move(run);
  shared->tools = tools ? std::move(tools) : std::make_shared<const tool::Table>();
  shared->stored = std::move(stored);
  shared->join_one_way();
  return Agents(std::move(shared));
}

void Agents::adopt_stored() const {
  shared_->adopt();
}

const tool::TaskServices& Agents::services() const {
  return shared_->services;
}

RunServices Agents::run_services() const {
  return RunServices{shared_->services, shared_->tools,   shared_->model_client,
                     shared_->routing,  shared_->history, shared_->control};
}

std::optional<models::Permit> RunServices::take_control(std::stop_token stop) const {
  return control->acquire(std::move(stop));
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
                                                   const std::optional<job::Handoff>& handoff,
                                                   const std::optional<std::string>& routine_id) {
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
  if (!shared_->model_client->key_present())
    return std::unexpected(AppError::unavailable(kNoTaskKey));

  // From here on every failure gives the permit back by dropping it.
  auto permit = shared_->permits->try_acquire();
  if (!permit) return std::unexpected(AppError::busy(kTooManyTasks));

  auto id = models::try_new_uuid();
  if (!id) return std::unexpected(id.error());
  auto turn_id = models::try_new_uuid();
  if (!turn_id) return std::unexpected(turn_id.error());
  const std::string prompt(models::text::trim(request.prompt));
  const uint64_t now = models::now_ms();

  std::vector<AgentTask> copies;
  shared_->adopt();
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
  // A routine's run is one from its first step: its turns see the routine's limits.
  task.routine_id = routine_id;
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
  spawn(RunContext{run_services(), request, std::move(record), std::move(*permit), {}});
  return task;
}

void Agents::spawn(RunContext context) {
  shared_->runs.spawn(shared_->run, std::move(context));
}

models::Result<std::shared_ptr<TaskRecord>> Agents::get(std::string_view id) const {
  auto record = shared_->find(id);
  if (!record) return std::unexpected(AppError::not_found(kTaskNotFound));
  return record;
}

std::vector<AgentTask> Agents::list() const {
  return shared_->list();
}

std::vector<std::string> Agents::never_show() const {
  return shared_->services.never_show->list();
}

models::Result<size_t> Agents::set_never_show(const std::vector<std::string>& names) {
  return shared_->services.never_show->set(names);
}

void Agents::interrupt_all() {
  shared_->adopt();
  {
    std::lock_guard lock(shared_->tasks_mu);
    for (const auto& key : shared_->order) shared_->tasks.at(key)->interrupt();
  }
  shared_->runs.join_all();
}

std::optional<models::Permit> Agents::take_control(std::stop_token stop) const {
  return shared_->control->acquire(std::move(stop));
}

std::optional<models::Permit> Agents::try_take_control() const {
  return shared_->control->try_acquire();
}

const provider::OpenAi& Agents::model_client() const {
  return *shared_->model_client;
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
  shared_->adopt();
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
std::optional<models::Permit> Agents::try_take_permit() const {
  return shared_->permits->try_acquire();
}

}  // namespace agents
