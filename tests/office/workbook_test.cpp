/*
 * Checks the in-memory spreadsheet from three sides: its limits, its JSON form and its plain-text
 * form. The helpers build small workbooks and turn the result of validate() into a string, so that
 * a table row can state the expected message, or an empty string for a pass. The JSON tests go
 * from text to workbook and back, and compare error texts including the path to the fault. The
 * text tests fix how cells, rows and sheet headings are laid out and where a size limit cuts them.
 */
#include "office/workbook.hpp"

#include <gtest/gtest.h>

#include <cmath>

using office::Cell;
using office::Row;
using office::Sheet;
using office::Workbook;

namespace {

// Compared character for character with the validator's messages, so a changed wording or limit
// there has to be repeated here.
constexpr const char* kSheetCount = "A spreadsheet needs 1 to 16 sheets.";
constexpr const char* kSheetName =
    "Sheet names need 1 to 31 characters, no []:*?/\\, and must differ from each other.";
constexpr const char* kRows = "A sheet can hold up to 5000 rows here.";
constexpr const char* kRowCells = "A row can hold up to 100 cells here.";
constexpr const char* kFinite = "Spreadsheet numbers must be finite.";
constexpr const char* kCellChars = "A spreadsheet cell holds at most 32,767 characters.";
constexpr const char* kCells = "A spreadsheet can hold up to 100000 cells here.";

// These sheets have no rows, so a refusal can come from the count or the names alone.
Workbook with_names(std::vector<std::string> names) {
  Workbook w;
  for (auto& n : names) w.sheets.push_back(Sheet{std::move(n), {}, false, false});
  return w;
}

// The fixed name passes the name checks, which leaves the rows as the sole cause of a refusal.
Workbook one_sheet(std::vector<Row> rows) {
  Workbook w;
  w.sheets.push_back(Sheet{"Data", std::move(rows), false, false});
  return w;
}

// "" when the workbook passes, else the message.
std::string verdict(const Workbook& w) {
  auto s = w.validate();
  if (s) return "";
  // Checked here so that a refusal going through this helper must also carry status 400. The
  // expectation is not fatal: the message is still returned and compared.
  EXPECT_EQ(s.error().status, 400);
  return s.error().message;
}

std::string repeat(std::string_view unit, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += unit;
  return s;
}

}  // namespace

