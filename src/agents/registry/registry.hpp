#pragma once
// The task registry: the one place where agent tasks live in memory. It maps each task id to the
// task's live record, limits the runs at once to three task permits, holds the desktop control
// slot (one task at a time drives the mouse and keyboard), and the services and tools a run needs.
// A copy of the registry shares everything with the one it was copied from.
//
// Runs are threads owned by the registry, never detached: each is stopped and joined by
// `interrupt_all`, and a finished one is joined when the next run is spawned. A run holds the
// services it uses by handle, never the registry, so the registry never ends on one of its runs.
//
// Lock order: the task map, then a task record's mutex, then the task history's lock.

#include <cstddef>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "agents/drive_pause/drive_pause.hpp"
#include "agents/records/brief_update.hpp"
#include "agents/records/handoff.hpp"
#include "agents/run_prep/run_prep.hpp"
#include "agents/task/task_record.hpp"
#include "app/model_routing.hpp"
#include "models/app_error.hpp"
#include "models/json.hpp"
#include "models/permits.hpp"
#include "provider/openai.hpp"
#include "records/agent_requests.hpp"
#include "records/question.hpp"
#include "records/task.hpp"
#include "storage/history_store.hpp"
#include "tool/task_services.hpp"
#include "tool/tool.hpp"

namespace agents::api {

// A retry of a job as the desktop app asks for it: the turn it saw (none: do not compare) and the
// permissions of the new run.
struct RetryAgent {
  std::optional<std::string> turn_id;
  bool allow_screen = false;
  bool allow_control = false;

  static models::json::Read<RetryAgent> from_json(const models::json::Value& v,
                                                  const std::string& path = {});
  bool operator==(const RetryAgent&) const = default;
};

constexpr auto fields(models::json::Of<RetryAgent>) {
  namespace json = models::json;
  using R = RetryAgent;
  std::tuple members{
      json::optional("turnId", &R::turn_id),
      json::required("allowScreen", &R::allow_screen),
      json::required("allowControl", &R::allow_control),
  };
  return json::record<R>(json::UnknownKeys::refuse, members).or_array("RetryAgent");
}

}  // namespace agents::api

namespace agents {

inline constexpr size_t kTaskPermits = 3;
inline constexpr uint64_t kTitleLookBackMs = 259'200'000;  // 72 hours

inline constexpr std::string_view kTaskNotFound = "Background task not found.";
inline constexpr std::string_view kResolveRouting =
    "Resolve helper routing before starting this task.";
inline constexpr std::string_view kUnknownHelper =
    "The selected helper does not exist or is archived.";
inline constexpr std::string_view kNoTaskKey =
    "Add an OpenAI API key in Ostrel settings before starting a task.";
inline constexpr std::string_view kTooManyTasks =
    "Three tasks are already active. Wait for one to finish or cancel it.";
inline constexpr std::string_view kQueuedEvent = "Task queued.";

inline constexpr std::string_view kNoContinueKey =
    "Add an OpenAI API key in Ostrel settings before continuing a task.";
inline constexpr std::string_view kQuestionChanged =
    "This question changed or was closed. The answer was not applied.";
inline constexpr std::string_view kStillActive =
    "Wait for this task to finish or cancel it before sending a follow-up.";
inline constexpr std::string_view kFollowupQueued =
    "Follow-up queued. Previous actions will not be replayed.";
inline constexpr std::string_view kStoppedEvent = "Stopped at your request. Nothing more will run.";
inline constexpr std::string_view kLeftUnfinishedError =
    "Left unfinished after Tarvik restarted. Try again or send a follow-up to continue.";
inline constexpr std::string_view kLeftUnfinishedEvent = "Left unfinished.";

inline constexpr std::string_view kTooManyBriefRules = "A job keeps at most 12 rules.";
inline constexpr std::string_view kSecretInBrief =
    "That looks like a password, code or key. A job's brief never keeps secrets.";
inline constexpr std::string_view kRunToFinishInChat =
    "Run to the finish is for jobs, not chat answers.";
inline constexpr std::string_view kRunToFinishOnEvent =
    "Run to the finish is on: new parts start on their own while under the cap.";
inline constexpr std::string_view kRunToFinishOffEvent =
    "Run to the finish is off: it asks before each new part.";
inline constexpr std::string_view kNewerTurn =
    "This job has a newer turn. Open it to see the latest update.";
inline constexpr std::string_view kNotRetryable =
    "Only a job that failed, was stopped or was interrupted can be tried again.";

// The question an answer refers to: the task's turn and the question's id.
struct AnswerIds {
  std::string turn_id;
  std::string question_id;
};

// Whether two requests say the same: their words, joined by single spaces and lower-cased, match.
bool same_request(std::string_view a, std::string_view b);

// How a reply continues the task: an answer to a keep-going or resume question continues that
// job; any other answer continues nothing; a follow-up (no `answered` purpose) that repeats the
// request of a task that failed, was cancelled or was interrupted is a retry, else a new request.
ContinueKind continuation_kind(const models::AgentTask& task,
                               std::optional<models::QuestionPurpose> answered,
                               std::string_view reply);

// What a run and its turns use, each by handle: the task services, the merged tool table, the
// model client and routing, the history and the desktop control slot.
struct RunServices {
  tool::TaskServices services;
  std::shared_ptr<const tool::Table> tools;
  std::shared_ptr<const provider::OpenAi> model_client;
  routing::ModelRouting routing;
  std::shared_ptr<storage::HistoryStore> history;
  std::shared_ptr<models::PermitPool> control;

