#pragma once
// The journal with its file, error-journal.json, and the one cell through which the running
// process reaches it. Every change is made on a copy under the cell's lock, saved, and put in
// place only when the save succeeded, so the journal in memory always equals the file last
// written (or, without a file, holds every change).

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "error_whisper/journal/book.hpp"
#include "models/app_error.hpp"
#include "store/settings_file.hpp"

namespace error_whisper {

inline constexpr std::string_view kJournalFile = "error-journal.json";
inline constexpr uint64_t kJournalLimit = 2'097'152;
inline constexpr uint32_t kJournalVersion = 1;
inline constexpr std::string_view kSaveFailed = "Could not save the error journal.";

// The file's content: the Book flattened beside its version.
struct JournalFile {
  uint32_t version = kJournalVersion;
  std::vector<journal::Entry> entries;
  std::vector<journal::Snooze> snoozed;
};

constexpr auto fields(models::json::Of<JournalFile>) {
  namespace json = models::json;
  using R = JournalFile;
  std::tuple members{
      json::required("version", &R::version),
      json::defaulted("entries", &R::entries),
      json::defaulted("snoozed", &R::snoozed),
  };
  return json::record<R>(json::UnknownKeys::skip, members);
}

// The Book of a file's text, repaired at `now`; none when the text is not a usable journal file.
std::optional<journal::Book> read_journal(std::string_view text, uint64_t now);
// The file's text for a Book.
std::string journal_text(const journal::Book& book);

class Store {
 public:
  // A Store without a file: changes live in memory only.
  Store() = default;
  // The journal of the file (empty when it is missing, too large, unreadable, malformed or of
  // another version); a file that could not be used is moved aside before the first save.
  static Store load(const std::filesystem::path& path, uint64_t now);

  const journal::Book& book() const { return book_; }
  void replace(journal::Book book) { book_ = std::move(book); }
  const std::optional<std::filesystem::path>& path() const { return path_; }

  // Writes the Book to the file; 503 "Could not save the error journal." when it could not.
  models::Status persist(const journal::Book& book);
  // Writes an empty Book for a journal that is forgotten, and empties the Store when it could:
  // nothing of the old journal stays, neither the file nor the copies set aside of an earlier
  // one that could not be used. The same 503 when the file could not be written.
  models::Status forget();

 private:
  journal::Book book_;
  std::optional<std::filesystem::path> path_;
  std::optional<store::SettingsFile<JournalFile>> file_;
};

// The running journal: one lock around one Store.
class JournalCell {
 public:
  // Gives the cell the journal of the data folder's file.
  void open(const std::filesystem::path& data_dir, uint64_t now);

  // Runs `look(const Book&)` under the lock.
  template <class F>
  auto read(F look) const {
    std::lock_guard lock(mu_);
    return look(store_.book());
  }

  // Runs `change(Book&)` on a copy under the lock, saves the copy and puts it in place when the
  // save succeeded. `change` returns a Result; its failure saves nothing. The outcome is the
  // change's value, or the save's failure.
  template <class F>
  auto change(F change) -> std::invoke_result_t<F, journal::Book&> {
    std::lock_guard lock(mu_);
    journal::Book copy = store_.book();
    auto outcome = change(copy);
    if (!outcome) return outcome;
    if (auto saved = store_.persist(copy); !saved) return std::unexpected(saved.error());
    store_.replace(std::move(copy));
    return outcome;
  }

  // Forgets the whole journal, under the lock (`Store::forget`).
  models::Status forget();

 private:
  mutable std::mutex mu_;
  Store store_;
};

}  // namespace error_whisper
