#pragma once
// The user's quiet context: whether a Focus is on, whether the screen is being shared, and which
// apps use the microphone. Each fact may be unknown, and the record says so instead of guessing.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "models/json.hpp"
#include "quiet_context/microphone.hpp"

namespace quiet_context {

struct QuietContext {
  std::optional<MicrophoneApps> microphoneApps;  // none: the holders could not be read
  std::optional<bool> screenSharing;
  std::optional<bool> focus;

  bool operator==(const QuietContext&) const = default;
};

// Blocking: the window list, the audio processes, the process list, the Focus status, the Do Not
// Disturb files under HOME and the menu bar. Never fails.
QuietContext current();

// Asks for the permission to read the Focus status and waits up to 120 s for the answer: true when
// it was granted, false for any other answer, none when no answer came or the status centre is
// not there at all.
std::optional<bool> request_focus_authorization();
// The same with another limit on the wait.
std::optional<bool> request_focus_authorization(std::chrono::milliseconds limit);

// The Do Not Disturb store's answer from its two files (each none when missing or unreadable), at
// a local minute of the day (0 to 1439) and weekday (0 for Sunday).
std::optional<bool> focus_from_database(const std::optional<models::json::Sorted>& assertions,
                                        const std::optional<models::json::Sorted>& modes,
                                        int minute_of_day, int weekday);

// Reads "Library/DoNotDisturb/DB/Assertions.json" and "ModeConfigurations.json" under `home` (each
// counts only as a regular file of at most 4 MiB that parses as JSON) and asks the store.
std::optional<bool> focus_from_files(const std::filesystem::path& home, int minute_of_day,
                                     int weekday);

// The menu-bar Focus item's texts (description, title, help, value): true, or none; never false.
std::optional<bool> focus_from_menu_item(const std::vector<std::string>& texts);

}  // namespace quiet_context
