#pragma once
// The fixture workbooks the interop tests share: the script that makes one with python3-openpyxl
// and what the reader must find in it.

#include <string>

#include "office/workbook.hpp"

namespace office_interop {

// sys.argv[1]: where to save. Inline strings (openpyxl writes every text inline), numbers,
// booleans, dates and a date-time, a formula (openpyxl keeps no cached value), merged cells, a
// text with spaces at both ends, a sheet with a far cell and an empty sheet.
inline const std::string kOpenpyxlWorkbook = R"(
import sys, datetime, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Inline & numbers'
ws.append(['Name', 'Count', 'Ratio', 'Done'])
ws.append(['Ann <&> "quoted"', 3, 0.25, True])
ws.append(['Bj\u00f6rk \u2713', -7, 1e-7, False])
ws['A5'] = datetime.date(2023, 3, 15)
ws['B5'] = datetime.datetime(2023, 3, 15, 12, 0)
ws['C5'] = datetime.datetime(1900, 2, 28, 6, 30)
ws['A6'] = '=B2+B3'
ws.merge_cells('A7:C7')
ws['A7'] = 'merged across'
ws['A8'] = '  spaced  '
second = wb.create_sheet('Second')
second['B2'] = 42
second['D10'] = 'far'
wb.create_sheet('Empty')
wb.save(sys.argv[1])
)";

// What the spreadsheet reader makes of it; `formula` is the formula cell's value (none when the
// producer kept no cached value).
inline office::Workbook openpyxl_workbook_read(std::optional<office::Cell> formula) {
  using office::Cell;
  using office::Row;
  auto s = [](const char* t) { return Cell(std::string(t)); };
  office::Workbook w;
  w.sheets.push_back(
      office::Sheet{"Inline & numbers",
                    {
                        {s("Name"), s("Count"), s("Ratio"), s("Done")},
                        {s("Ann <&> \"quoted\""), Cell(3.0), Cell(0.25), Cell(true)},
                        {s("Bj\xc3\xb6rk \xe2\x9c\x93"), Cell(-7.0), Cell(1e-7), Cell(false)},
                        {},
                        {s("2023-03-15"), s("2023-03-15 12:00"), s("1900-02-28 06:30")},
                        formula ? Row{*formula} : Row{},
                        {s("merged across")},
                        {s("  spaced  ")},
                    },
                    false,
                    false});
  w.sheets.push_back(office::Sheet{"Second",
                                   {{},
                                    {std::nullopt, Cell(42.0)},
                                    {},
                                    {},
                                    {},
                                    {},
                                    {},
                                    {},
                                    {},
                                    {std::nullopt, std::nullopt, std::nullopt, s("far")}},
                                   false,
                                   false});
  w.sheets.push_back(office::Sheet{"Empty", {}, false, false});
  return w;
}

}  // namespace office_interop
