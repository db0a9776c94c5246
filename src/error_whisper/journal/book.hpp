#pragma once
// The error journal's records and every change made to them. The records take no locks: the
// running journal is reached through its cell (`error_whisper/journal/store.hpp`).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/codec.hpp"

namespace error_whisper::journal {

inline constexpr size_t kMaxEntries = 200;
inline constexpr size_t kMaxSnoozes = 40;
inline constexpr size_t kMaxSteps = 3;
inline constexpr uint64_t kRecountAfterMs = 120'000;
inline constexpr uint64_t kRecentFixMs = 7'200'000;

// Limits of the stored texts, in characters.
inline constexpr size_t kSignatureChars = 600;
inline constexpr size_t kAppChars = 80;
inline constexpr size_t kTitleChars = 160;
inline constexpr size_t kMessageChars = 600;
inline constexpr size_t kSummaryChars = 400;
inline constexpr size_t kStepChars = 200;
inline constexpr size_t kFixChars = 200;

// Control characters blanked, white space collapsed and trimmed; a text over `limit` characters
// keeps its first ones (trailing white space removed) and ends in "…".
std::string clip(std::string_view text, size_t limit);

// 12 lower-case hexadecimal digits: 48 random bits of a version-4 UUID.
std::string new_id();
// Exactly 12 of 0-9 and a-f.
bool valid_id(std::string_view id);

struct Entry {
  std::string id;
  std::string signature;
  std::string app;
  std::string title;
  std::string message;
  std::string summary;
  std::vector<std::string> steps;
  std::string fix;
  uint64_t first_seen = 0;
  uint64_t last_seen = 0;
  uint32_t count = 1;
  std::optional<uint64_t> fixed_at;
  bool operator==(const Entry&) const = default;
};

constexpr auto fields(models::json::Of<Entry>) {
  namespace json = models::json;
  using R = Entry;
  std::tuple members{
      json::required("id", &R::id),
      json::required("signature", &R::signature),
      json::required("app", &R::app),
      json::required("title", &R::title),
      json::required("message", &R::message),
      json::defaulted("summary", &R::summary),
      json::defaulted("steps", &R::steps),
      json::defaulted("fix", &R::fix),
      json::required("firstSeen", &R::first_seen),
      json::required("lastSeen", &R::last_seen),
      json::required("count", &R::count),
      json::optional("fixedAt", &R::fixed_at),
  };
  return json::record<R>(json::UnknownKeys::skip, members);
}

struct Snooze {
  std::string app;
  uint64_t until = 0;
  bool operator==(const Snooze&) const = default;
};

constexpr auto fields(models::json::Of<Snooze>) {
  namespace json = models::json;
  using R = Snooze;
  std::tuple members{
      json::required("app", &R::app),
      json::required("until", &R::until),
  };
  return json::record<R>(json::UnknownKeys::skip, members);
}

// What the journal knew of an error before a sighting.
struct Previous {
  std::string entry_id;
  bool exact = false;
  uint64_t seen_at = 0;
  uint32_t count = 0;
  std::string fix;
  std::optional<uint64_t> fixed_at;
  std::string summary;
  std::vector<std::string> steps;
  bool operator==(const Previous&) const = default;
};

constexpr auto fields(models::json::Of<Previous>) {
  namespace json = models::json;
  using R = Previous;
  std::tuple members{
      json::required("entryId", &R::entry_id),
      json::required("exact", &R::exact),
      json::required("seenAt", &R::seen_at),
      json::required("count", &R::count),
      json::defaulted("fix", &R::fix).omit_empty(),
      json::optional("fixedAt", &R::fixed_at),
      json::defaulted("summary", &R::summary).omit_empty(),
      json::defaulted("steps", &R::steps).omit_empty(),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// An entry as the desktop app sees it: without its signature and message.
struct EntryView {
  std::string id;
  std::string app;
  std::string title;
  std::string summary;
  std::vector<std::string> steps;
  std::string fix;
  uint64_t first_seen = 0;
  uint64_t last_seen = 0;
  uint32_t count = 1;
  std::optional<uint64_t> fixed_at;

  explicit EntryView(const Entry& e);
  EntryView() = default;
};

constexpr auto fields(models::json::Of<EntryView>) {
  namespace json = models::json;
  using R = EntryView;
  std::tuple members{
      json::required("id", &R::id),
      json::required("app", &R::app),
      json::required("title", &R::title),
      json::required("summary", &R::summary),
      json::required("steps", &R::steps),
      json::required("fix", &R::fix),
      json::required("firstSeen", &R::first_seen),
      json::required("lastSeen", &R::last_seen),
      json::required("count", &R::count),
      json::optional("fixedAt", &R::fixed_at),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

struct Sighting {
  Entry entry;
  std::optional<Previous> previous;
};

// Which entry a message belongs to.
struct Match {
  size_t index = 0;
  bool exact = false;
};

// The entry of the journal that holds the error of `signature`: the first with an equal
// signature, else the best-ranked similar one when it passes the tests of a match.
std::optional<Match> find(const std::vector<Entry>& entries, std::string_view signature);
// Per entry, in journal order: its BM25 score for the query and the share of the query's term
// weight it holds.
std::vector<std::pair<double, double>> bm25(const std::vector<Entry>& entries,
                                            std::string_view query);
// The Jaccard index of the two texts' trigrams (each padded as two blanks, the text, one blank).
double trigram_similarity(std::string_view a, std::string_view b);

struct Book {
  std::vector<Entry> entries;
  std::vector<Snooze> snoozed;

  // Records one sighting of an error; `signature` is not empty.
  Sighting sighting(std::string_view signature, std::string_view app, std::string_view title,
                    std::string_view message, uint64_t now);
  // Stores an explanation in the entry of `id`; false when there is none.
  bool answer(std::string_view id, std::string_view summary, const std::vector<std::string>& steps);
  // Snoozes the app until `until`; an until not later than now ends its snooze.
  void snooze(std::string_view app, uint64_t until, uint64_t now);
  // The entry a fix belongs to: the one of `id`, or without one the latest seen in two hours.
  std::optional<size_t> fix_target(const std::optional<std::string>& id, uint64_t now) const;
  // The Book of a file, repaired.
  static Book sanitized(Book book, uint64_t now);

  bool operator==(const Book&) const = default;
};

// The first three steps that are not empty once clipped, each clipped.
std::vector<std::string> kept_steps(const std::vector<std::string>& steps);

}  // namespace error_whisper::journal
