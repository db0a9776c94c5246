#pragma once
// The voice memory: what was said in voice conversations (each line with its speaker and time),
// one summary for each earlier local day whose lines were folded, and one-sentence notes of
// screens the user shared. One store per server process; its copies share the memory behind one
// lock and the fold flag. Every change follows one rule: a copy of the whole memory is changed,
// trimmed, saved, and only then put in place, all under the lock, so the memory in use and its
// file never disagree and a change that could not be saved has no effect.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/root_records.hpp"
#include "models/app_error.hpp"
#include "models/codec.hpp"
#include "models/role.hpp"

namespace voice_memory {

inline constexpr std::string_view kFileName = "voice-memory.json";
inline constexpr uint64_t kFileLimit = 524'288;
inline constexpr uint32_t kFileVersion = 2;

inline constexpr size_t kEntryChars = 600;
inline constexpr size_t kSummaryChars = 900;
inline constexpr size_t kScreenChars = 300;
inline constexpr size_t kLongestScreenWord = 60;

inline constexpr uint64_t kEntryMaxAgeMs = 2'592'000'000;  // 30 days
inline constexpr uint64_t kDayMaxAgeMs = 7'776'000'000;    // 90 days
inline constexpr uint64_t kScreenMaxAgeMs = 604'800'000;   // 7 days
inline constexpr size_t kMaxEntries = 80;
inline constexpr size_t kMaxDays = 45;
inline constexpr size_t kMaxScreens = 40;

inline constexpr std::string_view kNeedsText = "Voice memory needs some text.";
inline constexpr std::string_view kSaveFailed = "Could not save voice memory.";
inline constexpr std::string_view kUnusableScreen =
    "The screen description was empty or unusable; nothing was saved.";

using Role = models::Role;

// One line of a conversation. Two entries are the same entry when all three members are equal.
struct MemoryEntry {
  uint64_t at = 0;
  Role role = Role::User;
  std::string text;
  bool operator==(const MemoryEntry&) const = default;
};

// The summary of one earlier local day.
struct DaySummary {
  std::string day;  // YYYY-MM-DD
  std::string text;
  uint32_t lines = 0;  // conversation lines folded into it
  uint64_t from = 0;   // the earliest folded line
  uint64_t to = 0;     // the latest; the trim measures the summary's age from here
  bool operator==(const DaySummary&) const = default;
};

// One screen the user shared, in one sentence.
struct ScreenNote {
  uint64_t at = 0;
  std::string text;
  bool operator==(const ScreenNote&) const = default;
};

// The locked record. `last_fold` and `generation` live only in memory: the time of the latest
// fold attempt, and a count of clears that tells a fold planned before a clear not to apply.
struct Memory {
  std::vector<MemoryEntry> entries;  // oldest added first
  std::vector<DaySummary> days;      // ascending by day after every trim
  std::vector<ScreenNote> screens;   // in the order added
  std::optional<uint64_t> last_fold;
  uint64_t generation = 0;
};

// The three lists, as a listing returns them.
struct MemoryView {
  std::vector<MemoryEntry> entries;
  std::vector<DaySummary> days;
  std::vector<ScreenNote> screens;

  // Every object with its members in ascending byte order.
  models::json::Sorted to_json() const;
};

// `voice-memory.json` as it is written: version 2, then the three lists. Reading ignores members
// it does not name and lets `days` and `screens` be left out.
struct MemoryFile {
  uint32_t version = kFileVersion;
  std::vector<MemoryEntry> entries;
  std::vector<DaySummary> days;
  std::vector<ScreenNote> screens;
};

constexpr auto fields(models::json::Of<MemoryEntry>) {
  namespace json = models::json;
  using R = MemoryEntry;
  std::tuple members{
      json::required("at", &R::at),
      json::required("role", &R::role),
      json::required("text", &R::text),
  };
  return json::record<R>(json::UnknownKeys::skip, members);
}

constexpr auto fields(models::json::Of<DaySummary>) {
  namespace json = models::json;
  using R = DaySummary;
  std::tuple members{
      json::required("day", &R::day),     json::required("text", &R::text),
      json::required("lines", &R::lines), json::required("from", &R::from),
      json::required("to", &R::to),
  };
  return json::record<R>(json::UnknownKeys::skip, members);
}

constexpr auto fields(models::json::Of<ScreenNote>) {
  namespace json = models::json;
  using R = ScreenNote;
  std::tuple members{
      json::required("at", &R::at),
      json::required("text", &R::text),
  };
  return json::record<R>(json::UnknownKeys::skip, members);
}

constexpr auto fields(models::json::Of<MemoryFile>) {
  namespace json = models::json;
  using R = MemoryFile;
  std::tuple members{
      json::required("version", &R::version),
      json::required("entries", &R::entries),
      json::defaulted("days", &R::days),
      json::defaulted("screens", &R::screens),
  };
  return json::record<R>(json::UnknownKeys::skip, members);
}

// The file's record with every stored record that breaks the rule of its kind dropped, the others
// kept in order; true when something was dropped.
bool drop_broken(MemoryFile& file);

// Trims the memory at time `t`: by age, then by count, for entries, day summaries and screen
// notes. `last_fold` and `generation` are left alone.
void prune(Memory& memory, uint64_t t);

// The words of `text` (split on white space) joined by single spaces, cut to its first `n`
// characters.
std::string single_line(std::string_view text, size_t n);

// Whether a screen note may be kept: not empty, no "data:" or "base64" in it, and no word of more
// than 60 characters.
bool screen_text_ok(std::string_view text);

// A time in milliseconds to its local day, or none.
using LocalDate = std::function<std::optional<std::string>(uint64_t ms)>;

// One day chosen for folding: copies of its lines in memory order and the text of its earlier
// summary, if it has one.
struct PlannedDay {
  std::string day;
  std::vector<MemoryEntry> entries;
  std::optional<std::string> previous;
};

struct FoldPlan {
  std::vector<PlannedDay> days;  // 1 to 8, ascending by day
  uint64_t generation = 0;       // the memory's when it was planned
};

// One answer item of the model.
struct FoldedDay {
  std::string day;
  std::string summary;
};

// What a fold did, or why it did nothing.
struct FoldOutcome {
  uint64_t folded = 0;  // conversation lines removed
  uint64_t days = 0;    // day summaries written or replaced
  std::optional<std::string> skipped;

