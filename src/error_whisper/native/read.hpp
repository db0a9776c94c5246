#pragma once
// The dialog an app shows (an alert, a sheet or a system dialog), read over accessibility with
// its title, text lines, button labels and frames, bounded in size and time. Blocking: it runs
// on the watcher's thread or a request's worker.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "error_whisper/dialog/dialog.hpp"
#include "models/codec.hpp"

namespace error_whisper::native {

// Why no dialog came back. `unsupported` is never given by this reader; it keeps its word for
// readers of other systems.
enum class ReadError { accessibility, no_dialog, secure, unsupported };

constexpr models::json::EnumTable<ReadError, 4> spellings(ReadError) {
  return {{{ReadError::accessibility, "accessibility"},
           {ReadError::no_dialog, "no-dialog"},
           {ReadError::secure, "secure"},
           {ReadError::unsupported, "unsupported"}}};
}

// Limits of one read.
inline constexpr float kMessagingTimeout = 0.25f;
inline constexpr size_t kWindowsLooked = 12;
inline constexpr size_t kChildrenTaken = 500;
inline constexpr size_t kElementsWalked = 500;
inline constexpr double kWalkSeconds = 0.6;
inline constexpr size_t kTextTotal = 6'000;
inline constexpr size_t kDeepest = 23;
inline constexpr size_t kLineChars = 1'800;
inline constexpr size_t kButtonChars = 80;
inline constexpr size_t kMaxLines = 40;
inline constexpr size_t kMaxButtons = 8;

// The dialog of the app of `pid`, or without one of the app the user works in. A pid that is not
// above 0, this process or its parent reads as no app.
std::expected<dialog::Dialog, ReadError> read(std::optional<int32_t> pid);

// The text's pieces between white space joined by single blanks, cut to `n` characters.
std::string single_line(std::string_view text, size_t n);

}  // namespace error_whisper::native
