#pragma once
// The one spreadsheet value of the runtime: what agents send to make a spreadsheet, what a
// generated spreadsheet keeps as JSON text, what the .xlsx reader builds and the writer packs, and
// the plain text a model reads. Nothing here does input or output.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "models/app_error.hpp"
#include "models/codec.hpp"

namespace office {

// A text, a number (64-bit IEEE 754) or a boolean.
using Cell = std::variant<std::string, double, bool>;
// A row's cells by column; an empty cell still takes up its column.
using Row = std::vector<std::optional<Cell>>;

struct Sheet {
  std::string name;
  std::vector<Row> rows;
  bool header = false;     // the first row is a header: bold and frozen in a written file
  bool truncated = false;  // the reader left rows or columns out

  bool operator==(const Sheet&) const = default;
};

struct Workbook {
  std::vector<Sheet> sheets;

  // The JSON form; failures are the JSON reader's diagnoses, which callers word themselves. The
  // limits are not checked here (`validate` does).
  static models::json::Read<Workbook> from_json(const models::json::Value& v,
                                                const std::string& path = {});
  // Parses the text first; a key given twice in any object is refused.
  static models::json::Read<Workbook> parse(std::string_view json_text);
  models::json::Value to_json() const;
  // The JSON form as compact text, each number in its shortest form (`json_number`): how a
  // workbook is stored. A workbook embedded in a larger value is written with `json_text`.
  std::string to_json_text() const;

  // The limits every workbook the runtime writes keeps to; 400 with the first one broken.
  models::Status validate() const;

  struct Text {
    std::string text;
    bool truncated = false;
  };
  // Plain text for a model: a heading per sheet, a line per row with cells joined by TABs, cut
  // to at most `limit` bytes (on a character boundary) once the rows reach it.
  Text to_text(size_t limit) const;

  bool operator==(const Workbook&) const = default;
};

// Sheets: 1 to 16; rows per sheet 5000; cells per row 100; cells per workbook 100000 (empty
// cells count); characters per text cell 32,767.
inline constexpr size_t kMaxSheets = 16;
inline constexpr size_t kMaxRows = 5000;
inline constexpr size_t kMaxCellsPerRow = 100;
inline constexpr size_t kMaxCells = 100000;
inline constexpr size_t kMaxCellChars = 32767;
inline constexpr size_t kMaxSheetNameChars = 31;

// A number as a spreadsheet shows it: a whole number below 10^15 without a decimal point (-0
// gives 0), any other finite value in its shortest round-trip digits without an exponent, and
// "NaN", "inf" or "-inf".
std::string format_number(double value);

// A number of the JSON form: the shortest digits that read back as the value, written plainly
// unless the exponent form is shorter, the exponent without a plus sign or leading zeros ("3",
// "2000", "0.25", "1e5", "1e15", "-1.5e-7"). A value that is not finite, which no valid workbook
// holds, is null.
std::string json_number(double value);

// Compact JSON text of a value that holds workbook cells: a workbook's JSON form or an answer
// that embeds one. Every floating-point number in it is written by `json_number`, everything else
// as `models::json::dump` writes it.
std::string json_text(const models::json::Value& value);
std::string json_text(const models::json::Sorted& value);

// Reads one cell: null (empty), a boolean, any JSON number, or a string, tried in that order.
models::json::Read<std::optional<Cell>> read_cell(const models::json::Value& v,
                                                  const std::string& path);

// Sheet members in wire order; `truncated` is written only when it is set. A sheet may also be
// given as the array of its members, the last two left off.
models::json::Read<std::vector<Row>> read_rows(const models::json::Value& v,
                                               const std::string& path);
models::json::Value write_rows(const std::vector<Row>& rows);

constexpr auto fields(models::json::Of<Sheet>) {
  namespace json = models::json;
  using R = Sheet;
  std::tuple members{
      json::required("name", &R::name),
      json::required("rows", &R::rows).read_with(read_rows).write_with(write_rows),
      json::defaulted("header", &R::header),
      json::defaulted("truncated", &R::truncated).omit_empty(),
  };
  return json::record<R>(json::UnknownKeys::refuse, members)
      .expects("struct Sheet")
      .or_array("Sheet");
}

// The workbook is an object with its one member; like a sheet it may also be the array of its
// members (here the one list of sheets).
constexpr auto fields(models::json::Of<Workbook>) {
  namespace json = models::json;
  using R = Workbook;
  std::tuple members{
      json::required("sheets", &R::sheets),
  };
  return json::record<R>(json::UnknownKeys::refuse, members)
      .expects("struct Workbook")
      .or_array("Workbook");
}

}  // namespace office
