// LibreOffice opens a spreadsheet this runtime writes with the same cells, and a spreadsheet
// LibreOffice writes (shared strings, formulas with their cached values, its own date formats)
// reads with the expected values. LibreOffice starts slowly: each test converts once.

#include <gtest/gtest.h>

#include <algorithm>

#include "fixtures.hpp"
#include "interop.hpp"
#include "office/xlsx_reader.hpp"
#include "office/xlsx_writer.hpp"

using namespace office_interop;
using office::Cell;
using office::Sheet;
using office::Workbook;
namespace fs = std::filesystem;

namespace {

// Comma-separated, quoted with ", UTF-8 (76), first line 1, every sheet to a file of its own
// (the last token, -1).
constexpr const char* kCsvFilter =
    "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1";

::testing::AssertionResult convert(const fs::path& file, const char* filter, const fs::path& out,
                                   const fs::path& profile) {
  if (!fs::exists(kSoffice))
    return ::testing::AssertionFailure()
           << kSoffice << " is missing (libreoffice-calc-nogui): run scripts/setup office";
  Ran ran = run_tool(kSoffice,
                     {"-env:UserInstallation=file://" + profile.string(), "--headless",
                      "--convert-to", filter, "--outdir", out.string(), file.string()},
                     std::chrono::seconds(180));
  if (ran.status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "soffice failed: " << ran.error_output;
}

std::string csv_field(const std::optional<Cell>& cell) {
  if (!cell) return "";
  if (const bool* b = std::get_if<bool>(&*cell)) return *b ? "TRUE" : "FALSE";
  if (const double* n = std::get_if<double>(&*cell)) return office::format_number(*n);
  const std::string& s = std::get<std::string>(*cell);
  if (s.find_first_of(",\"\n") == std::string::npos) return s;
  std::string quoted = "\"";
  for (char c : s) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// What a sheet looks like as CSV: its area from A1 to the last row and the widest column.
std::string csv_of(const Sheet& sheet) {
  size_t width = 0;
  for (const auto& row : sheet.rows) width = std::max(width, row.size());
  std::string out;
  for (const auto& row : sheet.rows) {
    for (size_t c = 0; c < width; ++c) {
      if (c > 0) out += ',';
      if (c < row.size()) out += csv_field(row[c]);
    }
    out += '\n';
  }
  return out;
}

std::string without_carriage_returns(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
  return s;
}

}  // namespace

TEST(LibreOffice, OpensWhatTheRuntimeWritesWithTheSameCells) {
  Workbook w;
  w.sheets.push_back(Sheet{"People",
                           {{Cell("Name"), Cell("Age"), Cell("Member")},
                            {Cell("Ann \"the first\""), Cell(31.0), Cell(true)},
                            {Cell("Bo, Jr."), Cell(0.5), Cell(false)},
                            {},
                            {std::nullopt, Cell("Bj\xc3\xb6rk <&>")}},
                           true,
                           false});
  w.sheets.push_back(
      Sheet{"R&D", {{Cell(1.0), Cell(-2.0), Cell(3.25)}, {Cell(1e6)}}, false, false});
  auto bytes = office::write_xlsx(w);
  ASSERT_TRUE(bytes) << bytes.error().message;

  testing_support::TempDir dir;
  testing_support::write_file(dir / "ours.xlsx", *bytes);
  ASSERT_TRUE(convert(dir / "ours.xlsx", kCsvFilter, dir / "csv", dir / "profile"));
  for (const Sheet& sheet : w.sheets) {
    const fs::path csv = dir / "csv" / ("ours-" + sheet.name + ".csv");
    ASSERT_TRUE(fs::exists(csv)) << "no sheet " << sheet.name << " in LibreOffice's export";
    EXPECT_EQ(without_carriage_returns(testing_support::read_file(csv)), csv_of(sheet))
        << sheet.name;
  }
}

TEST(LibreOffice, ItsSpreadsheetReadsWithSharedStringsAndCachedFormulas) {
  ASSERT_TRUE(has_module("openpyxl", "python3-openpyxl"));
  testing_support::TempDir dir;
  fs::create_directory(dir / "source");
  ASSERT_TRUE(python(kOpenpyxlWorkbook, {(dir / "source" / "made.xlsx").string()}));
  ASSERT_TRUE(convert(dir / "source" / "made.xlsx", "xlsx", dir / "lo", dir / "profile"));

  const std::string bytes = testing_support::read_file(dir / "lo" / "made.xlsx");
  ASSERT_NE(bytes.find("xl/sharedStrings.xml"), std::string::npos)
      << "LibreOffice keeps its texts as shared strings";
  auto read = office::read_xlsx(bytes, 2000, 60);
  ASSERT_TRUE(read) << read.error().message;
  // LibreOffice computes the formula =B2+B3 on loading and stores its value with it.
  EXPECT_EQ(*read, openpyxl_workbook_read(Cell(-4.0)));
}
