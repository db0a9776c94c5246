/*
 * Checks the text taken out of Word documents and presentations. The tests build small archives in
 * memory, hand their bytes to docx_text or pptx_text and compare the text, or the status and
 * sentence of the refusal. The two readers differ on damage: a document whose main part is not
 * valid text is refused, while a presentation leaves out such a slide and still succeeds, even
 * with nothing left. The last test writes its archive record by record, because its large slides
 * share one compressed stream.
 */
#include "office/document_text.hpp"

#include <gtest/gtest.h>

#include "office/zip.hpp"
#include "office/zip_builder.hpp"

namespace {

constexpr const char* kDocumentUnreadable =
    "This document could not be read. It may be damaged, encrypted or too large.";
constexpr const char* kPresentationUnreadable =
    "This presentation could not be read. It may be damaged, encrypted or too large.";

std::string docx(std::string_view body) {
  return office::write_zip(
      {{"word/document.xml", "<?xml version=\"1.0\"?><w:document><w:body>" + std::string(body) +
                                 "</w:body></w:document>"}});
}

// A gtest ASSERT cannot be used in a function that returns a value, so a failed read is recorded
// and yields an empty string.
std::string text_of(std::string_view body) {
  auto t = office::docx_text(docx(body));
  EXPECT_TRUE(t) << t.error().message;
  return t ? *t : "";
}

std::string slide(std::string_view paragraphs) {
  return "<p:sld><p:cSld><p:spTree><p:sp><p:txBody>" + std::string(paragraphs) +
         "</p:txBody></p:sp></p:spTree></p:cSld></p:sld>";
}

}  // namespace

