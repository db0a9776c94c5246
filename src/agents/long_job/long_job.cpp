#include "agents/long_job/long_job.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "agents/job/job_text.hpp"
#include "agents/run_prep/run_prep.hpp"
#include "models/text.hpp"
#include "receipt/ladder.hpp"
#include "receipt/ledger.hpp"

namespace agents::long_job {

namespace {

using std::chrono::milliseconds;

uint32_t plus_one(uint32_t n) {
  return n == std::numeric_limits<uint32_t>::max() ? n : n + 1;
}

struct Spending {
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
    if (!job.unattended_since) job.unattended_since = job.running_since.value_or(models::now_ms());
    job.unattended_parts = plus_one(job.unattended_parts);
    job.continuation = job::Continuation::RunOn;
    t.push_status("Part " + std::to_string(job.segment) + " reached its limit after " +
                  std::to_string(steps) + " steps. Run to the finish is starting part " +
                  std::to_string(plus_one(job.segment)) + " on its own.");
  });
  if (!saved) return std::unexpected(saved.error());
  return Segment{RunOn{}};
}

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
  if (steps < budget.steps && (steps == 0 || elapsed < budget.working_time))
    return Segment{NotSpent{}};
  const models::AgentTask s = task.snapshot();
  if (!s.job.run_to_finish) return pause(task, steps, elapsed);
  const auto since = s.job.unattended_since ? s.job.unattended_since : s.job.running_since;
  const Spending spending = spending_of(ledger, s.id, since);
  if (spending.cap) {
    if (spending.spent < static_cast<double>(*spending.cap)) return next_part(task, steps);
    if (s.job.unattended_parts == 0) return pause(task, steps, elapsed);
    return run_on_pause(
        task, s,
        job::Amounts{money_text(spending.spent), money_text(static_cast<double>(*spending.cap))});
  }
  constexpr uint32_t kMaxUnattendedParts = 6;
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
  if (job.continuation || !job.progress.empty() || !job.brief.rules.empty() ||
      !job.brief.tone.empty())
    text = job::brief_instructions(job.brief, job.progress);
  for (auto it = input.begin(); it != input.end(); ++it) {
    if (!is_brief_message(*it)) continue;
    if (text) {
      (*it)["content"] = *text;
    } else {
      input.erase(it);
    }
    return;
  }
  if (!text) return;
  models::json::Sorted message = {{"content", *text}, {"role", "developer"}};
  input.insert(input.begin() + static_cast<long>(std::min(position, input.size())),
               std::move(message));
}

models::Status check_stop(const models::json::Value& reply) {
  switch (job::provider_stop(reply)) {
    case 0:
      return {};
    case 1:
      return std::unexpected(models::AppError::unavailable(
          "The AI provider's safety filter stopped this job, so it didn't finish. I can explain "
          "the general idea instead, without the step-by-step specifics."));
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
  for (const auto& t : texts)
    if (job::secret_entry(t.text)) guard.named = true;
  guard.secret_words = job::secret_words(texts);
  return guard;
}

}  // namespace agents::long_job

namespace agents::second_wind {

namespace {

// The seconds of "Try again in {} seconds." in a busy message, when it states them.
std::optional<uint64_t> stated_seconds(std::string_view message) {
  constexpr std::string_view kTry = "Try again in ";
  const size_t at = message.find(kTry);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = message.substr(at + kTry.size());
  rest = rest.substr(0, rest.find(kTry));
  size_t digits = 0;
  uint64_t n = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
    const uint64_t d = static_cast<uint64_t>(rest[digits] - '0');
    if (n > (std::numeric_limits<uint64_t>::max() - d) / 10) return std::nullopt;
    n = n * 10 + d;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  rest.remove_prefix(digits);
  while (!rest.empty()) {
    size_t next = 0;
    if (!models::text::is_white_space(models::text::next_char(rest, next))) break;
    rest.remove_prefix(next);
  }
  if (!rest.starts_with("second")) return std::nullopt;
  return n;
}

}  // namespace

std::optional<Hiccup> hiccup(const models::AppError& error) {
  const std::string_view m = error.message;
  if (error.status == 503) {
    static constexpr std::string_view kUnreachable[] = {
        "Could not reach OpenAI. Make sure this Mac is online, then retry.",
        "Could not reach Tarvik. Make sure this Mac is online, then retry.",
        "The answer from Tarvik was interrupted. Make sure this Mac is online, then retry.",
        "Tarvik took too long to answer. Try again.",
        "OpenAI response was interrupted.",
        "The OpenAI request timed out. Try again.",
    };
    for (std::string_view u : kUnreachable)
      if (m == u) return Hiccup{HiccupKind::Unreachable};
    if (m.starts_with("Tarvik AI is unavailable right now") ||
        m.starts_with("Tarvik AI can't start this right now"))
      return Hiccup{HiccupKind::Unavailable};
  } else if (error.status == 502) {
    if (m.starts_with("OpenAI rate or billing limit reached"))
      return Hiccup{HiccupKind::RateLimited};
    if (m.starts_with("OpenAI returned an upstream error") ||
        m.starts_with("Tarvik AI couldn't get an answer from OpenAI") ||
        m.starts_with("Tarvik AI returned an error"))
      return Hiccup{HiccupKind::Unavailable};
  } else if (error.status == 429 && m.starts_with("Tarvik AI is busy")) {
    if (auto seconds = stated_seconds(m)) return Hiccup{HiccupKind::RetryAfter, *seconds};
    return Hiccup{HiccupKind::RateLimited};
  }
  return std::nullopt;
}

std::chrono::milliseconds pause(Hiccup hiccup, double jitter) {
  double j = jitter;
  if (!std::isfinite(j) || j < 0) j = 0;
  if (j > 1) j = 1;
  double seconds = 2;
  switch (hiccup.kind) {
    case HiccupKind::Unreachable:
    case HiccupKind::Unavailable:
      seconds = 2 + 2 * j;
      break;
    case HiccupKind::RateLimited:
      seconds = 4 + 4 * j;
      break;
    case HiccupKind::RetryAfter:
      seconds = std::clamp(static_cast<double>(hiccup.retry_after_seconds), 2.0, 8.0);
      break;
  }
  seconds = std::clamp(seconds, 2.0, 8.0);
  return std::chrono::milliseconds(static_cast<int64_t>(std::llround(seconds * 1000)));
}

}  // namespace agents::second_wind
