#pragma once
// The routine tick: one synchronous step of the scheduler over the application state. It settles
// the runs that ended, starts every due routine (a new task of its helper for the first run, a
// follow-up of the same task for every later one, so all runs form one conversation), waits for
// the network, and holds the sleep guard while runs are in flight or can start soon.
//
// Steps never overlap: the periodic tick and a run request each take the store's step lock for
// the whole step, so no routine is started twice. A run that started but could not be recorded on
// its routine is remembered until its task ends, and the routine starts no other run meanwhile.

#include <cstdint>
#include <string>
#include <vector>

#include "app/app_state.hpp"

namespace routines {

inline constexpr uint64_t kWaitMs = 60'000;
inline constexpr uint64_t kRetryMs = 300'000;
inline constexpr uint64_t kLookAheadMs = 300'000;
inline constexpr uint32_t kFailuresToPause = 3;
inline constexpr std::string_view kNetwork = "network";

// "Paused after {n} unsuccessful runs back to back."
std::string pause_reason(uint32_t failures);

// Whether the Mac reaches the network without the user's help, from the any-address flags; none
// (they cannot be read) counts as online.
bool online_from_flags(std::optional<uint32_t> flags);

// One step at `now` (ms since the epoch); the ids of the routines whose run started, in order.
std::vector<std::string> tick(app::AppState& state, uint64_t now);

}  // namespace routines
