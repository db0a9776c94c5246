#pragma once
// The tools a realtime voice session declares: looking at and marking the shared screen, and
// handing work to the user's named helpers. The desktop app holds the realtime connection and
// answers the calls; the runtime only declares them.

#include <vector>

#include "models/json.hpp"

namespace provider {

// The same ten declarations, in the same order, for every regular voice session.
std::vector<models::json::Sorted> realtime_tools();

}  // namespace provider
