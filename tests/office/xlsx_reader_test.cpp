/*
 * Feeds small hand-made packages to the xlsx reader and checks the workbook that comes out. The
 * helpers wrap fragments of sheet XML in the surrounding parts and zip them, so a test states just
 * the rows, shared strings, styles or properties it is about. The cases cover where a cell lands,
 * how its type decides its value, which number formats turn a serial into a date, and how sheets
 * are matched to their parts. They also separate faults that refuse the whole file from those that
 * merely lose some content.
 */
#include "office/xlsx_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "office/zip.hpp"

using office::Cell;
using office::Row;
using office::Workbook;

namespace {

// One message covers the whole-file failures, so a caller cannot tell from it whether the archive,
// the workbook part or the sheets were at fault.
constexpr const char* kUnreadable =
    "This spreadsheet could not be read. It may be damaged, encrypted or too large.";

// The properties go before the sheets element. The prefix r is bound to a placeholder URI, yet
// r:id still resolves in these tests, so they do not depend on the real namespace.
std::string workbook_xml(std::string_view sheets, std::string_view properties = "") {
  return std::string(R"(<?xml version="1.0"?><workbook xmlns:r="rel">)") + std::string(properties) +
         "<sheets>" + std::string(sheets) + "</sheets></workbook>";
}

// The fragment is inserted unescaped and unchecked, which lets tests pass stray cells and wrongly
// nested tags.
std::string sheet_xml(std::string_view rows) {
  return "<worksheet><sheetData>" + std::string(rows) + "</sheetData></worksheet>";
}

// A package of one sheet "S" whose part holds `rows`, with the optional parts given.
std::string one_sheet_package(std::string_view rows, std::string_view shared = "",
                              std::string_view styles = "", std::string_view properties = "") {
  // The target in the relationships part is relative to xl/, so it names the same part as the full
  // path below it.
  std::vector<office::ZipPart> parts = {
      {"xl/workbook.xml", workbook_xml(R"(<sheet name="S" sheetId="1" r:id="rId1"/>)", properties)},
      {"xl/_rels/workbook.xml.rels",
       R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>)"},
      {"xl/worksheets/sheet1.xml", sheet_xml(rows)},
  };
  // Left out entirely when empty, so the tests that give neither also show that a package without
  // shared strings and styles can be read.
  if (!shared.empty()) parts.push_back({"xl/sharedStrings.xml", std::string(shared)});
  if (!styles.empty()) parts.push_back({"xl/styles.xml", std::string(styles)});
  return office::write_zip(parts);
}

std::vector<Row> rows_of(std::string_view rows, size_t max_rows = 2000, size_t max_cols = 60) {
  auto w = office::read_xlsx(one_sheet_package(rows), max_rows, max_cols);
  EXPECT_TRUE(w) << w.error().message;
  // The expectation above does not stop the test, so this return keeps a failed result from being
  // dereferenced.
  if (!w) return {};
  return w->sheets.at(0).rows;
}

Cell num(double v) {
  return Cell(v);
}
Cell str(const char* s) {
  return Cell(std::string(s));
}

// Styles whose cell format 1 uses number format `id` (custom formats given in `formats`).
std::string styles_with(uint32_t id, std::string_view formats = "") {
  // The format 14 in cellStyleXfs is a decoy. Style numbers index cellXfs alone; if both lists
  // were counted together, style 1 would land on the entry with format 0 and the date cases would
  // come out as numbers.
  return "<styleSheet><numFmts>" + std::string(formats) +
         R"(</numFmts><cellStyleXfs count="1"><xf numFmtId="14"/></cellStyleXfs>)"
         R"(<cellXfs count="2"><xf numFmtId="0"/><xf numFmtId=")" +
         std::to_string(id) + R"("/></cellXfs></styleSheet>)";
}

// The one cell A1 of a number cell with style 1, read with the styles given.
std::optional<Cell> styled(std::string_view value, std::string_view styles,
                           std::string_view properties = "") {
  auto w = office::read_xlsx(
      one_sheet_package(R"(<row r="1"><c r="A1" s="1"><v>)" + std::string(value) + "</v></c></row>",
                        "", styles, properties),
      10, 10);
  EXPECT_TRUE(w);
  // Trailing rows without values are removed, so a cell that was dropped can leave the sheet with
  // no rows at all.
  if (!w || w->sheets[0].rows.empty()) return std::nullopt;
  return w->sheets[0].rows[0].at(0);
}

}  // namespace

