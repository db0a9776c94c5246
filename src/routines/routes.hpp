#pragma once
// The /routines routes: list, create (with the checks of the helper and the job the routine is
// tied to), update, pause or resume, delete, and run at once through one step of the tick.

#include <cstdint>
#include <string_view>

#include "app/app_state.hpp"
#include "app/route.hpp"
#include "models/app_error.hpp"
#include "routines/store/routine.hpp"

namespace routines {

inline constexpr std::string_view kNoActiveHelper =
    "Choose an existing, active helper to run this routine.";
inline constexpr std::string_view kOtherHelpersJob =
    "That job belongs to another helper. Choose its own helper for the routine.";
inline constexpr std::string_view kNoRunKey =
    "Add an OpenAI API key in Ostrel settings before running a routine.";

// Creation after the checks of the helper (stored, not archived) and of the job (known to the
// registry, and that helper's).
models::Result<Routine> create_checked(app::AppState& state, const CreateRoutine& record,
                                       uint64_t now);

app::Routes routes();

}  // namespace routines
