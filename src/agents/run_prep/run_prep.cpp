#include "agents/run_prep/run_prep.hpp"

namespace agents {

models::AgentTask restore_interrupted(const models::AgentTask& stored, storage::HistoryStore&) {
  return stored;
}

void continue_job(models::AgentTask&, const ContinueKind&, std::string_view,
                  const std::optional<job::Handoff>&) {}

void note_recent_steps(models::AgentTask&) {}

bool is_progress_line(const models::TaskEvent&, uint64_t) { return false; }

}  // namespace agents