TEST(XlsxCells, ColumnsAndRowsFollowTheReferences) {
  // Two counters run through these cases. A cell without a usable reference takes the column after
  // the previous cell: after C1 (column 2), AAAA1 falls to column 3. A row without a usable number
  // takes the row after the previous one: after rows 2 and 5 comes the sixth. Gaps are filled with
  // empty rows and cells, while rows without values at the end are removed. That is why several
  // cases put a valued row last: it keeps the empty ones before it visible.
  struct Case {
    const char* what;
    const char* rows;
    std::vector<Row> expected;
  } cases[] = {
      {"cells without references fill columns in order; a self-closing cell keeps its column",
       "<row><c><v>1</v></c><c/><c><v>3</v></c></row>",
       {{num(1), std::nullopt, num(3)}}},
      {"B3 and b3 are column 1",
       R"(<row r="3"><c r="B3"><v>1</v></c></row><row r="4"><c r="b4"><v>2</v></c></row>)",
       {{}, {}, {std::nullopt, num(1)}, {std::nullopt, num(2)}}},
      {"four letters leave the counter as it was",
       R"(<row><c r="C1"><v>1</v></c><c r="AAAA1"><v>2</v></c></row>)",
       {{std::nullopt, std::nullopt, num(1), num(2)}}},
      {"rows 2 and 5, then a row without a number becomes the sixth",
       R"(<row r="2"><c><v>2</v></c></row><row r="5"><c><v>5</v></c></row><row><c><v>6</v></c></row>)",
       {{}, {num(2)}, {}, {}, {num(5)}, {num(6)}}},
      {"row 0 is the first row", R"(<row r="0"><c><v>0</v></c></row>)", {{num(0)}}},
      {"an invalid row number takes the next row",
       R"(<row r="x"><c><v>1</v></c></row><row r="-3"><c><v>2</v></c></row>)",
       {{num(1)}, {num(2)}}},
      {"a later value in the same place replaces the earlier",
       R"(<row r="1"><c r="A1"><v>1</v></c><c r="A1"><v>2</v></c></row>)",
       {{num(2)}}},
      {"trailing rows without values go; empty rows between stay",
       R"(<row r="1"><c><v>1</v></c></row><row r="2"/><row r="3"><c><v>3</v></c></row>)"
       R"(<row r="4"><c><v></v></c></row><row r="5"/>)",
       {{num(1)}, {}, {num(3)}}},
      {"cells outside rows are ignored",
       R"(<c><v>9</v></c><row r="1"/><c><v>9</v></c><row><c><v>1</v></c></row>)",
       {{}, {num(1)}}},
      {"a cell closed after its row ended is dropped",
       R"(<row r="1"><c r="A1"><v>1</v></row></c><row r="2"><c r="B2"><v>2</v></c></row>)",
       {{}, {std::nullopt, num(2)}}},
  };
  for (const auto& c : cases) EXPECT_EQ(rows_of(c.rows), c.expected) << c.what;
}

