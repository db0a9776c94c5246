/*
 * Writes workbooks as xlsx packages and compares the parts inside with the exact XML expected,
 * then reads one package back. The helpers write a workbook, open the resulting archive and take
 * out a part or just the cells of a sheet. Exact texts are used because the parts refer to one
 * another by number and path: sheets to relationships, relationships to part names, cells to style
 * numbers. The final test joins writer and reader and lists what a round trip does not preserve.
 */
#include "office/xlsx_writer.hpp"

#include <gtest/gtest.h>

#include "office/xlsx_reader.hpp"
#include "office/zip.hpp"

using office::Cell;
using office::Row;
using office::Sheet;
using office::Workbook;

namespace {

// Stands at the start of the XML parts compared in full below.
constexpr const char* kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

// Names in the order of the archive's entries, so the caller can check the order as well as the
// set.
std::vector<std::string> names_of(const office::Zip& zip) {
  std::vector<std::string> out;
  for (const auto& e : zip.entries()) out.push_back(e.name);
  return out;
}

std::string part(const std::string& xlsx, std::string_view name) {
  auto zip = office::Zip::open(xlsx);
  EXPECT_TRUE(zip);
  if (!zip) return {};
  // An absent part yields a marker instead of an empty string, so it cannot pass for a part that
  // exists but is empty.
  return zip->read(name, office::kMaxPartBytes).value_or("<missing>");
}

std::string written(const Workbook& w) {
  auto bytes = office::write_xlsx(w);
  EXPECT_TRUE(bytes) << bytes.error().message;
  // On failure the message has been reported by the expectation above, and the empty string makes
  // the later comparisons fail without dereferencing an error.
  return bytes ? *bytes : std::string();
}

Workbook single(Sheet sheet) {
  Workbook w;
  w.sheets.push_back(std::move(sheet));
  return w;
}

// The cells of a sheet part: what lies between <sheetData> and </sheetData>.
std::string sheet_data(const std::string& xlsx, int n = 1) {
  std::string xml = part(xlsx, "xl/worksheets/sheet" + std::to_string(n) + ".xml");
  size_t from = xml.find("<sheetData>");
  size_t to = xml.find("</sheetData>");
  // Without both tags the whole part is returned, so a failing comparison shows what was written
  // instead.
  if (from == std::string::npos || to == std::string::npos) return xml;
  // 11 is the length of the opening tag, which is skipped.
  return xml.substr(from + 11, to - from - 11);
}

}  // namespace

TEST(XlsxWriter, ValidationComesFirst) {
  // The same limits as in Workbook::validate apply before any bytes are produced, with status and
  // message passed on unchanged.
  auto empty = office::write_xlsx(Workbook{});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().status, 400);
  EXPECT_EQ(empty.error().message, "A spreadsheet needs 1 to 16 sheets.");
}

