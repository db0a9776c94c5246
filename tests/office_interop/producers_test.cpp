// Files made by python3-openpyxl and python3-docx are read with the expected values and text, and
// a spreadsheet this runtime writes reads back in python3-openpyxl with the same cells.

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "interop.hpp"
#include "models/json.hpp"
#include "office/document_text.hpp"
#include "office/xlsx_reader.hpp"
#include "office/xlsx_writer.hpp"

using namespace office_interop;
using office::Cell;
using office::Sheet;
using office::Workbook;

namespace {

// sys.argv[1]: the file to read; sys.argv[2]: where to write what openpyxl found, as JSON: the
// workbook in its JSON form, and per sheet its frozen pane and whether A1 is bold.
const std::string kOpenpyxlRead = R"(
import sys, json, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
sheets, views = [], []
for ws in wb.worksheets:
    rows = [list(r) for r in ws.iter_rows(values_only=True)]
    sheets.append({'name': ws.title, 'rows': rows})
    views.append({'frozen': ws.freeze_panes, 'bold': bool(ws['A1'].font.b)})
with open(sys.argv[2], 'w') as f:
    json.dump({'workbook': {'sheets': sheets}, 'views': views}, f)
)";

// The script mixes the things a text reader may get wrong: a paragraph split over several runs,
// characters XML must escape, a line break and a tab inside a paragraph, and a table between
// paragraphs. The expected text in the last test follows it piece by piece, so the two change
// together.
const std::string kDocxDocument = R"(
import sys, docx
d = docx.Document()
d.add_heading('Quarterly report', 0)
d.add_heading('Summary', level=1)
p = d.add_paragraph('Sales rose ')
p.add_run('sharply').bold = True
p.add_run(' & costs fell <a lot>.')
p = d.add_paragraph('Line one')
p.add_run().add_break()
p.add_run('line two\tafter a tab')
t = d.add_table(rows=2, cols=2)
t.cell(0, 0).text = 'Region'
t.cell(0, 1).text = 'Total'
t.cell(1, 0).text = 'North'
t.cell(1, 1).text = '12'
d.add_paragraph('The end.')
d.save(sys.argv[1])
)";

}  // namespace

TEST(Openpyxl, ItsWorkbookReadsWithTheExpectedValues) {
  // A missing Python module fails the test here and does not skip it.
  ASSERT_TRUE(has_module("openpyxl", "python3-openpyxl"));
  testing_support::TempDir dir;
  const auto file = dir / "made.xlsx";
  ASSERT_TRUE(python(kOpenpyxlWorkbook, {file.string()}));
  auto read = office::read_xlsx(testing_support::read_file(file), 2000, 60);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, openpyxl_workbook_read(std::nullopt));
}

TEST(Openpyxl, ReadsBackWhatTheRuntimeWrites) {
  ASSERT_TRUE(has_module("openpyxl", "python3-openpyxl"));
  Workbook w;
  // The rows hold what is easily lost on the way: characters XML escapes, a non-ASCII letter, an
  // empty row, a missing first cell, and leading, trailing and inner white space in one string.
  w.sheets.push_back(Sheet{"People",
                           {{Cell("Name"), Cell("Age"), Cell("Member")},
                            {Cell("Ann <&> \"A\" 'B'"), Cell(31.0), Cell(true)},
                            {Cell("Bj\xc3\xb6rk"), Cell(0.5), Cell(false)},
                            {},
                            {std::nullopt, Cell("  gap\tand\nlines  ")}},
                           true,
                           false});
  // This sheet has both flags off, where the first one has its first flag on, so the views below
  // must differ between the two.
  w.sheets.push_back(
      Sheet{"R&D's numbers", {{Cell(1e20), Cell(-2.25), Cell(1.5e-7)}}, false, false});
  auto bytes = office::write_xlsx(w);
  ASSERT_TRUE(bytes) << bytes.error().message;

  testing_support::TempDir dir;
  testing_support::write_file(dir / "ours.xlsx", *bytes);
  ASSERT_TRUE(python(kOpenpyxlRead, {(dir / "ours.xlsx").string(), (dir / "seen.json").string()}));
  auto seen = models::json::parse(testing_support::read_file(dir / "seen.json"));
  ASSERT_TRUE(seen) << seen.error().text();
  auto book = Workbook::from_json((*seen)["workbook"]);
  ASSERT_TRUE(book) << book.error().text();
  // iter_rows gives rows of the sheet's full width, so the empty fourth row returns as three nulls
  // and the last row gains one. Both sides go through trimmed so that such padding does not count
  // as a difference.
  EXPECT_EQ(trimmed(*book), trimmed(w));
  // A freeze at A2 keeps row 1, the header, in view; a sheet without a frozen pane gives None in
  // Python, hence null in the JSON.
  EXPECT_EQ((*seen)["views"][0]["frozen"], "A2");
  EXPECT_EQ((*seen)["views"][0]["bold"], true);
  EXPECT_TRUE((*seen)["views"][1]["frozen"].is_null());
  EXPECT_EQ((*seen)["views"][1]["bold"], false);
}

TEST(PythonDocx, ItsDocumentReadsAsLinesAndCells) {
  ASSERT_TRUE(has_module("docx", "python3-docx"));
  testing_support::TempDir dir;
  const auto file = dir / "made.docx";
  ASSERT_TRUE(python(kDocxDocument, {file.string()}));
  auto text = office::docx_text(testing_support::read_file(file));
  ASSERT_TRUE(text) << text.error().message;
  // Runs join without a separator, and a break inside a paragraph reads as a newline. In the table
  // a cell is its text, a newline and then a tab, and a row ends in one more newline, which is why
  // "Total" is followed by a newline, a tab and a newline.
  EXPECT_EQ(*text,
            "Quarterly report\n"
            "Summary\n"
            "Sales rose sharply & costs fell <a lot>.\n"
            "Line one\nline two\tafter a tab\n"
            "Region\n\tTotal\n\t\n"
            "North\n\t12\n\t\n"
            "The end.\n");
}
