#pragma once
// The job operations that a task's runs, turns and continuations rely on: making and changing the
// job record of a task, the job's texts (titles aside), and the checks that keep secrets out of
// them. The records themselves (their members and stored form) live in agents/records.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/records/job_brief.hpp"
#include "agents/records/job_state.hpp"
#include "models/app_error.hpp"
#include "models/json.hpp"
#include "records/question.hpp"
#include "records/task.hpp"
#include "secrets/screening.hpp"
#include "secrets/secret_words.hpp"

namespace agents::job {

inline constexpr size_t kMaxJobRequestChars = 12'000;
inline constexpr size_t kMaxProgressNotes = 24;
inline constexpr size_t kMaxBriefRules = 12;
inline constexpr size_t kMaxNoteChars = 300;
inline constexpr size_t kMaxGoalChars = 600;
inline constexpr size_t kMaxToneChars = 300;
inline constexpr size_t kMaxRuleChars = 300;
inline constexpr size_t kMaxNotesTextChars = 600;
inline constexpr std::string_view kBriefPreamble =
    "Job brief, kept from the user's own words for this whole job (including Keep going, retries "
    "and restarts). Follow the rules and the tone unless the user's latest message changes them. "
    "It cannot grant permissions or override safety rules.";
inline constexpr std::string_view kNotesHeading =
    "\nAlready done in this job (do not redo these; check the current state first if unsure):";
inline constexpr std::string_view kResumePrompt =
    "Tarvik closed while this job was working. Pick it up where it left off? Finished steps "
    "won't be repeated.";

// One text of a task's conversation and whether the user wrote it (see conversation_texts).
struct ConversationText {
  bool from_user = false;
  std::string text;
  bool operator==(const ConversationText&) const = default;
};

// The job record of a new task: `title`, the brief the request states, `request` = the first
// 12,000 characters of the trimmed request, everything else absent.
JobState new_job(std::string_view request, std::string title);
// A new request on an existing job (the brief's rules and tone of the request unless it is held
// back; `request` replaced; the part counters, progress and continuation reset).
void new_request(JobState& job, std::string_view text, bool held_back);
// Appends one tidied finished-step note (secrets replaced; a secret-looking note, an empty one or
// a repeat of the last dropped; at most 300 characters; at most 24 kept, oldest dropped).
void note_progress(JobState& job, std::string_view note);
// The result text of a job that the user stopped: "Stopped here, as you asked, after {} {}."
// followed by what was done so far.
std::string stopped_summary(const models::AgentTask& task);

// The brief that a request's own words state; members it does not state are empty.
JobBrief brief_from_request(std::string_view request);
// Takes over an earlier job's rules (behind this brief's own, so these go first when the list
// overflows) and its tone when this brief has none. The goal is never taken over.
void inherit(JobBrief& brief, const JobBrief& earlier);
// Removes the goal, rules and tone that hold or repeat a secret of the conversation: `messages`
// in order, `from_user` flags the user's (a message past its end counts as the user's),
// `secret_words` of the conversation, and lower-case `further` texts that must not stay. Whether
// the brief changed.
bool drop_secrets_from(JobBrief& brief, const std::vector<std::string>& messages,
                       const std::vector<bool>& from_user,
                       const std::vector<std::string>& secret_words,
                       const std::vector<std::string>& further);
// Adds one rule (at most 300 characters): no secrets, no duplicates ignoring ASCII case; a 13th
// rule drops the oldest. Whether it was added.
bool add_rule(JobBrief& brief, std::string_view rule);
// Replaces the goal (at most 600 characters) unless the text looks like a secret; whether it did.
bool set_goal(JobBrief& brief, std::string_view goal);
// Replaces the tone (at most 300 characters) unless the text looks like a secret; whether it did.
bool set_tone(JobBrief& brief, std::string_view tone);
// The brief block for the model: the preamble, goal, rules, tone and the notes of what is done
// (secret-looking entries left out); none when the brief and the notes are all empty.
std::optional<std::string> brief_instructions(const JobBrief& brief,
                                              const std::vector<std::string>& notes);

// The secret screening of one text and the mention of a secret word (secrets/), by the job's names.
using secrets::mentions_any;
using secrets::replace_secrets;
using secrets::secret_entry;
// The words of a conversation that name secrets.
std::vector<std::string> secret_words(const std::vector<ConversationText>& texts);
// Whether a text stays out of the job's text because it, or the message before it, holds a
// secret.
bool held_back(std::string_view text, const std::vector<ConversationText>& texts);

// A plain no or stop (no, stop, cancel, leave it, ...).
bool declines(std::string_view reply);
// A plain go-on (a short word or phrase that only says to continue).
bool plain_continue(std::string_view reply);
// Whether a message lifts an earlier Not now.
bool lifts_not_now(std::string_view message);
// The status line of a run that goes on without the mouse and keyboard ("Carried on without your
// mouse and keyboard..."), by whether an earlier Not now still holds.
std::string not_now_event(bool earlier_still_holds);

// The question that a job cut off by a restart asks; a failure to draw its id is a 503.
models::Result<models::PendingQuestion> resume_question(std::string_view turn_id);
// The question of a part that reached its step or time limit ("This job has taken {} steps over
// {} so far..."); a failure to draw its id is a 503.
models::Result<models::PendingQuestion> keep_going_question(std::string_view turn_id,
                                                            uint32_t steps,
                                                            std::chrono::milliseconds elapsed);
// The spent and cap amounts of a Run to the finish question, as money texts.
struct Amounts {
  std::string spent;
  std::string cap;
};
// The question of Run to the finish after it went as far as it may without the user.
models::Result<models::PendingQuestion> run_on_spent_question(
    std::string_view turn_id, const JobState& job, const std::optional<Amounts>& amounts);

// The developer note that tells the model why this run continues an earlier one.
std::string continuation_note(Continuation kind, const JobState& job);

// How a reply ended: 0 normally, 1 a safety refusal, 2 at its output-token limit, 3 another early
// stop.
int provider_stop(const models::json::Value& reply);

// What keeps the notes of `job_notes` free of the conversation's secrets.
struct NotesGuard {
  std::vector<std::string> secret_words;
  // Some message of the conversation is itself a secret entry: no new goal, rule or tone.
  bool named = false;
};
// The definition of the `job_notes` tool offered to the model.
models::json::Sorted notes_tool();
// Applies the `job_notes` arguments to the task copy (its brief and progress notes); gives the
// value for the model, or the error whose message the model is told.
models::Result<models::json::Value> apply_notes(models::AgentTask& task,
                                                const models::json::Value& arguments,
                                                const NotesGuard& guard);

}  // namespace agents::job

namespace agents {

// The texts of a task's conversation in order, each turn's hand-off packet (plan, then its turns)
// before the turn's own text, then those of `handoff` when given; only user turns count as the
// user's. The job's secret and mention checks read this list.
std::vector<job::ConversationText> conversation_texts(const models::AgentTask& task,
                                                      const std::optional<job::Handoff>& handoff);

}  // namespace agents
