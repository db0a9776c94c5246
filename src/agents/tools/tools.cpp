#include "agents/tools/tools.hpp"

#include <algorithm>
#include <optional>

#include "agents/job/handoff_ops.hpp"
#include "agents/job/job_ops.hpp"
#include "agents/job/job_settings_store.hpp"
#include "agents/job/job_text.hpp"
#include "agents/long_job/long_job.hpp"
#include "agents/repeat/repeat.hpp"
#include "agents/turn/turn.hpp"
#include "agents/turn/turn_context.hpp"
#include "helpers/helpers.hpp"
#include "models/ids.hpp"
#include "routines/store/from_job.hpp"
#include "routines/store/routines.hpp"
#include "storage/history_store.hpp"
#include "tool/schema.hpp"
#include "work_folder/work_folder.hpp"

namespace agents::tools {

namespace {

using models::AppError;
using models::json::Sorted;
using tool::Outcome;

constexpr std::string_view kNotNowEventPrefix = "Carried on without your mouse and keyboard";

constexpr std::string_view kHandoffLead =
    "Hand-off packet: the plan the user and Tarvik agreed in their conversation just before this "
    "job, and that conversation's last turns, oldest first.";
constexpr std::string_view kNotNowNote =
    "The user said Not now to Tarvik using their mouse and keyboard in this conversation, so this "
    "turn has no computer control. Carry on with whatever can be done without it and report at "
    "once. If the work needed the mouse and keyboard, say plainly that you carried on without "
    "them and that saying \"go ahead\" lets you use them. Do not ask for control again in this "
    "turn.";
models::Result<Outcome> output(Sorted value) {
  return Outcome{std::move(value)};
}

Sorted developer(std::string_view text) {
  return Sorted{{"role", "developer"}, {"content", text}};
}

// Just before the current request, which is the last item; at the front of an empty list.
size_t before_last(const std::vector<Sorted>& input) {
  return input.empty() ? 0 : input.size() - 1;
}

void insert_at(std::vector<Sorted>& input, size_t at, Sorted item) {
  input.insert(input.begin() + static_cast<std::ptrdiff_t>(std::min(at, input.size())),
               std::move(item));
}

bool agent_mode(const tool::Turn& turn) {
  return turn.request.mode == models::TaskMode::Agent;
}

Sorted question_tool() {
  using namespace tool::schema;
  Sorted options = Sorted{
      {"type", "array"},
      {"maxItems", 4},
      {"items", closed_object({{"id", string_with_max(80)}, {"label", string_with_max(300)}})}};
  return strict_function(
      kQuestionTool,
      "Pause the task for a missing user decision. Ask one concise question with up to four "
      "useful options; empty options allows a freeform answer. Never ask for already-granted "
      "permissions or needless confirmation. This must be the only call in this step, after "
      "verifying any previous action.",
      closed_object({{"prompt", string_with_max(2000)}, {"options", std::move(options)}}));
}

// The question of the call's arguments, asked in the task's current turn.
models::Result<Outcome> ask(tool::Turn& turn, const tool::Call& call) {
  auto read = models::json::read<QuestionArguments>(call.arguments);
  if (!read) return std::unexpected(AppError::bad_request(kBadQuestionArguments));
  models::PendingQuestion question;
  question.id = TRY(models::try_new_uuid());
  question.turn_id = turn.record.snapshot().turn_id;
  question.prompt = std::move(read->prompt);
  question.options = std::move(read->options);
  question.allow_freeform = true;
  question.purpose = models::QuestionPurpose::Clarify;
  TRY_STATUS(question.validate());
  return Outcome{std::move(question)};
}

// Under the task's save step: the notes go onto a copy that is saved whole, or not at all.
models::Result<Outcome> job_notes(tool::Turn& turn, const tool::Call& call) {
  std::optional<models::Result<models::json::Value>> applied;
  auto active = turn.record.change([&](models::AgentTask& copy) {
    const job::NotesGuard guard = long_job::notes_guard(copy);
    applied = job::apply_notes(copy, call.arguments, guard);
  });
  if (!active) return std::unexpected(active.error());
  if (!*active || !applied) return output(tool::failure(AppError::cancelled()));
  if (!*applied) return output(tool::failure(applied->error()));
  return output(Sorted::parse(models::json::dump(**applied)));
}

// The helper's pieces as this runtime has them: the stored helper's identity, its memory without
// this task, its generated files and its working folder; no connected apps until their service
// joins.
void helper_context(const tool::Turn& turn, std::vector<Sorted>& input) {
  HelperContext context;
  if (turn.helper) {
    TurnHelper helper;
    helper.name = turn.helper->name;
    helper.role = turn.helper->role;
    helper.description = turn.helper->description;
    // The helper was read from the store for this turn, so its view is there too; a helper gone
    // since is a turn without memory, as it is one without identity.
    if (turn.services.helpers) {
      auto memory = turn.services.helpers->memory_excluding(turn.helper->id, turn.task.id);
      if (memory) helper.memory = models::json::Value(*memory);
    }
    if (turn.services.history) helper.files = turn.services.history->artifacts(turn.helper->id);
    if (turn.services.work_folder) {
      if (auto folder = turn.services.work_folder->helper_dir(turn.helper->name))
        helper.work_folder = work_folder::lossy(folder->filename().string());
    }
    context.helper = std::move(helper);
  }
  add_helper_context(context, input);
}

// The continuation note, the hand-off packet, the Not now note and the brief, each put just
// before the current request, so a later one stands before the earlier ones; the brief goes last.
void job_context(const tool::Turn& turn, std::vector<Sorted>& input) {
  const models::AgentTask& task = turn.task;
  const auto& job = task.job;
  const size_t k = before_last(input);
  if (job.continuation)
    insert_at(input, k, developer(job::continuation_note(*job.continuation, job)));
  if (job.handoff)
    insert_at(input, k,
              Sorted{{"role", "user"}, {"content", job::context_text(*job.handoff, kHandoffLead)}});
  if (agent_mode(turn)) {
    const bool not_now = job.not_now_until && *job.not_now_until > models::now_ms();
    const bool carried_on =
        not_now || std::any_of(task.events.begin(), task.events.end(), [](const auto& e) {
          return e.message.starts_with(kNotNowEventPrefix);
        });
    if (carried_on) insert_at(input, k, developer(kNotNowNote));
  }
  long_job::refresh_brief(input, task, before_last(input));
}

constexpr std::string_view kSettingUpRoutine = "Setting up a routine.";

routines::Schedule store_schedule(const repeat::Schedule& schedule) {
  routines::Schedule out;
  if (const auto* interval = std::get_if<repeat::IntervalSchedule>(&schedule)) {
    out.kind = routines::Interval{interval->minutes};
  } else {
    const auto& daily = std::get<repeat::DailySchedule>(schedule);
    out.kind = routines::Daily{daily.time, daily.weekdays};
  }
  return out;
}

repeat::RoutineView repeat_view(const routines::Routine& r) {
  repeat::RoutineView v;
  v.id = r.id;
  v.helper_id = r.helper_id;
  v.title = r.title;
  v.task = r.task;
  v.schedule = r.schedule.to_json();
  v.description = r.schedule.describe();
  v.paused = r.paused;
  v.next_run_at = r.next_run_at;
  v.task_id = r.task_id;
  return v;
}

// The timetable's view of the helpers' routine store.
class StoreRoutines final : public repeat::Routines {
 public:
  explicit StoreRoutines(routines::Routines& store) : store_(store) {}
  std::vector<repeat::RoutineView> list() const override {
    std::vector<repeat::RoutineView> out;
    for (const auto& view : store_.list()) out.push_back(repeat_view(view.routine));
    return out;
  }
  models::Result<repeat::RoutineView> create(const repeat::NewRoutine& routine,
                                             uint64_t now_ms) override {
    routines::CreateRoutine record;
    record.helper_id = routine.helper_id;
    record.title = routine.title;
    record.task = routine.task;
    record.schedule = store_schedule(routine.schedule);
    record.run_now = routine.run_now;
    record.task_id = routine.task_id;
    return repeat_view(TRY(store_.create(record, now_ms)));
  }
  models::Result<repeat::RoutineView> update(std::string_view id,
                                             const repeat::RoutineChange& change,
                                             uint64_t now_ms) override {
    routines::UpdateRoutine record{change.title, change.task, store_schedule(change.schedule)};
    return repeat_view(TRY(store_.update(id, record, now_ms)));
  }
  models::Result<repeat::RoutineView> set_paused(std::string_view id, bool paused,
                                                 uint64_t now_ms) override {
    return repeat_view(TRY(store_.set_paused(id, paused, now_ms)));
  }
  models::Status remove(std::string_view id) override { return store_.remove(id); }
  models::Status validate(const repeat::Schedule& schedule) const override {
    return store_schedule(schedule).validate();
  }

