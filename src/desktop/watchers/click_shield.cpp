#include "desktop/watchers/click_shield.hpp"

#include <limits>

namespace desktop::hotkeys {

models::json::Sorted to_json(const ClickShieldStatus& status) {
  return models::json::write<models::json::Sorted>(status);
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
