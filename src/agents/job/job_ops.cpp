#include "agents/job/job_ops.hpp"

// Placeholder bodies: each operation keeps its declared contract at its simplest until the job
// code is written in full.

namespace agents::job {

JobState new_job(std::string_view request, std::string title) {
  JobState job;
  job.title = std::move(title);
  job.request = std::string(request);
  return job;
}

void new_request(JobState& job, std::string_view text, bool) {
  job.request = std::string(text);
  job.segment = 0;
  job.steps = 0;
  job.second_winds = 0;
  job.unattended_parts = 0;
  job.progress.clear();
  job.continuation.reset();
  job.unattended_since.reset();
  job.safety_stop = false;
  job.handoff.reset();
}

void note_progress(JobState& job, std::string_view note) {
  if (note.empty() || (!job.progress.empty() && job.progress.back() == note)) return;
  if (job.progress.size() >= kMaxProgressNotes) job.progress.erase(job.progress.begin());
  job.progress.emplace_back(note);
}

std::string stopped_summary(const models::AgentTask&) {
  return "Stopped here, as you asked.";
}

JobBrief brief_from_request(std::string_view) {
  return {};
}

bool add_rule(JobBrief& brief, std::string_view rule) {
  if (brief.rules.size() >= kMaxBriefRules) return false;
  for (const auto& r : brief.rules)
    if (r == rule) return false;
  brief.rules.emplace_back(rule);
  return true;
}

bool secret_entry(std::string_view) {
  return false;
}
std::string replace_secrets(std::string_view text, size_t* left_out) {
  if (left_out) *left_out = 0;
  return std::string(text);
}
std::vector<std::string> secret_words(const std::vector<ConversationText>&) {
  return {};
}
bool mentions_any(std::string_view, const std::vector<std::string>&) {
  return false;
}
bool held_back(std::string_view, const std::vector<ConversationText>&) {
  return false;
}
bool declines(std::string_view reply) {
  return reply == "no" || reply == "stop";
}
bool plain_continue(std::string_view reply) {
  return reply == "continue";
}
bool lifts_not_now(std::string_view) {
  return false;
}
std::string not_now_event(bool) {
  return "Carried on without your mouse and keyboard.";
}

models::Result<models::PendingQuestion> resume_question(std::string_view turn_id) {
  models::PendingQuestion q;
  q.id = "resume";
  q.turn_id = std::string(turn_id);
  q.prompt = std::string(kResumePrompt);
  q.options = {{"resume", "Resume"}, {"leave-it", "Leave it"}};
  q.purpose = models::QuestionPurpose::Resume;
  return q;
}

int provider_stop(const models::json::Value&) {
  return 0;
}

models::Result<models::json::Value> apply_notes(models::AgentTask&, const models::json::Value&,
                                                const NotesGuard&) {
  return models::json::Value::object();
}

}  // namespace agents::job

namespace agents {

std::vector<job::ConversationText> conversation_texts(const models::AgentTask& task,
                                                      const std::optional<job::Handoff>&) {
  std::vector<job::ConversationText> out;
  for (const auto& t : task.turns) out.push_back({t.role == models::Role::User, t.text});
  return out;
}

}  // namespace agents
