#pragma once
// The one holder of the dictation history. Every change builds the next list from a copy of the
// live one, saves it (or removes the file when it is empty), and only then makes it live, all
// under one lock; so a failed save never leaves memory and file apart. Views copy the list and
// prune the copy; only `add` and `enforce` prune what is stored. Copies of a store share one
// history.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dictation/history/entry.hpp"
#include "dictation/prefs/preferences.hpp"
#include "models/app_error.hpp"

namespace dictation::history {

inline constexpr std::string_view kHistoryFileName = "dictation-history.json";
inline constexpr uint64_t kHistoryFileLimit = 8 * 1024 * 1024;
// The words of the save error: "Could not save your dictation history."
inline constexpr std::string_view kHistoryFileWhat = "your dictation history";
inline constexpr std::string_view kClearFailed = "Could not clear your dictation history.";

class HistoryStore {
 public:
  // A store in memory only, empty.
  HistoryStore();
  // The store of `dictation-history.json` in the data folder, its list as the file holds it. A
  // file that cannot be used gives an empty history (and is moved aside before the first save or
  // removal over it, unless a clear removes it first). Writes nothing; never fails.
  static HistoryStore open(const std::filesystem::path& data_dir);

  // Records a finished dictation or edit and gives its new id. With keep false (retention off or
  // Private on) nothing is recorded and a history that holds entries is emptied. Nothing when the
  // change could not be saved; failures are not reported.
  std::optional<std::string> add(const NewEntry& entry, prefs::Retention retention, bool keep,
                                 uint64_t now);
  // Sets how the entry's text was placed (the last mark wins; an absent finishMs clears it).
  // Nothing happens for an unknown id or a failed save.
  void mark(std::string_view id, Method method, std::optional<uint64_t> finish_ms);
  // True when the entry exists and is cancelled afterwards (already cancelled: true, and nothing
  // is written); false for an unknown id or a failed save.
  bool cancel(std::string_view id);
  // Removes every entry with this id, rewriting the file even when none matched.
  models::Status remove(std::string_view id);
  // Removes every entry and the file, and every copy set aside of an earlier file.
  models::Status clear();
  // Applies the retention and the size limits to what is stored; writes only when that removed
  // something.
  models::Status enforce(prefs::Retention retention, uint64_t now);

  // Copies of the matching entries, newest first: the query (trimmed, lower-cased, none when
  // empty) is looked for in each lower-cased `text` and `original`; the limit is held to 1..1,000.
  std::vector<Entry> list(std::optional<std::string_view> query, size_t limit,
                          prefs::Retention retention, uint64_t now) const;
  // The newest entry that is not cancelled.
  std::optional<Entry> last(prefs::Retention retention, uint64_t now) const;
  // The figures of the week's dictations that were not cancelled.
  Stats stats(prefs::Retention retention, uint64_t now) const;

  // The file, or none for a store in memory.
  std::optional<std::filesystem::path> path() const;

 private:
  struct Shared;
  explicit HistoryStore(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::vector<Entry> snapshot() const;
  std::shared_ptr<Shared> shared_;
};

}  // namespace dictation::history
