/*
 * Brings words, fixes and phrases from CSV or JSON text into a Lexicon in two stages.
 * import_candidates picks the parser by the request's format and only gathers entries, so a
 * request refused there has not touched the lexicon. apply_import then passes each entry to the
 * lexicon's insert methods, which do the real validation. A single bad entry is counted as skipped
 * and the rest go on, while a wrong format, unreadable JSON or too much data refuses the whole
 * request.
 */
#include "dictation/lexicon/import_export.hpp"

#include "dictation/lexicon/messages.hpp"
#include "dictation/lexicon/words.hpp"
#include "models/text.hpp"

namespace dictation::lexicon {

namespace mj = models::json;
namespace mt = models::text;
using models::AppError;

namespace {

// The document's top level is read loosely too: a list of words alone, or an object whose
// `words`, `fixes` and `phrases` count only when they are lists.
const mj::Value* array_member(const mj::Value& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  if (it == v.end() || !it->is_array()) return nullptr;
  return &*it;
}

// Reads one entry on its own, so a malformed one raises the skipped count instead of failing its
// list.
template <class Entry>
void take_entry(const mj::Value& e, std::vector<Entry>& out, uint64_t& skipped) {
  if (auto entry = mj::read<Entry>(e))
    out.push_back(std::move(*entry));
  else
    ++skipped;
}

template <class Entry>
void take_entries(const mj::Value* list, std::vector<Entry>& out, uint64_t& skipped) {
  // A null list means the member was absent or not a list; it adds nothing and does not count as
  // skipped.
  if (!list) return;
  for (const mj::Value& e : *list) take_entry(e, out, skipped);
}

void json_candidates(const mj::Value& doc, ImportCandidates& out) {
  // When the document is itself a list, it supplies the words, and the two lookups at the end find
  // nothing because array_member accepts only objects.
  if (const mj::Value* words = doc.is_array() ? &doc : array_member(doc, "words")) {
    for (const mj::Value& e : *words) {
      // A bare string is a word without a star; an object goes through the codec and can set its
      // own.
      if (e.is_string())
        out.words.push_back({e.get<std::string>(), false});
      else
        take_entry(e, out.words, out.skipped);
    }
  }
  take_entries(array_member(doc, "fixes"), out.fixes, out.skipped);
  take_entries(array_member(doc, "phrases"), out.phrases, out.skipped);
}

bool is_header_cell(std::string_view cell) {
  std::string lower = mt::to_lower(cell);
  return lower == "word" || lower == "words" || lower == "text" || lower == "heard";
}

// The number of cells decides the kind: "Kubernetes" or "Kubernetes," is a word, "teh,the" is a
// fix, and a row of three or more cells is skipped. CSV never yields phrases.
void csv_candidates(std::string_view data, ImportCandidates& out) {
  auto rows = parse_csv(data);
  for (size_t r = 0; r < rows.size(); ++r) {
    const auto& cells = rows[r];
    // Only the first row can be a header, and it is dropped without being counted as skipped.
    // Without this, "heard,write" would be taken as a fix.
    if (r == 0 && is_header_cell(cells[0])) continue;
    if (cells.size() == 1 || (cells.size() == 2 && cells[1].empty()))
      out.words.push_back({cells[0], false});
    else if (cells.size() == 2)
      out.fixes.push_back({cells[0], cells[1]});
    else
      ++out.skipped;
  }
}

}  // namespace

mj::Read<ImportRequest> ImportRequest::from_json(const mj::Value& v, const std::string& path) {
  return mj::read_record<ImportRequest>(v, path);
}

mj::Read<ImportRequest> read_import_request(const mj::Value& v, const std::string& path) {
  return ImportRequest::from_json(v, path);
}

mj::Sorted view(const ImportSummary& s) {
  return mj::write<mj::Sorted>(s);
}

// Cuts the text into lines before looking at quotes, so a row is always one line and the quote
// state starts afresh on each.
std::vector<std::vector<std::string>> parse_csv(std::string_view text) {
  std::vector<std::vector<std::string>> rows;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(start, end - start);
    // Moves on before the blank check below, whose continue would otherwise meet the same line
    // again.
    start = lf == std::string_view::npos ? text.size() : lf + 1;
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Blank lines make no row, so a header after leading blank lines is still row 0 for
    // csv_candidates.
    if (mt::is_blank(line)) continue;

    std::vector<std::string> cells(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
      char c = line[i];
      if (c == '"') {
        // Inside quotes, a doubled quote stands for one literal quote, and the extra step passes
        // its second half. The line "a ""b""",c gives the cells a "b" and c: of the three quotes
        // after b, two make the literal one and the third closes the cell.
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          cells.back() += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
      } else if (c == ',' && !quoted) {
        cells.emplace_back();
      } else {
        cells.back() += c;
      }
    }
    rows.push_back(trim_cells(std::move(cells)));
  }
  return rows;
}

models::Result<ImportCandidates> import_candidates(const ImportRequest& request) {
  // Measured in bytes and checked first, so an oversized request is never parsed.
  if (request.data.size() > kMaxImportBytes)
    return std::unexpected(AppError::bad_request(kImportTooLarge));
  ImportCandidates out;
  if (request.format == "csv") {
    csv_candidates(request.data, out);
  } else if (request.format == "json") {
    // A key given twice is still JSON; the file is the user's own, so the last one counts.
    auto doc = mj::parse(request.data, mj::Duplicates::keep_last);
    if (!doc) return std::unexpected(AppError::bad_request(kImportNotJson));
    json_candidates(*doc, out);
  } else {
    return std::unexpected(AppError::bad_request(kImportFormat));
  }
  // The number of entries is known only after parsing, but this still runs before apply_import
  // changes a lexicon.
  if (out.size() > kMaxImportEntries) return std::unexpected(AppError::bad_request(kImportTooMany));
  return out;
}

// Starts from the entries already skipped while reading and adds those the lexicon refuses, such
// as duplicates or entries beyond a full list. Nothing is rolled back, so earlier insertions stay
// when later ones are refused.
ImportSummary apply_import(Lexicon& lexicon, const ImportCandidates& candidates,
                           uint64_t added_at) {
  ImportSummary summary;
  summary.skipped = candidates.skipped;
  // The conditional yields the counter itself, not a copy, so the increment lands in the summary.
  // When two candidates fold to the same word, the first is kept and the second counts as skipped.
  for (const auto& w : candidates.words)
    ++(lexicon.insert_word(w.text, w.starred, Source::imported, added_at) ? summary.words
                                                                          : summary.skipped);
  for (const auto& f : candidates.fixes)
    ++(lexicon.insert_fix(f.heard, f.write, Source::imported, added_at) ? summary.fixes
                                                                        : summary.skipped);
  for (const auto& p : candidates.phrases)
    ++(lexicon.insert_phrase(p.cue, p.text, added_at) ? summary.phrases : summary.skipped);
  return summary;
}

}  // namespace dictation::lexicon
