/*
 * Applies every change to the journal in memory: recording a sighting, storing an explanation,
 * snoozing an app, choosing the entry a fix goes to and repairing a loaded book. Text passes
 * through `clip` before it is stored, so signatures compare in one normal form and each text stays
 * bounded. A sighting first searches the entries, then either updates the match or appends a new
 * entry and trims the list to its cap. The caller supplies the time in milliseconds, and the code
 * tolerates a clock that has moved backwards.
 */
#include "error_whisper/journal/book.hpp"

#include <algorithm>
#include <limits>

#include "models/ids.hpp"
#include "models/text.hpp"
#include "records/shared_readers.hpp"

namespace error_whisper::journal {

namespace mt = models::text;

namespace {

// Folds case for ASCII letters only; other letters must match byte for byte.
bool same_app(std::string_view a, std::string_view b) {
  return a.size() == b.size() && mt::to_lower_ascii(a) == mt::to_lower_ascii(b);
}

// Removes entries while more than the cap remain: without a fix first, the least recently seen
// first, never the spared one unless nothing else is left.
void cap_entries(std::vector<Entry>& entries, const std::optional<std::string>& spared) {
  while (entries.size() > kMaxEntries) {
    std::optional<size_t> gone;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (spared && entries[i].id == *spared) continue;
      if (!gone) {
        gone = i;
        continue;
      }
      const Entry& a = entries[i];
      const Entry& b = entries[*gone];
      bool a_fixed = !a.fix.empty(), b_fixed = !b.fix.empty();
      // False sorts before true, so an entry without a fix last seen at 900 goes before a fixed
      // one last seen at 100. On a tie the earlier entry stays chosen.
      if (std::pair(a_fixed, a.last_seen) < std::pair(b_fixed, b.last_seen)) gone = i;
    }
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(gone.value_or(0)));
  }
}

// Whether `text` is already what `clip` makes of it: plain ASCII without control characters,
// words joined by single spaces with none at either end, within the limit. What the journal wrote
// itself is, and a full journal is checked this way at every start in a fraction of the time.
bool clipped_already(std::string_view text, size_t limit) {
  // Compares bytes with a limit in characters, which agree because only ASCII passes the loop
  // below. Longer or non-ASCII text just takes the full path in `clip`.
  if (text.size() > limit) return false;
  if (!text.empty() && (text.front() == ' ' || text.back() == ' ')) return false;
  char before = 0;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x7F || (ch == ' ' && before == ' ')) return false;
    before = ch;
  }
  return true;
}

}  // namespace

std::string clip(std::string_view text, size_t limit) {
  if (clipped_already(text, limit)) return std::string(text);
  const std::string blanked = models::blank_controls(text);
  std::string joined;
  size_t i = 0;
  bool gap = false;
  while (i < blanked.size()) {
    size_t start = i;
    char32_t c = mt::next_char(blanked, i);
    if (mt::is_white_space(c)) {
      // White space is only remembered here and written before the next visible character, so none
      // is left at either end.
      gap = !joined.empty();
      continue;
    }
    if (gap) joined += ' ';
    gap = false;
    joined.append(blanked, start, i - start);
  }
  if (mt::char_count(joined) <= limit) return joined;
  // The ellipsis comes on top of the limit: with limit 5, "abcdef" becomes "abcde…", six
  // characters. Clipping that again gives the same text, so reloading a saved book does not
  // shorten it further.
  std::string cut(mt::trim_end(mt::first_chars(joined, limit)));
  cut += "\u2026";
  return cut;
}

std::string new_id() {
  std::string bytes = models::random_bytes(16);
  if (bytes.size() != 16) bytes.assign(16, '\0');
  bytes[6] = static_cast<char>((static_cast<unsigned char>(bytes[6]) & 0x0F) | 0x40);
  bytes[8] = static_cast<char>((static_cast<unsigned char>(bytes[8]) & 0x3F) | 0x80);
  // Twelve digits cover bytes 0 to 5, so the fixed version and variant bits in bytes 6 and 8 never
  // reach the id.
  return models::to_hex(bytes).substr(0, 12);
}

