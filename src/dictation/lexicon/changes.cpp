// The validated insertions of the lexicon, shared by the store's changes, migration and import.

#include <algorithm>

#include "dictation/lexicon/lexicon.hpp"
#include "dictation/lexicon/messages.hpp"
#include "dictation/lexicon/words.hpp"
#include "models/ids.hpp"
#include "models/text.hpp"

namespace dictation::lexicon {

using models::AppError;

namespace {

// Limits passed to clean_line for the two sides of a fix; the replacement may be longer than the
// heard text.
inline constexpr size_t kMaxHeard = 60;
inline constexpr size_t kMaxWrite = 100;

}  // namespace

// Checks run before the first change, so a refused word leaves both the word list and the
// suppressed list as they were. The order decides the message: a duplicate is reported as a
// duplicate even when the list is also full.
models::Result<Word> Lexicon::insert_word(std::string_view text, bool starred, Source source,
                                          uint64_t added_at) {
  auto clean = clean_line(text, kMaxWordChars);
  if (!clean) return std::unexpected(AppError::bad_request(kBadWordText));
  const std::string key = fold(*clean);
  if (std::any_of(words.begin(), words.end(), [&](const Word& w) { return fold(w.text) == key; }))
    return std::unexpected(AppError::bad_request(duplicate_word(*clean)));
  if (words.size() >= kMaxWords) return std::unexpected(AppError::bad_request(kWordsFull));
  // Only a word added by hand lifts an earlier suppression; an imported one leaves the suppressed
  // list alone. This has to come before the push below, which moves the text out of clean.
  if (source == Source::manual) unsuppress(suppressed, *clean);
  words.push_back(Word{models::new_uuid(), std::move(*clean), starred, 0, source, added_at});
  return words.back();
}

// Works like insert_word, but both sides are cleaned first, so the comparison of the two spellings
// sees the text as it would be stored.
models::Result<Fix> Lexicon::insert_fix(std::string_view heard, std::string_view write,
                                        Source source, uint64_t added_at) {
  auto clean_heard = clean_line(heard, kMaxHeard);
  if (!clean_heard) return std::unexpected(AppError::bad_request(kBadWordText));
  auto clean_write = clean_line(write, kMaxWrite);
  if (!clean_write) return std::unexpected(AppError::bad_request(kBadWriteText));
  // A fix may change letter case alone; only the very same spelling is pointless.
  if (*clean_heard == *clean_write) return std::unexpected(AppError::bad_request(kSameSpelling));
  // Only the heard side must be unique. Two fixes may lead to the same replacement, but one heard
  // text cannot have two replacements.
  const std::string key = fold(*clean_heard);
  if (std::any_of(fixes.begin(), fixes.end(), [&](const Fix& f) { return fold(f.heard) == key; }))
    return std::unexpected(AppError::bad_request(duplicate_fix(*clean_heard)));
  if (fixes.size() >= kMaxFixes) return std::unexpected(AppError::bad_request(kFixesFull));
  fixes.push_back(
      Fix{models::new_uuid(), std::move(*clean_heard), std::move(*clean_write), source, added_at});
  return fixes.back();
}

// The cue is cleaned before the text, so when both are bad the caller gets the cue's error.
// Uniqueness is judged by cue_key rather than by fold as for words and fixes, and two phrases may
// share the same text.
models::Result<Phrase> Lexicon::insert_phrase(std::string_view cue, std::string_view text,
                                              uint64_t added_at) {
  std::string clean = TRY(clean_cue(cue));
  std::string body = TRY(clean_phrase_text(text));
  const std::string key = cue_key(clean);
  if (std::any_of(phrases.begin(), phrases.end(),
                  [&](const Phrase& p) { return cue_key(p.cue) == key; }))
    return std::unexpected(AppError::bad_request(duplicate_phrase(clean)));
  if (phrases.size() >= kMaxPhrases) return std::unexpected(AppError::bad_request(kPhrasesFull));
  phrases.push_back(Phrase{models::new_uuid(), std::move(clean), std::move(body), 0, added_at});
  return phrases.back();
}

// Trims before cutting to the limit, so leading blanks do not use up the allowed characters. Text
// that folds to nothing is ignored without an error.
void Lexicon::suppress_text(std::string_view text) {
  std::string entry(models::text::first_chars(models::text::trim(text), kMaxSuppressedChars));
  const std::string key = fold(entry);
  if (key.empty()) return;
  // Compared in the form that would be stored, so a long text suppressed twice is kept once.
  if (std::any_of(suppressed.begin(), suppressed.end(),
                  [&](const std::string& s) { return fold(s) == key; }))
    return;
  // Taken before the push, while the size is still the old one. At the limit the new entry goes to
  // the end and the oldest leaves from the front, so the size stays at kMaxSuppressed.
  const bool full = suppressed.size() >= kMaxSuppressed;
  suppressed.push_back(std::move(entry));
  if (full) suppressed.erase(suppressed.begin());
}

}  // namespace dictation::lexicon