TEST(XlsxCells, ValuesByType) {
  // Seven strings, numbered by their si elements from 0 to 6. The runs of string 1 join to "rich "
  // with the space kept, the phonetic kan is no part of string 2, and the t outside an si takes no
  // number, so a&b is index 4. Strings 3 and 5 are empty but still count.
  const std::string shared =
      "<sst><si><t>zero</t></si><si><r><t>ri</t></r><r><t xml:space=\"preserve\">ch </t></r></si>"
      "<si><t>\xe6\xbc\xa2</t><rPh><t>kan</t></rPh></si><si><t/></si>"
      "<t>outside</t><si><t>a&amp;b</t></si><si></si><si><t>six</t></si></sst>";
  // The first row looks up shared strings, and white space around an index is ignored. The second
  // covers booleans, where 1 is true and the word true is not, then formula texts and errors,
  // which are kept as text. The third holds inline texts, which come from the t elements and not
  // from v, followed by numbers.
  auto w = office::read_xlsx(
      one_sheet_package(
          R"(<row>)"
          R"(<c t="s"><v>0</v></c><c t="s"><v> 1 </v></c><c t="s"><v>2</v></c>)"
          R"(<c t="s"><v>4</v></c><c t="s"><v>7</v></c><c t="s"><v>x</v></c>)"
          R"(</row><row>)"
          R"(<c t="b"><v>1</v></c><c t="b"><v>true</v></c><c t="b"><v> 1 </v></c>)"
          R"(<c t="str"><v> spaced </v></c><c t="e"><v>#DIV/0!</v></c>)"
          R"(<c t="str"><v></v></c><c t="e"/><c t="str"></c>)"
          R"(</row><row>)"
          R"(<c t="inlineStr"><is><t>in</t><t>line</t></is></c>)"
          R"(<c t="inlineStr"><v>ignored</v></c>)"
          R"(<c><v> 2.5 </v></c><c t="n"><v>1e3</v></c><c><v>-inf</v></c>)"
          R"(<c><v></v></c><c/><c><f>A1</f></c><c><v>abc</v></c><c t="d"><v>7</v></c>)"
          R"(</row>)",
          shared),
      10, 60);
  ASSERT_TRUE(w) << w.error().message;
  const auto& rows = w->sheets[0].rows;
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (Row{str("zero"), str("rich "), str("\xe6\xbc\xa2"), str("a&b")}))
      << "index 7 of 7 strings and an unreadable index drop their cells";
  EXPECT_EQ(rows[1], (Row{Cell(true), Cell(false), Cell(true), str(" spaced "), str("#DIV/0!"),
                          str(""), std::nullopt, str("")}))
      << "a str cell with an empty value is an empty text; without a value element it too";
  // Columns 5 to 8 hold an empty value, a self-closing cell, a formula without a value and an
  // unreadable number. The valued cell in column 9 keeps them from being trimmed, so the length
  // stays 10.
  ASSERT_EQ(rows[2].size(), 10u);
  EXPECT_EQ(rows[2][0], str("inline"));
  EXPECT_EQ(rows[2][1], str(""));
  EXPECT_EQ(rows[2][2], num(2.5));
  EXPECT_EQ(rows[2][3], num(1000));
  EXPECT_EQ(rows[2][4], num(-INFINITY));
  for (int i : {5, 6, 7, 8}) EXPECT_FALSE(rows[2][i]) << "column " << i;
  EXPECT_EQ(rows[2][9], num(7)) << "any other type reads as a number";
}

TEST(XlsxCells, TheWindowLeavesOutAndMarks) {
  // BH is column 59, BI column 60; the row goes on after the dropped cell.
  auto w = office::read_xlsx(
      one_sheet_package(R"(<row r="1"><c r="BH1"><v>59</v></c><c r="BI1"><v>60</v></c>)"
                        R"(<c r="A1"><v>0</v></c></row>)"),
      2000, 60);
  ASSERT_TRUE(w);
  // In letters BH is 2*26+8 = 60, so zero-based column 59, the last inside a window of 60. BI1 is
  // dropped and sets the flag, yet A1 after it is still stored.
  EXPECT_TRUE(w->sheets[0].truncated);
  ASSERT_EQ(w->sheets[0].rows[0].size(), 60u);
  EXPECT_EQ(w->sheets[0].rows[0][59], num(59));
  EXPECT_EQ(w->sheets[0].rows[0][0], num(0));

  auto full =
      office::read_xlsx(one_sheet_package(R"(<row r="2000"><c><v>1</v></c></row>)"), 2000, 60);
  EXPECT_FALSE(full->sheets[0].truncated);
  // Row 2000 is the last that fits, so nothing is marked as cut, and the 1999 rows before it are
  // filled in as empty.
  EXPECT_EQ(full->sheets[0].rows.size(), 2000u);

  // Row 2001 ends the sheet, even though a later row has a lower number.
  auto cut = office::read_xlsx(
      one_sheet_package(R"(<row r="1"><c><v>1</v></c></row><row r="2001"><c><v>2</v></c></row>)"
                        R"(<row r="3"><c><v>3</v></c></row>)"),
      2000, 60);
  EXPECT_TRUE(cut->sheets[0].truncated);
  EXPECT_EQ(cut->sheets[0].rows, (std::vector<Row>{{num(1)}}));
}