// In the expected texts a paragraph ends with a newline, a cell with a tab and a row with a
// newline. The table row therefore reads x, newline, tab, y, newline, tab, newline.
TEST(DocxText, ParagraphsTablesAndBreaks) {
  struct Case {
    const char* what;
    const char* body;
    const char* text;
  } cases[] = {
      {"two paragraphs", "<w:p><w:r><w:t>a</w:t></w:r></w:p><w:p><w:r><w:t>b</w:t></w:r></w:p>",
       "a\nb\n"},
      {"a table row of two cells",
       "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>x</w:t></w:r></w:p></w:tc>"
       "<w:tc><w:p><w:r><w:t>y</w:t></w:r></w:p></w:tc></w:tr></w:tbl>",
       "x\n\ty\n\t\n"},
      {"breaks and tabs in runs",
       "<w:p><w:r><w:t>a</w:t><w:br/><w:t>b</w:t><w:cr/><w:tab/><w:t>c</w:t></w:r></w:p>",
       "a\nb\n\tc\n"},
      {"a tab stop definition counts as a tab",
       "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr>"
       "<w:r><w:t>a</w:t></w:r></w:p>",
       "\ta\n"},
      {"field instructions and deleted text are left out",
       "<w:p><w:r><w:instrText>PAGE</w:instrText></w:r><w:del><w:r><w:delText>old</w:delText>"
       "</w:r></w:del><w:r><w:t xml:space=\"preserve\"> kept &amp; </w:t></w:r></w:p>",
       " kept & \n"},
      {"a self-closing t holds nothing", "<w:p><w:r><w:t/>x<w:t>y</w:t></w:r></w:p>", "y\n"},
      {"a part cut short keeps what came before", "<w:p><w:r><w:t>a</w:t></w:r></w:p><w:p><w:r",
       "a\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(c.body), c.text) << c.what;
}

TEST(DocxText, Failures) {
  struct Case {
    const char* what;
    // A std::string and not a char pointer, because an archive holds zero bytes that would end a C
    // string early.
    std::string bytes;
  } cases[] = {
      {"not an archive", "not a zip file at all, but long enough"},
      {"no document part", office::write_zip({{"word/other.xml", "<w:t>x</w:t>"}})},
      {"document part not UTF-8", office::write_zip({{"word/document.xml", "<w:t>\xff</w:t>"}})},
  };
  for (const auto& c : cases) {
    auto t = office::docx_text(c.bytes);
    ASSERT_FALSE(t) << c.what;
    EXPECT_EQ(t.error().status, 400);
    EXPECT_EQ(t.error().message, kDocumentUnreadable) << c.what;
  }
}

TEST(PptxText, SlidesInNumberOrder) {
  // Order and headings come from the number, so 2 precedes 10 although its name sorts after, and
  // "+3" is read as 3. 4294967296 is 2^32, one more than 32 bits hold, and is left out. Slide 6 is
  // readable but empty and keeps its heading; slide 7 is not UTF-8 and gets none.
  auto t = office::pptx_text(office::write_zip({
      {"ppt/slides/slide10.xml", slide("<a:p><a:r><a:t>ten</a:t></a:r></a:p>")},
      {"ppt/slides/slide2.xml",
       slide("<a:p><a:r><a:t>two</a:t></a:r></a:p><a:p><a:r><a:t>lines</a:t></a:r></a:p>")},
      {"ppt/slides/slide1.xml", slide("<a:p><a:r><a:t>one</a:t></a:r></a:p>")},
      {"ppt/slides/slide+3.xml", slide("<a:p><a:r><a:t>plus</a:t></a:r></a:p>")},
      {"ppt/slides/slide.xml", slide("<a:p><a:r><a:t>no number</a:t></a:r></a:p>")},
      {"ppt/slides/slideA.xml", slide("<a:p><a:r><a:t>letter</a:t></a:r></a:p>")},
      {"PPT/slides/slide4.xml", slide("<a:p><a:r><a:t>capitals</a:t></a:r></a:p>")},
      {"ppt/slides/slide5.XML", slide("<a:p><a:r><a:t>capital suffix</a:t></a:r></a:p>")},
      {"ppt/slides/slide4294967296.xml", slide("<a:p><a:r><a:t>too big</a:t></a:r></a:p>")},
      {"ppt/slides/_rels/slide1.xml.rels", "<Relationships/>"},
      {"ppt/slides/slide6.xml", slide("")},
      {"ppt/slides/slide7.xml", "\xff not text"},
  }));
  ASSERT_TRUE(t) << t.error().message;
  EXPECT_EQ(*t,
            "--- Slide 1 ---\none\n"
            "--- Slide 2 ---\ntwo\nlines\n"
            "--- Slide 3 ---\nplus\n"
            "--- Slide 6 ---\n"
            "--- Slide 10 ---\nten\n");
}

TEST(PptxText, LimitsAndFailures) {
  std::vector<office::ZipPart> parts;
  // Written from 600 down to 1, so the cap of 500 has to be applied after sorting. Cutting in
  // archive order would keep 600 to 101 and lose slide 1.
  for (int i = 600; i >= 1; --i)
    parts.push_back({"ppt/slides/slide" + std::to_string(i) + ".xml", slide("")});
  auto many = office::pptx_text(office::write_zip(parts));
  ASSERT_TRUE(many);
  EXPECT_TRUE(many->starts_with("--- Slide 1 ---\n--- Slide 2 ---\n"));
  EXPECT_TRUE(many->ends_with("--- Slide 500 ---\n"));

  // A lone \xc3 begins a UTF-8 character that never ends. The slide part exists, so the result is
  // empty text; an archive with no slide part is refused below.
  auto unreadable = office::pptx_text(office::write_zip({{"ppt/slides/slide1.xml", "\xc3"}}));
  ASSERT_TRUE(unreadable);
  EXPECT_EQ(*unreadable, "");

  for (const std::string& bytes :
       {std::string("short"), office::write_zip({{"ppt/presentation.xml", "<p/>"}})}) {
    auto t = office::pptx_text(bytes);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().status, 400);
    EXPECT_EQ(t.error().message, kPresentationUnreadable);
  }
}

TEST(PptxText, ManySlidesCannotInflateWithoutEnd) {
  // Slides of 40 MiB of spaces each, deflated to a few kilobytes and all pointing at one stored
  // stream: the presentation as a whole may inflate only so much, then its slides read as
  // unreadable and are skipped. A small slide after them still fits. (Spaces outside text runs
  // add nothing, so each slide that was read shows as its heading.)
  using namespace office_test;
  // Each slide has to be within the limit for a single part, or it would be skipped before the
  // total for the archive counted.
  const size_t size = 40u << 20;
  const std::string spaces(size, ' ');
  const std::string packed = deflated(spaces);
  ZipBuilder b;
  uint32_t at = b.local("slide", packed);
  // Whole slides that fit, rounded down: a total of 100 MiB would give 2. The loop adds three
  // more, which must not appear in the expected text.
  const size_t fitting = office::kMaxInflatedPerArchive / size;
  for (size_t i = 1; i <= fitting + 3; ++i)
    b.central({"ppt/slides/slide" + std::to_string(i) + ".xml", at, 8, crc(spaces),
               static_cast<uint32_t>(packed.size()), static_cast<uint32_t>(size), 0});
  // The number 99 puts this slide after the large ones only while fitting + 3 stays below it.
  b.stored("ppt/slides/slide99.xml", slide("<a:p><a:r><a:t>last</a:t></a:r></a:p>"));
  auto t = office::pptx_text(b.finish());
  ASSERT_TRUE(t);
  std::string expected;
  for (size_t i = 1; i <= fitting; ++i) expected += "--- Slide " + std::to_string(i) + " ---\n";
  expected += "--- Slide 99 ---\nlast\n";
  EXPECT_EQ(*t, expected);
}
