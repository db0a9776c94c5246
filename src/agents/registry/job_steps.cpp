// The job operations a turn calls: counting a step, and dropping the model service's own web
// search after it was refused.

#include <algorithm>
#include <limits>

#include "agents/job/job_ops.hpp"
#include "agents/registry/registry.hpp"

namespace agents {

namespace {

using models::json::Sorted;

template <class N>
N saturating_add(N a, N b) {
  return a > std::numeric_limits<N>::max() - b ? std::numeric_limits<N>::max() : a + b;
}

bool is_type(const Sorted& tool, std::string_view type) {
  auto it = tool.find("type");
  return it != tool.end() && it->is_string() && it->get_ref<const std::string&>() == type;
}

}  // namespace

models::Status record_step(TaskRecord& record, std::string_view, const models::json::Value& reply) {
  const job::TokenUsage usage = job::TokenUsage::from_response(reply);
  // The update leaves a finished task alone.
  return record.update([&](models::AgentTask& task) {
    auto& job = task.job;
    job.steps = saturating_add<uint32_t>(job.steps, 1);
    job.usage.input = saturating_add(job.usage.input, usage.input);
    job.usage.cached_input = saturating_add(job.usage.cached_input, usage.cached_input);
    job.usage.output = saturating_add(job.usage.output, usage.output);
    job.usage.reasoning = saturating_add(job.usage.reasoning, usage.reasoning);
    job.usage.requests = saturating_add(job.usage.requests, usage.requests);
  });
}

bool drop_hosted_search(const models::AppError& error, std::vector<Sorted>& tools,
                        std::vector<Sorted>& input) {
  if (!provider::refused_as_formed(error)) return false;
  auto is_search = [](const Sorted& tool) { return is_type(tool, "web_search"); };
  if (std::none_of(tools.begin(), tools.end(), is_search)) return false;
  std::erase_if(tools, is_search);
  // Items the service's own search left in the input from earlier replies go with the tool,
  // since a request without the tool cannot carry them.
  std::erase_if(input, [](const Sorted& item) { return is_type(item, "web_search_call"); });
  return true;
}

}  // namespace agents