TEST(XlsxDates, StylesThatShowDates) {
  // Format 14 marks the number as a date. The time is shown when the serial has a fraction that
  // amounts to minutes: 45000.5 is noon, 45000 the bare date.
  const std::string date = styles_with(14);
  EXPECT_EQ(styled("45000.5", date), str("2023-03-15 12:00"));
  EXPECT_EQ(styled("45000", date), str("2023-03-15"));
  EXPECT_EQ(styled("0.9999999", date), str("1899-12-31"));
  EXPECT_EQ(styled("59", date), str("1900-02-28"));
  // Serials outside the date range stay numbers. 2958465 is the last day of 9999, so half a day
  // later is still a date, while 2958466 is not.
  EXPECT_EQ(styled("-1", date), num(-1));
  EXPECT_EQ(styled("2958466", date), num(2958466));
  EXPECT_EQ(styled("2958465.5", date), str("9999-12-31 12:00"));
  // The 1904 setting shifts day 0 by four years. It is switched on by 1 or lower-case true; TRUE
  // is not recognised. With two workbookPr elements the later one counts, and lacking the
  // attribute it puts the 1900 system back.
  EXPECT_EQ(styled("0", date, R"(<workbookPr date1904="1"/>)"), str("1904-01-01"));
  EXPECT_EQ(styled("0", date, R"(<workbookPr date1904="true"/>)"), str("1904-01-01"));
  EXPECT_EQ(styled("0", date, R"(<workbookPr date1904="1"/><workbookPr/>)"), str("1899-12-31"));
  EXPECT_EQ(styled("0", date, R"(<workbookPr date1904="TRUE"/>)"), str("1899-12-31"));
  EXPECT_EQ(styled("45000", styles_with(0)), num(45000));
  // Built-in formats are told apart by number: 22 and 45 show dates and 23 does not. Format 22
  // still gives no time here because the serial is whole.
  EXPECT_EQ(styled("45000", styles_with(22)), str("2023-03-15"));
  EXPECT_EQ(styled("45000", styles_with(45)), str("2023-03-15"));
  EXPECT_EQ(styled("45000", styles_with(23)), num(45000));

  // Custom formats are judged by their letters, without quoted text and bracketed parts. Otherwise
  // the mm in quotes or the d of [Red] would turn a plain number into a date.
  const std::string quoted_m = R"(<numFmt numFmtId="164" formatCode="&quot;mm&quot; 0.00"/>)";
  const std::string ymd = R"(<numFmt numFmtId="165" formatCode="yyyy/mm/dd"/>)";
  const std::string bracketed = R"(<numFmt numFmtId="166" formatCode="[Red]0.0"/>)";
  EXPECT_EQ(styled("45000", styles_with(164, quoted_m)), num(45000));
  EXPECT_EQ(styled("45000", styles_with(165, ymd)), str("2023-03-15"));
  EXPECT_EQ(styled("45000", styles_with(166, bracketed)), num(45000));
  // Style 1 does not exist when cellXfs holds one format: the number stays a number.
  EXPECT_EQ(styled("45000", R"(<styleSheet><cellXfs><xf numFmtId="14"/></cellXfs></styleSheet>)"),
            num(45000));
}

