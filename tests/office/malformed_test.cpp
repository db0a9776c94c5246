// Archives that do not add up, reaching the readers of spreadsheets, documents and presentations:
// each is refused with the reader's own sentence.

#include <gtest/gtest.h>

#include <functional>

#include "office/document_text.hpp"
#include "office/xlsx_reader.hpp"
#include "office/zip.hpp"
#include "office/zip_builder.hpp"

using namespace office_test;

namespace {

constexpr const char* kTemplate =
    "This %s could not be read. It may be damaged, encrypted or too large.";

std::string message_for(const char* what) {
  char buffer[128];
  // The longest name, "presentation", leaves the sentence well below 128 bytes; snprintf would cut
  // a longer one, not run over.
  std::snprintf(buffer, sizeof buffer, kTemplate, what);
  return buffer;
}

struct Kind {
  const char* what;
  std::string main_part;  // the part without which the file cannot be read
  std::function<models::Result<std::string>(std::string_view)> read;
};

std::vector<Kind> kinds() {
  // The result of read_xlsx is not text, so success becomes a fixed word and errors pass through
  // unchanged. That gives the three readers one signature and lets one loop test them.
  auto xlsx = [](std::string_view bytes) -> models::Result<std::string> {
    auto w = office::read_xlsx(bytes, 10, 10);
    if (!w) return std::unexpected(w.error());
    return std::string("read");
  };
  return {
      {"spreadsheet", "xl/workbook.xml", xlsx},
      {"document", "word/document.xml", office::docx_text},
      {"presentation", "ppt/slides/slide1.xml", office::pptx_text},
  };
}

// A small valid file of each kind: its main part first, deflated, then a second part.
std::string file_of(const Kind& kind) {
  std::string main = kind.main_part == "xl/workbook.xml"
                         ? R"(<workbook><sheets><sheet name="S"/></sheets></workbook>)"
                         : "<w:p><w:r><w:t>text</w:t></w:r></w:p>";
  return office::write_zip({{kind.main_part, main},
                            {"xl/worksheets/sheet1.xml",
                             "<sheetData><row><c><v>1</v></c></row>"
                             "</sheetData>"}});
}

}  // namespace

TEST(MalformedArchives, AreRefusedWithTheReadersSentence) {
  // Offsets count back from the end record, which is 22 bytes long when the archive has no
  // comment: the entry count is at 10, the directory size at 12 and its offset at 16. Raising the
  // count by one makes the end record promise an entry that is not there.
  struct Damage {
    const char* what;
    std::function<void(std::string&)> apply;
  } damages[] = {
      {"truncated central directory",
       [](std::string& b) { patch16(b, b.size() - 22 + 10, read16(b, b.size() - 22 + 10) + 1); }},
      {"directory cut off by the end of the file",
       [](std::string& b) {
         // The offset must be read before the cut removes the end record. The 20 bytes left of the
         // directory are less than the 46 of one record's fixed part.
         const size_t directory = read32(b, b.size() - 22 + 16);
         b = b.substr(0, directory + 20);
       }},
      {"directory offset and size that overflow",
       [](std::string& b) {
         // 0xFFFFFFF0 + 0x40 is 0x100000030, which in 32 bits wraps to 0x30 and would look like a
         // directory inside the file.
         patch32(b, b.size() - 22 + 16, 0xFFFFFFF0);
         patch32(b, b.size() - 22 + 12, 0x40);
       }},
      {"no end record", [](std::string& b) { patch32(b, b.size() - 22, 0); }},
      {"more than 5,000 entries counted",
       [](std::string& b) { patch16(b, b.size() - 22 + 10, 5001); }},
  };
  for (const Kind& kind : kinds()) {
    // The untouched file has to read first; otherwise a refusal below would prove nothing about
    // the damage.
    ASSERT_TRUE(kind.read(file_of(kind))) << kind.what;
    for (const Damage& d : damages) {
      std::string bytes = file_of(kind);
      d.apply(bytes);
      auto read = kind.read(bytes);
      ASSERT_FALSE(read) << kind.what << ": " << d.what;
      EXPECT_EQ(read.error().status, 400);
      EXPECT_EQ(read.error().message, message_for(kind.what)) << kind.what << ": " << d.what;
    }
  }
}

TEST(MalformedArchives, AMainPartThatCannotBeReadRefusesTheFile) {
  struct Damage {
    const char* what;
    // Offsets inside a directory record: flags at 8, method at 10, checksum at 16, compressed size
    // at 20, declared size at 24, local header offset at 42. Bit 0 of the flags marks encryption.
    std::function<void(std::string&, size_t)> apply;  // given the main part's directory record
  } damages[] = {
      {"local header past the end",
       [](std::string& b, size_t at) { patch32(b, at + 42, 0xFFFFFFF0); }},
      {"data past the end", [](std::string& b, size_t at) { patch32(b, at + 20, 0xFFFFFFFF); }},
      {"declared above 48 MiB",
       [](std::string& b, size_t at) { patch32(b, at + 24, office::kMaxPartBytes + 1); }},
      {"inflates past its declared size",
       [](std::string& b, size_t at) { patch32(b, at + 24, read32(b, at + 24) - 1); }},
      {"checksum", [](std::string& b, size_t at) { patch32(b, at + 16, read32(b, at + 16) ^ 1); }},
      {"encrypted", [](std::string& b, size_t at) { patch16(b, at + 8, 1); }},
      {"unknown method", [](std::string& b, size_t at) { patch16(b, at + 10, 14); }},
  };
  for (const Kind& kind : kinds()) {
    for (const Damage& d : damages) {
      std::string bytes = file_of(kind);
      // file_of lists the main part first, so the directory's first record is the one to damage.
      const size_t first_record = read32(bytes, bytes.size() - 22 + 16);
      d.apply(bytes, first_record);
      auto read = kind.read(bytes);
      // Encryption is the exception: a presentation with an encrypted slide is refused as a whole,
      // so that case goes on to the checks below.
      if (kind.main_part == "ppt/slides/slide1.xml" && std::string(d.what) != "encrypted") {
        // A presentation skips a slide it cannot read; with no slide read its text is empty.
        ASSERT_TRUE(read) << d.what;
        EXPECT_EQ(*read, "") << d.what;
        continue;
      }
      ASSERT_FALSE(read) << kind.what << ": " << d.what;
      EXPECT_EQ(read.error().message, message_for(kind.what)) << kind.what << ": " << d.what;
    }
  }
}
