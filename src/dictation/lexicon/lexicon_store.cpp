/*
 * Runs changes to the lexicon as small transactions under one mutex. Most mutating methods hand a
 * lambda to `change`, which lets it edit a copy, saves that copy and makes it current only when
 * both steps succeeded; `migrate_legacy` takes the same steps itself, so that its early return can
 * skip the save. Loading sorts what it finds into absent, damaged or usable, and the damaged mark
 * stays in the shared state until a save has dealt with the old file. A store without a path takes
 * the same steps, but its save does nothing.
 */
#include "dictation/lexicon/lexicon_store.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <mutex>

#include "dictation/lexicon/messages.hpp"
#include "dictation/lexicon/words.hpp"
#include "models/text.hpp"
#include "store/file_store.hpp"
#include "store/stale_temporaries.hpp"

namespace dictation::lexicon {

using models::AppError;

namespace {

AppError gone() {
  return AppError::not_found(kEntryGone);
}

AppError save_failed() {
  return AppError::storage(kSaveFailed);
}

enum class EntryKind { missing, regular, other };

EntryKind entry_kind(const std::filesystem::path& path) {
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link comes out as `other`. Every failure of the
  // call counts as missing, not just an absent file.
  if (::lstat(path.c_str(), &st) != 0) return EntryKind::missing;
  return S_ISREG(st.st_mode) ? EntryKind::regular : EntryKind::other;
}

struct Loaded {
  Lexicon lexicon;
  bool damaged = false;  // a regular file was there but could not be used
};

// A symbolic link or anything but a regular file counts as absent: the next save replaces the
// directory entry itself. The descriptor that is read decides, so a link swapped in for the file
// is never followed. A regular file that cannot be used is damaged.
Loaded load(const std::filesystem::path& path) {
  auto bytes = store::read_own_bounded(path, kLexiconFileLimit);
  // Two layers are unpacked here: the outer one carries a read error, the inner one is empty when
  // there was no file to read. Only the first can mean damage.
  if (!bytes) {
    if (bytes.error().kind == store::ReadError::Kind::not_regular) return {};
    return {{}, true};
  }
  if (!*bytes) return {};
  auto file = parse_lexicon_file(**bytes);
  if (!file) return {{}, true};
  // Cutting to the limits does not count as damage, so the next save writes the shortened lists
  // over the file.
  return {within_limits(std::move(file->lexicon)), false};
}

// Stops at the top of the range: 4,294,967,295 stays as it is, where wrapping to 0 would send the
// most used word to the bottom of the hints ranking.
uint32_t plus_one(uint32_t n) {
  return n == std::numeric_limits<uint32_t>::max() ? n : n + 1;
}

}  // namespace

// The state that all copies of a store point to. `mu` guards `lexicon` and `damaged`; `path` is
// set before the store is handed out and does not change after that.
struct LexiconStore::Shared {
  mutable std::mutex mu;
  Lexicon lexicon;
  std::optional<std::filesystem::path> path;
  bool damaged = false;

