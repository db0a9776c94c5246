#include "agents/run_prep/run_prep.hpp"

#include <algorithm>
#include <limits>

#include <array>
#include <string>
#include <vector>

#include "agents/job/job_ops.hpp"
#include "agents/job/job_text.hpp"
#include "agents/job/job_title.hpp"
#include "models/share_out.hpp"
#include "models/text.hpp"
#include "secrets/secret_words.hpp"

namespace agents {

namespace {

using models::AgentTask;
using models::TaskEventKind;

constexpr std::string_view kRestartedEvent =
    "Tarvik restarted while this job was working. It can resume when you're ready.";
constexpr std::string_view kResumingEvent = "Resuming where it left off.";
constexpr std::string_view kRetryEvent = "Trying again. Finished steps are checked, not repeated.";
constexpr size_t kRecentSteps = 10;

constexpr std::array<std::string_view, 9> kProgressPrefixes = {"Saving ",
                                                               "Chrome: opening",
                                                               "Chrome: going to",
                                                               "Chrome: clicking",
                                                               "Chrome: typing",
                                                               "Chrome: uploading",
                                                               "Calling the selected",
                                                               "Reading the web page",
                                                               "Setting how this job repeats"};

bool recovery_applies(const AgentTask& task) {
  return task.status == models::TaskStatus::Interrupted && task.job.running_since &&
         !task.routine_id && !task.turns.empty() &&
         task.turns.back().role == models::Role::Assistant;
}

std::string_view without_final_stops(std::string_view text) {
  while (text.ends_with('.')) text.remove_suffix(1);
  return text;
}

}  // namespace

models::AgentTask restore_interrupted(const AgentTask& stored, storage::HistoryStore& history) {
  if (!recovery_applies(stored)) return stored;
  // Without an id for the question there is nothing to ask; the task stays as it was stored.
  auto question = job::resume_question(stored.turn_id);
  if (!question) return stored;

  AgentTask task = stored;
  note_recent_steps(task);
  task.job.running_since.reset();
  task.status = models::TaskStatus::Waiting;
  task.error.reset();
  task.result.reset();
  task.live_response.reset();
  task.driving = false;
  task.turns.back().text = job::question_with_options(*question);
  task.pending_question = std::move(*question);
  task.push_status(kRestartedEvent);
  task.touch();
  if (!history.update(task)) return stored;
  return task;
}

void continue_job(AgentTask& task, const ContinueKind& kind, std::string_view text,
                  const std::optional<job::Handoff>& handoff, uint64_t now) {
  const bool held = job::held_back(text, conversation_texts(task, handoff));
  job::JobState& state = task.job;
  state.running_since.reset();
  state.unattended_since.reset();
  state.unattended_parts = 0;

  if (std::holds_alternative<NewRequest>(kind)) {
    if (state.title.empty()) state.title = job::job_title(text, {});
    job::new_request(state, text, held);
    return;
  }
  if (std::holds_alternative<NoContinuation>(kind)) {
    state.continuation.reset();
    return;
  }

  const job::Continuation continuation = std::get<job::Continuation>(kind);
  state.continuation = continuation;
  state.safety_stop = false;
  switch (continuation) {
    case job::Continuation::KeepGoing:
    case job::Continuation::Resume: {
      // A go-ahead to continue is consent for this run only; the mouse and keyboard are asked
      // for again.
      task.control_consent = false;
      if (!held && !job::plain_continue(text) && !job::declines(text))
        job::add_rule(state.brief, text);
      if (continuation == job::Continuation::Resume) {
        task.push_status(kResumingEvent, now);
      } else {
        const uint32_t next = state.segment == UINT32_MAX ? state.segment : state.segment + 1;
        task.push_status("Keeping going: part " + std::to_string(next) + ".", now);
      }
      break;
    }
    case job::Continuation::Retry:
      // A retry counts its steps afresh, like a new request, so its parts get their whole budget.
      state.segment = 0;
      state.steps = 0;
      task.push_status(kRetryEvent, now);
      break;
    case job::Continuation::RunOn:
      break;
  }
}

void note_recent_steps(AgentTask& task) {
  uint64_t since = 0;
  for (auto it = task.turns.rbegin(); it != task.turns.rend(); ++it) {
    if (it->role == models::Role::User) {
      since = it->at;
      break;
    }
  }
  std::vector<std::string_view> lines;
  for (const auto& event : task.events)
    if (is_progress_line(event, since)) lines.push_back(without_final_stops(event.message));
  const size_t first = lines.size() > kRecentSteps ? lines.size() - kRecentSteps : 0;
  // The notes are copied first: the events they point into belong to the same task.
  const std::vector<std::string> notes(lines.begin() + static_cast<std::ptrdiff_t>(first),
                                       lines.end());
  for (const auto& note : notes) job::note_progress(task.job, note);
}

bool is_progress_line(const models::TaskEvent& event, uint64_t since_ms) {
  if (event.at < since_ms) return false;
  if (event.type == TaskEventKind::FileChange) return true;
  const std::string_view text = event.message;
  if (event.type == TaskEventKind::ToolCall && !text.starts_with("Capturing")) return true;
  for (std::string_view prefix : kProgressPrefixes)
    if (text.starts_with(prefix)) return true;
  return false;
}

namespace {

// An entry of a brief as it is compared across tasks: without trailing ellipses, its white space
// collapsed and trimmed, curly apostrophes straight, lower case.
std::string entry_key(std::string_view entry) {
  constexpr std::string_view kEllipsis = "\u2026";
  std::string_view rest = entry;
  while (rest.ends_with(kEllipsis)) rest.remove_suffix(kEllipsis.size());
  std::string plain;
  bool space = false;
  for (size_t pos = 0; pos < rest.size();) {
    const size_t begin = pos;
    const char32_t c = models::text::next_char(rest, pos);
    if (models::text::is_white_space(c)) {
      space = true;
      continue;
    }
    if (space && !plain.empty()) plain.push_back(' ');
    space = false;
    if (c == U'\u2019') {
      plain.push_back('\'');
    } else {
      plain.append(rest.substr(begin, pos - begin));
    }
  }
  return models::text::to_lower(plain);
}

std::vector<std::string> entry_keys(const job::JobBrief& brief) {
  std::vector<std::string> keys;
  if (!brief.goal.empty()) keys.push_back(entry_key(brief.goal));
  for (const auto& rule : brief.rules)
    if (!rule.empty()) keys.push_back(entry_key(rule));
  if (!brief.tone.empty()) keys.push_back(entry_key(brief.tone));
  return keys;
}

struct Conversation {
  std::vector<std::string> messages;
  std::vector<bool> from_user;
  std::vector<std::string> secret_words;
};

// The texts are copied from the task once and read in place; only a brief is checked against the
// messages themselves, so a task without one keeps no copy of them.
Conversation conversation_of(const AgentTask& task) {
  Conversation c;
  for (auto& t : conversation_texts(task, std::nullopt)) {
    c.messages.push_back(std::move(t.text));
    c.from_user.push_back(t.from_user);
  }
  c.secret_words = secrets::secret_words_of(c.messages);
  if (task.job.brief.empty()) c.messages = {};
  return c;
}

// Cleans one task's brief and notes; whether anything changed.
bool clean(job::JobState& state, const Conversation& c, const std::vector<std::string>& removed) {
  bool changed =
      !state.brief.empty() &&
      job::drop_secrets_from(state.brief, c.messages, c.from_user, c.secret_words, removed);
  const size_t notes = state.progress.size();
  std::erase_if(state.progress, [&](const std::string& note) {
    return job::secret_entry(note) || job::mentions_any(note, c.secret_words);
  });
  return changed || state.progress.size() != notes;
}

}  // namespace

std::vector<AgentTask> clean_stored_secrets(std::vector<AgentTask> tasks,
                                            storage::HistoryStore& history) {
  // Only a task whose job keeps a brief or notes has anything to lose; reading the secrets of a
  // conversation is the costly part, so the others are left unread.
  const auto keeps_text = [](const AgentTask& t) {
    return !t.job.brief.empty() || !t.job.progress.empty();
  };
  // Each conversation is read on its own, so the reading is shared out over a few threads.
  std::vector<Conversation> conversations(tasks.size());
  models::share_out(tasks.size(), models::share_out_threads(tasks.size()), [&](size_t i) {
    if (keeps_text(tasks[i])) conversations[i] = conversation_of(tasks[i]);
  });

  // First, on copies: what each brief loses, gathered for all tasks.
  std::vector<std::string> removed;
  for (size_t i = 0; i < tasks.size(); ++i) {
    if (!keeps_text(tasks[i])) continue;
    job::JobState copy = tasks[i].job;
    if (!clean(copy, conversations[i], {})) continue;
    const auto after = entry_keys(copy.brief);
    for (auto& key : entry_keys(tasks[i].job.brief)) {
      if (std::find(after.begin(), after.end(), key) == after.end()) removed.push_back(key);
    }
  }
  // Then on the tasks, dropping those entries wherever they were inherited.
  for (size_t i = 0; i < tasks.size(); ++i) {
    if (!keeps_text(tasks[i]) || !clean(tasks[i].job, conversations[i], removed)) continue;
    if (tasks[i].revision < std::numeric_limits<uint64_t>::max()) ++tasks[i].revision;
    (void)history.update(tasks[i]);
  }
  return tasks;
}

std::vector<AgentTask> stored_tasks(storage::HistoryStore& history) {
  std::vector<AgentTask> tasks = clean_stored_secrets(history.snapshots(), history);
  // A job that a restart cut off while it ran asks whether to resume before it gets its record.
  // Any other task is kept as it is, not copied over itself: a stored conversation can be
  // megabytes.
  for (AgentTask& task : tasks)
    if (recovery_applies(task)) task = restore_interrupted(task, history);
  return tasks;
}

}  // namespace agents
