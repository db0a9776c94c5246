#pragma once
// The long-job record every task keeps in its `job` member: request, brief, parts, progress notes,
// token usage, timetable, Run to the finish and Not now state, and the hand-off packet.
// Only the records and their JSON forms live here; the job code owns the operations.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/records/handoff.hpp"
#include "agents/records/job_brief.hpp"
#include "models/json.hpp"

namespace agents::job {

// Why the current run continues an earlier one.
enum class Continuation { KeepGoing, Resume, Retry, RunOn };

std::string_view to_string(Continuation c);
std::optional<Continuation> parse_continuation(std::string_view text);
models::json::Read<Continuation> continuation_from_json(const models::json::Value& v,
                                                        const std::string& path);

// Tokens spent by the job's model requests. Every member may be missing when read; every member is
// always written.
struct TokenUsage {
  uint64_t input = 0;
  uint64_t cached_input = 0;
  uint64_t output = 0;
  uint64_t reasoning = 0;
  uint32_t requests = 0;

  static models::json::Read<TokenUsage> from_json(const models::json::Value& v,
                                                  const std::string& path = {});
  models::json::Value to_json() const;

  bool operator==(const TokenUsage&) const = default;
};

// The view of the routine that repeats the job. Every member is required when read and always
// written. The schedule is the routine store's own JSON form, kept as it came so that it is written
// back unchanged (member order included); it must be an object.
struct JobRepeat {
  std::string routine_id;
  std::string title;
  std::string description;
  bool paused = false;
  uint64_t next_run_at = 0;
  models::json::Value schedule = models::json::Value::object();

  static models::json::Read<JobRepeat> from_json(const models::json::Value& v,
                                                 const std::string& path = {});
  models::json::Value to_json() const;

  bool operator==(const JobRepeat&) const = default;
};

// Every member may be missing when read (an empty object is the empty state); members with other
// names are ignored; optional members also read `null` as none. Empty, zero, false and absent
// members are left out when written, so the empty state is written as {}.
struct JobState {
  std::string title;
  JobBrief brief;
  std::string request;
  uint32_t segment = 0;
  uint32_t steps = 0;
  std::vector<std::string> progress;
  std::optional<uint64_t> running_since;
  std::optional<Continuation> continuation;
  TokenUsage usage;  // left out while its requests count is 0
  bool safety_stop = false;
  std::optional<JobRepeat> repeat;
  uint32_t second_winds = 0;
  bool run_to_finish = false;
  std::optional<uint64_t> unattended_since;
  uint32_t unattended_parts = 0;
  std::optional<uint64_t> not_now_until;
  std::optional<Handoff> handoff;

  static models::json::Read<JobState> from_json(const models::json::Value& v,
                                                const std::string& path = {});
  models::json::Value to_json() const;

  bool operator==(const JobState&) const = default;
};

}  // namespace agents::job
