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
#include "models/codec.hpp"

namespace agents::job {

// Why the current run continues an earlier one.
enum class Continuation { KeepGoing, Resume, Retry, RunOn };

constexpr models::json::EnumTable<Continuation, 4> spellings(Continuation) {
  return {{{Continuation::KeepGoing, "keepGoing"},
           {Continuation::Resume, "resume"},
           {Continuation::Retry, "retry"},
           {Continuation::RunOn, "runOn"}}};
}

// Tokens spent by the job's model requests.
struct TokenUsage {
  uint64_t input = 0;
  uint64_t cached_input = 0;
  uint64_t output = 0;
  uint64_t reasoning = 0;
  uint32_t requests = 0;

  static models::json::Read<TokenUsage> from_json(const models::json::Value& v,
                                                  const std::string& path = {});
  models::json::Value to_json() const;

  // The usage of one model answer, from its `usage` object: each count 0 when missing or not a
  // non-negative whole number, at most 4,294,967,295; one request.
  static TokenUsage from_response(const models::json::Value& answer);
  // Adds every member, each stopping at its type's largest value instead of wrapping.
  void add(const TokenUsage& other);

  bool operator==(const TokenUsage&) const = default;
};

// Every member may be missing when read; every member is always written.
constexpr auto fields(models::json::Of<TokenUsage>) {
  namespace json = models::json;
  using R = TokenUsage;
  // clang-format off
  std::tuple members{
      json::defaulted("input", &R::input),
      json::defaulted("cachedInput", &R::cached_input),
      json::defaulted("output", &R::output),
      json::defaulted("reasoning", &R::reasoning),
      json::defaulted("requests", &R::requests),
  };
  // clang-format on
  return json::record<R>(json::UnknownKeys::skip, members);
}

// The view of the routine that repeats the job. The schedule is the routine store's own JSON
// form, kept as it came so that it is written back unchanged (member order included).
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

// Every member is required when read and always written; the schedule must be an object.
constexpr auto fields(models::json::Of<JobRepeat>) {
  namespace json = models::json;
  using R = JobRepeat;
  std::tuple members{
      json::required("routineId", &R::routine_id),
      json::required("title", &R::title),
      json::required("description", &R::description),
      json::required("paused", &R::paused),
      json::required("nextRunAt", &R::next_run_at),
      json::required("schedule", &R::schedule).read_with(json::as_object),
  };
  return json::record<R>(json::UnknownKeys::skip, members);
}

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

// Every member may be missing when read (an empty object is the empty state); members with other
// names are ignored; optional members also read `null` as none. Empty, zero, false and absent
// members are left out when written, so the empty state is written as {}.
constexpr auto fields(models::json::Of<JobState>) {
  namespace json = models::json;
  using R = JobState;
  std::tuple members{
      json::defaulted("title", &R::title).omit_empty(),
      json::defaulted("brief", &R::brief).omit_empty(),
      json::defaulted("request", &R::request).omit_empty(),
      json::defaulted("segment", &R::segment).omit_empty(),
      json::defaulted("steps", &R::steps).omit_empty(),
      json::defaulted("progress", &R::progress).omit_empty(),
      json::optional("runningSince", &R::running_since),
      json::optional("continuation", &R::continuation),
      json::defaulted("usage", &R::usage).omit_when([](const TokenUsage& u) {
        return u.requests == 0;
      }),
      json::defaulted("safetyStop", &R::safety_stop).omit_empty(),
      json::optional("repeat", &R::repeat),
      json::defaulted("secondWinds", &R::second_winds).omit_empty(),
      json::defaulted("runToFinish", &R::run_to_finish).omit_empty(),
      json::optional("unattendedSince", &R::unattended_since),
      json::defaulted("unattendedParts", &R::unattended_parts).omit_empty(),
      json::optional("notNowUntil", &R::not_now_until),
      json::optional("handoff", &R::handoff),
  };
  return json::record<R>(json::UnknownKeys::skip, members);
}

}  // namespace agents::job
