#pragma once
// Helper routing of a new start request: which helper runs it and in which mode. The helpers
// service (creating a helper, asking the model which helper and mode fit) is not part of this
// runtime yet, so routing does what it can without it: it checks the request, looks up the helper
// that the request names, refuses a request that asks for a new helper, and settles a request in
// mode auto as a routing call that gave no decision would: chat, without computer control.
//
// It never blocks (no model call), so it always finishes well within the time that the start
// route allows it.

#include <string_view>

#include "app/app_state.hpp"
#include "models/app_error.hpp"
#include "records/agent_requests.hpp"

namespace helpers {

inline constexpr std::string_view kHelperNotFound = "Helper not found.";
inline constexpr std::string_view kHelperArchived =
    "This helper is archived. Restore it to start new work; its existing conversations remain "
    "available.";
inline constexpr std::string_view kNoNewHelpers =
    "New helpers cannot be created yet. Start the task without a new helper.";

// Checks the request (`StartAgent::validate`); a new helper is refused (400); a named helper
// (by id or slug) must be stored (404) and active (409) and is named by its id; mode auto becomes
// chat without computer control.
models::Result<models::StartAgent> route(const app::AppState& state, models::StartAgent request);

}  // namespace helpers
