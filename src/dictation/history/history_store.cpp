/*
 * Holds the history in memory, shared between copies of the store, and mirrors it to a JSON file
 * when the store was opened on a folder. Methods that change entries pass a complete new list to
 * `commit` while holding the lock, so the file is also written under it; `clear` goes through
 * `forget` instead. Views take a `snapshot` and do their pruning and searching after the lock is
 * released. `last` and `stats` are built on `list` and so see the same pruned entries. `snapshot`
 * locks the mutex itself and must not be called while it is held, since a `std::mutex` cannot be
 * locked twice by one thread.
 */
#include "dictation/history/history_store.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "dictation/store/json_file.hpp"
#include "models/ids.hpp"
#include "models/text.hpp"

namespace dictation::history {

namespace {

// How much recorded time the pace needs, and the shortest recording that counts for it.
constexpr uint64_t kMinPaceMs = 10000;
constexpr uint64_t kMinPaceRecordingMs = 1000;

using Entries = std::vector<Entry>;

// The iterator belongs to the list passed in, so a hit in the live list cannot be used to change a
// copy of it.
Entries::iterator find_id(Entries& entries, std::string_view id) {
  return std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.id == id; });
}

}  // namespace

struct HistoryStore::Shared {
  mutable std::mutex mu;
  Entries entries;
  // Empty for a store in memory only; `commit` and `forget` then change just the list.
  std::optional<::store::SettingsFile<HistoryFile>> file;

  // Under `mu`: saves `next` (or removes the file for an empty list), then makes it live.
  models::Status commit(Entries next) {
    if (file) {
      if (next.empty()) {
        TRY_STATUS(file->remove(kClearFailed));
      } else {
        HistoryFile saved{1, std::move(next)};
        const models::Status status = file->save(saved);
        // Takes the list back out of the record it was moved into for saving. Without this, a
        // successful save would make an empty list live.
        next = std::move(saved.entries);
        TRY_STATUS(status);
      }
    }
    entries = std::move(next);
    return {};
  }

  // Under `mu`: empties the history for good. The file goes, damaged or not, and so does every
  // copy set aside of an earlier one: they hold dictations the user asked to forget.
  models::Status forget() {
    // A failed erase returns before the list is emptied, so the entries stay visible and the user
    // can try again.
    if (file) TRY_STATUS(file->erase(kClearFailed));
    entries.clear();
    return {};
  }
};

HistoryStore::HistoryStore() : shared_(std::make_shared<Shared>()) {}

HistoryStore HistoryStore::open(const std::filesystem::path& data_dir) {
  auto shared = std::make_shared<Shared>();
  shared->file.emplace(data_dir / kHistoryFileName,
                       store::file_format<HistoryFile>(kHistoryFileLimit, kHistoryFileWhat));
  // No lock is needed, as nothing else can reach `shared` yet. The entries are taken over
  // unpruned; views prune their own copies.
  if (auto loaded = shared->file->load()) shared->entries = std::move(loaded->entries);
  return HistoryStore(std::move(shared));
}

std::optional<std::string> HistoryStore::add(const NewEntry& entry, prefs::Retention retention,
                                             bool keep, uint64_t now) {
  if (!keep) {
    std::lock_guard lock(shared_->mu);
    // An empty list makes `commit` remove the file. When the history is already empty, the file is
    // not touched.
    if (!shared_->entries.empty()) (void)shared_->commit({});
    return std::nullopt;
  }
  Entry made;
  made.id = models::new_uuid();
  made.at = now;
  made.kind = entry.kind;
  // Counts the whole text, before the cut to `kMaxEntryChars` below, so `words` can be higher than
  // what the kept text holds.
  made.words = word_count(entry.text);
  made.duration_ms = entry.duration_ms;
  made.category = entry.category;
  made.original = std::string(models::text::first_chars(entry.original, kMaxEntryChars));
  made.text = std::string(models::text::first_chars(entry.text, kMaxEntryChars));
  made.cancelled = entry.cancelled;
  std::string id = made.id;

  // The entry is built before the lock is taken, so counting words in a long text does not hold up
  // other callers.
  std::lock_guard lock(shared_->mu);
  Entries next = shared_->entries;
  next.push_back(std::move(made));
  prune(next, retention, now);
  if (!shared_->commit(std::move(next))) return std::nullopt;
  return id;
}

// Looked up and changed under one hold of the lock, so that no change lands in between.
void HistoryStore::mark(std::string_view id, Method method, std::optional<uint64_t> finish_ms) {
  std::lock_guard lock(shared_->mu);
  if (find_id(shared_->entries, id) == shared_->entries.end()) return;
  // The change is made on a copy, so the live entry keeps its old values if the save fails.
  Entries next = shared_->entries;
  auto it = find_id(next, id);
  it->method = method;
  it->finish_ms = finish_ms;
  (void)shared_->commit(std::move(next));
}

