#pragma once
// The one owner of the runtime's lexicon. Every change is checked, applied to a working copy,
// saved whole to `dictation-lexicon.json`, and only then made current; a refused change or a
// failed save leaves the lexicon exactly as it was. Copies of a store share one lexicon.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dictation/lexicon/import_export.hpp"
#include "dictation/lexicon/lexicon.hpp"
#include "models/app_error.hpp"

namespace dictation::lexicon {

inline constexpr std::string_view kLexiconFileName = "dictation-lexicon.json";
// The file is read only up to this size; a larger one loads as an empty lexicon.
inline constexpr uint64_t kLexiconFileLimit = 4 * 1024 * 1024;
// Most texts of the desktop app's older word list that migration looks at.
inline constexpr size_t kMaxLegacyWords = 1000;

class LexiconStore {
 public:
  // A store that keeps its lexicon in memory only (before the data folder is known).
  LexiconStore();
  // The store of `dictation-lexicon.json` in the data folder. A missing, unreadable, too large or
  // malformed file gives an empty lexicon; a damaged file is moved aside before the first save
  // over it, so the user's words are never silently lost. Never fails.
  // Its opening first sweeps the data folder of the temporaries that cut writes left.
  static LexiconStore open(const std::filesystem::path& data_dir);
  // The same store read without the sweep: its opening then writes nothing, and the caller sweeps
  // the folder itself where no other store is writing there.
  static LexiconStore read(const std::filesystem::path& data_dir);

  // A copy of the current lexicon.
  Lexicon get() const;
  // The file, or none for a store in memory.
  std::optional<std::filesystem::path> path() const;

  models::Result<Word> add_word(std::string_view text, bool starred, Source source,
                                uint64_t added_at);
  // Checks a given text (and its duplicates among the other words) before looking the id up.
  models::Result<Word> update_word(std::string_view id, std::optional<std::string_view> text,
                                   std::optional<bool> starred);
  // The removed word's text goes on the suppressed list.
  models::Status remove_word(std::string_view id);
  models::Result<Fix> add_fix(std::string_view heard, std::string_view write, Source source,
                              uint64_t added_at);
  // A removed learned fix puts its written form on the suppressed list.
  models::Status remove_fix(std::string_view id);
  models::Result<Phrase> add_phrase(std::string_view cue, std::string_view text, uint64_t added_at);
  models::Result<Phrase> update_phrase(std::string_view id, std::optional<std::string_view> cue,
                                       std::optional<std::string_view> text);
  models::Status remove_phrase(std::string_view id);
  // Saves even when the text was blank or already suppressed.
  models::Status suppress(std::string_view text);
  // Counts the words found in a finished dictation and the quick phrases it used (one position
  // per hit). Writes nothing when there is nothing to count; a failed save only loses the counts.
  void record_use(std::string_view text, std::span<const size_t> phrase_positions);
  // Adopts the desktop app's older word list once; later calls return 0 and write nothing.
  models::Result<size_t> migrate_legacy(std::span<const std::string> texts, uint64_t added_at);
  models::Result<ImportSummary> import(const ImportRequest& request, uint64_t added_at);

 private:
  struct Shared;
  explicit LexiconStore(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  template <class F>
  auto change(F&& apply) -> decltype(apply(std::declval<Lexicon&>()));

  std::shared_ptr<Shared> shared_;
};

}  // namespace dictation::lexicon
