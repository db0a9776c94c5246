#pragma once
// The click shield: while the talk chord is held, a click would land in whatever app is under the
// pointer; the shield swallows it whole (down, drags and up), even when the chord is released
// before the button.

#include <array>
#include <cstdint>
#include <optional>

#include "models/codec.hpp"
#include "models/json.hpp"

namespace desktop::hotkeys {

enum class ClickPhase { down, drag, up };

constexpr models::json::EnumTable<ClickPhase, 3> spellings(ClickPhase) {
  return {{{ClickPhase::down, "down"}, {ClickPhase::drag, "drag"}, {ClickPhase::up, "up"}}};
}

struct ShieldedClick {
  uint64_t at = 0;  // wall-clock milliseconds since the Unix epoch
  ClickPhase phase = ClickPhase::down;
  bool voiceHoldActive = false;
  bool chordDown = false;
  uint64_t modifiers = 0;  // the modifier flags that were down, reduced to the modifier mask

  bool operator==(const ShieldedClick&) const = default;
};

constexpr auto fields(models::json::Of<ShieldedClick>) {
  namespace json = models::json;
  using R = ShieldedClick;
  std::tuple members{
      json::required("at", &R::at),
      json::required("phase", &R::phase),
      json::required("voiceHoldActive", &R::voiceHoldActive),
      json::required("chordDown", &R::chordDown),
      json::required("modifiers", &R::modifiers),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

struct ClickShieldStatus {
  uint64_t consumed = 0;  // swallowed mouse events, saturating
  std::optional<ShieldedClick> last;

  bool operator==(const ClickShieldStatus&) const = default;
};

constexpr auto fields(models::json::Of<ClickShieldStatus>) {
  namespace json = models::json;
  using R = ClickShieldStatus;
  std::tuple members{
      json::required("consumed", &R::consumed),
      json::optional("last", &R::last).or_null(),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// {"consumed": N, "last": null | {"at", "chordDown", "modifiers", "phase", "voiceHoldActive"}}
models::json::Sorted to_json(const ClickShieldStatus& status);

enum class ShieldButton { left = 0, right = 1 };

// What the tap knew about the click when it arrived.
struct ClickFacts {
  uint64_t modifiers = 0;
  bool chordDown = false;
  bool voiceHoldActive = false;
};

class ClickShield {
 public:
  // Whether the event is swallowed; a swallowed event is counted and becomes the last one.
  bool consume(ShieldButton button, ClickPhase phase, const ClickFacts& facts, uint64_t at_ms);
  bool shielding(ShieldButton button) const { return shielding_[static_cast<size_t>(button)]; }
  const ClickShieldStatus& status() const { return status_; }

 private:
  ClickShieldStatus status_;
  std::array<bool, 2> shielding_{};
};

}  // namespace desktop::hotkeys
