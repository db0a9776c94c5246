/*
 * Turns the ending of a door into words for two readers: a short line for the task's status,
 * chosen by a switch, and a longer text for the model, looked up in a table by the decision's
 * number. Moving the pointer away reads as a plain no in the status line but has its own text for
 * the model.
 */
#include "oneway/door/decision.hpp"

#include <array>

namespace oneway::door {

namespace {

constexpr std::string_view kSaidNoLine = "You said no to that step, so it was not done.";
constexpr std::string_view kSaidNo =
    "The user said no to this step, so it was not done. Do not try it again in this request; "
    "tell the user it is ready for them to finish themselves.";

// Indexed by decision minus 2, one table for every caller.
constexpr std::array<std::string_view, 6> kModelTexts{
    kSaidNo,
    kSaidNo,
    "The user moved the pointer away instead of confirming, so this step was not done. Do not "
    "try it again in this request; tell the user it is ready for them to finish themselves.",
    "Nobody confirmed this step within a minute, so it was not done. Do not try it again in this "
    "request; tell the user it is waiting for them.",
    "This step was stopped before it was done.",
    "The user's permission for this app, site or account ended while this step waited, so it "
    "was not done. Do not try it again in this request; tell the user it is ready for them to "
    "finish themselves.",
};

}  // namespace

std::string_view status_line(Decision d) {
  switch (d) {
    case Decision::Held:
    case Decision::Typed:
      return "Confirmed. Going ahead.";
    case Decision::Escape:
    case Decision::Cancelled:
    case Decision::Away:
      return kSaidNoLine;
    case Decision::TimedOut:
      return "Nobody confirmed that step, so it was not done.";
    case Decision::Closed:
      return "Stopped before that step.";
    // Leaves the switch for the return below it, which also covers a value outside the enum.
    case Decision::Ended:
      break;
  }
  return "Your permission ended while that step waited, so it was not done.";
}

std::string_view model_text(Decision d) {
  auto n = static_cast<uint8_t>(d);
  // The bounds keep the index inside the table, so they, the table's order and the enum's numbers
  // must change together. `TimedOut` is 5 and takes entry 3, the text about the minute.
  if (n < 2 || n > 7) return {};
  return kModelTexts[n - 2];
}

}  // namespace oneway::door
