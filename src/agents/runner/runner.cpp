#include "agents/runner/runner.hpp"

#include <atomic>
#include <string>
#include <thread>
#include <utility>

#include "agents/job/job_text.hpp"
#include "agents/long_job/long_job.hpp"
#include "agents/turn/turn_input.hpp"

namespace agents {

namespace {

using models::AgentTask;
using models::TaskStatus;
using std::chrono::nanoseconds;

constexpr std::string_view kWaitingEvent = "Waiting for your answer.";
constexpr std::string_view kErrorEvent = "Task stopped with an error.";
constexpr std::string_view kTimedOutEvent = "Task timed out.";
constexpr std::string_view kCancelledEvent = "Cancelled.";
constexpr std::string_view kCompletedEvent = "Task completed.";

// No deadline lies further out than this: a wait counted as (nearly) endless must not overflow
// the clock's arithmetic.
constexpr nanoseconds kFarthest = std::chrono::hours(24 * 365 * 100);

models::Clock::time_point deadline_of(models::Clock::time_point start, nanoseconds limit,
                                      nanoseconds waited) {
  const nanoseconds total = waited >= kFarthest - limit ? kFarthest : limit + waited;
  return start + total;
}

// What every run ending shares: the task no longer streams, drives or runs.
void stop_running(AgentTask& task) {
  task.live_response.reset();
  task.driving = false;
  task.job.running_since.reset();
}

// Writes the ending of a part; a save that fails stops the task in memory.
void record_ending(TaskRecord& record, const drive_pause::Limited& limited) {
  Cancellation& cancellation = *record.cancellation();
  models::Status saved;
  if (std::holds_alternative<drive_pause::TimedOut>(limited)) {
    // Work still holding the cancellation (a desktop step on its own thread) stops too.
    cancellation.cancel();
    saved = record_timeout(record);
  } else {
    const auto& ended = std::get<models::Result<TurnEnd>>(limited);
    if (!ended) {
      const auto reason = cancellation.yielded();
      if (reason && caused_by_take_over(ended.error())) {
        // Only a typing the take-over cut short has a note to pass on.
        saved = record_answer(record, took_back_control(*reason, ended.error()));
      } else {
        saved = record_failure(record, ended.error());
      }
    } else if (const auto* question = std::get_if<Question>(&*ended)) {
      saved = record_question(record, question->question);
    } else if (const auto* answer = std::get_if<Answer>(&*ended)) {
      saved = record_answer(record, answer->text);
    }
  }
  if (!saved) record.storage_failed(saved.error());
}

}  // namespace

nanoseconds part_limit(const job::JobSettingsStore& settings) {
  return settings.budget().working_time + kPartGrace;
}

bool caused_by_take_over(const models::AppError& error) {
  // Only the stop that the take-over itself brings about counts: the task's own cancellation, or
  // a typing action that the user's keys interrupted. Anything else (the model service failing, a
  // bad argument, a full disk) went wrong on its own, and a take-over that happened around the
  // same time must not turn it into a completed task.
  return error.code == models::ErrorCode::cancelled || error.code == models::ErrorCode::taken_over;
}

models::Status record_question(TaskRecord& record, const models::PendingQuestion& question) {
  return record.update([&](AgentTask& task) {
    task.status = TaskStatus::Waiting;
    stop_running(task);
    task.push_turn(models::Role::Assistant, job::question_with_options(question));
    task.pending_question = question;
    task.push_status(kWaitingEvent);
  });
}

models::Status record_failure(TaskRecord& record, const models::AppError& error) {
  return record.update([&](AgentTask& task) {
    task.status = TaskStatus::Failed;
    stop_running(task);
    task.job.safety_stop = error.code == models::ErrorCode::filtered;
    task.error = error.message;
    task.push_status(kErrorEvent);
    task.events.back().type = models::TaskEventKind::Error;
    task.finish_message();
  });
}

models::Status record_timeout(TaskRecord& record) {
  return record.update([&](AgentTask& task) {
    task.status = TaskStatus::Failed;
    stop_running(task);
    task.error = std::string(kTimedOutError);
    task.push_status(kTimedOutEvent);
    task.finish_message();
  });
}

models::Status record_answer(TaskRecord& record, std::string_view text) {
  const bool cancelled = record.cancellation()->is_cancelled();
  return record.update([&](AgentTask& task) {
    stop_running(task);
    if (cancelled) {
      task.status = TaskStatus::Cancelled;
      task.push_status(kCancelledEvent);
    } else {
      task.status = TaskStatus::Completed;
      task.result = std::string(text);
      task.push_status(kCompletedEvent);
    }
    task.finish_message();
  });
}

models::Status release_driving(TaskRecord& record) {
  return record.update([](AgentTask& task) { task.driving = false; });
}

void run_task(RunContext context) {
  run_task_with(
      std::move(context),
      [](const RunServices& run, const std::shared_ptr<TaskRecord>& record,
         models::StartAgent request) { return run_turn(run, record, std::move(request)); });
}

void run_task_with(RunContext context, const TurnRunner& turn, const models::Clock& clock) {
  const std::shared_ptr<TaskRecord> record = std::move(context.record);
  const std::shared_ptr<Cancellation> cancellation = record->cancellation();
  // The registry's shutdown stops the turn the way a cancel does.
  std::stop_callback on_shutdown(context.stop, [cancellation] { cancellation->cancel(); });

  models::StartAgent request = std::move(context.request);
  bool cancelled = false;
  for (;;) {
    // Only the first part of a run sees the one-time attachments of its request.
    models::StartAgent next = long_job::next_part_request(request);
    // Read for every part, so a change of the settings applies from the next part on.
    const nanoseconds limit = part_limit(*context.run.services.job_settings);
    auto limited = drive_pause::with_time_limit(
        [&] { return turn(context.run, record, std::move(request)); }, limit, *cancellation, clock);
    if (const auto* ended = std::get_if<models::Result<TurnEnd>>(&limited);
        ended && *ended && std::holds_alternative<NextPart>(**ended)) {
      request = std::move(next);
      continue;
    }
    if (std::holds_alternative<drive_pause::Cancelled>(limited)) {
      // Whoever cancelled the task wrote its state.
      cancelled = true;
    } else {
      record_ending(*record, limited);
    }
    break;
  }
  if (!cancelled && record->snapshot().driving) {
    if (auto released = release_driving(*record); !released)
      record->storage_failed(released.error());
  }
  context.permit.release();
}

}  // namespace agents

