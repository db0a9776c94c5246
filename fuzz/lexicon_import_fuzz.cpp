// The lexicon import, in both its formats. The input is the format on the first line ("csv",
// "json" or anything else) and the file's text after it; "request" instead takes the whole body
// of the import route. Checked:
// - the comma-separated reader gives one row per line that is not blank, each of trimmed cells,
//   and rows written back as quoted cells read back as the same rows;
// - an import is refused only with one of its four sentences, the size first, and holds at most
//   1,000 entries; from comma-separated values its entries are exactly what the rows give;
// - what an import adds and skips adds up to what it offered; the same import once more adds
//   nothing; and the lexicon it made, exported as a document or written as comma-separated
//   values, imports back into an empty lexicon as the same words, fixes and quick phrases.
#include <string>
#include <string_view>
#include <vector>

#include "dictation/lexicon/import_export.hpp"
#include "dictation/lexicon/lexicon.hpp"
#include "dictation/lexicon/messages.hpp"
#include "models/json.hpp"
#include "models/text.hpp"
#include "property.hpp"
#include "records.hpp"

namespace {

namespace lx = dictation::lexicon;
namespace mt = models::text;
using Rows = std::vector<std::vector<std::string>>;

constexpr uint64_t kAddedAt = 1'700'000'000'000;

std::string quote_cell(std::string_view cell) {
  std::string out = "\"";
  for (char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string csv_text(const Rows& rows) {
  std::string out;
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out += ',';
      out += quote_cell(row[i]);
    }
    out += '\n';
  }
  return out;
}

void check_rows(std::string_view text) {
  const Rows rows = lx::parse_csv(text);
  size_t lines = 0;
  for (size_t start = 0; start < text.size();) {
    size_t lf = text.find('\n', start);
    std::string_view line = text.substr(start, lf == std::string_view::npos ? lf : lf - start);
    start = lf == std::string_view::npos ? text.size() : lf + 1;
    if (!mt::is_blank(line)) ++lines;
  }
  fuzz::check(rows.size() == lines, "every line that is not blank is one row");
  for (const auto& row : rows) {
    fuzz::check(!row.empty(), "a row has a cell");
    for (const auto& cell : row) fuzz::check(mt::trim(cell) == cell, "cells come trimmed");
  }
  fuzz::check(lx::parse_csv(csv_text(rows)) == rows,
              "rows written back as quoted cells read back the same");
}

// The entries the rows of a comma-separated file give, by the rule of the format.
lx::ImportCandidates from_rows(const Rows& rows) {
  lx::ImportCandidates out;
  for (size_t r = 0; r < rows.size(); ++r) {
    const auto& cells = rows[r];
    const std::string first = mt::to_lower(cells[0]);
    if (r == 0 && (first == "word" || first == "words" || first == "text" || first == "heard"))
      continue;
    if (cells.size() == 1 || (cells.size() == 2 && cells[1].empty()))
      out.words.push_back({cells[0], false});
    else if (cells.size() == 2)
      out.fixes.push_back({cells[0], cells[1]});
    else
      ++out.skipped;
  }
  return out;
}

bool same_entries(const lx::ImportCandidates& a, const lx::ImportCandidates& b) {
  if (a.words.size() != b.words.size() || a.fixes.size() != b.fixes.size() ||
      a.phrases.size() != b.phrases.size() || a.skipped != b.skipped)
    return false;
  for (size_t i = 0; i < a.words.size(); ++i)
    if (a.words[i].text != b.words[i].text || a.words[i].starred != b.words[i].starred)
      return false;
  for (size_t i = 0; i < a.fixes.size(); ++i)
    if (a.fixes[i].heard != b.fixes[i].heard || a.fixes[i].write != b.fixes[i].write) return false;
  return true;
}

// What a user sees of a lexicon's entries: the texts, the stars, the fixes and the phrases.
struct Entries {
  std::vector<std::pair<std::string, bool>> words;
  std::vector<std::pair<std::string, std::string>> fixes;
  std::vector<std::pair<std::string, std::string>> phrases;
  bool operator==(const Entries&) const = default;
};

Entries entries(const lx::Lexicon& lexicon, bool stars = true) {
  Entries out;
  for (const auto& w : lexicon.words) out.words.emplace_back(w.text, stars && w.starred);
  for (const auto& f : lexicon.fixes) out.fixes.emplace_back(f.heard, f.write);
  for (const auto& p : lexicon.phrases) out.phrases.emplace_back(p.cue, p.text);
  return out;
}

// Imports the text into an empty lexicon; none when the import is refused.
std::optional<lx::Lexicon> imported(std::string format, std::string data) {
  auto candidates = lx::import_candidates(lx::ImportRequest{std::move(format), std::move(data)});
  if (!candidates) return std::nullopt;
  lx::Lexicon lexicon;
  (void)lx::apply_import(lexicon, *candidates, kAddedAt);
  return lexicon;
}

void check_import(const lx::ImportRequest& request) {
  auto candidates = lx::import_candidates(request);
  if (!candidates) {
    const auto& e = candidates.error();
    fuzz::check(
        e.status == 400 && (e.message == lx::kImportTooLarge || e.message == lx::kImportFormat ||
                            e.message == lx::kImportNotJson || e.message == lx::kImportTooMany),
        "an import is refused with one of its four sentences");
    if (request.data.size() > lx::kMaxImportBytes)
      fuzz::check(e.message == lx::kImportTooLarge, "the size of an import is checked first");
    else if (request.format != "csv" && request.format != "json")
      fuzz::check(e.message == lx::kImportFormat, "only json and csv are imported");
    return;
  }
  fuzz::check(request.data.size() <= lx::kMaxImportBytes &&
                  (request.format == "csv" || request.format == "json"),
              "only a json or csv file within the size is imported");
  fuzz::check(candidates->size() <= lx::kMaxImportEntries, "an import holds at most 1,000 entries");
  if (request.format == "csv")
    fuzz::check(same_entries(*candidates, from_rows(lx::parse_csv(request.data))),
                "a comma-separated file gives exactly the entries of its rows");

  lx::Lexicon lexicon;
  const lx::ImportSummary summary = lx::apply_import(lexicon, *candidates, kAddedAt);
  fuzz::check(summary.words + summary.fixes + summary.phrases + summary.skipped ==
                  candidates->size() + candidates->skipped,
              "what an import adds and skips adds up to what it offered");
  fuzz::check(lexicon.words.size() == summary.words && lexicon.fixes.size() == summary.fixes &&
                  lexicon.phrases.size() == summary.phrases,
              "the lexicon holds what the summary counts");
  const Entries made = entries(lexicon);
  const lx::ImportSummary again = lx::apply_import(lexicon, *candidates, kAddedAt);
  fuzz::check(
      again.words == 0 && again.fixes == 0 && again.phrases == 0 && entries(lexicon) == made,
      "the same import once more adds nothing");

  const std::string document = models::json::dump(lexicon.export_document());
  if (document.size() <= lx::kMaxImportBytes) {
    auto back = imported("json", document);
    fuzz::check(back && entries(*back) == made,
                "an exported lexicon imports back as the same entries");
  }
  Rows rows = {{"heard", "write"}};
  for (const auto& w : lexicon.words) rows.push_back({w.text});
  for (const auto& f : lexicon.fixes) rows.push_back({f.heard, f.write});
  const std::string csv = csv_text(rows);
  if (csv.size() <= lx::kMaxImportBytes) {
    auto back = imported("csv", csv);
    Entries plain = made;
    for (auto& w : plain.words) w.second = false;
    plain.phrases.clear();
    fuzz::check(back && entries(*back) == plain,
                "a lexicon written as comma-separated values imports back as the same entries");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Named input = fuzz::named(data, size);
  if (input.name == "request") {
    if (auto request = fuzz::read_text<lx::ImportRequest>(input.text)) check_import(*request);
    return 0;
  }
  // The import's text comes in a JSON body, so it is always UTF-8.
  if (!mt::is_valid_utf8(input.text)) return 0;
  if (input.name == "csv") check_rows(input.text);
  check_import(lx::ImportRequest{std::string(input.name), std::string(input.text)});
  return 0;
}
