#include "desktop/watchers/click_shield.hpp"

#include <limits>

namespace desktop::hotkeys {

namespace {

const char* phase_name(ClickPhase p) {
  switch (p) {
    case ClickPhase::down:
      return "down";
    case ClickPhase::drag:
      return "drag";
    case ClickPhase::up:
      return "up";
  }
  return "";
}

}  // namespace

models::json::Sorted to_json(const ClickShieldStatus& status) {
  models::json::Sorted out = models::json::Sorted::object();
  out["consumed"] = status.consumed;
  if (!status.last) {
    out["last"] = nullptr;
    return out;
  }
  const ShieldedClick& c = *status.last;
  out["last"] = {{"at", c.at},
                 {"chordDown", c.chordDown},
                 {"modifiers", c.modifiers},
                 {"phase", phase_name(c.phase)},
                 {"voiceHoldActive", c.voiceHoldActive}};
  return out;
}

bool ClickShield::consume(ShieldButton button, ClickPhase phase, const ClickFacts& facts,
                          uint64_t at_ms) {
  bool& flag = shielding_[static_cast<size_t>(button)];
  bool consumed = false;
  switch (phase) {
    case ClickPhase::down:
      // A click that begins during the talk hold is shielded to its end.
      flag = facts.voiceHoldActive && facts.chordDown;
      consumed = flag;
      break;
    case ClickPhase::drag:
      consumed = flag;
      break;
    case ClickPhase::up:
      consumed = flag;
      flag = false;
      break;
  }
  if (!consumed) return false;
  if (status_.consumed < std::numeric_limits<uint64_t>::max()) ++status_.consumed;
  status_.last =
      ShieldedClick{at_ms, phase, facts.voiceHoldActive, facts.chordDown, facts.modifiers};
  return true;
}

}  // namespace desktop::hotkeys