TEST(XlsxWriter, ThePartsOfAPackage) {
  Workbook w;
  w.sheets.push_back(Sheet{"R&D", {{Cell("a")}}, false, false});
  w.sheets.push_back(Sheet{"Two", {}, false, false});
  w.sheets.push_back(Sheet{"Three", {}, false, false});
  const std::string xlsx = written(w);
  auto zip = office::Zip::open(xlsx);
  ASSERT_TRUE(zip);
  // The sheet parts come last and are numbered by position from 1, whatever the sheets are called.
  // There is no shared strings part because texts are written inside their cells.
  EXPECT_EQ(names_of(*zip),
            (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                      "xl/_rels/workbook.xml.rels", "xl/styles.xml",
                                      "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml",
                                      "xl/worksheets/sheet3.xml"}));
  const std::string sheet_type =
      "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
  // The sheets have their own overrides here, since the default for xml is merely the generic
  // type. Three sheets therefore need three entries, with the same numbers as the part names.
  EXPECT_EQ(
      part(xlsx, "[Content_Types].xml"),
      std::string(kDeclaration) +
          R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
          R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
          R"(<Default Extension="xml" ContentType="application/xml"/>)"
          R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
          R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
          R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType=")" +
          sheet_type + R"("/><Override PartName="/xl/worksheets/sheet2.xml" ContentType=")" +
          sheet_type + R"("/><Override PartName="/xl/worksheets/sheet3.xml" ContentType=")" +
          sheet_type + R"("/></Types>)");
  EXPECT_EQ(
      part(xlsx, "_rels/.rels"),
      std::string(kDeclaration) +
          R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
          R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
          R"(</Relationships>)");
  // The r:id values have to match the Ids in the workbook's relationships part, or a sheet would
  // point to the wrong part or none. The ampersand in the sheet name is escaped because it stands
  // in an attribute.
  EXPECT_EQ(
      part(xlsx, "xl/workbook.xml"),
      std::string(kDeclaration) +
          R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
          R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)"
          R"(<sheet name="R&amp;D" sheetId="1" r:id="rId1"/><sheet name="Two" sheetId="2" r:id="rId2"/>)"
          R"(<sheet name="Three" sheetId="3" r:id="rId3"/></sheets></workbook>)");
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  // The styles relationship takes the number after the last sheet, here rId4 after three sheets,
  // so it cannot clash with a sheet's Id.
  EXPECT_EQ(
      part(xlsx, "xl/_rels/workbook.xml.rels"),
      std::string(kDeclaration) +
          R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
          R"(<Relationship Id="rId1" Type=")" +
          rel + R"(worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type=")" +
          rel + R"(worksheet" Target="worksheets/sheet2.xml"/><Relationship Id="rId3" Type=")" +
          rel + R"(worksheet" Target="worksheets/sheet3.xml"/><Relationship Id="rId4" Type=")" +
          rel + R"(styles" Target="styles.xml"/></Relationships>)");
  // Two cell formats are defined: 0 with the plain font and 1 with the bold one. Header cells
  // refer to the second by its position as s="1", so the order of the fonts and formats matters.
  EXPECT_EQ(
      part(xlsx, "xl/styles.xml"),
      std::string(kDeclaration) +
          R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
          R"(<fonts count="2"><font><sz val="11"/><name val="Calibri"/></font>)"
          R"(<font><b/><sz val="11"/><name val="Calibri"/></font></fonts>)"
          R"(<fills count="2"><fill><patternFill patternType="none"/></fill>)"
          R"(<fill><patternFill patternType="gray125"/></fill></fills>)"
          R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
          R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
          R"(<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)"
          R"(<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/></cellXfs>)"
          R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
          R"(</styleSheet>)");
  // A sheet without rows still gets its sheetData element, with nothing inside.
  EXPECT_EQ(part(xlsx, "xl/worksheets/sheet2.xml"),
            std::string(kDeclaration) +
                R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                R"(<sheetData></sheetData></worksheet>)");
}

TEST(XlsxWriter, CellsRowsAndTheHeader) {
  const std::string plain = written(single(
      Sheet{"S",
            {{std::nullopt, Cell(5.0), std::nullopt, Cell("x")}, {}, {Cell(true), Cell(false)}},
            false,
            false}));
  // Empty cells are left out, and the reference carries the position: after the gap at C the text
  // is at D1. An empty row is still written, which keeps its place.
  EXPECT_EQ(sheet_data(plain),
            R"(<row r="1"><c r="B1"><v>5</v></c>)"
            R"(<c r="D1" t="inlineStr"><is><t xml:space="preserve">x</t></is></c></row>)"
            R"(<row r="2"></row>)"
            R"(<row r="3"><c r="A3" t="b"><v>1</v></c><c r="B3" t="b"><v>0</v></c></row>)");
  // Without the header flag there is no frozen pane.
  EXPECT_EQ(part(plain, "xl/worksheets/sheet1.xml").find("sheetViews"), std::string::npos);

  const std::string headed =
      written(single(Sheet{"S", {{Cell("Name"), Cell(1.0)}, {Cell("Ann")}}, true, false}));
  // The header flag has two effects: the first row is frozen, with the scrolling part starting at
  // A2, and the cells of that row take style 1, numbers included. The second row carries no style
  // attribute.
  EXPECT_EQ(
      part(headed, "xl/worksheets/sheet1.xml"),
      std::string(kDeclaration) +
          R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
          R"(<sheetViews><sheetView workbookViewId="0"><pane ySplit="1" topLeftCell="A2" )"
          R"(activePane="bottomLeft" state="frozen"/></sheetView></sheetViews><sheetData>)"
          R"(<row r="1"><c r="A1" s="1" t="inlineStr"><is><t xml:space="preserve">Name</t></is></c>)"
          R"(<c r="B1" s="1"><v>1</v></c></row>)"
          R"(<row r="2"><c r="A2" t="inlineStr"><is><t xml:space="preserve">Ann</t></is></c></row>)"
          R"(</sheetData></worksheet>)");

  // Freezing takes a first row to hold in place, so the flag has no effect on a sheet without
  // rows.
  const std::string header_without_rows = written(single(Sheet{"S", {}, true, false}));
  EXPECT_EQ(part(header_without_rows, "xl/worksheets/sheet1.xml").find("sheetViews"),
            std::string::npos);
}