TEST(WorkbookValidate, SheetCountsAndNames) {
  // The limit of 31 counts characters: 31 times é is 62 bytes and passes. Names that differ by
  // case alone collide, beyond ASCII too, as É and é show. The literals of that case are split
  // after the hex escapes because the e that follows is itself a hex digit and would be read as
  // part of the escape.
  struct Case {
    const char* what;
    Workbook workbook;
    const char* message;
  } cases[] = {
      {"no sheets", Workbook{}, kSheetCount},
      {"16 sheets",
       with_names({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p"}),
       ""},
      {"17 sheets",
       with_names(
           {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q"}),
       kSheetCount},
      {"History", with_names({"History"}), kSheetName},
      {"HISTORY", with_names({"HISTORY"}), kSheetName},
      {"history with a space is another name", with_names({"history 2"}), ""},
      {"leading space", with_names({" a"}), kSheetName},
      {"trailing space", with_names({"a "}), kSheetName},
      {"trailing no-break space", with_names({"a\xc2\xa0"}), kSheetName},
      {"leading apostrophe", with_names({"'a"}), kSheetName},
      {"apostrophe at the end and inside", with_names({"a'", "b'c"}), ""},
      {"empty name", with_names({""}), kSheetName},
      {"31 characters of two bytes", with_names({repeat("\xc3\xa9", 31)}), ""},
      {"32 characters", with_names({repeat("x", 32)}), kSheetName},
      {"Données and DONNÉES",
       with_names({"Donn\xc3\xa9"
                   "es",
                   "DONN\xc3\x89"
                   "ES"}),
       kSheetName},
      {"equal after ASCII lower-casing", with_names({"Data", "data"}), kSheetName},
      {"a tab", with_names({"a\tb"}), kSheetName},
      {"DEL", with_names({"a\x7f"}), kSheetName},
      {"a C1 control", with_names({"a\xc2\x85z"}), kSheetName},
      {"slash", with_names({"a/b"}), kSheetName},
      {"star", with_names({"a*"}), kSheetName},
      {"brackets", with_names({"[a]"}), kSheetName},
      {"colon", with_names({"a:"}), kSheetName},
  };
  for (const auto& c : cases) EXPECT_EQ(verdict(c.workbook), c.message) << c.what;
  // The remaining forbidden characters, with the name itself as the failure label.
  for (const char* bad : {"a?", "a\\", "a]"})
    EXPECT_EQ(verdict(with_names({bad})), kSheetName) << bad;
}

TEST(WorkbookValidate, RowCellAndTotalLimits) {
  // Empty cells count towards the limits, so rows of a given length need no values to reach them.
  Row hundred(100);
  Row hundred_and_one(101);
  EXPECT_EQ(verdict(one_sheet(std::vector<Row>(5000))), "");
  EXPECT_EQ(verdict(one_sheet(std::vector<Row>(5001))), kRows);
  EXPECT_EQ(verdict(one_sheet({hundred})), "");
  EXPECT_EQ(verdict(one_sheet({hundred_and_one})), kRowCells);

  // 100,000 cells pass; one more anywhere is refused, but only once every sheet has passed its
  // own checks.
  EXPECT_EQ(verdict(one_sheet(std::vector<Row>(1000, hundred))), "");
  // 1000 rows of 100 are exactly the limit, and the single empty cell of the second sheet makes
  // 100,001. Adding a sheet with a refused name then changes the message, which pins the order of
  // the checks.
  Workbook over = one_sheet(std::vector<Row>(1000, hundred));
  over.sheets.push_back(Sheet{"More", {Row(1)}, false, false});
  EXPECT_EQ(verdict(over), kCells);
  over.sheets.push_back(Sheet{"history", {}, false, false});
  EXPECT_EQ(verdict(over), kSheetName);

  EXPECT_EQ(verdict(one_sheet({{Cell(std::string(32767, 'a'))}})), "");
  EXPECT_EQ(verdict(one_sheet({{Cell(std::string(32768, 'a'))}})), kCellChars);
  // Counted in characters, not bytes: 32,767 times é takes 65,534 bytes and still passes.
  EXPECT_EQ(verdict(one_sheet({{Cell(repeat("\xc3\xa9", 32767))}})), "");
  EXPECT_EQ(verdict(one_sheet({{Cell(repeat("\xc3\xa9", 32768))}})), kCellChars);
  EXPECT_EQ(verdict(one_sheet({{Cell(INFINITY)}})), kFinite);
  EXPECT_EQ(verdict(one_sheet({{Cell(NAN)}})), kFinite);
  EXPECT_EQ(verdict(one_sheet({{std::nullopt, Cell(true), Cell(-1.5)}})), "");
}

TEST(WorkbookJson, ReadsObjectsArraysAndCells) {
  // A sheet may be an object or an array whose places stand for name, rows, header and truncated.
  // A flag left out reads as false: the array of B stops after header, and the object of A gives
  // neither flag.
  auto w = Workbook::parse(R"({"sheets":[{"name":"A","rows":[[null,true,1,2.5,"x"],[]]},
      ["B", [[false]], true], ["C", [], false, true]]})");
  ASSERT_TRUE(w) << w.error().text();
  ASSERT_EQ(w->sheets.size(), 3u);
  const Sheet& a = w->sheets[0];
  EXPECT_FALSE(a.header);
  EXPECT_FALSE(a.truncated);
  ASSERT_EQ(a.rows.size(), 2u);
  EXPECT_EQ(a.rows[0], (Row{std::nullopt, Cell(true), Cell(1.0), Cell(2.5), Cell("x")}));
  EXPECT_TRUE(a.rows[1].empty());
  EXPECT_TRUE(w->sheets[1].header);
  EXPECT_TRUE(w->sheets[2].truncated);

  // The workbook itself as the array of its one member.
  auto array_form = Workbook::parse(R"([[{"name":"A","rows":[]}]])");
  ASSERT_TRUE(array_form) << array_form.error().text();
  EXPECT_EQ(array_form->sheets[0].name, "A");
}

TEST(WorkbookJson, Refusals) {
  // The text before the first colon is the path to the fault. An unknown field is reported at the
  // field itself, a missing or duplicate one at the object concerned, and a fault of the root
  // value has no path, as the {} and "book" cases show.
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"sheets":[],"extra":1})", "extra: unknown field `extra`"},
      {R"({})", "missing field `sheets`"},
      {R"({"sheets":[{"name":"A","rows":[],"colour":"red"}]})",
       "sheets[0].colour: unknown field `colour`"},
      {R"({"sheets":[{"name":"A","name":"B","rows":[]}]})", "sheets[0]: duplicate field `name`"},
      {R"({"sheets":[{"name":"A"}]})", "sheets[0]: missing field `rows`"},
      {R"({"sheets":[{"name":"A","rows":[[{}]]}]})",
       "sheets[0].rows[0][0]: data did not match any variant of untagged enum Cell"},
      {R"({"sheets":[{"name":"A","rows":[[[1]]]}]})",
       "sheets[0].rows[0][0]: data did not match any variant of untagged enum Cell"},
      {R"({"sheets":[["A"]]})",
       "sheets[0]: invalid length 1, expected struct Sheet with 4 elements"},
      {R"("book")", "invalid type: a string, expected struct Workbook"},
  };
  for (const auto& c : cases) {
    auto w = Workbook::parse(c.json);
    ASSERT_FALSE(w) << c.json;
    EXPECT_EQ(w.error().text(), c.error) << c.json;
  }
}