bool HistoryStore::cancel(std::string_view id) {
  std::lock_guard lock(shared_->mu);
  auto found = find_id(shared_->entries, id);
  if (found == shared_->entries.end()) return false;
  // Repeating a cancel succeeds without copying the list or writing the file.
  if (found->cancelled) return true;
  Entries next = shared_->entries;
  find_id(next, id)->cancelled = true;
  return shared_->commit(std::move(next)).has_value();
}

models::Status HistoryStore::remove(std::string_view id) {
  std::lock_guard lock(shared_->mu);
  Entries next = shared_->entries;
  std::erase_if(next, [&](const Entry& e) { return e.id == id; });
  // When the last entry has gone, the list is empty and `commit` removes the file.
  return shared_->commit(std::move(next));
}

models::Status HistoryStore::clear() {
  std::lock_guard lock(shared_->mu);
  return shared_->forget();
}

models::Status HistoryStore::enforce(prefs::Retention retention, uint64_t now) {
  Entries copy = snapshot();
  const size_t before = copy.size();
  prune(copy, retention, now);
  // Pruning only removes and sorts, so an equal size means nothing was dropped and the write can
  // be skipped.
  if (copy.size() == before) return {};
  std::lock_guard lock(shared_->mu);
  // The live list may have changed since the snapshot, so pruning starts again from it under the
  // lock; saving the earlier copy would lose an entry added in between.
  Entries next = shared_->entries;
  prune(next, retention, now);
  return shared_->commit(std::move(next));
}

std::vector<Entry> HistoryStore::list(std::optional<std::string_view> query, size_t limit,
                                      prefs::Retention retention, uint64_t now) const {
  Entries entries = snapshot();
  prune(entries, retention, now);
  std::optional<std::string> needle;
  if (query) {
    std::string lowered = models::text::to_lower(models::text::trim(*query));
    // A query of nothing but white space leaves `needle` unset, so every entry matches.
    if (!lowered.empty()) needle = std::move(lowered);
  }
  // A limit of 0 becomes 1 and 5000 becomes 1000. It counts matches, not entries looked at.
  limit = std::clamp<size_t>(limit, 1, kMaxEntries);
  Entries out;
  for (Entry& e : entries) {
    if (out.size() >= limit) break;
    if (needle && !models::text::to_lower(e.text).contains(*needle) &&
        !models::text::to_lower(e.original).contains(*needle))
      continue;
    out.push_back(std::move(e));
  }
  return out;
}

std::optional<Entry> HistoryStore::last(prefs::Retention retention, uint64_t now) const {
  // Asks for the full list because cancelled entries may stand in front of the wanted one. Moving
  // the entry out is fine, as the list is a private copy.
  for (Entry& e : list(std::nullopt, kMaxEntries, retention, now))
    if (!e.cancelled) return std::move(e);
  return std::nullopt;
}

Stats HistoryStore::stats(prefs::Retention retention, uint64_t now) const {
  Stats stats;
  uint64_t paced_ms = 0;
  uint64_t paced_words = 0;
  // The list is pruned by the retention first, so with a retention of a day these figures cover
  // that day and not the whole week.
  for (const Entry& e : list(std::nullopt, kMaxEntries, retention, now)) {
    const uint64_t age = now > e.at ? now - e.at : 0;
    if (e.kind != Kind::dictation || e.cancelled || age >= kWeekMs) continue;
    stats.week_words += e.words;
    ++stats.week_dictations;
    // A recording under one second still adds to the week's words and count but is left out of the
    // pace.
    if (e.duration_ms < kMinPaceRecordingMs) continue;
    paced_ms += e.duration_ms;
    paced_words += e.words;
  }
  // The minimum also rules out a division by zero. As an example, 30 words in 12000 ms give 30 *
  // 60000 / 12000 = 150 words per minute.
  if (paced_ms >= kMinPaceMs) {
    const double pace =
        std::round(static_cast<double>(paced_words) * 60000.0 / static_cast<double>(paced_ms));
    constexpr double kMax = std::numeric_limits<uint32_t>::max();
    // Converting a double beyond the range of `uint32_t` is undefined behaviour, so the pace is
    // capped first.
    stats.words_per_minute = static_cast<uint32_t>(std::min(pace, kMax));
  }
  return stats;
}

std::optional<std::filesystem::path> HistoryStore::path() const {
  if (!shared_->file) return std::nullopt;
  return shared_->file->path();
}

// Returns a copy and not a reference, because `commit` may replace the live list as soon as the
// lock is released.
std::vector<Entry> HistoryStore::snapshot() const {
  std::lock_guard lock(shared_->mu);
  return shared_->entries;
}

}  // namespace dictation::history