TEST(XlsxWriter, ColumnsNumbersAndEscaping) {
  // Zero-based columns, with letters that count from 1 and have no zero: 25 is Z and 26 is AA. CV
  // is 3*26+22 = 100, so column 99, and after ZZ at 701 a third letter begins.
  EXPECT_EQ(office::column_letters(0), "A");
  EXPECT_EQ(office::column_letters(25), "Z");
  EXPECT_EQ(office::column_letters(26), "AA");
  EXPECT_EQ(office::column_letters(52), "BA");
  EXPECT_EQ(office::column_letters(99), "CV");
  EXPECT_EQ(office::column_letters(701), "ZZ");
  EXPECT_EQ(office::column_letters(702), "AAA");

  // 100 cells is the widest row that validation lets through, so CV is the last column a written
  // sheet can have. The cells left empty in between do not appear in the output.
  Row wide(100);
  wide[26] = Cell(1.0);
  wide[52] = Cell(2.0);
  wide[99] = Cell(3.0);
  EXPECT_EQ(
      sheet_data(written(single(Sheet{"S", {wide}, false, false}))),
      R"(<row r="1"><c r="AA1"><v>1</v></c><c r="BA1"><v>2</v></c><c r="CV1"><v>3</v></c></row>)");

  // Numbers take the form without exponents that format_number gives, not the shorter JSON form,
  // and negative zero loses its sign.
  EXPECT_EQ(
      sheet_data(written(single(Sheet{
          "S", {{Cell(2.5), Cell(7.0), Cell(-0.0), Cell(1e15), Cell(1.5e-7)}}, false, false}))),
      R"(<row r="1"><c r="A1"><v>2.5</v></c><c r="B1"><v>7</v></c><c r="C1"><v>0</v></c>)"
      R"(<c r="D1"><v>1000000000000000</v></c><c r="E1"><v>0.00000015</v></c></row>)");

  // Markup characters and double quotes are escaped, while the apostrophe stays. The bell, DEL and
  // the C1 character U+0080 are dropped without a replacement, but tab, line feed and carriage
  // return remain. The xml:space attribute asks readers to keep white space at the ends of a text.
  EXPECT_EQ(sheet_data(written(single(Sheet{
                "S",
                {{Cell("<a & \"b\" 'c'>"), Cell("bell\x07|tab\t|lf\n|cr\r|del\x7f|c1\xc2\x80|")}},
                false,
                false}))),
            R"(<row r="1"><c r="A1" t="inlineStr"><is><t xml:space="preserve">)"
            R"(&lt;a &amp; &quot;b&quot; 'c'&gt;</t></is></c>)"
            "<c r=\"B1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">bell|tab\t|lf\n|cr\r|del|c1|"
            "</t></is></c></row>");
}

TEST(XlsxWriter, ReadsBackWithTheSameValues) {
  Workbook w;
  // Holds the cases that could shift on the way: an empty first cell, an empty row between full
  // ones, a control character and two empty rows at the end.
  w.sheets.push_back(Sheet{"Données",
                           {{Cell("Name"), Cell("Score"), Cell("Passed")},
                            {Cell("Ann \xe2\x9c\x93"), Cell(91.5), Cell(true)},
                            {std::nullopt, Cell(-3.0)},
                            {},
                            {Cell("a\x07z"), std::nullopt, Cell(false)},
                            {},
                            {}},
                           true,
                           false});
  w.sheets.push_back(Sheet{"R&D", {{Cell(1e20), Cell("<tag>")}}, false, false});
  auto back = office::read_xlsx(written(w), 2000, 60);
  ASSERT_TRUE(back) << back.error().message;

  // Three things differ after the round trip. The header flag is not read back, the two trailing
  // empty rows are gone, which leaves 5 of 7, and the bell character was dropped on writing, so
  // the text is "az". The empty fourth row survives because a row with values follows it.
  Workbook expected = w;
  expected.sheets[0].header = false;
  expected.sheets[0].rows.resize(5);
  expected.sheets[0].rows[4][0] = Cell("az");
  EXPECT_EQ(*back, expected);
}
