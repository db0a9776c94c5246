/*
 * Reads the history file into records, counts words, and cuts a list of entries down to the limits
 * on age, number and size. `prune` changes the caller's list in place and is given the time, so it
 * touches neither clock nor file. Its steps depend on their order: the last two cut from the end
 * and need the newest entries in front.
 */
#include "dictation/history/entry.hpp"

#include <algorithm>
#include <limits>

#include "dictation/pipeline/tokenizer.hpp"

namespace dictation::history {

namespace {

uint64_t window_ms(prefs::Retention retention) {
  switch (retention) {
    case prefs::Retention::day:
      return kDayMs;
    case prefs::Retention::week:
      return kWeekMs;
    case prefs::Retention::month:
      return kMonthMs;
    case prefs::Retention::off:
      break;
  }
  // Reached for `off`, which `prune` handles before it asks for a window.
  return 0;
}

// Compares against the room left below the maximum, because `a + b` itself would wrap round to a
// small number.
uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                      : a + b;
}

}  // namespace

models::json::Read<HistoryFile> HistoryFile::from_json(const models::json::Value& v,
                                                       const std::string& path) {
  return models::json::read_record<HistoryFile>(v, path);
}

uint64_t word_count(std::string_view text) {
  return pipeline::words_of(text).size();
}

void prune(std::vector<Entry>& entries, prefs::Retention retention, uint64_t now) {
  if (retention == prefs::Retention::off) {
    entries.clear();
    return;
  }
  const uint64_t window = window_ms(retention);
  const uint64_t latest = saturating_add(now, kFutureSlackMs);
  std::erase_if(entries, [&](const Entry& e) {
    // Unsigned subtraction would wrap for a stamp ahead of `now`, so such an entry gets age 0. One
    // stamped 30 seconds ahead stays, one 61 seconds ahead goes, and one exactly as old as the
    // window goes too.
    const uint64_t age = now > e.at ? now - e.at : 0;
    return e.at > latest || age >= window;
  });
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.at > b.at; });
  if (entries.size() > kMaxEntries) entries.resize(kMaxEntries);
  uint64_t total = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    total += entries[i].original.size() + entries[i].text.size() + kEntryOverhead;
    // The entry that crosses the limit goes together with all older ones, even if a smaller one
    // behind it would still fit.
    if (total > kMaxTotalBytes) {
      entries.resize(i);
      break;
    }
  }
}

}  // namespace dictation::history
