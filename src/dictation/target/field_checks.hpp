#pragma once
// The accessibility look-ups and checks that the capture, the direct write and the paste make
// before they touch a field: may the runtime type at all, which field has the keyboard, is it
// still the captured one, may it be written directly, can it take a paste.
//
// Every check reads the platform it is given; elements get a messaging time-out (0.5 s for the
// apps and the focused field, 0.3 s for the desktop app's own windows) so that an unresponsive
// app holds the worker for a bounded time only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dictation/target/snapshot.hpp"
#include "models/app_error.hpp"
#include "platform/platform.hpp"

namespace dictation::target::platform {

namespace ax = ::platform::ax;
using ::platform::Platform;

// The unsupported-field error, which most failed reads give.
models::AppError unsupported_field();

// Attribute readers: a failed copy, no value or a value of another kind is the unsupported-field
// error. A text holds at most 131,072 UTF-16 units and is valid Unicode; a range is not negative.
models::Result<std::string> read_text(Platform& os, const ax::Element& e, std::string_view name);
models::Result<::platform::TextRange> read_range(Platform& os, const ax::Element& e,
                                                 std::string_view name);
// True only for a flag that reads as true.
bool read_flag(Platform& os, const ax::Element& e, std::string_view name);

bool is_text_role(std::string_view role);
bool is_direct_role(std::string_view role);

// No accessibility permission, or secure keyboard entry on: 403.
models::Status permission_check(Platform& os);

struct FocusedTarget {
  ax::Element app;
  ax::Element element;
  int32_t pid = 0;
};

// The app with the keyboard and its focused field; when that app is the desktop app and its
// focused element is not a text field, the frontmost other app's field instead.
models::Result<FocusedTarget> focused_target(Platform& os, bool chrome_switch_allowed);

// The keyboard is still in the captured field of the captured app: else 409.
models::Status still_focused(Platform& os, const ax::Element& app, const ax::Element& element,
                             int32_t pid);

// A password field: 403.
models::Status secure_field_check(Platform& os, const ax::Element& element);

// A direct role, not secure, enabled, its selected text settable.
models::Status direct_write_check(Platform& os, const ax::Element& element);

// Whether a field that cannot be written directly can take a paste.
bool paste_target(Platform& os, std::string_view role, const ax::Element& element);

FieldState read_field_state(Platform& os, const ax::Element& element);
std::optional<::platform::Rect> field_frame(Platform& os, const ax::Element& element);

struct PasteTarget {
  ax::Element element;
  int32_t pid = 0;
};

// The field a Command-V would go to now; 409 when a window of the desktop app has the keyboard.
models::Result<PasteTarget> paste_target_lookup(Platform& os);

// 409 when a window of the desktop app has the keyboard (not asked when the target is the desktop
// app itself).
models::Status own_window_check(Platform& os, int32_t target_pid);

// Whether `current` is the snapshot's field: `reference` itself, or outside a terminal a field of
// the same role within 4 points of the captured frame.
bool same_target(Platform& os, const ax::Element& current, const Snapshot& snapshot,
                 const ax::Element& reference);

// Where the keyboard is, from best to worst.
enum class FocusStatus : uint8_t {
  same_target = 0,
  lookup_failed = 1,
  target_changed = 2,
  own_window = 3,
};
FocusStatus focus_status(Platform& os, const Snapshot& snapshot, const ax::Element& reference);

}  // namespace dictation::target::platform

namespace dictation::target::accessibility {

// An app whose accessibility tree must be switched on before its fields can be seen.
class Application {
 public:
  virtual ~Application() = default;
  virtual void enable_enhanced() = 0;  // sets AXEnhancedUserInterface
  virtual bool frontmost() = 0;        // AXFrontmost reads true
};

}  // namespace dictation::target::accessibility

namespace dictation::target::platform {

class BrowserApplication final : public accessibility::Application {
 public:
  BrowserApplication(Platform& os, ax::Element app, int32_t pid)
      : os_(os), app_(std::move(app)), pid_(pid) {}
  void enable_enhanced() override;
  bool frontmost() override;
  int32_t pid() const { return pid_; }

 private:
  Platform& os_;
  ax::Element app_;
  int32_t pid_;
};

// Asks a frontmost Chromium-family browser to expose its page fields, so that a later capture can
// find them.
void chrome_switch(Platform& os, const ax::Element& app, int32_t pid);

// The bundle identifier of the process's app: 1 to 160 ASCII letters, digits, spaces, "-", "."
// or "_"; none otherwise.
std::optional<std::string> bundle_identifier(Platform& os, int32_t pid);

// The app name a process path shows: its first "<name>.app" component, else its last component;
// control characters dropped, at most 60 characters, trimmed; none when empty.
std::optional<std::string> app_name_of_path(std::string_view path);

// The value with `range` (UTF-16 units) replaced by `text`; none when the range does not lie in
// the value or the result is not valid Unicode.
std::optional<std::string> splice(std::string_view value, ::platform::TextRange range,
                                  std::string_view text);

}  // namespace dictation::target::platform
