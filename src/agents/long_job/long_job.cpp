/*
 * Decides after a turn's steps whether the current part of a job is spent and what follows: carry
 * on, start the next part unattended, or ask the user. segment_spent works on a snapshot and hands
 * over to one of three helpers, which save their change to the task first, so a failed save comes
 * back as an error and no question is asked. The rest keeps the brief message of the model input
 * current, turns reply stops into errors, and maps passing service errors to a retry pause.
 */
#include "agents/long_job/long_job.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "agents/job/job_text.hpp"
#include "agents/run_prep/run_prep.hpp"
#include "receipt/ladder.hpp"
#include "receipt/ledger.hpp"

namespace agents::long_job {

namespace {

using std::chrono::milliseconds;

// Stays at the largest value instead of wrapping to 0, which would read as no unattended parts
// yet.
uint32_t plus_one(uint32_t n) {
  return n == std::numeric_limits<uint32_t>::max() ? n : n + 1;
}

struct Spending {
  // Empty without a ledger or a cap; spent is then 0 without being looked up, so test cap first.
  std::optional<uint32_t> cap;
  double spent = 0;
};

Spending spending_of(receipt::Ledger* ledger, const std::string& job,
                     std::optional<uint64_t> since) {
  if (!ledger) return {};
  Spending s;
  s.cap = ledger->job_cap(job);
  if (s.cap) s.spent = ledger->job_spend(job, since).window_cents;
  return s;
}

// The plain pause: the part is spent and the job asks whether to keep going.
models::Result<Segment> pause(TaskRecord& task, uint32_t steps, milliseconds elapsed) {
  auto saved = task.change([&](models::AgentTask& t) {
    note_recent_steps(t);
    t.push_status("Paused after " + std::to_string(steps) +
                  " steps in this part. It continues when you say Keep going.");
  });
  if (!saved) return std::unexpected(saved.error());
  const models::AgentTask fresh = task.snapshot();
  auto question = job::keep_going_question(fresh.turn_id, steps, elapsed);
  if (!question) return std::unexpected(question.error());
  return Segment{std::move(*question)};
}

models::Result<Segment> next_part(TaskRecord& task, uint32_t steps) {
  auto saved = task.change([&](models::AgentTask& t) {
    note_recent_steps(t);
    job::JobState& job = t.job;
    // Set only while empty, so the spend window reaches back over the whole unattended run. The
    // job's running start comes before the clock, which would miss what the current part has
    // already spent.
    if (!job.unattended_since) job.unattended_since = job.running_since.value_or(models::now_ms());
    job.unattended_parts = plus_one(job.unattended_parts);
    job.continuation = job::Continuation::RunOn;
    // segment is only read here, not advanced: with segment 2 the line says part 2 reached its
    // limit and part 3 is starting.
    t.push_status("Part " + std::to_string(job.segment) + " reached its limit after " +
                  std::to_string(steps) + " steps. Run to the finish is starting part " +
                  std::to_string(plus_one(job.segment)) + " on its own.");
  });
  if (!saved) return std::unexpected(saved.error());
  return Segment{RunOn{}};
}

// The question is built from s, the snapshot the decision was made on. amounts is empty when the
// number of parts, not money, was the limit.
models::Result<Segment> run_on_pause(TaskRecord& task, const models::AgentTask& s,
                                     const std::optional<job::Amounts>& amounts) {
  auto saved = task.change([&](models::AgentTask& t) {
    note_recent_steps(t);
    t.push_status(
        "Run to the finish paused: it reached what it may do without you. It continues when you "
        "say Keep going.");
  });
  if (!saved) return std::unexpected(saved.error());
  auto question = job::run_on_spent_question(s.turn_id, s.job, amounts);
  if (!question) return std::unexpected(question.error());
  return Segment{std::move(*question)};
}

// refresh_brief finds its earlier message by this heading, so the text from
// job::brief_instructions has to start with it; otherwise each refresh would insert another
// message.
bool is_brief_message(const models::json::Sorted& item) {
  if (!item.is_object()) return false;
  auto role = item.find("role");
  if (role == item.end() || !role->is_string() || *role != "developer") return false;
  auto content = item.find("content");
  return content != item.end() && content->is_string() &&
         content->get_ref<const std::string&>().starts_with(kBriefHeading);
}

}  // namespace

std::string money_text(double cents) {
  return receipt::ladder::money(cents);
}

// Members are copied by name, so one added to StartAgent stays at its default in the next part
// until it is listed here.
models::StartAgent next_part_request(const models::StartAgent& request) {
  models::StartAgent next;
  next.prompt = request.prompt;
  next.helper_id = request.helper_id;
  next.mode = request.mode;
  next.allow_control = request.allow_control;
  next.allow_screen = request.allow_screen;
  return next;
}

models::Result<Segment> segment_spent(TaskRecord& task, const job::Budget& budget, uint32_t steps,
                                      std::chrono::steady_clock::time_point working_start,
                                      receipt::Ledger* ledger,
                                      std::chrono::steady_clock::time_point now) {
  const milliseconds elapsed = now > working_start
                                   ? std::chrono::duration_cast<milliseconds>(now - working_start)
                                   : milliseconds(0);
  // The time limit counts only after a completed step, so a slow first step does not end the part
  // with nothing done. With 40 steps and 30 minutes allowed, 0 steps after 45 minutes is not
  // spent, but 1 step after 30 minutes is.
  if (steps < budget.steps && (steps == 0 || elapsed < budget.working_time))
    return Segment{NotSpent{}};
  const models::AgentTask s = task.snapshot();
  if (!s.job.run_to_finish) return pause(task, steps, elapsed);
  const auto since = s.job.unattended_since ? s.job.unattended_since : s.job.running_since;
  const Spending spending = spending_of(ledger, s.id, since);
  if (spending.cap) {
    // Reaching the cap exactly counts as spent: 199.5 of 200 cents starts another part, 200 does
    // not.
    if (spending.spent < static_cast<double>(*spending.cap)) return next_part(task, steps);
    if (s.job.unattended_parts == 0) return pause(task, steps, elapsed);
    return run_on_pause(
        task, s,
        job::Amounts{money_text(spending.spent), money_text(static_cast<double>(*spending.cap))});
  }
  constexpr uint32_t kMaxUnattendedParts = 6;
  // The count is of parts already started unattended, so 0 to 5 start another and 6 pauses.
  if (s.job.unattended_parts < kMaxUnattendedParts) return next_part(task, steps);
  return run_on_pause(task, s, std::nullopt);
}

std::optional<models::PendingQuestion> cap_reached(const models::AgentTask& task,
                                                   receipt::Ledger* ledger) {
  if (!ledger) return std::nullopt;
  if (!task.job.run_to_finish || !task.job.unattended_since)
    return receipt::ladder::cap_reached(*ledger, task.id, task.job.running_since, task.turn_id);
  const Spending spending = spending_of(ledger, task.id, task.job.unattended_since);
  if (!spending.cap || spending.spent < static_cast<double>(*spending.cap)) return std::nullopt;
  auto question = job::run_on_spent_question(
      task.turn_id, task.job,
      job::Amounts{money_text(spending.spent), money_text(static_cast<double>(*spending.cap))});
  // Without an id there is no question to ask now; the next step checks the cap again.
  if (!question) return std::nullopt;
  return std::move(*question);
}

void refresh_brief(std::vector<models::json::Sorted>& input, const models::AgentTask& task,
                   size_t position) {
  const job::JobState& job = task.job;
  std::optional<std::string> text;
  // A goal alone brings no message; a continuation, progress, a rule or a tone does.
  if (job.continuation || !job.progress.empty() || !job.brief.rules.empty() ||
      !job.brief.tone.empty())
    text = job::brief_instructions(job.brief, job.progress);
  for (auto it = input.begin(); it != input.end(); ++it) {
    if (!is_brief_message(*it)) continue;
    if (text) {
      (*it)["content"] = *text;
    } else {
      // Erasing invalidates the iterator, so the loop must not go on after this; only the first
      // match is handled.
      input.erase(it);
    }
    return;
  }
  if (!text) return;
  models::json::Sorted message = {{"content", *text}, {"role", "developer"}};
  // The position is cut to the list's size, since inserting past the end is undefined: 5 in a list
  // of 3 appends.
  input.insert(input.begin() + static_cast<long>(std::min(position, input.size())),
               std::move(message));
}

models::Status check_stop(const models::json::Value& reply) {
  switch (job::provider_stop(reply)) {
    case 0:
      return {};
    case 1:
      return std::unexpected(models::AppError::filtered(kSafetyStopError));
    case 2:
      return std::unexpected(models::AppError::unavailable(
          "The model's reply hit its length limit before the job finished. Try again, or ask for "
          "a shorter result."));
    default:
      return std::unexpected(models::AppError::unavailable(
          "The model stopped before completing this task. Try a smaller task."));
  }
}

job::NotesGuard notes_guard(const models::AgentTask& task) {
  const auto texts = conversation_texts(task, std::nullopt);
  job::NotesGuard guard;
  // One secret entry in any text is enough; later texts do not clear the flag.
  for (const auto& t : texts)
    if (job::secret_entry(t.text)) guard.named = true;
  guard.secret_words = job::secret_words(texts);
  return guard;
}

}  // namespace agents::long_job

