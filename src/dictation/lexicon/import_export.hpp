#pragma once
// Bringing words, fixes and quick phrases in from a file the user picked, as JSON (an export
// document, or any close relative of one) or as comma-separated values. An import only adds, and
// every entry passes the same rules as one added by hand.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dictation/lexicon/lexicon.hpp"
#include "models/app_error.hpp"
#include "models/json.hpp"

namespace dictation::lexicon {

// Largest import, in bytes of its text, and most entries an import may hold.
inline constexpr size_t kMaxImportBytes = 1'048'576;
inline constexpr size_t kMaxImportEntries = 1000;

// The body of the import route.
struct ImportRequest {
  std::string format;  // "json" or "csv"
  std::string data;    // the whole text of the file
};

// Both members required, unknown members refused.
models::json::Read<ImportRequest> read_import_request(const models::json::Value& v,
                                                      const std::string& path);

struct ImportSummary {
  uint64_t words = 0;
  uint64_t fixes = 0;
  uint64_t phrases = 0;
  uint64_t skipped = 0;  // entries of the wrong shape and entries the lexicon refused
  bool operator==(const ImportSummary&) const = default;
};

models::json::Sorted view(const ImportSummary& summary);

// The rows of a comma-separated text, each a list of trimmed cells. Blank lines give no row; a
// quoted cell never continues on the next line.
std::vector<std::vector<std::string>> parse_csv(std::string_view text);

// What a file offers, before any lexicon rule is applied.
struct ImportCandidates {
  struct WordEntry {
    std::string text;
    bool starred = false;
  };
  struct FixEntry {
    std::string heard;
    std::string write;
  };
  struct PhraseEntry {
    std::string cue;
    std::string text;
  };
  std::vector<WordEntry> words;
  std::vector<FixEntry> fixes;
  std::vector<PhraseEntry> phrases;
  uint64_t skipped = 0;  // entries of the wrong shape

  size_t size() const { return words.size() + fixes.size() + phrases.size(); }
};

// The candidates of a request, or its refusal (too large, unknown format, not JSON, too many
// entries).
models::Result<ImportCandidates> import_candidates(const ImportRequest& request);

// Adds the candidates to the lexicon (words, then fixes, then quick phrases; source imported) and
// counts what was added and what was refused.
ImportSummary apply_import(Lexicon& lexicon, const ImportCandidates& candidates, uint64_t added_at);

}  // namespace dictation::lexicon
