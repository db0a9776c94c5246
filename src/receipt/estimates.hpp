#pragma once
// What things are likely to cost before they happen: a minute of voice, a deep question, one step
// and one part of an agent job. The month's own rows teach the estimates once there are enough of
// them; until then a typical request is priced from the table.

#include <cstdint>
#include <string>
#include <string_view>

#include "models/json.hpp"
#include "receipt/ledger.hpp"

namespace receipt::api {

// Samples needed before the month's rows replace the table.
inline constexpr size_t kJobSamples = 5;
inline constexpr size_t kDeepSamples = 3;

// Where an estimate came from.
inline constexpr std::string_view kFromHistory = "history";
inline constexpr std::string_view kFromTable = "table";

struct Estimates {
  double voice_per_minute_cents = 0;
  double deep_question_cents = 0;
  double job_step_cents = 0;
  double job_part_cents = 0;
  std::string job_basis;
  std::string deep_basis;

  bool operator==(const Estimates&) const = default;
};

// Learns only from the month's recent rows. A steps-per-part of 0 counts as 1.
Estimates estimates(const Month& month, std::string_view agent_model, std::string_view deep_model,
                    std::string_view realtime_model, uint32_t steps_per_part);

models::json::Sorted to_json(const Estimates& estimates);

}  // namespace receipt::api