namespace agents::second_wind {

std::optional<Hiccup> hiccup(const models::AppError& error) {
  using models::ErrorCode;
  switch (error.code) {
    case ErrorCode::unreachable:
      return Hiccup{HiccupKind::Unreachable};
    case ErrorCode::upstream:
      return Hiccup{HiccupKind::Unavailable};
    case ErrorCode::rate_limited:
      return Hiccup{HiccupKind::RateLimited};
    case ErrorCode::busy:
      // A stated wait of 0 still becomes RetryAfter; pause raises it to 2 seconds.
      if (error.retry_after) return Hiccup{HiccupKind::RetryAfter, *error.retry_after};
      return Hiccup{HiccupKind::RateLimited};
    case ErrorCode::invalid:
    case ErrorCode::not_found:
    case ErrorCode::conflict:
    case ErrorCode::cancelled:
    case ErrorCode::taken_over:
    case ErrorCode::unavailable:
    case ErrorCode::filtered:
    case ErrorCode::storage:
      break;
  }
  return std::nullopt;
}

std::chrono::milliseconds pause(Hiccup hiccup, double jitter) {
  double j = jitter;
  // NaN would slip through the comparisons and clamps below, so it becomes 0 here, as does either
  // infinity.
  if (!std::isfinite(j) || j < 0) j = 0;
  if (j > 1) j = 1;
  double seconds = 2;
  switch (hiccup.kind) {
    case HiccupKind::Unreachable:
    case HiccupKind::Unavailable:
      // Jitter 0.25 gives 2.5 seconds, returned as 2500 ms; RateLimited would give 5 seconds.
      seconds = 2 + 2 * j;
      break;
    case HiccupKind::RateLimited:
      seconds = 4 + 4 * j;
      break;
    case HiccupKind::RetryAfter:
      // A stated wait gets no jitter, only the limits: 1 gives 2 seconds, 5 stays 5, 30 gives 8.
      seconds = std::clamp(static_cast<double>(hiccup.retry_after_seconds), 2.0, 8.0);
      break;
  }
  seconds = std::clamp(seconds, 2.0, 8.0);
  return std::chrono::milliseconds(static_cast<int64_t>(std::llround(seconds * 1000)));
}

}  // namespace agents::second_wind