  // The caller must hold `mu`. Takes the working copy rather than the member, because the member
  // may change only after this succeeds.
  models::Status save_locked(const Lexicon& work) {
    if (!path) return {};
    // A failed move stops the save only while a regular file is still at the path; otherwise there
    // is nothing left to protect. `damaged` then stays set, so the next save tries the move again.
    if (damaged) {
      // Keep the unreadable file beside the new one rather than writing over it.
      if (!store::move_aside(*path) && entry_kind(*path) == EntryKind::regular)
        return std::unexpected(save_failed());
      // Cleared before the write: even if the write now fails, the old file is already out of the
      // way and must not be looked for again.
      damaged = false;
    }
    if (store::ensure_dir(path->parent_path()) != 0) return std::unexpected(save_failed());
    auto written = store::write_atomic(*path, file_text(work));
    // Once the rename happened the file holds the new lexicon; only the folder sync failed.
    if (!written && !written.error().renamed) return std::unexpected(save_failed());
    return {};
  }
};

// `apply` runs with the lock held, and the mutex is not recursive, so the lambda must not call
// methods of the store that lock. What it returns should hold values, not references into `work`,
// which is moved from before the result goes back.
template <class F>
auto LexiconStore::change(F&& apply) -> decltype(apply(std::declval<Lexicon&>())) {
  std::lock_guard lock(shared_->mu);
  Lexicon work = shared_->lexicon;
  auto result = apply(work);
  if (!result) return result;
  // Leaves with the error when the save fails; `work` is then dropped and the current lexicon was
  // never touched.
  TRY_STATUS(shared_->save_locked(work));
  shared_->lexicon = std::move(work);
  return result;
}

LexiconStore::LexiconStore() : shared_(std::make_shared<Shared>()) {}

LexiconStore LexiconStore::open(const std::filesystem::path& data_dir) {
  // Copies left by writes that were cut short. Other stores write into this folder too: the
  // caller opens the lexicon before any request can make one write, so no temporary of a write in
  // progress is taken.
  store::remove_stale_temporaries(data_dir);
  return read(data_dir);
}

// No lock is needed while filling the state, since no other store shares it yet.
LexiconStore LexiconStore::read(const std::filesystem::path& data_dir) {
  auto shared = std::make_shared<Shared>();
  shared->path = data_dir / kLexiconFileName;
  Loaded loaded = load(*shared->path);
  shared->lexicon = std::move(loaded.lexicon);
  shared->damaged = loaded.damaged;
  return LexiconStore(std::move(shared));
}

Lexicon LexiconStore::get() const {
  std::lock_guard lock(shared_->mu);
  return shared_->lexicon;
}

std::optional<std::filesystem::path> LexiconStore::path() const {
  // Read without the lock, because the path is fixed once the store exists.
  return shared_->path;
}

models::Result<Word> LexiconStore::add_word(std::string_view text, bool starred, Source source,
                                            uint64_t added_at) {
  return change([&](Lexicon& work) { return work.insert_word(text, starred, source, added_at); });
}

models::Result<Word> LexiconStore::update_word(std::string_view id,
                                               std::optional<std::string_view> text,
                                               std::optional<bool> starred) {
  return change([&](Lexicon& work) -> models::Result<Word> {
    std::optional<std::string> clean;
    if (text) {
      clean = clean_line(*text, kMaxWordChars);
      if (!clean) return std::unexpected(AppError::bad_request(kBadWordText));
      const std::string key = fold(*clean);
      // The word's own id is passed over, so changing only the case, such as "ada" to "Ada", is
      // not refused as a duplicate of itself.
      for (const Word& w : work.words)
        if (w.id != id && fold(w.text) == key)
          return std::unexpected(AppError::bad_request(duplicate_word(*clean)));
    }
    auto it = std::find_if(work.words.begin(), work.words.end(),
                           [&](const Word& w) { return w.id == id; });
    if (it == work.words.end()) return std::unexpected(gone());
    if (clean) it->text = std::move(*clean);
    if (starred) it->starred = *starred;
    return *it;
  });
}

models::Status LexiconStore::remove_word(std::string_view id) {
  return change([&](Lexicon& work) -> models::Status {
    auto it = std::find_if(work.words.begin(), work.words.end(),
                           [&](const Word& w) { return w.id == id; });
    if (it == work.words.end()) return std::unexpected(gone());
    // Taken out before the erase, which invalidates `it`.
    std::string text = std::move(it->text);
    work.words.erase(it);
    // A word the user removed is never suggested again by learning.
    work.suppress_text(text);
    return {};
  });
}

models::Result<Fix> LexiconStore::add_fix(std::string_view heard, std::string_view write,
                                          Source source, uint64_t added_at) {
  return change([&](Lexicon& work) { return work.insert_fix(heard, write, source, added_at); });
}

models::Status LexiconStore::remove_fix(std::string_view id) {
  return change([&](Lexicon& work) -> models::Status {
    auto it = std::find_if(work.fixes.begin(), work.fixes.end(),
                           [&](const Fix& f) { return f.id == id; });
    if (it == work.fixes.end()) return std::unexpected(gone());
    Fix fix = std::move(*it);
    work.fixes.erase(it);
    // Only a learned fix is suppressed; removing one that was typed, imported or migrated says
    // nothing about what learning may suggest.
    if (fix.source == Source::learned) work.suppress_text(fix.write);
    return {};
  });
}

models::Result<Phrase> LexiconStore::add_phrase(std::string_view cue, std::string_view text,
                                                uint64_t added_at) {
  return change([&](Lexicon& work) { return work.insert_phrase(cue, text, added_at); });
}

models::Result<Phrase> LexiconStore::update_phrase(std::string_view id,
                                                   std::optional<std::string_view> cue,
                                                   std::optional<std::string_view> text) {
  return change([&](Lexicon& work) -> models::Result<Phrase> {
    std::optional<std::string> clean_cue_text;
    std::optional<std::string> clean_text;
    // TRY leaves the lambda with the error, so a bad cue or text is reported before the duplicate
    // check and the id lookup.
    if (cue) clean_cue_text = TRY(clean_cue(*cue));
    if (text) clean_text = TRY(clean_phrase_text(*text));
    if (clean_cue_text) {
      const std::string key = cue_key(*clean_cue_text);
      for (const Phrase& p : work.phrases)
        if (p.id != id && cue_key(p.cue) == key)
          return std::unexpected(AppError::bad_request(duplicate_phrase(*clean_cue_text)));
    }
    auto it = std::find_if(work.phrases.begin(), work.phrases.end(),
                           [&](const Phrase& p) { return p.id == id; });
    if (it == work.phrases.end()) return std::unexpected(gone());
    if (clean_cue_text) it->cue = std::move(*clean_cue_text);
    if (clean_text) it->text = std::move(*clean_text);
    return *it;
  });
}

models::Status LexiconStore::remove_phrase(std::string_view id) {
  return change([&](Lexicon& work) -> models::Status {
    // Without this check an unknown id would go on to a save and be reported as removed.
    if (std::none_of(work.phrases.begin(), work.phrases.end(),
                     [&](const Phrase& p) { return p.id == id; }))
      return std::unexpected(gone());
    drop_phrase(work.phrases, id);
    return {};
  });
}

models::Status LexiconStore::suppress(std::string_view text) {
  return change([&](Lexicon& work) -> models::Status {
    work.suppress_text(text);
    return {};
  });
}

void LexiconStore::record_use(std::string_view text, std::span<const size_t> phrase_positions) {
  const std::string lowered = models::text::to_lower(text);
  auto occurs = [&](const Word& w) { return has_word(lowered, models::text::to_lower(w.text)); };
  // The block ends before `change` is called, because `change` takes the same mutex. The lexicon
  // may differ by then, so the words are matched again on the working copy.
  if (phrase_positions.empty()) {
    // The quick look, so a dictation without known words writes nothing.
    std::lock_guard lock(shared_->mu);
    if (std::none_of(shared_->lexicon.words.begin(), shared_->lexicon.words.end(), occurs)) return;
  }
  // A failed save loses only this dictation's counts.
  (void)change([&](Lexicon& work) -> models::Status {
    // A word gains one use per dictation, however often it occurs in the text.
    for (Word& w : work.words)
      if (occurs(w)) w.uses = plus_one(w.uses);
    // Positions past the end are ignored and repeated ones count again: {2, 2} adds 2 to the third
    // phrase.
    for (size_t position : phrase_positions)
      if (position < work.phrases.size())
        work.phrases[position].uses = plus_one(work.phrases[position].uses);
    return {};
  });
}

models::Result<size_t> LexiconStore::migrate_legacy(std::span<const std::string> texts,
                                                    uint64_t added_at) {
  std::lock_guard lock(shared_->mu);
  if (shared_->lexicon.legacy_migrated) return 0;
  Lexicon work = shared_->lexicon;
  size_t added = 0;
  // The limit counts texts looked at, not words added, so refused texts use it up too. A refusal
  // is simply not counted.
  for (size_t i = 0; i < texts.size() && i < kMaxLegacyWords; ++i)
    if (work.insert_word(texts[i], false, Source::migrated, added_at)) ++added;
  // Set even when no word was added. It is saved together with the words, so after a failed save
  // the next call tries again.
  work.legacy_migrated = true;
  TRY_STATUS(shared_->save_locked(work));
  shared_->lexicon = std::move(work);
  return added;
}

models::Result<ImportSummary> LexiconStore::import(const ImportRequest& request,
                                                   uint64_t added_at) {
  // Parsed before the lock is taken, so a large file holds up no other caller and a refused one
  // never reaches the lexicon.
  ImportCandidates candidates = TRY(import_candidates(request));
  // All entries share one copy and one save, so either everything accepted is kept or, if the save
  // fails, nothing is.
  return change([&](Lexicon& work) -> models::Result<ImportSummary> {
    return apply_import(work, candidates, added_at);
  });
}

}  // namespace dictation::lexicon
