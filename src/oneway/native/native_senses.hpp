#pragma once
// The door senses of the Mac: Control and Escape from the input devices' own state (what this
// process posts does not count), the pointer from the desktop.

#include <memory>
#include <optional>

#include "desktop/desktop.hpp"
#include "oneway/door/doors.hpp"

namespace oneway::gate {

// Shift, Control, Option, Command and Fn; Caps Lock is not among them.
inline constexpr uint64_t kModifierMask = 0x9E0000;
inline constexpr uint16_t kEscapeKeyCode = 53;

class NativeSenses final : public door::Senses {
 public:
  explicit NativeSenses(std::shared_ptr<desktop::Desktop> desktop = nullptr)
      : desktop_(std::move(desktop)) {}
  bool control_only() override;
  bool escape() override;
  std::optional<::platform::Point> pointer() override;

 private:
  std::shared_ptr<desktop::Desktop> desktop_;
};

}  // namespace oneway::gate
