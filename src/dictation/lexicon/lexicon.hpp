#pragma once
// The personal dictation lexicon: words to get right, fixes from what the transcription writes to
// what the user wants, quick phrases with their spoken cues, and the texts that learning must not
// suggest again. This header holds the records, their reading from `dictation-lexicon.json` and the
// read-only queries; changing the lexicon and saving it is the store's business.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/json.hpp"

namespace dictation::lexicon {

// Most entries a lexicon keeps of each list; a file holding more loads only the first ones.
inline constexpr size_t kMaxWords = 1000;
inline constexpr size_t kMaxFixes = 300;
inline constexpr size_t kMaxPhrases = 200;
inline constexpr size_t kMaxSuppressed = 500;
// Most vocabulary hints handed to the transcription.
inline constexpr size_t kMaxHints = 50;

// Where a word or fix came from.
enum class Source { manual, learned, imported, migrated };

std::string_view source_name(Source source);
std::optional<Source> parse_source(std::string_view name);

struct Word {
  std::string id;
  std::string text;
  bool starred = false;
  uint32_t uses = 0;
  Source source = Source::manual;
  uint64_t added_at = 0;  // "addedAt"
};

struct Fix {
  std::string id;
  std::string heard;
  std::string write;
  Source source = Source::manual;
  uint64_t added_at = 0;
};

// A quick phrase: saying `cue` inserts `text`.
struct Phrase {
  std::string id;
  std::string cue;
  std::string text;
  uint32_t uses = 0;
  uint64_t added_at = 0;
};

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
};

// The record of `dictation-lexicon.json`: a version beside the lexicon's own fields.
struct LexiconFile {
  uint32_t version = 1;
  Lexicon lexicon;
};

// The form in which lexicon texts are compared: Unicode white space trimmed from both ends, then
// fully lower-cased.
std::string fold(std::string_view text);

// Readers of the file's records. Keys that are not fields are skipped; a missing required field,
// a wrong type or an unknown source word is an error.
models::json::Read<Source> read_source(const models::json::Value& v, const std::string& path);
models::json::Read<Word> read_word(const models::json::Value& v, const std::string& path);
models::json::Read<Fix> read_fix(const models::json::Value& v, const std::string& path);
models::json::Read<Phrase> read_phrase(const models::json::Value& v, const std::string& path);
models::json::Read<LexiconFile> read_lexicon_file(const models::json::Value& v,
                                                  const std::string& path);
// Parses the file's text (a key given twice anywhere makes it unreadable).
models::json::Read<LexiconFile> parse_lexicon_file(std::string_view text);

// The lexicon a loaded file gives: each list cut to its limit, the rest dropped.
Lexicon within_limits(Lexicon lexicon);

}  // namespace dictation::lexicon
