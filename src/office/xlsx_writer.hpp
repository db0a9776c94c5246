#pragma once
// A workbook as the bytes of a minimal .xlsx file that spreadsheet programs open: one worksheet
// part per sheet, values written inline, a bold and frozen header row where the sheet asks for
// one, and nothing else.

#include <string>

#include "models/app_error.hpp"
#include "office/workbook.hpp"

namespace office {

// The file's bytes, or the 400 of `Workbook::validate`, which runs first.
models::Result<std::string> write_xlsx(const Workbook& workbook);

// Column letters of a 0-based column: A to Z, then AA, AB and on (bijective base 26).
std::string column_letters(size_t column);

}  // namespace office
