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
  // The report's objects keep their members in alphabetical order, nested ones included.
  job::TokenUsage total;
  json::Sorted rows = json::Sorted::array();
  for (const auto& task : tasks) {
    const job::TokenUsage& usage = task.job.usage;
    if (usage.requests == 0) continue;
    total.add(usage);
    json::Sorted row = json::Sorted::object();
    row["id"] = task.id;
    row["title"] = task.job.title;
    row["helperId"] = task.helper_id ? json::Sorted(*task.helper_id) : json::Sorted(nullptr);
    row["usage"] = json::write<json::Sorted>(usage);
    row["totalTokens"] = total_tokens(usage);
    rows.push_back(std::move(row));
  }
  json::Sorted report = json::Sorted::object();
  report["total"] = json::write<json::Sorted>(total);
  report["totalTokens"] = total_tokens(total);
  report["jobs"] = std::move(rows);
  return json::Value(report);
}

}  // namespace agents::long_job
