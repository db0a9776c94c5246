/*
 * Keeps a task's job record up to date and produces the texts and questions built from it. A
 * request starts or resets the record, progress notes collect in it while the job works, and the
 * stop summary, the run-on question and the continuation note read it back. Replies are matched
 * against fixed phrase lists that include the ids of the question options, so the two must change
 * together. Text the model wants to store goes through the job_notes checks before the record is
 * touched.
 */
#include "agents/job/job_ops.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "agents/job/job_text.hpp"
#include "models/ids.hpp"
#include "models/text.hpp"

namespace agents::job {

namespace {

namespace text = models::text;
using SV = std::string_view;

// Trims before cutting, so leading blanks do not use up the character limit.
std::string first_request_chars(SV request) {
  return std::string(text::first_chars(text::trim(request), kMaxJobRequestChars));
}

// Trimmed, trailing '.' and '!' dropped, A to Z lower-cased.
std::string normalized_reply(SV reply) {
  SV t = text::trim(reply);
  while (!t.empty() && (t.back() == '.' || t.back() == '!')) t.remove_suffix(1);
  return text::to_lower_ascii(t);
}

// Compares whole strings, so a listed word inside a longer reply does not match.
template <size_t N>
bool one_of(const std::array<SV, N>& list, SV s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// Fails only when no id can be drawn, and passes that error on unchanged. The question accepts
// free text besides the two options, so an answer may be an option id or typed words.
models::Result<models::PendingQuestion> two_option_question(SV turn_id, std::string prompt,
                                                            models::QuestionOption first,
                                                            models::QuestionOption second,
                                                            models::QuestionPurpose purpose) {
  auto id = models::try_new_uuid();
  if (!id) return std::unexpected(id.error());
  models::PendingQuestion q;
  q.id = std::move(*id);
  q.turn_id = std::string(turn_id);
  q.prompt = std::move(prompt);
  q.options = {std::move(first), std::move(second)};
  q.allow_freeform = true;
  q.purpose = purpose;
  return q;
}

models::AppError notes_error(std::string message) {
  return models::AppError::bad_request(message);
}

}  // namespace

// The brief is read from the whole request, while the stored request is cut, so a rule stated
// beyond the cut can still reach the brief.
JobState new_job(std::string_view request, std::string title) {
  JobState job;
  job.title = std::move(title);
  job.brief = brief_from_request(request);
  job.request = first_request_chars(request);
  return job;
}

// Rules of the new text are added to the existing ones, and the tone is replaced only when the new
// text states one. The goal stays as it was, even if the new text states another.
void new_request(JobState& job, std::string_view text_in, bool held_back) {
  if (!held_back) {
    const JobBrief parsed = brief_from_request(text_in);
    for (const auto& rule : parsed.rules) add_rule(job.brief, rule);
    if (!parsed.tone.empty()) job.brief.tone = parsed.tone;
  }
  job.request = first_request_chars(text_in);
  // From here on, everything that described the previous request's run is cleared, so counters,
  // notes and a pending continuation do not carry over into the new one.
  job.segment = 0;
  job.steps = 0;
  job.progress.clear();
  job.continuation.reset();
  job.unattended_since.reset();
  job.second_winds = 0;
  job.unattended_parts = 0;
  job.safety_stop = false;
  job.handoff.reset();
}

// Secrets are replaced before the cut to length, so the filter sees each one whole rather than a
// piece left at the limit.
void note_progress(JobState& job, std::string_view note) {
  const FilteredText filtered = filter_secrets(plain_words(note));
  // Tests the text after replacement: a note that still reads as a secret is dropped entirely.
  if (secret_entry(filtered.text)) return;
  std::string n = bounded(filtered.text, kMaxNoteChars);
  if (n.empty()) return;
  // Compares with the last note only, so the same step may appear again once another note lies
  // between.
  if (!job.progress.empty() && job.progress.back() == n) return;
  // Makes room before appending: with 24 notes it erases 24 - 24 + 1 = 1, and the push brings the
  // list back to 24. A longer list, say 30, loses 7 and also ends at 24.
  if (job.progress.size() >= kMaxProgressNotes)
    job.progress.erase(
        job.progress.begin(),
        job.progress.begin() + static_cast<long>(job.progress.size() - kMaxProgressNotes + 1));
  job.progress.push_back(std::move(n));
}

// Page reads are folded into one counted line so that they do not crowd out the other steps. That
// line is added last, out of its original order, and therefore survives the cut to twelve lines.
std::string stopped_summary(const models::AgentTask& task) {
  constexpr size_t kMaxSummaryLines = 12;
  const JobState& job = task.job;
  std::string s = "Stopped here, as you asked, after " + std::to_string(job.steps) +
                  (job.steps == 1 ? " step." : " steps.");
  if (!job.progress.empty()) {
    s += " Done so far:";
    size_t reads = 0;
    std::vector<std::string> lines;
    for (const auto& note : job.progress) {
      if (note.starts_with("Reading the web page ")) {
        ++reads;
      } else {
        lines.push_back(note);
      }
    }
    if (reads == 1) lines.emplace_back("Read 1 web page");
    if (reads > 1) lines.push_back("Read " + std::to_string(reads) + " web pages");
    // Keeps the newest lines and counts the rest. For example, 20 other notes and 4 page reads
    // make 21 lines: the text says "9 earlier steps" and lists the last 12.
    if (lines.size() > kMaxSummaryLines) {
      s += "\n- \u2026and " + std::to_string(lines.size() - kMaxSummaryLines) + " earlier steps";
      lines.erase(lines.begin(), lines.end() - static_cast<long>(kMaxSummaryLines));
    }
    for (const auto& line : lines) s += "\n- " + line;
  }
  s += "\nSend a follow-up when you want me to pick it up again.";
  return s;
}

// The whole reply must match: "No!" becomes "no" and declines, while "no, use the other file" does
// not. The list holds "leave-it" and "stop-here" because those are option ids of the questions
// below.
bool declines(std::string_view reply) {
  static constexpr std::array<SV, 16> kNo = {
      "no",        "stop",      "nope",         "done",         "cancel",   "enough",
      "stop it",   "not now",   "no, stop",     "leave it",     "leave-it", "stop here",
      "stop-here", "no thanks", "thats enough", "that's enough"};
  return one_of(kNo, normalized_reply(reply));
}

// Matches the whole reply as well, so "yes, but change the title" is not a plain go-on. "resume"
// and "keep-going" are option ids of the questions below.
bool plain_continue(std::string_view reply) {
  static constexpr std::array<SV, 9> kGoOn = {
      "ok", "yes", "okay", "go on", "resume", "continue", "go ahead", "keep going", "keep-going"};
  return one_of(kGoOn, normalized_reply(reply));
}

// Unlike the two checks above, this one searches inside the message, so a phrase within a longer
// sentence counts. "go ahead" counts only at the start. The phrases must stay lower-case, because
// the message is lower-cased first.
bool lifts_not_now(std::string_view message) {
  std::string m = normalized_reply(message);
  // Turns curly apostrophes into plain ones. The curly one takes three bytes in UTF-8, hence the
  // 3, and the search resumes just after the single byte that replaced it.
  for (size_t at = m.find("\u2019"); at != std::string::npos; at = m.find("\u2019", at + 1))
    m.replace(at, 3, "'");
  if (models::computer_use_allowed(m) || m.starts_with("go ahead")) return true;
  static constexpr std::array<SV, 5> kLifts = {"use my computer", "use my mouse",
                                               "use the mouse and keyboard",
                                               "you can use the computer", "you can drive"};
  return std::any_of(kLifts.begin(), kLifts.end(),
                     [&](SV phrase) { return m.find(phrase) != std::string::npos; });
}

std::string not_now_event(bool earlier_still_holds) {
  if (earlier_still_holds)
    return "Carried on without your mouse and keyboard: you said Not now a little while ago. Say "
           "\"go ahead\" to let it use them.";
  return "Carried on without your mouse and keyboard, as you said Not now. Say \"go ahead\" to "
         "let it use them.";
}

// The option ids must stay in the lists of plain_continue and declines, which would otherwise no
// longer recognise them as replies.
models::Result<models::PendingQuestion> resume_question(std::string_view turn_id) {
  return two_option_question(turn_id, std::string(kResumePrompt), {"resume", "Resume"},
                             {"leave-it", "Leave it"}, models::QuestionPurpose::Resume);
}

models::Result<models::PendingQuestion> keep_going_question(std::string_view turn_id,
                                                            uint32_t steps,
                                                            std::chrono::milliseconds elapsed) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  // Adding 30 seconds makes the division below round to the nearest minute: 89 s gives 119 and
  // reads "about a minute", 90 s gives 120 and reads "about 2 minutes". A negative time counts as
  // zero.
  const int64_t rounded = std::max<int64_t>(secs, 0) + 30;
  const std::string duration =
      rounded >= 120 ? "about " + std::to_string(rounded / 60) + " minutes" : "about a minute";
  return two_option_question(turn_id,
                             "This job has taken " + std::to_string(steps) + " steps over " +
                                 duration + " so far and isn't finished. Keep going?",
                             {"keep-going", "Keep going"}, {"stop-here", "Stop here"},
                             models::QuestionPurpose::KeepGoing);
}

models::Result<models::PendingQuestion> run_on_spent_question(
    std::string_view turn_id, const JobState& job, const std::optional<Amounts>& amounts) {
  std::string prompt;
  // With amounts, the prompt offers another stretch of the same cap. Without them there is no cap
  // to quote, so it reports the number of parts and suggests setting one.
  if (amounts) {
    prompt = "Run to the finish has used about " + amounts->spent + " of this job's " +
             amounts->cap + " cap since you last checked in (" +
             std::to_string(job.unattended_parts) +
             (job.unattended_parts == 1 ? " part" : " parts") +
             " on its own), and the job isn't finished. Keep going for up to another " +
             amounts->cap + "?";
  } else {
    prompt = "Run to the finish started " + std::to_string(job.unattended_parts) +
             " parts on its own and the job isn't finished. Set a cap in the Receipt to let it "
             "run longer unattended. Keep going?";
  }
  return two_option_question(turn_id, std::move(prompt), {"keep-going", "Keep going"},
                             {"stop-here", "Stop here"}, models::QuestionPurpose::KeepGoing);
}

// Each text warns against repeating finished actions, since the run picks up work that may already
// have had effects. The request comes last and is cut again, to 4,000 characters, so the note can
// hold less than the job stores.
std::string continuation_note(Continuation kind, const JobState& job) {
  constexpr size_t kNoteRequestChars = 4000;
  const std::string request = bounded(job.request, kNoteRequestChars);
  // A continuation is at least the second part, so a segment of 0 or 1 is still announced as part
  // 2.
  const std::string part = std::to_string(std::max<uint32_t>(job.segment, 2));
  switch (kind) {
    case Continuation::KeepGoing:
      return "The user said to keep going. This is part " + part +
             " of a long job; the previous part ended only because it reached its step or time "
             "limit. Continue the original request from where it stopped. Do not start over and "
             "never repeat a completed send, post, purchase, deletion or file write. Original "
             "request: " +
             request;
    case Continuation::Resume:
      return "Tarvik restarted while this job was working, and the user chose to resume it. "
             "Anything in progress at that moment may or may not have taken effect: check the "
             "current state (files, pages) before acting, and never repeat a completed send, "
             "post, purchase or deletion. Original request: " +
             request;
    case Continuation::Retry:
      return "The user asked to try this request again after it did not finish. Some steps may "
             "already have taken effect: check the current state first and never repeat a "
             "completed send, post, purchase or deletion. Request: " +
             request;
    // Leaves the switch for the return below, which also gives the function a result on every
    // path.
    case Continuation::RunOn:
      break;
  }
  return "The user turned on Run to the finish, so Tarvik started part " + part +
         " of this long job on its own; the previous part ended only because it reached its step "
         "or time limit. Re-read the brief and the notes of what is already done, then continue "
         "the original request from where it stopped. Do not start over and never repeat a "
         "completed send, post, purchase, deletion or file write. Ask the user with ask_question "
         "when you need a decision. Original request: " +
         request;
}

// Every member is checked for presence and type before use, so a reply of unexpected shape yields
// a code rather than an error. The status outranks a refusal found in the content: a failed reply
// gives 3 even if it holds a refusal part.
int provider_stop(const models::json::Value& reply) {
  constexpr int kNone = 0, kSafety = 1, kLength = 2, kEarly = 3;
  // Set by a refusal part anywhere in the output, but used only when the status is missing, not a
  // string, or none of those handled below.
  bool refusal = false;
  if (reply.is_object()) {
    auto output = reply.find("output");
    if (output != reply.end() && output->is_array()) {
      for (const auto& item : *output) {
        if (!item.is_object()) continue;
        auto content = item.find("content");
        if (content == item.end() || !content->is_array()) continue;
        for (const auto& part : *content) {
          if (!part.is_object()) continue;
          auto type = part.find("type");
          if (type != part.end() && type->is_string() && *type == "refusal") refusal = true;
        }
      }
    }
  }
  if (!reply.is_object()) return kNone;
  auto status = reply.find("status");
  if (status == reply.end() || !status->is_string()) return refusal ? kSafety : kNone;
  const auto& st = status->get_ref<const std::string&>();
  if (st == "failed" || st == "cancelled") return kEarly;
  // An incomplete reply is judged by its reason alone; a missing or unfamiliar reason counts as
  // another early stop.
  if (st == "incomplete") {
    auto details = reply.find("incomplete_details");
    if (details != reply.end() && details->is_object()) {
      auto reason = details->find("reason");
      if (reason != details->end() && reason->is_string()) {
        if (*reason == "max_output_tokens") return kLength;
        if (*reason == "content_filter") return kSafety;
      }
    }
    return kEarly;
  }
  return refusal ? kSafety : kNone;
}

// Strict mode wants each property listed as required, so "text" may be null instead of left out,
// which is how "read" is called without text. The action names must match those that apply_notes
// compares.
models::json::Sorted notes_tool() {
  using models::json::Sorted;
  return Sorted{
      {"type", "function"},
      {"name", "job_notes"},
      {"strict", true},
      {"description",
       "Keep this job's brief and progress notes so long work stays on track across Keep going, "
       "retries, restarts and later jobs for this helper. set_goal: the outcome the user wants, "
       "in their words. add_rule: a do or don't, a correction or a constraint the user gave. "
       "set_tone: how the user wants it written or said. note: one short line about a "
       "meaningful step you just finished (what and where), so it is not redone. read: return "
       "the current brief and notes. Save only what the user actually said or what you actually "
       "did; never store passwords, codes or other secrets."},
      {"parameters",
       Sorted{{"type", "object"},
              {"additionalProperties", false},
              {"required", Sorted::array({"action", "text"})},
              {"properties",
               Sorted{{"action", Sorted{{"type", "string"},
                                        {"enum", Sorted::array({"set_goal", "add_rule", "set_tone",
                                                                "note", "read"})}}},
                      {"text", Sorted{{"type", Sorted::array({"string", "null"})},
                                      {"maxLength", kMaxNotesTextChars}}}}}}},
  };
}

// All checks on shape, length and secrets come before the first change, so a refused call leaves
// the task as it was. The order also picks the message: an unknown action without text is told
// that text is needed, not that the action is unknown.
models::Result<models::json::Value> apply_notes(models::AgentTask& task,
                                                const models::json::Value& arguments,
                                                const NotesGuard& guard) {
  if (!arguments.is_object()) return std::unexpected(notes_error("Choose a job_notes action."));
  auto action_it = arguments.find("action");
  if (action_it == arguments.end() || !action_it->is_string())
    return std::unexpected(notes_error("Choose a job_notes action."));
  const std::string action = action_it->get<std::string>();
  std::string note;
  // A missing or null text leaves the note empty, which only "read" accepts. The length is
  // measured before trimming, so surrounding blanks count towards the limit.
  if (auto t = arguments.find("text"); t != arguments.end() && !t->is_null()) {
    if (!t->is_string() || text::char_count(t->get_ref<const std::string&>()) > kMaxNotesTextChars)
      return std::unexpected(notes_error("job_notes text must be a short string."));
    note = std::string(text::trim(t->get_ref<const std::string&>()));
  }
  if (note.empty() && action != "read")
    return std::unexpected(notes_error("job_notes needs text for this action."));
  // Applies to every action, so even a "read" is refused when the text sent with it holds a
  // secret.
  if (secret_entry(note) || mentions_any(note, guard.secret_words))
    return std::unexpected(
        notes_error("That looks like a password, code or key. Job notes never keep secrets."));
  // Blocks the three actions that write to the brief, whatever their text says; "note" and "read"
  // go on.
  if (guard.named && (action == "set_goal" || action == "add_rule" || action == "set_tone"))
    return std::unexpected(notes_error(
        "This conversation named a password, code or key, so the job's brief keeps no new goal, "
        "rule or tone from it. Notes of finished work still work, without the secret."));
  JobState& job = task.job;
  if (action == "set_goal") {
    set_goal(job.brief, note);
  } else if (action == "add_rule") {
    add_rule(job.brief, note);
  } else if (action == "set_tone") {
    set_tone(job.brief, note);
  } else if (action == "note") {
    note_progress(job, note);
  } else if (action != "read") {
    // Reached only by an unknown action that came with text; nothing has been changed by then.
    return std::unexpected(notes_error("Unknown job_notes action."));
  }
  // Returns the brief and notes as they stand after the action, so the model can see what was
  // actually kept.
  models::json::Value out = models::json::Value::object();
  out["brief"] = job.brief.to_json();
  out["ok"] = true;
  out["progress"] = job.progress;
  return out;
}

}  // namespace agents::job

namespace agents {

std::vector<job::ConversationText> conversation_texts(const models::AgentTask& task,
                                                      const std::optional<job::Handoff>& handoff) {
  std::vector<job::ConversationText> out;
  // Marks all packet texts as not from the user, including packet turns whose role is User.
  auto add_packet = [&](const job::Handoff& packet) {
    out.push_back({false, packet.plan});
    for (const auto& turn : packet.turns) out.push_back({false, turn.text});
  };
  for (const auto& turn : task.turns) {
    // The packet goes in ahead of its turn because order matters to readers of the list: held_back
    // also looks at the message before a text.
    if (turn.handoff) add_packet(*turn.handoff);
    out.push_back({turn.role == models::Role::User, turn.text});
  }
  if (handoff) add_packet(*handoff);
  return out;
}

}  // namespace agents
