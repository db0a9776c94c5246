#pragma once
// The /whisper routes: the watcher's poll, stop and read, the explanation, and the journal's
// list, fix, remove, forget and snooze. They read the journal and the watcher from the state's
// `error_whisper` handle.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/route.hpp"
#include "error_whisper/journal/book.hpp"
#include "models/codec.hpp"

namespace error_whisper {

inline constexpr std::string_view kInvalidApp = "Invalid app.";
inline constexpr std::string_view kReadStopped =
    "Reading the message stopped unexpectedly. Try again.";
inline constexpr std::string_view kFixTooLong = "Keep the fix to one short line.";
inline constexpr std::string_view kFixEmpty = "Say in a few words what fixed it.";
inline constexpr std::string_view kNoRecentError =
    "There is no recent error to save a fix for. Ask about the error first.";
inline constexpr std::string_view kBadSnooze = "Choose an app and up to a week.";
inline constexpr size_t kFixChars = 1'000;
inline constexpr size_t kEntryIdBytes = 64;
inline constexpr size_t kSnoozeAppChars = 80;
inline constexpr uint64_t kMaxSnoozeMinutes = 10'080;

struct PollRequest {
  uint64_t after = 0;
  static models::json::Read<PollRequest> from_json(const models::json::Value& v,
                                                   const std::string& path = {});
};

struct ReadRequest {
  std::optional<int32_t> pid;
  static models::json::Read<ReadRequest> from_json(const models::json::Value& v,
                                                   const std::string& path = {});
};

// A body with no members: only the empty object.
struct Empty {
  static models::json::Read<Empty> from_json(const models::json::Value& v,
                                             const std::string& path = {});
};

struct FixedRequest {
  std::optional<std::string> entry_id;
  std::string fix;
  static models::json::Read<FixedRequest> from_json(const models::json::Value& v,
                                                    const std::string& path = {});
};

struct IdRequest {
  std::string id;
  static models::json::Read<IdRequest> from_json(const models::json::Value& v,
                                                 const std::string& path = {});
};

struct SnoozeRequest {
  std::string app;
  uint64_t minutes = 0;
  static models::json::Read<SnoozeRequest> from_json(const models::json::Value& v,
                                                     const std::string& path = {});
};

// The journal as the desktop app lists it: every entry, the most recently seen first, the cap,
// and the snoozes in force.
models::json::Sorted journal_view(const journal::Book& book, uint64_t now);
// Saves the fix into the Book's entry it belongs to; the entry's view, or a 400.
models::Result<journal::EntryView> record_fix(journal::Book& book, const FixedRequest& request,
                                              uint64_t now);

app::Routes routes();

}  // namespace error_whisper