TEST(WorkbookJson, WritesInDeclaredOrderAndReadsBack) {
  Workbook w;
  w.sheets.push_back(Sheet{"A", {{std::nullopt, Cell(true), Cell(1.0), Cell("x")}}, true, false});
  w.sheets.push_back(Sheet{"B", {}, false, true});
  std::string text = w.to_json_text();
  // The header member is written even when false, but truncated only when true, so the first sheet
  // lacks it. Reading takes the absent member as false, which keeps the round trip equal.
  EXPECT_EQ(text, R"({"sheets":[{"name":"A","rows":[[null,true,1,"x"]],"header":true},)"
                  R"({"name":"B","rows":[],"header":false,"truncated":true}]})");
  auto back = Workbook::parse(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, w);
}

TEST(WorkbookJson, NumbersAreWrittenInTheirShortestFormAndOlderFormsStillRead) {
  // Plain digits and exponent form compete: 100000 becomes 1e5, while 2000 and 123000 keep their
  // digits. Exponents carry neither a plus sign nor leading zeros, and negative zero keeps its
  // sign.
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {1.0, "1"},           {123456789.0, "123456789"},
      {1e15, "1e15"},       {-42.0, "-42"},
      {2000.0, "2000"},     {100000.0, "1e5"},
      {123000.0, "123000"}, {0.1, "0.1"},
      {0.001, "0.001"},     {-2.5, "-2.5"},
      {1.5e-7, "1.5e-7"},   {-1e-7, "-1e-7"},
      {1.25e16, "1.25e16"}, {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},   {0.0, "0"},
      {-0.0, "-0"},         {9007199254740992.0, "9007199254740992"},
      {1e21, "1e21"},       {0.5, "0.5"},
  };
  for (const auto& c : cases) {
    Workbook w{{Sheet{"S", {{Cell(c.value)}}, false, false}}};
    const std::string text = w.to_json_text();
    EXPECT_EQ(text, std::string(R"({"sheets":[{"name":"S","rows":[[)") + c.text +
                        R"(]],"header":false}]})");
    auto back = Workbook::parse(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(*back, w) << text;
  }
  // No JSON number stands for these; no valid workbook holds them.
  for (double v : {NAN, INFINITY, -INFINITY}) EXPECT_EQ(office::json_number(v), "null") << v;
  // What earlier files hold reads as the same numbers.
  auto older = Workbook::parse(
      R"({"sheets":[{"name":"S","rows":[[1.0,123456789.0,1e+15,1E15,1.5e-07]],"header":false}]})");
  ASSERT_TRUE(older) << older.error().text();
  // A trailing .0, a plus sign, a capital E and a zero-padded exponent are spellings the writer
  // does not produce but the parser has to go on accepting.
  EXPECT_EQ(older->sheets[0].rows[0],
            (Row{Cell(1.0), Cell(123456789.0), Cell(1e15), Cell(1e15), Cell(1.5e-7)}));
}

