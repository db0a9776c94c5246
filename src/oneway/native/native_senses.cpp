/*
 * Reads the keyboard state through the platform layer and the pointer through the desktop, afresh
 * on each call.
 */
#include "oneway/native/native_senses.hpp"

#include "platform/platform.hpp"

namespace oneway::gate {

namespace events = ::platform::events;

// Control held together with Shift gives false, since the masked flags must equal Control alone.
bool NativeSenses::control_only() {
  auto os = ::platform::current();
  const uint64_t flags = os->events().flags_state(events::SourceState::hid_system);
  return (flags & kModifierMask) == events::flag::control;
}

bool NativeSenses::escape() {
  auto os = ::platform::current();
  return os->events().key_state(events::SourceState::hid_system, kEscapeKeyCode);
}

// Without a desktop there is no pointer to report.
std::optional<::platform::Point> NativeSenses::pointer() {
  if (!desktop_) return std::nullopt;
  auto p = desktop_->pointer();
  if (!p) return std::nullopt;
  return ::platform::Point{p->x, p->y};
}

}  // namespace oneway::gate