  models::json::Value to_json() const;
  bool operator==(const FoldOutcome&) const = default;
};

inline constexpr uint64_t kFoldHoldMs = 600'000;
inline constexpr size_t kMaxPlannedDays = 8;
inline constexpr uint64_t kPlanBudget = 16'000;
inline constexpr uint64_t kPlanLineCost = 16;

// The walk of planning over a memory: the entries of earlier local days, a day at most 8 and the
// budget of 16,000 counted bytes at most. None when there is nothing earlier.
std::optional<FoldPlan> plan_days(const Memory& memory, uint64_t now, const LocalDate& local_date);

class VoiceMemory {
 public:
  // A store in memory only: it never touches the disk.
  static VoiceMemory memory();
  // The store of `voice-memory.json` in the data folder, read through a symbolic link. Never fails
  // and never writes: a file that cannot be used opens as an empty memory (and is moved aside
  // before the first save over it), and stored records that break their rules are dropped.
  static VoiceMemory open(const std::filesystem::path& data_dir);

  // The three lists trimmed at `now`; nothing changes.
  MemoryView list(uint64_t now) const;
  // Stores one line at `at`: 400 for a text of white space only, or the save error.
  models::Result<MemoryEntry> append(const app::AppendMemory& request, uint64_t at);
  // Empties the memory, clears `last_fold` and counts one more clear. Nothing of what it held
  // stays in the folder: copies set aside of an earlier file go too.
  models::Status clear();
  // Saves the memory to the store's file (nothing for the store in memory); 503 "Could not save
  // voice memory." when it cannot. Called under the lock by the changes.
  models::Status persist(const Memory& memory) const;

  // The start of a fold attempt at `now`: false while an attempt began less than ten minutes
  // before (a later one counts as just now); otherwise records `now` as the latest attempt.
  bool begin_attempt(uint64_t now);
  // The days to fold, under the lock.
  std::optional<FoldPlan> plan(uint64_t now, const LocalDate& local_date) const;
  // Puts the model's summaries of a plan in place of their days' lines, by the commit rule;
  // skipped "forgotten" when the memory was cleared since the plan.
  models::Result<FoldOutcome> apply(const FoldPlan& plan, const std::vector<FoldedDay>& folded,
                                    uint64_t now);
  // Keeps the model's description of a shared screen as a note at `at` (no second note when the
  // last one says the same); 503 for a description that cannot be kept, or the save error.
  models::Result<ScreenNote> remember_screen(std::string_view text, uint64_t at);

  // Set while a fold's model call is in flight; shared by all copies.
  std::atomic<bool>& folding() const { return *folding_; }
  // The file, or none for the store in memory.
  const std::optional<std::filesystem::path>& path() const { return path_; }
  // A copy of the whole memory, `last_fold` and `generation` included.
  Memory snapshot() const;

 private:
  struct Shared;
  VoiceMemory(std::optional<std::filesystem::path> path, std::shared_ptr<Shared> shared);
  // The commit rule: `change` works on a copy under the lock; it is saved, then put in place.
  template <class Change>
  models::Status commit(Change&& change);

  std::optional<std::filesystem::path> path_;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<std::atomic<bool>> folding_;
};

}  // namespace voice_memory