  // The desktop control slot: a turn that may drive the computer takes it first and keeps the
  // permit to the end of the turn. Waits; none when the stop comes first.
  std::optional<models::Permit> take_control(std::stop_token stop) const;
};

struct RunContext;
// The run of one task (the runner); it receives the permit and gives it back by ending.
using RunTask = std::function<void(RunContext)>;

class Agents {
 public:
  // Fills the map with a record for every stored task, after restart recovery of each
  // (`restore_interrupted`). The services left out of the table are made in memory (the default
  // job settings, an answer style holding nothing, a one-way state without a file, the built-in
  // Never Show list, the model client's ledger); no desktop unless one is given. The registry
  // joins the one-way state: its routes see the tasks and the drive pause's holds. Cannot fail.
  static Agents create(provider::OpenAi model_client, routing::ModelRouting routing,
                       std::shared_ptr<storage::HistoryStore> history, RunTask run,
                       tool::TaskServices services = {},
                       std::shared_ptr<const tool::Table> tools = {});
  // The same with the stored tasks still being prepared (`stored_tasks` over the history, on a
  // thread of the caller's): the map takes them in at its first use, or at `adopt_stored`,
  // whichever comes first, so nothing ever sees the registry without them.
  static Agents create(provider::OpenAi model_client, routing::ModelRouting routing,
                       std::shared_ptr<storage::HistoryStore> history, RunTask run,
                       tool::TaskServices services, std::shared_ptr<const tool::Table> tools,
                       std::future<std::vector<models::AgentTask>> stored);
  // Waits for the stored tasks and takes them in, if that has not happened yet.
  void adopt_stored() const;

  // The task services, every handle set but those of services the runtime does not have.
  const tool::TaskServices& services() const;
  // What a run of this registry's tasks uses.
  RunServices run_services() const;
  // The runtime's drive pause, shared with the drive routes that read and set it (drive.cpp).
  const std::shared_ptr<drive_pause::DrivePause>& drive_pause() const {
    return services().drive_pause;
  }

  // Checks the request, takes a task permit without waiting, saves the new task with its first
  // event "Task queued." and spawns its run, which holds the permit until it ends. A routine's
  // run names its routine, which the task carries before its run begins.
  models::Result<models::AgentTask> start_handed_off(
      const models::StartAgent& request, const std::optional<job::Handoff>& handoff,
      const std::optional<std::string>& routine_id = std::nullopt);

  // The live record of a task the history still keeps; else 404 "Background task not found.".
  models::Result<std::shared_ptr<TaskRecord>> get(std::string_view id) const;
  // Copies of all tasks the history keeps, newest `updatedAt` first (stable); a task that a
  // routine's runs belong to shows that routine as its job's `repeat`.
  std::vector<models::AgentTask> list() const;
  // Marks a task that has not ended as a run of the routine: its `routineId`, touched and saved
  // (a failed save changes nothing). An ended task is left alone; an unknown one is 404.
  models::Status mark_routine(std::string_view id, std::string_view routine_id);

  // Starts the next run of a finished task (a follow-up, no `answer`) or of a waiting one (the
  // answer to its current question): checks that it may continue, settles the mouse-and-keyboard
  // consent and the Not now window, saves the task with a fresh turn and only its new run's
  // events, replaces its live record and spawns the run with a task permit taken without
  // waiting. Gives the task as saved.
  // A routine's run names its routine, as for a start.
  models::Result<models::AgentTask> continue_task(
      std::string_view id, const models::FollowupAgent& reply,
      const std::optional<AnswerIds>& answer, const std::optional<job::Handoff>& handoff,
      const std::optional<std::string>& routine_id = std::nullopt);
  // An answer to the task's question. A no to a keep-going or resume question ends the task
  // (completed with the stopped summary, or interrupted) without a run; any other answer
  // continues the task.
  models::Result<models::AgentTask> answer(std::string_view id, const models::AnswerAgent& answer);

