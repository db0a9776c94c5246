/*
 * Converts a job's state, repeat and token usage to and from JSON, and does the token counting.
 * from_response turns one model answer into a usage of one request, and add sums such usages
 * without wrapping around.
 */
#include "agents/records/job_state.hpp"

#include <algorithm>
#include <limits>
#include <string_view>

namespace agents::job {

using models::json::Read;
using models::json::Value;

Read<TokenUsage> TokenUsage::from_json(const Value& v, const std::string& path) {
  return models::json::read_record<TokenUsage>(v, path);
}
Value TokenUsage::to_json() const {
  return models::json::write_record(*this);
}

namespace {

constexpr uint64_t kMaxResponseCount = 4'294'967'295;

// A count of the answer's usage: a non-negative whole number, at most the largest 32-bit count.
uint64_t count_at(const Value& usage, std::string_view details, std::string_view key) {
  // An empty details name reads the count from the usage object itself; a named details object
  // that is missing or of another type gives 0.
  const Value* holder = &usage;
  if (!details.empty()) {
    holder = models::json::member(usage, details);
    if (holder == nullptr || !holder->is_object()) return 0;
  }
  const Value* count = models::json::member(*holder, key);
  if (count == nullptr) return 0;
  // Larger counts are cut, not refused: 5,000,000,000 becomes 4,294,967,295.
  if (count->is_number_unsigned()) return std::min(count->get<uint64_t>(), kMaxResponseCount);
  if (count->is_number_integer() && count->get<int64_t>() >= 0)
    return std::min(static_cast<uint64_t>(count->get<int64_t>()), kMaxResponseCount);
  // Negative numbers, fractions such as 12.5 and text count as 0.
  return 0;
}

template <class T>
void add_saturating(T& into, T more) {
  // Comparing with the room left avoids overflowing in the test itself: for 32 bits, 4,294,967,290
  // plus 10 stops at 4,294,967,295.
  into = into > std::numeric_limits<T>::max() - more ? std::numeric_limits<T>::max() : into + more;
}

}  // namespace

TokenUsage TokenUsage::from_response(const Value& answer) {
  TokenUsage usage;
  // Counted even when the answer carries no usage, so the job still appears in usage_report, which
  // skips jobs with 0 requests.
  usage.requests = 1;
  const Value* u = answer.is_object() ? models::json::member(answer, "usage") : nullptr;
  if (u == nullptr || !u->is_object()) return usage;
  usage.input = count_at(*u, "", "input_tokens");
  usage.cached_input = count_at(*u, "input_tokens_details", "cached_tokens");
  usage.output = count_at(*u, "", "output_tokens");
  usage.reasoning = count_at(*u, "output_tokens_details", "reasoning_tokens");
  return usage;
}

void TokenUsage::add(const TokenUsage& other) {
  add_saturating(input, other.input);
  add_saturating(cached_input, other.cached_input);
  add_saturating(output, other.output);
  add_saturating(reasoning, other.reasoning);
  add_saturating(requests, other.requests);
}

Read<JobRepeat> JobRepeat::from_json(const Value& v, const std::string& path) {
  return models::json::read_record<JobRepeat>(v, path);
}
Value JobRepeat::to_json() const {
  return models::json::write_record(*this);
}

Read<JobState> JobState::from_json(const Value& v, const std::string& path) {
  return models::json::read_record<JobState>(v, path);
}
Value JobState::to_json() const {
  return models::json::write_record(*this);
}

}  // namespace agents::job