namespace agents::drive_pause {

Limited with_time_limit(const std::function<models::Result<TurnEnd>()>& turn, nanoseconds limit,
                        Cancellation& cancellation, const models::Clock& clock) {
  const models::Clock::time_point start = clock.now();
  std::atomic<bool> timed_out{false};
  // The watcher sleeps to the deadline; it is woken early when the turn ends (its own stop) or the
  // task is cancelled, and on its way out it is joined, also when the turn throws.
  std::jthread watcher([&](std::stop_token wake) {
    for (;;) {
      if (!clock.sleep_until(deadline_of(start, limit, cancellation.waited()), wake)) return;
      // The user's waiting time grew since this deadline was set: the part gets it back.
      if (clock.now() < deadline_of(start, limit, cancellation.waited())) continue;
      if (cancellation.is_cancelled()) return;
      timed_out.store(true);
      cancellation.cancel();
      return;
    }
  });
  std::stop_callback on_cancel(cancellation.cancelled(), [&watcher] { watcher.request_stop(); });

  models::Result<TurnEnd> outcome = turn();
  watcher.request_stop();
  watcher.join();
  if (timed_out.load()) return TimedOut{};
  if (cancellation.is_cancelled()) return Cancelled{};
  return outcome;
}

}  // namespace agents::drive_pause