  // The user's Never Show list, or the built-in one when the user never set one (the task
  // services' `look::NeverShow`).
  std::vector<std::string> never_show() const;
  // Replaces the list as a whole with the trimmed names; gives their number.
  models::Result<size_t> set_never_show(const std::vector<std::string>& names);

  // At shutdown: interrupts every task (a waiting task keeps its question), then stops and joins
  // every run.
  void interrupt_all();

  // The desktop control slot (see RunServices::take_control).
  std::optional<models::Permit> take_control(std::stop_token stop) const;
  std::optional<models::Permit> try_take_control() const;

  const provider::OpenAi& model_client() const;
  const routing::ModelRouting& routing() const;
  const std::shared_ptr<storage::HistoryStore>& history() const;
  // Free task permits now.
  size_t free_permits() const;

  // The job operations of the job routes (job_api.cpp). Each saves the task whatever its status.
  //
  // Changes the job's brief: more than 12 rules is 400 "A job keeps at most 12 rules." (before
  // the task is looked up); a goal, rule or tone that holds a secret or names a secret word of
  // the conversation is 400 "That looks like a password, code or key. A job's brief never keeps
  // secrets."; given members replace theirs (the rules as a whole), the others stay. The task is
  // touched and saved even when nothing changed.
  models::Result<models::AgentTask> update_brief(std::string_view id,
                                                 const api::BriefUpdate& update);
  // Turns Run to the finish on or off (off also clears the unattended counters), with its status
  // line; 400 "Run to the finish is for jobs, not chat answers." for a task in chat mode.
  models::Result<models::AgentTask> set_run_to_finish(std::string_view id, bool on);
  // Tries a failed, cancelled or interrupted job again: a follow-up that repeats its request
  // (`continue_task`). 409 when the app saw an older turn, or when the task is in another state.
  models::Result<models::AgentTask> retry(std::string_view id, const api::RetryAgent& retry);

  // The drives the desktop app's notch shows, and its stops (drive.cpp).
  //
  // The running tasks that drive or are held, in ascending order of their ids.
  std::vector<drive_pause::DriveView> drives() const;
  // Asks the task's hold to resume: true when the task is running with a pausable take-over and
  // is held or driving. An unknown task is 404.
  models::Result<bool> resume_drive(std::string_view id) const;
  // Stops the task's use of the computer: true when the task is running and is held or driving.
  // An unknown task is 404.
  models::Result<bool> stop_drive(std::string_view id) const;
  // The take-over stop: every driving task, and every running one in a hold, is told to stop;
  // gives how many.
  size_t stop_driving() const;

 private:
  struct Runs;
  struct Shared;
  explicit Agents(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  const std::string& model_for(models::TaskMode mode) const;
  void spawn(RunContext context);

  // The task map for operations that hold it across several steps (continuing a task).
  std::unique_lock<std::mutex> lock_tasks() const;
  // Map lock held: drops the records of tasks the history no longer keeps.
  void drop_unretained_locked() const;
  // Map lock held: the record under that id, or none.
  std::shared_ptr<TaskRecord> find_locked(std::string_view id) const;
  // Map lock held: the record under its task's id, replacing any earlier one.
  void replace_locked(const std::string& id, std::shared_ptr<TaskRecord> record) const;
  std::optional<models::Permit> try_take_permit() const;
  // Map and old record locked: saves the task of the next run and puts a record of it in place of
  // the old one, which an answer stops (its question is settled); a failed save changes nothing.
  models::Result<std::shared_ptr<TaskRecord>> replace_for_run_locked(TaskRecord::Locked& old,
                                                                     const models::AgentTask& next,
                                                                     bool answered) const;

  std::shared_ptr<Shared> shared_;
};

// What a run receives: the services it uses, its request, the task's record, the task permit
// (given back when the context goes away) and the stop of the registry's shutdown.
struct RunContext {
  RunServices run;
  models::StartAgent request;
  std::shared_ptr<TaskRecord> record;
  models::Permit permit;
  std::stop_token stop;
};

// The job operations of a turn (job_steps.cpp).
//
// Counts one model reply of the task's job: a step and the reply's token usage, saved under the
// task's lock; a finished task is left alone. A failed save is returned.
models::Status record_step(TaskRecord& record, std::string_view model,
                           const models::json::Value& reply);
// After a 502 refusal of the model service's own web search: drops that tool so the turn can
// send again (true); anything else changes nothing (false).
bool drop_hosted_search(const models::AppError& error, std::vector<models::json::Sorted>& tools,
                        std::vector<models::json::Sorted>& input);

}  // namespace agents
