#pragma once
// The personal dictation lexicon: words to get right, fixes from what the transcription writes to
// what the user wants, quick phrases with their spoken cues, and the texts that learning must not
// suggest again. This header holds the records, their JSON forms, the read-only queries and the
// validated insertions every change path shares; when a change happens and how it is saved is the
// store's business.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/app_error.hpp"
#include "models/codec.hpp"

namespace dictation::lexicon {

// Most entries a lexicon keeps of each list; a file holding more loads only the first ones.
inline constexpr size_t kMaxWords = 1000;
inline constexpr size_t kMaxFixes = 300;
inline constexpr size_t kMaxPhrases = 200;
inline constexpr size_t kMaxSuppressed = 500;
// Most characters of a word's text (and of a fix's heard form).
inline constexpr size_t kMaxWordChars = 60;
// Most vocabulary hints handed to the transcription.
inline constexpr size_t kMaxHints = 50;

// Where a word or fix came from.
enum class Source { manual, learned, imported, migrated };

constexpr models::json::EnumTable<Source, 4> spellings(Source) {
  return {{{Source::manual, "manual"},
           {Source::learned, "learned"},
           {Source::imported, "imported"},
           {Source::migrated, "migrated"}}};
}

struct Word {
  std::string id;
  std::string text;
  bool starred = false;
  uint32_t uses = 0;
  Source source = Source::manual;
  uint64_t added_at = 0;  // "addedAt"
  bool operator==(const Word&) const = default;
};

// The file's records skip keys that are not fields; a missing required field, a wrong type or an
// unknown source word is an error.
constexpr auto fields(models::json::Of<Word>) {
  namespace json = models::json;
  std::tuple members{
      json::required("id", &Word::id),
      json::required("text", &Word::text),
      json::defaulted("starred", &Word::starred),
      json::defaulted("uses", &Word::uses),
      json::required("source", &Word::source),
      json::required("addedAt", &Word::added_at),
  };
  return json::record<Word>(json::UnknownKeys::skip, members);
}

struct Fix {
  std::string id;
  std::string heard;
  std::string write;
  Source source = Source::manual;
  uint64_t added_at = 0;
  bool operator==(const Fix&) const = default;
};

constexpr auto fields(models::json::Of<Fix>) {
  namespace json = models::json;
  std::tuple members{
      json::required("id", &Fix::id),
      json::required("heard", &Fix::heard),
      json::required("write", &Fix::write),
      json::required("source", &Fix::source),
      json::required("addedAt", &Fix::added_at),
  };
  return json::record<Fix>(json::UnknownKeys::skip, members);
}

// A quick phrase: saying `cue` inserts `text`.
struct Phrase {
  std::string id;
  std::string cue;
  std::string text;
  uint32_t uses = 0;
  uint64_t added_at = 0;
  bool operator==(const Phrase&) const = default;
};

constexpr auto fields(models::json::Of<Phrase>) {
  namespace json = models::json;
  std::tuple members{
      json::required("id", &Phrase::id),
      json::required("cue", &Phrase::cue),
      json::required("text", &Phrase::text),
      json::defaulted("uses", &Phrase::uses),
      json::required("addedAt", &Phrase::added_at),
  };
  return json::record<Phrase>(json::UnknownKeys::skip, members);
}

struct Lexicon {
  std::vector<Word> words;
  std::vector<Fix> fixes;
  std::vector<Phrase> phrases;
  std::vector<std::string> suppressed;
  bool legacy_migrated = false;  // "legacyMigrated"

  // The texts of the highest-ranked words (starred first, then more uses, then newer), at most 50.
  std::vector<std::string> hints() const;
  // The text is the same (folded) as a word's text or a fix's written form; a fix's heard form
  // does not count.
  bool knows(std::string_view text) const;
  // The text is the same (folded) as an entry of the suppressed list.
  bool is_suppressed(std::string_view text) const;

  // Validated insertions shared by the store's changes, migration and import. Each cleans its
  // texts, refuses bad texts, duplicates (folded text; fix: folded heard; phrase: cue key) and a
  // full list, in that order, and appends the new entry with a fresh id.
  // A word added by hand also comes off the suppressed list.
  models::Result<Word> insert_word(std::string_view text, bool starred, Source source,
                                   uint64_t added_at);
  models::Result<Fix> insert_fix(std::string_view heard, std::string_view write, Source source,
                                 uint64_t added_at);
  models::Result<Phrase> insert_phrase(std::string_view cue, std::string_view text,
                                       uint64_t added_at);
  // Puts the trimmed text, cut to 100 characters, on the suppressed list unless it is blank or
  // already there; the oldest entry goes when the list is full.
  void suppress_text(std::string_view text);

  // The document a user saves: words with their stars, fixes and quick phrases, nothing else.
  models::json::Sorted export_document() const;
};

// Every list may be left out (it is then empty); keys that are not fields are skipped.
constexpr auto fields(models::json::Of<Lexicon>) {
  namespace json = models::json;
  using R = Lexicon;
  std::tuple members{
      json::defaulted("words", &R::words),
      json::defaulted("fixes", &R::fixes),
      json::defaulted("phrases", &R::phrases),
      json::defaulted("suppressed", &R::suppressed),
      json::defaulted("legacyMigrated", &R::legacy_migrated),
  };
  return json::record<R>(json::UnknownKeys::skip, members);
}

// The record of `dictation-lexicon.json`: a version beside the lexicon's own fields, in one
// object (any version loads).
struct LexiconFile {
  uint32_t version = 1;
  Lexicon lexicon;
};

// The form in which lexicon texts are compared: Unicode white space trimmed from both ends, then
// fully lower-cased.
std::string fold(std::string_view text);

// Most characters a suppressed entry keeps.
inline constexpr size_t kMaxSuppressedChars = 100;

// The file's text: compact, the records' fields in their declared order, `version` 1.
std::string file_text(const Lexicon& lexicon);

// The JSON view the app reads (and the records the change routes return): every object with its
// keys in ascending order.
models::json::Sorted view(const Word& word);
models::json::Sorted view(const Fix& fix);
models::json::Sorted view(const Phrase& phrase);
models::json::Sorted view(const Lexicon& lexicon);

// Parses the file's text (a key given twice anywhere makes it unreadable); `version` is required.
models::json::Read<LexiconFile> parse_lexicon_file(std::string_view text);

// The lexicon a loaded file gives: each list cut to its limit, the rest dropped.
Lexicon within_limits(Lexicon lexicon);

}  // namespace dictation::lexicon
