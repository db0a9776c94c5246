/*
 * Keeps the conversation lines, day summaries and screen notes of the voice memory, in memory and
 * optionally in a file. Copies of a store share one locked record. Append, apply and
 * remember_screen go through commit, which edits a copy, saves it and then swaps it in; clear does
 * the same by hand. Folding takes two steps with the lock released in between: plan copies out the
 * lines of earlier days, and apply later replaces those lines with summaries, relying on the
 * generation count to notice a clear.
 */
#include "voice_memory/memory.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include "models/text.hpp"
#include "store/settings_file.hpp"

namespace voice_memory {

namespace json = models::json;
namespace text = models::text;

namespace {

// A time ahead of t, as after the clock was set back, has age 0. Plain unsigned subtraction would
// wrap to a huge age and the record would be trimmed.
uint64_t age_at(uint64_t t, uint64_t at) {
  return at > t ? 0 : t - at;
}

// Keeps the last `n` elements.
template <class T>
void keep_last(std::vector<T>& list, size_t n) {
  // The oldest sit at the front: with 83 elements and n = 80, the first three go.
  if (list.size() > n) list.erase(list.begin(), list.end() - static_cast<ptrdiff_t>(n));
}

store::SettingsFormat<MemoryFile> file_format() {
  store::SettingsFormat<MemoryFile> format;
  format.limit = kFileLimit;
  format.layout = store::Layout::compact;
  format.save_failed = std::string(kSaveFailed);
  format.follow_links = true;
  format.mend = drop_broken;
  return format;
}

// Counts characters, not bytes, and starts again at each white space. With a limit of 60, the 61st
// character in a row gives true.
bool has_long_word(std::string_view s, size_t longest) {
  size_t run = 0;
  for (size_t i = 0; i < s.size();) {
    if (text::is_white_space(text::next_char(s, i))) {
      run = 0;
    } else if (++run > longest) {
      return true;
    }
  }
  return false;
}

}  // namespace

json::Sorted MemoryView::to_json() const {
  json::Sorted out = json::Sorted::object();
  out["days"] = json::write<json::Sorted>(days);
  out["entries"] = json::write<json::Sorted>(entries);
  out["screens"] = json::write<json::Sorted>(screens);
  return out;
}

json::Value FoldOutcome::to_json() const {
  json::Value out = json::Value::object();
  out["folded"] = folded;
  out["days"] = days;
  // The member is written only for a fold that did nothing; its absence means the plan was
  // applied.
  if (skipped) out["skipped"] = *skipped;
  return out;
}

bool drop_broken(MemoryFile& file) {
  const size_t before = file.entries.size() + file.days.size() + file.screens.size();
  std::erase_if(file.entries, [](const MemoryEntry& e) {
    return text::is_blank(e.text) || text::char_count(e.text) > kEntryChars;
  });
  std::erase_if(file.days, [](const DaySummary& d) {
    return d.day.size() != 10 || text::is_blank(d.text) || text::char_count(d.text) > kSummaryChars;
  });
  std::erase_if(file.screens, [](const ScreenNote& s) {
    return text::char_count(s.text) > kScreenChars || !screen_text_ok(s.text);
  });
  // Records are only ever removed here, so comparing the totals is enough to detect a change.
  return file.entries.size() + file.days.size() + file.screens.size() != before;
}

void prune(Memory& memory, uint64_t t) {
  // The comparison is strict: a line exactly 30 days old stays. Age goes first, so expired records
  // take no places in the count limit.
  std::erase_if(memory.entries,
                [t](const MemoryEntry& e) { return age_at(t, e.at) > kEntryMaxAgeMs; });
  keep_last(memory.entries, kMaxEntries);

  std::erase_if(memory.days, [t](const DaySummary& d) { return age_at(t, d.to) > kDayMaxAgeMs; });
  // Sorting must come before the cut, so that the 45 latest days stay. YYYY-MM-DD sorts as text in
  // date order.
  std::stable_sort(memory.days.begin(), memory.days.end(),
                   [](const DaySummary& a, const DaySummary& b) { return a.day < b.day; });
  keep_last(memory.days, kMaxDays);

  std::erase_if(memory.screens,
                [t](const ScreenNote& s) { return age_at(t, s.at) > kScreenMaxAgeMs; });
  keep_last(memory.screens, kMaxScreens);
}

std::string single_line(std::string_view s, size_t n) {
  std::string joined;
  joined.reserve(s.size());
  bool pending_space = false;
  for (size_t i = 0; i < s.size();) {
    const size_t start = i;
    const char32_t c = text::next_char(s, i);
    if (text::is_white_space(c)) {
      // The space is only noted here and written when another word follows, so none leads or
      // trails the joined text: "  a \n b " becomes "a b".
      pending_space = !joined.empty();
      continue;
    }
    if (pending_space) joined.push_back(' ');
    pending_space = false;
    joined.append(s.substr(start, i - start));
  }
  return std::string(text::first_chars(joined, n));
}

bool screen_text_ok(std::string_view s) {
  return !s.empty() && !s.contains("data:") && !s.contains("base64") &&
         !has_long_word(s, kLongestScreenWord);
}

std::optional<FoldPlan> plan_days(const Memory& memory, uint64_t now, const LocalDate& local_date) {
  const std::optional<std::string> today = local_date(now);
  if (!today) return std::nullopt;
  FoldPlan plan;
  uint64_t total = 0;
  for (const MemoryEntry& entry : memory.entries) {
    const std::optional<std::string> day = local_date(entry.at);
    // Today's lines are never planned, and neither are lines whose time has no local day.
    if (!day || !(*day < *today)) continue;
    total += entry.text.size() + kPlanLineCost;
    // The walk ends here instead of looking for a shorter line, so what is left out stays for a
    // later fold. Lines of 600 bytes cost 616 each: 25 make 15,400, and the 26th would make 16,016
    // and ends it.
    if (total > kPlanBudget) break;
    auto planned = std::find_if(plan.days.begin(), plan.days.end(),
                                [&](const PlannedDay& p) { return p.day == *day; });
    if (planned != plan.days.end()) {
      planned->entries.push_back(entry);
      continue;
    }
    // Only a line that would open a ninth day ends the walk; lines of days already planned are
    // added above.
    if (plan.days.size() == kMaxPlannedDays) break;
    std::optional<std::string> previous;
    for (const DaySummary& summary : memory.days) {
      if (summary.day == *day) {
        previous = summary.text;
        break;
      }
    }
    plan.days.push_back(PlannedDay{*day, {entry}, std::move(previous)});
  }
  if (plan.days.empty()) return std::nullopt;
  std::stable_sort(plan.days.begin(), plan.days.end(),
                   [](const PlannedDay& a, const PlannedDay& b) { return a.day < b.day; });
  // apply compares this with the memory's count to see whether a clear came in between.
  plan.generation = memory.generation;
  return plan;
}

struct VoiceMemory::Shared {
  mutable std::mutex mu;
  Memory memory;
  // The file's own bookkeeping (a damaged file still to move aside) changes on a save, under `mu`.
  mutable std::optional<store::SettingsFile<MemoryFile>> file;
};

VoiceMemory::VoiceMemory(std::optional<std::filesystem::path> path, std::shared_ptr<Shared> shared)
    : path_(std::move(path)),
      shared_(std::move(shared)),
      folding_(std::make_shared<std::atomic<bool>>(false)) {}

VoiceMemory VoiceMemory::memory() {
  return VoiceMemory(std::nullopt, std::make_shared<Shared>());
}

VoiceMemory VoiceMemory::open(const std::filesystem::path& data_dir) {
  auto shared = std::make_shared<Shared>();
  const std::filesystem::path path = data_dir / kFileName;
  shared->file.emplace(path, file_format());
  if (std::optional<MemoryFile> loaded = shared->file->load()) {
    // Only the lists come from the file. last_fold starts empty, so a fold may be attempted right
    // after a restart.
    shared->memory.entries = std::move(loaded->entries);
    shared->memory.days = std::move(loaded->days);
    shared->memory.screens = std::move(loaded->screens);
  }
  // This trims the memory in use only; the file keeps the expired records until the next save.
  prune(shared->memory, models::now_ms());
  return VoiceMemory(path, std::move(shared));
}

Memory VoiceMemory::snapshot() const {
  std::lock_guard lock(shared_->mu);
  return shared_->memory;
}

MemoryView VoiceMemory::list(uint64_t now) const {
  Memory copy = snapshot();
  // Trimming the copy hides expired records from the listing without a save.
  prune(copy, now);
  return MemoryView{std::move(copy.entries), std::move(copy.days), std::move(copy.screens)};
}

models::Status VoiceMemory::persist(const Memory& memory) const {
  if (!shared_->file) return {};
  MemoryFile file{kFileVersion, memory.entries, memory.days, memory.screens};
  auto saved = shared_->file->save(file);
  if (!saved) return std::unexpected(models::AppError::storage(kSaveFailed));
  return {};
}

template <class Change>
models::Status VoiceMemory::commit(Change&& change) {
  std::lock_guard lock(shared_->mu);
  Memory copy = shared_->memory;
  // A change that returns false is dropped without a save, and the commit still counts as a
  // success.
  if (!change(copy)) return {};
  // A failed save returns here, before the swap, so the memory in use stays as it was.
  TRY_STATUS(persist(copy));
  shared_->memory = std::move(copy);
  return {};
}

models::Result<MemoryEntry> VoiceMemory::append(const app::AppendMemory& request, uint64_t at) {
  MemoryEntry entry{at, request.role, single_line(request.text, kEntryChars)};
  // Checked after the joining, so a text of white space only is refused as well.
  if (entry.text.empty()) return std::unexpected(models::AppError::bad_request(kNeedsText));
  TRY_STATUS(commit([&](Memory& copy) {
    copy.entries.push_back(entry);
    prune(copy, at);
    return true;
  }));
  return entry;
}

models::Status VoiceMemory::clear() {
  std::lock_guard lock(shared_->mu);
  // last_fold is emptied, so a new fold may start at once. The generation goes up, so an answer
  // still on its way will not bring forgotten text back.
  Memory cleared{{}, {}, {}, std::nullopt, shared_->memory.generation + 1};
  if (shared_->file && !shared_->file->clear(MemoryFile{kFileVersion, {}, {}, {}}))
    return std::unexpected(models::AppError::storage(kSaveFailed));
  shared_->memory = std::move(cleared);
  return {};
}

bool VoiceMemory::begin_attempt(uint64_t now) {
  std::lock_guard lock(shared_->mu);
  std::optional<uint64_t>& last = shared_->memory.last_fold;
  // At exactly 600,000 ms the attempt is allowed. If the clock was set back, the age is 0 and the
  // attempt is refused.
  if (last && age_at(now, *last) < kFoldHoldMs) return false;
  last = now;
  return true;
}

std::optional<FoldPlan> VoiceMemory::plan(uint64_t now, const LocalDate& local_date) const {
  std::lock_guard lock(shared_->mu);
  return plan_days(shared_->memory, now, local_date);
}

models::Result<FoldOutcome> VoiceMemory::apply(const FoldPlan& plan,
                                               const std::vector<FoldedDay>& folded, uint64_t now) {
  FoldOutcome outcome;
  TRY_STATUS(commit([&](Memory& copy) {
    // The lock was free during the model call, so the memory may have been cleared since the plan.
    if (copy.generation != plan.generation) {
      outcome.skipped = "forgotten";
      return false;
    }
    for (const PlannedDay& day : plan.days) {
      auto answer = std::find_if(folded.begin(), folded.end(),
                                 [&](const FoldedDay& f) { return f.day == day.day; });
      // A planned day without an answer, or with a blank summary, keeps its lines for a later
      // fold. Answers for days that were not planned are never looked at.
      if (answer == folded.end()) continue;
      std::string summary = single_line(answer->summary, kSummaryChars);
      if (summary.empty()) continue;
      const size_t before = copy.entries.size();
      // Lines are matched by value, since lines added or trimmed since the plan may have shifted
      // positions. Lines that were not in the plan stay.
      std::erase_if(copy.entries, [&](const MemoryEntry& e) {
        return std::find(day.entries.begin(), day.entries.end(), e) != day.entries.end();
      });
      const uint64_t removed = before - copy.entries.size();
      uint64_t from = now;
      uint64_t to = now;
      if (!day.entries.empty()) {
        auto [lo, hi] = std::minmax_element(
            day.entries.begin(), day.entries.end(),
            [](const MemoryEntry& a, const MemoryEntry& b) { return a.at < b.at; });
        from = lo->at;
        to = hi->at;
      }
      auto existing = std::find_if(copy.days.begin(), copy.days.end(),
                                   [&](const DaySummary& d) { return d.day == day.day; });
      if (existing != copy.days.end()) {
        existing->text = std::move(summary);
        // The text is replaced, since the model was given the old summary to merge, but the line
        // count adds up: 12 earlier lines and 5 removed give 17. The sum is made in 64 bits and
        // capped, so it cannot wrap.
        existing->lines = static_cast<uint32_t>(
            std::min<uint64_t>(uint64_t{existing->lines} + removed, UINT32_MAX));
        // The span only widens, so it covers the lines of earlier folds too.
        existing->from = std::min(existing->from, from);
        existing->to = std::max(existing->to, to);
      } else {
        copy.days.push_back(
            DaySummary{day.day, std::move(summary),
                       static_cast<uint32_t>(std::min<uint64_t>(removed, UINT32_MAX)), from, to});
      }
      outcome.folded += removed;
      outcome.days += 1;
    }
    prune(copy, now);
    return true;
  }));
  return outcome;
}

models::Result<ScreenNote> VoiceMemory::remember_screen(std::string_view description, uint64_t at) {
  ScreenNote note{at, single_line(description, kScreenChars)};
  if (!screen_text_ok(note.text))
    return std::unexpected(models::AppError::unavailable(kUnusableScreen));
  TRY_STATUS(commit([&](Memory& copy) {
    // Only the latest note is compared, so A, B, A keeps three notes. On a repeat the stored note
    // keeps its first time, while the returned one carries the new time.
    if (copy.screens.empty() || copy.screens.back().text != note.text) copy.screens.push_back(note);
    prune(copy, at);
    return true;
  }));
  return note;
}

}  // namespace voice_memory
