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
#include "models/codec.hpp"
#include "models/json.hpp"

namespace dictation::lexicon {

// Largest import, in bytes of its text, and most entries an import may hold.
inline constexpr size_t kMaxImportBytes = 1'048'576;
inline constexpr size_t kMaxImportEntries = 1000;

// The body of the import route.
struct ImportRequest {
  std::string format;  // "json" or "csv"
  std::string data;    // the whole text of the file
  static models::json::Read<ImportRequest> from_json(const models::json::Value& v,
                                                     const std::string& path);
};

constexpr auto fields(models::json::Of<ImportRequest>) {
  namespace json = models::json;
  using R = ImportRequest;
  std::tuple members{
      json::required("format", &R::format),
      json::required("data", &R::data),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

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

constexpr auto fields(models::json::Of<ImportSummary>) {
  namespace json = models::json;
  using R = ImportSummary;
  std::tuple members{
      json::required("fixes", &R::fixes),
      json::required("phrases", &R::phrases),
      json::required("skipped", &R::skipped),
      json::required("words", &R::words),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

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

// The entries of an import document. They are read loosely: other keys are ignored, a word's
// `starred` that is not true reads as false, and an entry that does not read is skipped.
constexpr auto fields(models::json::Of<ImportCandidates::WordEntry>) {
  namespace json = models::json;
  using R = ImportCandidates::WordEntry;
  std::tuple members{
      json::required("text", &R::text),
      json::defaulted("starred", &R::starred)
          .read_with([](const json::Value& v, const std::string&) -> json::Read<bool> {
            return v.is_boolean() && v.get<bool>();
          }),
  };
  return json::record<R>(json::UnknownKeys::skip, members);
}

constexpr auto fields(models::json::Of<ImportCandidates::FixEntry>) {
  namespace json = models::json;
  using R = ImportCandidates::FixEntry;
  std::tuple members{
      json::required("heard", &R::heard),
      json::required("write", &R::write),
  };
  return json::record<R>(json::UnknownKeys::skip, members);
}

constexpr auto fields(models::json::Of<ImportCandidates::PhraseEntry>) {
  namespace json = models::json;
  using R = ImportCandidates::PhraseEntry;
  std::tuple members{
      json::required("cue", &R::cue),
      json::required("text", &R::text),
  };
  return json::record<R>(json::UnknownKeys::skip, members);
}

// The candidates of a request, or its refusal (too large, unknown format, not JSON, too many
// entries).
models::Result<ImportCandidates> import_candidates(const ImportRequest& request);

// Adds the candidates to the lexicon (words, then fixes, then quick phrases; source imported) and
// counts what was added and what was refused.
ImportSummary apply_import(Lexicon& lexicon, const ImportCandidates& candidates, uint64_t added_at);

}  // namespace dictation::lexicon
