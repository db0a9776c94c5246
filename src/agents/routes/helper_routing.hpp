#pragma once
// Helper routing of a new start request: which helper runs it and in which mode. Only requests
// that name no helper are routed here for now; choosing or creating a helper is not part of this
// runtime yet, so a request that names one is refused rather than started without it.
//
// It never blocks (no model call, no store), so it always finishes well within the time that
// the start route allows it.

#include <string_view>

#include "app/app_state.hpp"
#include "models/app_error.hpp"
#include "records/agent_requests.hpp"

namespace helpers {

inline constexpr std::string_view kUnknownHelper =
    "The selected helper does not exist or is archived.";
inline constexpr std::string_view kNoNewHelpers =
    "New helpers cannot be created yet. Start the task without a new helper.";

// Checks the request (`StartAgent::validate`) and gives it back unchanged when it names neither
// a helper nor a new helper; else 400.
models::Result<models::StartAgent> route(const app::AppState& state, models::StartAgent request);

}  // namespace helpers