bool valid_id(std::string_view id) {
  return id.size() == 12 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

EntryView::EntryView(const Entry& e)
    : id(e.id),
      app(e.app),
      title(e.title),
      summary(e.summary),
      steps(e.steps),
      fix(e.fix),
      first_seen(e.first_seen),
      last_seen(e.last_seen),
      count(e.count),
      fixed_at(e.fixed_at) {}

std::vector<std::string> kept_steps(const std::vector<std::string>& steps) {
  std::vector<std::string> kept;
  for (const std::string& step : steps) {
    // Counts kept steps, not those read, so blank steps take up no place.
    if (kept.size() == kMaxSteps) break;
    std::string clipped = clip(step, kStepChars);
    if (!clipped.empty()) kept.push_back(std::move(clipped));
  }
  return kept;
}

Sighting Book::sighting(std::string_view signature, std::string_view app, std::string_view title,
                        std::string_view message, uint64_t now) {
  // Stored signatures are clipped, so the new one must be too before an exact match can be found.
  const std::string sig = clip(signature, kSignatureChars);
  auto match = find(entries, sig);
  if (!match) {
    Entry entry;
    entry.id = new_id();
    entry.signature = sig;
    entry.app = clip(app, kAppChars);
    entry.title = clip(title, kTitleChars);
    entry.message = clip(message, kMessageChars);
    entry.first_seen = entry.last_seen = now;
    entries.push_back(entry);
    // Sparing the new id keeps this entry even when all the others have fixes and it would
    // otherwise be the first to go.
    cap_entries(entries, entry.id);
    return {std::move(entry), std::nullopt};
  }
  Entry& entry = entries[match->index];
  // Copied before the updates below, so the caller sees the count and time as they stood before
  // this sighting.
  Previous previous{entry.id,  match->exact,   entry.last_seen, entry.count,
                    entry.fix, entry.fixed_at, entry.summary,   entry.steps};
  uint64_t since = now > entry.last_seen ? now - entry.last_seen : 0;
  // A dialog seen again within two minutes is not counted again, but `last_seen` still advances.
  // Sightings one minute apart therefore stay a single count however long they go on. The count
  // stops at its maximum instead of wrapping to 0.
  if (since >= kRecountAfterMs && entry.count < std::numeric_limits<uint32_t>::max()) ++entry.count;
  entry.last_seen = std::max(entry.last_seen, now);
  if (!mt::trim(app).empty()) entry.app = clip(app, kAppChars);
  return {entry, std::move(previous)};
}

bool Book::answer(std::string_view id, std::string_view summary,
                  const std::vector<std::string>& steps) {
  for (Entry& entry : entries) {
    if (entry.id != id) continue;
    entry.summary = clip(summary, kSummaryChars);
    entry.steps = kept_steps(steps);
    return true;
  }
  return false;
}

void Book::snooze(std::string_view app, uint64_t until, uint64_t now) {
  const std::string name = clip(app, kAppChars);
  // Dropping the app's old snooze along with expired ones leaves one per app, and lets an `until`
  // in the past simply end it.
  std::erase_if(snoozed, [&](const Snooze& s) { return same_app(s.app, name) || s.until <= now; });
  if (until > now && !name.empty()) snoozed.push_back({name, until});
  if (snoozed.size() > kMaxSnoozes) {
    // Latest end first, so the cut drops the snoozes that would run out soonest.
    std::stable_sort(snoozed.begin(), snoozed.end(),
                     [](const Snooze& a, const Snooze& b) { return a.until > b.until; });
    snoozed.resize(kMaxSnoozes);
  }
}

std::optional<size_t> Book::fix_target(const std::optional<std::string>& id, uint64_t now) const {
  if (id) {
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i].id == *id) return i;
    // An unknown id does not fall back to the latest entry, which could attach the fix to a
    // different error.
    return std::nullopt;
  }
  std::optional<size_t> best;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    uint64_t age = now > e.last_seen ? now - e.last_seen : 0;
    if (age > kRecentFixMs) continue;
    if (!best || e.last_seen >= entries[*best].last_seen) best = i;
  }
  return best;
}

Book Book::sanitized(Book book, uint64_t now) {
  Book out;
  for (Entry& e : book.entries) {
    if (!valid_id(e.id) || mt::trim(e.signature).empty()) continue;
    // The first entry with an id wins, since lookups by id stop at the first match.
    if (std::any_of(out.entries.begin(), out.entries.end(),
                    [&](const Entry& kept) { return kept.id == e.id; }))
      continue;
    e.signature = clip(e.signature, kSignatureChars);
    e.app = clip(e.app, kAppChars);
    e.title = clip(e.title, kTitleChars);
    e.message = clip(e.message, kMessageChars);
    e.summary = clip(e.summary, kSummaryChars);
    e.steps = kept_steps(e.steps);
    e.fix = clip(e.fix, kFixChars);
    if (e.count == 0) e.count = 1;
    if (e.last_seen < e.first_seen) e.last_seen = e.first_seen;
    out.entries.push_back(std::move(e));
  }
  cap_entries(out.entries, std::nullopt);
  for (Snooze& s : book.snoozed) {
    if (s.until <= now || mt::trim(s.app).empty()) continue;
    s.app = clip(s.app, kAppChars);
    out.snoozed.push_back(std::move(s));
    if (out.snoozed.size() == kMaxSnoozes) break;
  }
  return out;
}

}  // namespace error_whisper::journal
