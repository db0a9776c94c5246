#pragma once
// The values of an .xlsx file (SpreadsheetML) as a workbook: texts, numbers, booleans, and dates
// (numbers whose cell style shows a date) as text. No formulas, formatting, merged cells or
// charts. What falls outside the caller's window of rows and columns is left out and marks its
// sheet truncated.

#include <cstddef>
#include <string_view>

#include "models/app_error.hpp"
#include "office/workbook.hpp"

namespace office {

// The workbook of the file's readable sheets, in workbook order, each with `header` false; not
// checked against the workbook limits. 400 "This spreadsheet could not be read. It may be
// damaged, encrypted or too large." when the archive does not open, its workbook part cannot be
// read, or no sheet can.
models::Result<Workbook> read_xlsx(std::string_view bytes, size_t max_rows, size_t max_cols);

// The text of a date serial in the 1900 or 1904 date system: "2023-03-15", or "2023-03-15 12:00"
// when its time of day rounds to a minute after midnight.
std::string date_text(double serial, bool date1904);

// Whether a number format code shows a date: a letter D, H, M or Y of either case outside quoted
// text and brackets.
bool is_date_format(std::string_view format_code);

}  // namespace office