 private:
  routines::Routines& store_;
};

}  // namespace

// A routine's later runs work in the helper's files, so a job without that workspace (a saved
// helper and the history that keeps its files) is not offered a timetable.
bool may_schedule(const tool::Turn& turn) {
  return turn.services.routines && turn.helper && turn.services.history &&
         routines::job_can_schedule(turn.task, turn.request.prompt);
}

tool::Tools question_tools() {
  tool::Tools out;
  out.tools.push_back(tool::Tool{
      std::string(kQuestionTool),
      kQuestionArgumentBytes,
      [](const tool::Turn&) { return std::optional(question_tool()); },
      ask,
  });
  return out;
}

tool::Tools job_tools() {
  tool::Tools out;
  out.tools.push_back(tool::Tool{
      "set_job_timetable",
      tool::kArgumentBytes,
      [](const tool::Turn& turn) {
        return may_schedule(turn) ? std::optional(repeat::tool()) : std::nullopt;
      },
      [](tool::Turn& turn, const tool::Call& call) {
        if (!may_schedule(turn)) return output(tool::failure(kMayNotRepeat));
        StoreRoutines store(*turn.services.routines);
        auto result = repeat::call(store, turn.record.snapshot(), turn.request.prompt,
                                   call.arguments, models::now_ms());
        if (!result) return output(tool::failure(result.error().message));
        return output(std::move(*result));
      },
  });
  out.tools.push_back(tool::Tool{
      "schedule_routine",
      tool::kArgumentBytes,
      // Never offered: the job's timetable is the offered way; a call is still taken.
      [](const tool::Turn&) { return std::optional<Sorted>(); },
      [](tool::Turn& turn, const tool::Call& call) -> models::Result<Outcome> {
        if (!may_schedule(turn)) return std::unexpected(AppError::forbidden(kMayNotCreateRoutines));
        (void)turn.record.change(
            [](models::AgentTask& task) { task.push_status(kSettingUpRoutine); });
        std::lock_guard gate(turn.cancellation->gate());
        if (turn.cancellation->is_cancelled()) return std::unexpected(AppError::cancelled());
        auto result =
            routines::create_from_job(*turn.services.routines, turn.record.snapshot(),
                                      turn.request.prompt, call.arguments, models::now_ms());
        if (!result) return output(Sorted{{"error", result.error().message}});
        return output(Sorted(std::move(*result)));
      },
  });
  out.tools.push_back(tool::Tool{
      "job_notes",
      tool::kArgumentBytes,
      [](const tool::Turn& turn) {
        return agent_mode(turn) ? std::optional(job::notes_tool()) : std::nullopt;
      },
      job_notes,
  });
  out.contexts.push_back(helper_context);
  out.contexts.push_back(job_context);
  return out;
}

}  // namespace agents::tools