TEST(XlsxDates, SerialsAsText) {
  // In the 1900 system serial 60 is 29 February 1900, a day that did not exist, so it gives 1
  // March just as 61 does. The time is rounded to the minute: 0.0003 of a day is 0.43 minutes and
  // vanishes, 0.0004 is 0.58 and becomes 00:01, and 0.999 is 1438.56, which gives 23:59.
  struct Case {
    double serial;
    bool date1904;
    const char* text;
  } cases[] = {
      {1, false, "1900-01-01"},
      {59, false, "1900-02-28"},
      {60, false, "1900-03-01"},
      {61, false, "1900-03-01"},
      {0, false, "1899-12-31"},
      {0, true, "1904-01-01"},
      {25569, false, "1970-01-01"},
      {45000.25, false, "2023-03-15 06:00"},
      {45000.999, false, "2023-03-15 23:59"},
      {45000.0003, false, "2023-03-15"},
      {45000.0004, false, "2023-03-15 00:01"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(office::date_text(c.serial, c.date1904), c.text) << c.serial;
  EXPECT_TRUE(office::is_date_format("d-mmm"));
  EXPECT_TRUE(office::is_date_format("h:mm AM/PM"));
  EXPECT_FALSE(office::is_date_format("General"));
  // The d lies inside quotes, and in the next case the h lies inside brackets, so neither counts
  // as a date letter.
  EXPECT_FALSE(office::is_date_format("#,##0.00 \"Kd\""));
  EXPECT_FALSE(office::is_date_format("[h]0"));
}

TEST(XlsxWorkbook, SheetsRelationshipsAndParts) {
  // There is no relationships part here, so the sheets find their parts by position: the first
  // takes sheet1.xml, and so on. Sheets after the 64th are left out without an error.
  std::string sheets;
  for (int i = 1; i <= 70; ++i) sheets += "<sheet name=\"S" + std::to_string(i) + "\"/>";
  std::vector<office::ZipPart> parts = {{"xl/workbook.xml", workbook_xml(sheets)}};
  for (int i = 1; i <= 70; ++i)
    parts.push_back({"xl/worksheets/sheet" + std::to_string(i) + ".xml", sheet_xml("")});
  auto many = office::read_xlsx(office::write_zip(parts), 10, 10);
  ASSERT_TRUE(many);
  EXPECT_EQ(many->sheets.size(), 64u);
  EXPECT_EQ(many->sheets.back().name, "S64");

  // A target with a leading slash starts at the package root, others at xl/. Missing has a
  // relationship but no part, so it is skipped. The nameless sheet has an unknown id and falls
  // back to sheet4.xml, because its position counts the skipped sheet too. Plain shows that an id
  // without the r prefix works as well.
  auto w = office::read_xlsx(
      office::write_zip({
          {"xl/workbook.xml",
           workbook_xml(R"(<sheet name="Abs" r:id="a"/><sheet name="Rel" r:id="b"/>)"
                        R"(<sheet name="Missing" r:id="c"/><sheet r:id="none"/>)"
                        R"(<sheet name="Plain" id="d"/>)")},
          {"xl/_rels/workbook.xml.rels",
           R"(<Relationships><Relationship Id="a" Target="/custom/abs.xml"/>)"
           R"(<Relationship Id="b" Target="elsewhere.xml"/><Relationship Id="b" Target="rel.xml"/>)"
           R"(<Relationship Id="c" Target="gone.xml"/><Relationship Id="d" Target="d.xml"/>)"
           R"(<Relationship Target="x.xml"/></Relationships>)"},
          {"custom/abs.xml", sheet_xml("<row><c><v>1</v></c></row>")},
          {"xl/rel.xml", sheet_xml("<row><c><v>2</v></c></row>")},
          {"xl/elsewhere.xml", sheet_xml("<row><c><v>0</v></c></row>")},
          {"xl/worksheets/sheet4.xml", sheet_xml("<row><c><v>4</v></c></row>")},
          {"xl/d.xml", sheet_xml("<row><c><v>5</v></c></row>")},
      }),
      10, 10);
  ASSERT_TRUE(w) << w.error().message;
  ASSERT_EQ(w->sheets.size(), 4u) << "the sheet whose part is missing is skipped";
  EXPECT_EQ(w->sheets[0].name, "Abs");
  EXPECT_EQ(w->sheets[0].rows[0][0], num(1));
  EXPECT_EQ(w->sheets[1].rows[0][0], num(2)) << "a later relationship replaces the earlier";
  EXPECT_EQ(w->sheets[2].name, "") << "a sheet without a name";
  EXPECT_EQ(w->sheets[2].rows[0][0], num(4)) << "an unknown id takes the sheet's position";
  EXPECT_EQ(w->sheets[3].rows[0][0], num(5));
  // The reader reports no header row, whatever the sheet holds.
  for (const auto& s : w->sheets) EXPECT_FALSE(s.header);
}

TEST(XlsxWorkbook, WholeFileFailures) {
  // A workbook needs a readable workbook part and at least one readable sheet part. A single bad
  // sheet is enough to fail the last case because there is no other to return.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"not an archive", "PK but nothing else"},
      {"no workbook part", office::write_zip({{"xl/worksheets/sheet1.xml", sheet_xml("")}})},
      {"workbook part not UTF-8",
       office::write_zip({{"xl/workbook.xml", workbook_xml("<sheet name=\"\xff\"/>")},
                          {"xl/worksheets/sheet1.xml", sheet_xml("")}})},
      {"every sheet part missing",
       office::write_zip({{"xl/workbook.xml", workbook_xml("<sheet name=\"a\"/><sheet/>")}})},
      {"the only sheet part not UTF-8",
       office::write_zip({{"xl/workbook.xml", workbook_xml("<sheet name=\"a\"/>")},
                          {"xl/worksheets/sheet1.xml", "<c>\xc3</c>"}})},
  };
  for (const auto& c : cases) {
    auto w = office::read_xlsx(c.bytes, 10, 10);
    ASSERT_FALSE(w) << c.what;
    EXPECT_EQ(w.error().status, 400) << c.what;
    EXPECT_EQ(w.error().message, kUnreadable) << c.what;
  }

  // Damaged optional parts and a sheet part cut short never fail the call.
  auto damaged = office::read_xlsx(
      office::write_zip({{"xl/workbook.xml", workbook_xml("<sheet name=\"a\"/>")},
                         {"xl/sharedStrings.xml", "\xff\xfe"},
                         {"xl/styles.xml", "<styleSheet><cellXfs"},
                         {"xl/worksheets/sheet1.xml",
                          sheet_xml("<row><c><v>1</v></c><c><v>2</v></c></row>").substr(0, 50)}}),
      10, 10);
  ASSERT_TRUE(damaged);
  EXPECT_EQ(damaged->sheets[0].rows, (std::vector<Row>{{num(1)}}));
}
