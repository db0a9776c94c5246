#include "agents/long_job/long_job.hpp"

// Placeholder bodies: each check keeps its declared contract at its simplest (a part is never
// spent, no cap, no brief message, every stop accepted) until the job code is written in full.

namespace agents::long_job {

models::StartAgent next_part_request(const models::StartAgent& request) {
  models::StartAgent next;
  next.prompt = request.prompt;
  next.helper_id = request.helper_id;
  next.mode = request.mode;
  next.allow_control = request.allow_control;
  next.allow_screen = request.allow_screen;
  return next;
}

models::Result<Segment> segment_spent(TaskRecord&, const job::Budget&, uint32_t,
                                      std::chrono::steady_clock::time_point) {
  return Segment{NotSpent{}};
}

std::optional<models::PendingQuestion> cap_reached(const models::AgentTask&) {
  return {};
}

void refresh_brief(std::vector<models::json::Sorted>&, const models::AgentTask&, size_t) {}

models::Status check_stop(const models::json::Value&) {
  return {};
}

job::NotesGuard notes_guard(const models::AgentTask&) {
  return {};
}

}  // namespace agents::long_job

namespace agents::second_wind {

std::optional<Hiccup> hiccup(const models::AppError&) {
  return {};
}

std::chrono::milliseconds pause(Hiccup, double jitter) {
  return std::chrono::milliseconds(2000 + static_cast<int64_t>(jitter * 6000));
}

}  // namespace agents::second_wind
