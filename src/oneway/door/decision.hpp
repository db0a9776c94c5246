#pragma once
// How a one-way door ends, the status line each ending writes on the task and the text a caller
// that refuses the step hands the model.

#include <cstdint>
#include <string_view>

namespace oneway::door {

enum class Decision : uint8_t {
  Held = 0,       // Control held alone for the hold time
  Typed = 1,      // confirmed in the app
  Escape = 2,     // Escape pressed
  Cancelled = 3,  // cancelled in the app
  Away = 4,       // the pointer moved away from the target
  TimedOut = 5,   // nobody decided in time
  Closed = 6,     // stopped: the task was cancelled, handed control back, or the channel closed
  Ended = 7,      // the permission for the access ended while the step waited
};

// Whether the step goes ahead.
constexpr bool goes_ahead(Decision d) {
  return d == Decision::Held || d == Decision::Typed;
}

std::string_view status_line(Decision d);
// The model's text for a refusing decision (2 to 7); empty for a go-ahead.
std::string_view model_text(Decision d);

}  // namespace oneway::door
