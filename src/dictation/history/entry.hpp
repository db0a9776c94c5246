#pragma once
// One finished dictation or voice edit as the history keeps it, the file that holds them, and the
// pruning that every change and every view applies.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dictation/apps/category.hpp"
#include "dictation/prefs/preferences.hpp"
#include "models/codec.hpp"

namespace dictation::history {

enum class Kind : uint8_t { dictation, edit };
// How the text reached the app; insertion marks direct or paste, copy is only carried.
enum class Method : uint8_t { direct, paste, copy };

constexpr models::json::EnumTable<Kind, 2> spellings(Kind) {
  return {{{Kind::dictation, "dictation"}, {Kind::edit, "edit"}}};
}
constexpr models::json::EnumTable<Method, 3> spellings(Method) {
  return {{{Method::direct, "direct"}, {Method::paste, "paste"}, {Method::copy, "copy"}}};
}

// Most characters kept of an entry's `original` and of its `text`.
inline constexpr size_t kMaxEntryChars = 131072;
// Most entries, and most bytes of text (with kEntryOverhead per entry), that survive a prune.
inline constexpr size_t kMaxEntries = 1000;
inline constexpr uint64_t kMaxTotalBytes = 4 * 1024 * 1024;
inline constexpr uint64_t kEntryOverhead = 160;
// How far in the future an entry's stamp may lie and still be kept.
inline constexpr uint64_t kFutureSlackMs = 60000;
inline constexpr uint64_t kDayMs = 86400000;
inline constexpr uint64_t kWeekMs = 7 * kDayMs;
inline constexpr uint64_t kMonthMs = 30 * kDayMs;

struct Entry {
  std::string id;
  uint64_t at = 0;
  Kind kind = Kind::dictation;
  uint64_t words = 0;
  uint64_t duration_ms = 0;
  std::optional<apps::Category> category;
  std::string original;
  std::string text;
  std::optional<Method> method;
  std::optional<uint64_t> finish_ms;
  bool cancelled = false;

  bool operator==(const Entry&) const = default;
};

// Members in file order; absent optional members and a false `cancelled` are left out, and
// members of other names are skipped.
constexpr auto fields(models::json::Of<Entry>) {
  namespace json = models::json;
  using R = Entry;
  std::tuple members{
      json::required("id", &R::id),
      json::required("at", &R::at),
      json::required("kind", &R::kind),
      json::required("words", &R::words),
      json::defaulted("durationMs", &R::duration_ms),
      json::optional("category", &R::category),
      json::required("original", &R::original),
      json::required("text", &R::text),
      json::optional("method", &R::method),
      json::optional("finishMs", &R::finish_ms),
      json::defaulted("cancelled", &R::cancelled).omit_empty(),
  };
  return json::record<R>(json::UnknownKeys::skip, members);
}

// `dictation-history.json`: the version (always written as 1, never looked at) and the entries
// in the order of the live list.
struct HistoryFile {
  uint32_t version = 1;
  std::vector<Entry> entries;

  static models::json::Read<HistoryFile> from_json(const models::json::Value& v,
                                                   const std::string& path);
};

constexpr auto fields(models::json::Of<HistoryFile>) {
  namespace json = models::json;
  using R = HistoryFile;
  std::tuple members{
      json::required("version", &R::version),
      json::required("entries", &R::entries),
  };
  return json::record<R>(json::UnknownKeys::skip, members);
}

// What a caller hands to `HistoryStore::add`; the texts are borrowed.
struct NewEntry {
  std::string_view original;
  std::string_view text;
  uint64_t duration_ms = 0;
  std::optional<apps::Category> category;
  Kind kind = Kind::dictation;
  bool cancelled = false;
};

// The figures of the last seven days.
struct Stats {
  uint64_t week_words = 0;
  uint64_t week_dictations = 0;
  std::optional<uint32_t> words_per_minute;

  bool operator==(const Stats&) const = default;
};

constexpr auto fields(models::json::Of<Stats>) {
  namespace json = models::json;
  using R = Stats;
  std::tuple members{
      json::required("weekWords", &R::week_words),
      json::required("weekDictations", &R::week_dictations),
      json::optional("wordsPerMinute", &R::words_per_minute).or_null(),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// The words of a text as the dictation counts them.
uint64_t word_count(std::string_view text);

// Applies the retention to `entries` in place: everything goes when it is off; otherwise an entry
// stays while it is younger than the window and stamped at most a minute ahead, the survivors are
// sorted newest first (equal stamps keep their order), and at most 1,000 of them, and no more
// than 4 MiB of text counted with 160 bytes per entry, remain.
void prune(std::vector<Entry>& entries, prefs::Retention retention, uint64_t now);

}  // namespace dictation::history
