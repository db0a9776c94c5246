/*
 * Declares the request records of the whisper routes, their limits and error texts, and the
 * functions that work on a Book. Each record has a from_json and a constexpr fields() overload,
 * which maps JSON names to members, says which may be missing and refuses unknown ones. The limits
 * are not part of those tables: the handlers check them after parsing, so a record that parsed may
 * still be refused.
 */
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
#include "records/json_readers.hpp"

namespace error_whisper {

inline constexpr std::string_view kInvalidApp = "Invalid app.";
inline constexpr std::string_view kReadStopped =
    "Reading the message stopped unexpectedly. Try again.";
inline constexpr std::string_view kFixTooLong = "Keep the fix to one short line.";
inline constexpr std::string_view kFixEmpty = "Say in a few words what fixed it.";
inline constexpr std::string_view kNoRecentError =
    "There is no recent error to save a fix for. Ask about the error first.";
inline constexpr std::string_view kBadSnooze = "Choose an app and up to a week.";
// Applies to the fix as it was sent, before redaction can change its length.
inline constexpr size_t kFixChars = 1'000;
// Bytes, not characters: it is compared with the string's size().
inline constexpr size_t kEntryIdBytes = 64;
inline constexpr size_t kSnoozeAppChars = 80;
// One week: 7 x 24 x 60 = 10,080. The limit itself is allowed, as only larger values are refused.
inline constexpr uint64_t kMaxSnoozeMinutes = 10'080;

struct PollRequest {
  // Handed to the watcher's poll unchanged.
  uint64_t after = 0;
  bool operator==(const PollRequest&) const = default;
  static models::json::Read<PollRequest> from_json(const models::json::Value& v,
                                                   const std::string& path = {});
};

struct ReadRequest {
  // When set, it must be at least 1; the read handler checks this, not the parser.
  std::optional<int32_t> pid;
  bool operator==(const ReadRequest&) const = default;
  static models::json::Read<ReadRequest> from_json(const models::json::Value& v,
                                                   const std::string& path = {});
};

// A body with no members: only the empty object.
struct Empty {
  bool operator==(const Empty&) const = default;
  static models::json::Read<Empty> from_json(const models::json::Value& v,
                                             const std::string& path = {});
};

struct FixedRequest {
  // When unset, no entry is named, and fix_target has to settle on one from the book and the
  // current time.
  std::optional<std::string> entry_id;
  std::string fix;
  bool operator==(const FixedRequest&) const = default;
  static models::json::Read<FixedRequest> from_json(const models::json::Value& v,
                                                    const std::string& path = {});
};

struct IdRequest {
  std::string id;
  bool operator==(const IdRequest&) const = default;
  static models::json::Read<IdRequest> from_json(const models::json::Value& v,
                                                 const std::string& path = {});
};

struct SnoozeRequest {
  std::string app;
  // 0 is a valid value and makes the handler pass 0 as the end time.
  uint64_t minutes = 0;
  bool operator==(const SnoozeRequest&) const = default;
  static models::json::Read<SnoozeRequest> from_json(const models::json::Value& v,
                                                     const std::string& path = {});
};

constexpr auto fields(models::json::Of<PollRequest>) {
  namespace json = models::json;
  using R = PollRequest;
  // A body without "after" is accepted and leaves the member at its initial 0.
  std::tuple members{json::defaulted("after", &R::after)};
  return json::record<R>(json::UnknownKeys::refuse, members);
}

constexpr auto fields(models::json::Of<ReadRequest>) {
  namespace json = models::json;
  using R = ReadRequest;
  // The reader is named explicitly so that the number is read as a 32-bit integer, the type of the
  // member.
  std::tuple members{json::optional("pid", &R::pid).read_with(json::as_i32)};
  return json::record<R>(json::UnknownKeys::refuse, members);
}

constexpr auto fields(models::json::Of<Empty>) {
  namespace json = models::json;
  return json::record<Empty>(json::UnknownKeys::refuse, std::tuple{});
}

constexpr auto fields(models::json::Of<FixedRequest>) {
  namespace json = models::json;
  using R = FixedRequest;
  // The JSON name is entryId while the member is entry_id, so renaming the member does not touch
  // what clients send. A fix must be present but may be an empty string here; record_fix refuses
  // it if nothing is left after redaction and clipping.
  std::tuple members{json::optional("entryId", &R::entry_id), json::required("fix", &R::fix)};
  return json::record<R>(json::UnknownKeys::refuse, members);
}

constexpr auto fields(models::json::Of<IdRequest>) {
  namespace json = models::json;
  using R = IdRequest;
  std::tuple members{json::required("id", &R::id)};
  return json::record<R>(json::UnknownKeys::refuse, members);
}

constexpr auto fields(models::json::Of<SnoozeRequest>) {
  namespace json = models::json;
  using R = SnoozeRequest;
  // minutes is required in spite of its initial value, so a body without it is refused rather than
  // taken as 0.
  std::tuple members{json::required("app", &R::app), json::required("minutes", &R::minutes)};
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// The journal as the desktop app lists it: every entry, the most recently seen first, the cap,
// and the snoozes in force.
models::json::Sorted journal_view(const journal::Book& book, uint64_t now);
// Saves the fix into the Book's entry it belongs to; the entry's view, or a 400.
models::Result<journal::EntryView> record_fix(journal::Book& book, const FixedRequest& request,
                                              uint64_t now);

app::Routes routes();

}  // namespace error_whisper
