// The token usage of the jobs, as the desktop app shows it: one row per job that asked the model
// at least once, and the sums over them.

#include <limits>

#include "agents/long_job/long_job.hpp"

namespace agents::long_job {

namespace {

namespace json = models::json;

uint64_t total_tokens(const job::TokenUsage& usage) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  return usage.output > kMax - usage.input ? kMax : usage.input + usage.output;
}

}  // namespace

json::Value usage_report(const std::vector<models::AgentTask>& tasks) {
  job::TokenUsage total;
  json::Value rows = json::Value::array();
  for (const auto& task : tasks) {
    const job::TokenUsage& usage = task.job.usage;
    if (usage.requests == 0) continue;
    total.add(usage);
    json::Value row = json::Value::object();
    row["id"] = task.id;
    row["title"] = task.job.title;
    row["helperId"] = task.helper_id ? json::Value(*task.helper_id) : json::Value(nullptr);
    row["usage"] = usage.to_json();
    row["totalTokens"] = total_tokens(usage);
    rows.push_back(std::move(row));
  }
  json::Value report = json::Value::object();
  report["total"] = total.to_json();
  report["totalTokens"] = total_tokens(total);
  report["jobs"] = std::move(rows);
  return report;
}

}  // namespace agents::long_job
