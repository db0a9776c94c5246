/*
 * Converts a journal Book to JSON and back, and does the file work behind the locked cell. Both
 * ways in, from a text and from the file, end in `Book::sanitized`, so what was read is repaired
 * against `now` before use. Writing, saving and clearing go through `file_of`, which stamps the
 * current version.
 */
#include "error_whisper/journal/store.hpp"

#include "models/json.hpp"

namespace error_whisper {

namespace {

store::SettingsFormat<JournalFile> journal_format() {
  return {.limit = kJournalLimit,
          .layout = store::Layout::compact,
          .save_failed = std::string(kSaveFailed),
          .usable = [](const JournalFile& file) { return file.version == kJournalVersion; }};
}

JournalFile file_of(const journal::Book& book) {
  return {kJournalVersion, book.entries, book.snoozed};
}

}  // namespace

std::optional<journal::Book> read_journal(std::string_view text, uint64_t now) {
  auto value = models::json::parse(text);
  if (!value) return std::nullopt;
  // A standard exception thrown while the fields are read or repaired counts as an unusable text
  // and gives nullopt.
  try {
    auto file = models::json::read<JournalFile>(*value);
    if (!file || file->version != kJournalVersion) return std::nullopt;
    return journal::Book::sanitized({std::move(file->entries), std::move(file->snoozed)}, now);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string journal_text(const journal::Book& book) {
  return models::json::dump(models::json::write(file_of(book)));
}

Store Store::load(const std::filesystem::path& path, uint64_t now) {
  Store store;
  store.path_ = path;
  store.file_.emplace(path, journal_format());
  if (auto file = store.file_->load())
    store.book_ =
        journal::Book::sanitized({std::move(file->entries), std::move(file->snoozed)}, now);
  return store;
}

models::Status Store::persist(const journal::Book& book) {
  // Without a file this reports success, so `JournalCell::change` still puts its copy in place.
  if (!file_) return {};
  return file_->save(file_of(book));
}

models::Status Store::forget() {
  // The file goes first: if clearing it fails, `book_` keeps its content.
  if (file_) TRY_STATUS(file_->clear(file_of(journal::Book{})));
  book_ = journal::Book{};
  return {};
}

models::Status JournalCell::forget() {
  std::lock_guard lock(mu_);
  return store_.forget();
}

void JournalCell::open(const std::filesystem::path& data_dir, uint64_t now) {
  // Loading happens before the lock is taken, so the disk read holds up no reader of the cell.
  Store loaded = Store::load(data_dir / kJournalFile, now);
  std::lock_guard lock(mu_);
  store_ = std::move(loaded);
}

}  // namespace error_whisper
