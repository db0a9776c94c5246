// Continuing a task: every run after the first (follow-ups, answers, retries, hand-offs) starts
// here, and answers that end a task instead of continuing it are settled here.

#include <limits>
#include <utility>

#include "agents/job/job_ops.hpp"
#include "agents/job/job_settings_store.hpp"
#include "agents/registry/registry.hpp"
#include "agents/upload/upload.hpp"
#include "browser/bridge.hpp"
#include "models/ids.hpp"
#include "models/text.hpp"
#include "oneway/oneway.hpp"

namespace agents {

namespace {

using models::AgentTask;
using models::AppError;
using models::QuestionPurpose;
using models::TaskStatus;

// The words of a text (split on white space) joined by single spaces, lower-cased.
std::string request_words(std::string_view text) {
  std::string out;
  bool space_before = false;
  for (size_t pos = 0; pos < text.size();) {
    const size_t begin = pos;
    const char32_t c = models::text::next_char(text, pos);
    if (models::text::is_white_space(c)) {
      space_before = !out.empty();
      continue;
    }
    if (space_before) out.push_back(' ');
    space_before = false;
    out.append(text.substr(begin, pos - begin));
  }
  return models::text::to_lower(out);
}

// The text of the request a follow-up may repeat: the job's request, else the last user turn's
// text, else the task's prompt.
std::string previous_request(const AgentTask& task) {
  if (!task.job.request.empty()) return task.job.request;
  for (auto it = task.turns.rbegin(); it != task.turns.rend(); ++it) {
    if (it->role == models::Role::User) return it->text;
  }
  return task.prompt;
}

uint64_t not_now_until(uint64_t now, uint32_t minutes) {
  const uint64_t span = uint64_t{std::min(minutes, job::kMaxNotNowMinutes)} * 60'000;
  return now > std::numeric_limits<uint64_t>::max() - span ? std::numeric_limits<uint64_t>::max()
                                                           : now + span;
}

bool answers_current(const AgentTask& task, const AnswerIds& ids) {
  return task.status == TaskStatus::Waiting && task.turn_id == ids.turn_id &&
         task.pending_question && task.pending_question->id == ids.question_id;
}

// Whether the reply may continue the task as it is now: an answer must answer its current
// question, a follow-up must come after the task finished.
models::Status may_continue(const AgentTask& current, const std::optional<AnswerIds>& answer) {
  if (answer) {
    if (!answers_current(current, *answer))
      return std::unexpected(AppError::conflict(kQuestionChanged));
  } else if (!models::is_finished(current.status)) {
    return std::unexpected(AppError::conflict(kStillActive));
  }
  return models::ok();
}

// What a reply decides about the mouse and keyboard: a consent answer decides; a follow-up may
// lift an earlier Not now; otherwise an open Not now window keeps control off for a run that asks
// for it.
struct ControlChoice {
  bool consent_answer = false;
  bool consented = false;
  bool declined = false;
  bool lifted = false;
  bool earlier_holds = false;
};

ControlChoice control_choice(const AgentTask& current, const models::FollowupAgent& reply,
                             std::optional<QuestionPurpose> answered, uint64_t now) {
  ControlChoice c;
  c.consent_answer = answered == QuestionPurpose::ComputerUse;
  c.consented = c.consent_answer && models::computer_use_allowed(reply.prompt);
  c.declined = c.consent_answer && !c.consented;
  c.lifted = c.consented || (!answered && job::lifts_not_now(reply.prompt));
  c.earlier_holds = !c.consent_answer && !c.lifted && reply.allow_control &&
                    current.job.not_now_until && *current.job.not_now_until > now;
  return c;
}

// The request of the next run: the reply's words and pictures in the task's mode, for its
// helper, with control only where the choice leaves it.
models::StartAgent continued_request(const AgentTask& current, const models::FollowupAgent& reply,
                                     const ControlChoice& control) {
  models::StartAgent request;
  request.prompt = reply.prompt;
  request.mode = current.mode;
  request.helper_id = current.helper_id;
  request.screenshot = reply.screenshot;
  request.attached_image = reply.attached_image;
  request.allow_screen = reply.allow_screen;
  request.allow_control = reply.allow_control && !control.declined && !control.earlier_holds;
  return request;
}

// What the next run starts from, besides the task as it is.
struct NextRun {
  const models::StartAgent& request;
  ContinueKind kind;
  const std::optional<job::Handoff>& handoff;
  ControlChoice control;
  std::string turn_id;
  std::string model;
  uint32_t not_now_minutes = 0;
  uint64_t now = 0;
};

// The task as the next run starts it: a fresh turn, queued, the job continued, the reply's turn
// and only the new run's events.
AgentTask next_run_task(const AgentTask& current, NextRun run) {
  const ControlChoice& control = run.control;
  const uint64_t now = run.now;
  AgentTask next = current;
  next.finish_message(now);
  next.turn_id = std::move(run.turn_id);
  next.status = TaskStatus::Queued;
  next.allow_control = run.request.allow_control;
  next.allow_screen = run.request.allow_screen;
  next.routine_id.reset();
  if (control.consent_answer) next.control_consent = control.consented;
  next.model = std::move(run.model);
  next.result.reset();
  next.live_response.reset();
  next.error.reset();
  next.pending_question.reset();
  next.events.clear();
  continue_job(next, run.kind, run.request.prompt, run.handoff, now);
  if (run.handoff) next.job.handoff = *run.handoff;
  if (control.declined) {
    next.job.not_now_until = run.not_now_minutes == 0
                                 ? std::nullopt
                                 : std::optional(not_now_until(now, run.not_now_minutes));
  } else if (control.lifted) {
    next.job.not_now_until.reset();
  }
  std::optional<std::string> capture_context;
  if (run.request.screenshot) capture_context = run.request.screenshot->context;
  next.push_turn(models::Role::User, std::string(models::text::trim(run.request.prompt)),
                 run.handoff, std::move(capture_context), now);
  next.push_status(kFollowupQueued, now);
  if (control.declined || control.earlier_holds)
    next.push_status(job::not_now_event(control.earlier_holds), now);
  next.touch(now);
  return next;
}

}  // namespace

bool same_request(std::string_view a, std::string_view b) {
  return request_words(a) == request_words(b);
}

ContinueKind continuation_kind(const AgentTask& task, std::optional<QuestionPurpose> answered,
                               std::string_view reply) {
  if (answered) {
    if (*answered == QuestionPurpose::KeepGoing) return job::Continuation::KeepGoing;
    if (*answered == QuestionPurpose::Resume) return job::Continuation::Resume;
    return NoContinuation{};
  }
  const bool stopped_short = task.status == TaskStatus::Failed ||
                             task.status == TaskStatus::Cancelled ||
                             task.status == TaskStatus::Interrupted;
  const std::string previous = previous_request(task);
  if (stopped_short && !models::text::is_blank(previous) && same_request(previous, reply))
    return job::Continuation::Retry;
  return NewRequest{};
}

models::Result<AgentTask> Agents::continue_task(std::string_view id,
                                                const models::FollowupAgent& reply,
                                                const std::optional<AnswerIds>& answer,
                                                const std::optional<job::Handoff>& handoff,
                                                const std::optional<std::string>& routine_id) {
  if (!model_client().key_present()) return std::unexpected(AppError::unavailable(kNoContinueKey));
  oneway::OneWay& one_way = *services().one_way;

  // The map, then the record, then the history: two replies to one task are applied one after
  // the other, and the second sees what the first saved.
  auto map = lock_tasks();
  drop_unretained_locked();
  std::shared_ptr<TaskRecord> old_record = find_locked(id);
  if (!old_record) return std::unexpected(AppError::not_found(kTaskNotFound));
  TaskRecord::Locked locked = old_record->lock();
  const AgentTask current = locked.task();
  TRY_STATUS(may_continue(current, answer));
  const std::optional<QuestionPurpose> answered =
      answer ? std::optional(current.pending_question->purpose) : std::nullopt;

  const uint64_t now = models::now_ms();
  const ControlChoice control = control_choice(current, reply, answered, now);
  // What the reply means for the accesses the one-way state keeps for the task (the drive lease
  // a consent question planned, its decline, or a follow-up's fresh start); applied once the
  // continued task is saved.
  const oneway::gate::AccessAnswer access =
      one_way.answer_of(current, answer.has_value(), reply.prompt);
  // The Chrome consent the reply records once the task is saved: a follow-up forgets it, an
  // answer to the Chrome question says yes or no.
  std::optional<std::optional<bool>> chrome;
  if (!answer) {
    chrome.emplace(std::nullopt);
  } else if (answered == QuestionPurpose::BrowserUse) {
    chrome.emplace(models::computer_use_allowed(reply.prompt));
  }
  models::StartAgent request = continued_request(current, reply, control);
  TRY_STATUS(request.validate());

  auto permit = try_take_permit();
  if (!permit) return std::unexpected(AppError::busy(kTooManyTasks));
  std::string turn_id = TRY(models::try_new_uuid());
  AgentTask next =
      next_run_task(current, NextRun{request, continuation_kind(current, answered, reply.prompt),
                                     handoff, control, std::move(turn_id), model_for(current.mode),
                                     services().job_settings->get().not_now_minutes, now});
  // A routine's run is one from its first step: its turns see the routine's limits.
  if (routine_id) next.routine_id = *routine_id;

  // A failed save changes nothing; the permit goes back as it is dropped.
  auto record = TRY(replace_for_run_locked(locked, next, answer.has_value()));
  {
    // The record's mutex goes before the map's, in the reverse of their order.
    TaskRecord::Locked released = std::move(locked);
  }
  map.unlock();

  if (chrome && services().browser) services().browser->set_consent(next.id, *chrome);
  // Only a lease id that cannot be drawn fails here; the task is saved by then, so the run goes
  // on without the lease and its first desktop step asks for consent again.
  (void)one_way.apply_answer(access);

  spawn(RunContext{run_services(), std::move(request), std::move(record), std::move(*permit), {}});
  return next;
}

models::Result<std::shared_ptr<TaskRecord>> Agents::replace_for_run_locked(TaskRecord::Locked& old,
                                                                           const AgentTask& next,
                                                                           bool answered) const {
  TRY_STATUS(history()->update(next));
  auto record = std::make_shared<TaskRecord>(next, history());
  drop_unretained_locked();
  replace_locked(next.id, record);
  if (answered) {
    // Whatever still holds the old record (a tool run that outlived its turn) must stop.
    old.cancellation()->cancel();
    old.task().status = TaskStatus::Cancelled;
    old.task().pending_question.reset();
  }
  return record;
}

models::Result<AgentTask> Agents::answer(std::string_view id, const models::AnswerAgent& answer) {
  std::shared_ptr<TaskRecord> record = TRY(get(id));
  const AnswerIds ids{answer.turn_id, answer.question_id};
  bool upload_answer = false;
  {
    TaskRecord::Locked locked = record->lock();
    const AgentTask& current = locked.task();
    upload_answer = current.pending_question &&
                    current.pending_question->purpose == QuestionPurpose::BrowserUpload &&
                    answers_current(current, ids);
    const bool ends_job = current.pending_question &&
                          (current.pending_question->purpose == QuestionPurpose::KeepGoing ||
                           current.pending_question->purpose == QuestionPurpose::Resume) &&
                          job::declines(answer.answer);
    if (ends_job) {
      if (!answers_current(current, ids))
        return std::unexpected(AppError::conflict(kQuestionChanged));
      auto turn_id = models::try_new_uuid();
      if (!turn_id) return std::unexpected(turn_id.error());
      const uint64_t now = models::now_ms();
      const bool keep_going = current.pending_question->purpose == QuestionPurpose::KeepGoing;
      AgentTask next = current;
      next.pending_question.reset();
      next.job.running_since.reset();
      next.turn_id = std::move(*turn_id);
      next.push_turn(models::Role::User, std::string(models::text::trim(answer.answer)), {}, {},
                     now);
      if (keep_going) {
        next.status = TaskStatus::Completed;
        next.result = job::stopped_summary(next);
        next.push_status(kStoppedEvent, now);
      } else {
        next.status = TaskStatus::Interrupted;
        next.error = std::string(kLeftUnfinishedError);
        next.push_status(kLeftUnfinishedEvent, now);
      }
      next.touch(now);
      next.finish_message(now);
      TRY_STATUS(history()->update(next));
      locked.task() = next;
      return next;
    }
  }
  // An answer to an upload question settles the upload consent first; "Always for this site"
  // is remembered in the job settings, and a failure to save that is the answer's failure.
  if (upload_answer) {
    auto decided = services().upload_consents->answer(id, answer.answer);
    if (decided && decided->second == upload::UploadChoice::Always) {
      auto saved = services().job_settings->allow_uploads_from(decided->first);
      if (!saved) return std::unexpected(saved.error());
    }
  }
  models::FollowupAgent reply;
  reply.prompt = answer.answer;
  reply.allow_control = answer.allow_control;
  reply.allow_screen = answer.allow_screen;
  return continue_task(id, reply, ids, std::nullopt);
}

}  // namespace agents