TEST(WorkbookText, NumbersAsASpreadsheetShowsThem) {
  // Unlike the JSON form, this one uses no exponent and drops the sign of zero: 1e15 is written
  // with its sixteen digits and 1.5e-7 as 0.00000015.
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {3.0, "3"},
      {-0.0, "0"},
      {-42.0, "-42"},
      {0.1, "0.1"},
      {2.5, "2.5"},
      {1e15, "1000000000000000"},
      {999999999999999.0, "999999999999999"},
      {1.5e-7, "0.00000015"},
      {-1.25e16, "-12500000000000000"},
      {NAN, "NaN"},
      {INFINITY, "inf"},
      {-INFINITY, "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(office::format_number(c.value), c.text) << c.value;
}

TEST(WorkbookText, RowsSheetsAndTruncation) {
  Workbook w;
  w.sheets.push_back(Sheet{"Sales \"Q1\"",
                           {{std::nullopt, Cell("a"), std::nullopt, std::nullopt},
                            {},
                            {Cell("x\ty"), Cell("p\nq\rr"), Cell(false), Cell(2.0)},
                            {Cell("trailing  "), Cell("\xe2\x80\x83")}},
                           false,
                           false});
  w.sheets.push_back(Sheet{"Empty", {}, false, true});
  // The limit is far above the length of the text, so nothing is cut and the flag in the result
  // stems from the second sheet's own flag. Clearing that flag further down turns the result's
  // flag off as well.
  auto t = w.to_text(1 << 20);
  // Empty cells before a value keep their tab, while those after the last value leave nothing.
  // Tabs and line breaks inside a cell turn into spaces, since they would otherwise look like cell
  // or row borders. The last row would end in spaces, a tab and an em space; white space at the
  // end of a line goes, which leaves one word.
  EXPECT_EQ(t.text,
            "## Sheet \"Sales \"Q1\"\"\n"
            "\ta\n"
            "\n"
            "x y\tp q r\tFALSE\t2\n"
            "trailing\n"
            "\n"
            "## Sheet \"Empty\"\n"
            "[More rows or columns not shown.]\n"
            "\n");
  EXPECT_TRUE(t.truncated);

  w.sheets[1].truncated = false;
  EXPECT_FALSE(w.to_text(1 << 20).truncated);
}

TEST(WorkbookText, TheLimitIsComparedAfterEachRow) {
  Workbook one = one_sheet({{Cell("abc")}});
  // With a row to compare after, a limit of 0 cuts away even the heading.
  auto zero = one.to_text(0);
  EXPECT_EQ(zero.text, "");
  EXPECT_TRUE(zero.truncated);

  // Sheets without rows are returned whole whatever the limit.
  Workbook empty = with_names({"a", "b"});
  auto whole = empty.to_text(0);
  EXPECT_EQ(whole.text, "## Sheet \"a\"\n\n## Sheet \"b\"\n\n");
  EXPECT_FALSE(whole.truncated);

  // "## Sheet "Data"\n" is 16 bytes; the row brings the text to 19 bytes before its line feed.
  EXPECT_EQ(one.to_text(19).text, "## Sheet \"Data\"\nabc");
  EXPECT_TRUE(one.to_text(19).truncated);
  // With its line feed the row brings the text to 20 bytes, which just fits. The blank line that
  // closes the sheet is not held against the limit, so the result is 21 bytes long and still
  // counts as whole.
  EXPECT_EQ(one.to_text(20).text, "## Sheet \"Data\"\nabc\n\n");
  EXPECT_FALSE(one.to_text(20).truncated);

  // A cut never splits a character: byte 18 falls inside the é.
  Workbook accented = one_sheet({{Cell("a\xc3\xa9z")}});
  // The heading and the a make 17 bytes. Cutting at 18 would keep the first of é's two bytes, so
  // the cut moves back to 17.
  auto cut = accented.to_text(18);
  EXPECT_EQ(cut.text, "## Sheet \"Data\"\na");
  EXPECT_TRUE(cut.truncated);
}
