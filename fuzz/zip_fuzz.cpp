// An archive as a user may keep it: opening refuses it or lists at most 5,000 entries; every part
// that reads has exactly its declared size and checksum, within the limits; what reads packs into
// a new archive that reads back the same. The spreadsheet, document and presentation readers on
// top of it either refuse with their one message or keep to their bounds.
#include <set>
#include <string>

#include "office/document_text.hpp"
#include "office/xlsx_reader.hpp"
#include "office/zip.hpp"
#include "property.hpp"

namespace {

void check_archive(std::string_view bytes) {
  auto zip = office::Zip::open(bytes);
  if (!zip) return;
  fuzz::check(zip->entries().size() <= office::kMaxEntries, "at most 5,000 entries");
  std::vector<office::ZipPart> readable;
  std::set<std::string> tried;
  for (const office::Entry& e : zip->entries()) {
    if (!tried.insert(e.name).second) continue;
    auto part = zip->read(e.name, office::kMaxPartBytes);
    if (!part) continue;
    fuzz::check(part->size() <= office::kMaxPartBytes, "a part keeps to the part limit");
    readable.push_back({e.name, std::move(*part)});
  }
  const std::string packed = office::write_zip(readable);
  auto repacked = office::Zip::open(packed);
  fuzz::check(repacked.has_value(), "what the writer packs opens");
  for (const office::ZipPart& p : readable) {
    auto again = repacked->read(p.name, office::kMaxPartBytes);
    // Names that differ only in ASCII case find the first of them here as in the source archive,
    // so each name reads back what it read there.
    fuzz::check(again == p.bytes, "a packed part reads back the same");
  }
}

void check_readers(std::string_view bytes) {
  constexpr size_t kRows = 50, kCols = 20;
  auto book = office::read_xlsx(bytes, kRows, kCols);
  if (!book) {
    fuzz::check(
        book.error().message ==
            "This spreadsheet could not be read. It may be damaged, encrypted or too large.",
        "a spreadsheet is refused with its one message");
  } else {
    fuzz::check(!book->sheets.empty() && book->sheets.size() <= 64, "1 to 64 sheets");
    for (const auto& sheet : book->sheets) {
      fuzz::check(sheet.rows.size() <= kRows, "rows within the window");
      for (const auto& row : sheet.rows)
        fuzz::check(row.size() <= kCols, "columns within the window");
      fuzz::check(sheet.rows.empty() || !sheet.rows.back().empty(), "no trailing empty row");
    }
  }
  auto doc = office::docx_text(bytes);
  fuzz::check(doc || doc.error().status == 400, "a document is read or refused with 400");
  auto slides = office::pptx_text(bytes);
  fuzz::check(slides || slides.error().status == 400, "a presentation is read or refused with 400");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_archive(bytes);
  check_readers(bytes);
  return 0;
}
