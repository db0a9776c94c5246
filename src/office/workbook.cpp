/*
 * Converts a workbook between JSON and memory, checks its limits and renders it as plain text.
 * Reading builds cells without testing the limits, so validate has to run before code relies on
 * them. Writing goes through a JSON value and then a recursive text writer that formats
 * floating-point numbers itself. The plain text is a separate, one-way path with its own number
 * format.
 */
#include "office/workbook.hpp"

#include <charconv>
#include <cmath>
#include <set>

#include "models/text.hpp"
#include "office/utf8.hpp"

namespace office {

namespace json = models::json;
namespace text = models::text;

namespace {

// These texts spell out limits that the header declares as constants, so the two must change
// together.
constexpr std::string_view kSheetCount = "A spreadsheet needs 1 to 16 sheets.";
constexpr std::string_view kSheetName =
    "Sheet names need 1 to 31 characters, no []:*?/\\, and must differ from each other.";
constexpr std::string_view kTooManyRows = "A sheet can hold up to 5000 rows here.";
constexpr std::string_view kTooManyCellsInRow = "A row can hold up to 100 cells here.";
constexpr std::string_view kNotFinite = "Spreadsheet numbers must be finite.";
constexpr std::string_view kCellTooLong = "A spreadsheet cell holds at most 32,767 characters.";
constexpr std::string_view kTooManyCells = "A spreadsheet can hold up to 100000 cells here.";

// Everything of the name rule but the comparison with earlier names.
bool acceptable_name(std::string_view name) {
  size_t chars = text::char_count(name);
  // Counts characters, not bytes. Refusing an empty name here is also what makes front() below
  // valid.
  if (chars < 1 || chars > kMaxSheetNameChars) return false;
  if (trim_space(name).size() != name.size()) return false;
  if (name.front() == '\'') return false;
  // Excel reserves this name, in any letter case.
  if (text::to_lower_ascii(name) == "history") return false;
  for (size_t i = 0; i < name.size();) {
    char32_t c = text::next_char(name, i);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    if (std::u32string_view(U"[]:*?/\\").find(c) != std::u32string_view::npos) return false;
  }
  return true;
}

// Tabs, line feeds and carriage returns would break the line and column layout of the text.
void append_cell_text(std::string& out, const Cell& cell) {
  if (const bool* b = std::get_if<bool>(&cell)) {
    out += *b ? "TRUE" : "FALSE";
  } else if (const double* n = std::get_if<double>(&cell)) {
    out += format_number(*n);
  } else {
    // Going byte by byte is enough: the bytes of a multi-byte UTF-8 character are all 0x80 or
    // above, so none can be mistaken for a tab or line break.
    for (char c : std::get<std::string>(cell))
      out += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
  }
}

// The largest length of at most `limit` bytes that ends on a character boundary.
size_t boundary_at_most(std::string_view s, size_t limit) {
  if (limit >= s.size()) return s.size();
  // In "aé" (61 C3 A9) with a limit of 2, s[2] is a continuation byte, so n drops to 1 and the é
  // is left out whole.
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace

std::string format_number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The bound keeps the cast exact and within int64_t, and the integer drops the sign of -0.
  if (std::fabs(value) < 1e15 && value == std::trunc(value))
    return std::to_string(static_cast<int64_t>(value));
  // Fixed notation without a precision gives the shortest digits that read back as the value.
  char buffer[512];
  // The smallest positive double, 5e-324, takes 326 characters in this form, so the buffer is
  // large enough.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return {};
  return std::string(buffer, end);
}

std::string json_number(double value) {
  if (!std::isfinite(value)) return "null";
  // Without a format, the shortest digits that read back as the value, positional unless the
  // exponent form is shorter; that form only loses its plus sign and its exponent's leading zeros.
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return "null";
  std::string out(buffer, end);
  // to_chars gives the exponent a sign and at least two digits: 100000 comes out as 1e+05, loses
  // the plus and then the zero, and ends as 1e5. The loop keeps the last digit.
  if (size_t e = out.find('e'); e != std::string::npos) {
    size_t digits = e + 1;
    if (out[digits] == '+')
      out.erase(digits, 1);
    else if (out[digits] == '-')
      ++digits;
    while (digits + 1 < out.size() && out[digits] == '0') out.erase(digits, 1);
  }
  return out;
}

json::Read<std::optional<Cell>> read_cell(const json::Value& v, const std::string& path) {
  if (v.is_null()) return std::optional<Cell>();
  if (v.is_boolean()) return std::optional<Cell>(v.get<bool>());
  // Integers become doubles as well, so one beyond 2^53 may be rounded: 9007199254740993 is held
  // as 9007199254740992.
  if (v.is_number()) return std::optional<Cell>(v.get<double>());
  if (v.is_string()) return std::optional<Cell>(v.get<std::string>());
  return std::unexpected(
      json::shape_error(path, "data did not match any variant of untagged enum Cell"));
}

json::Read<std::vector<Row>> read_rows(const json::Value& v, const std::string& path) {
  return json::as_list(v, path, [](const json::Value& row, const std::string& row_path) {
    return json::as_list(row, row_path, read_cell);
  });
}

json::Value write_rows(const std::vector<Row>& rows) {
  json::Value out = json::Value::array();
  for (const Row& row : rows) {
    json::Value cells = json::Value::array();
    for (const std::optional<Cell>& cell : row) {
      // The null holds the column, so later cells keep their positions when read back.
      if (!cell)
        cells.push_back(nullptr);
      else
        std::visit([&](const auto& value) { cells.push_back(value); }, *cell);
    }
    out.push_back(std::move(cells));
  }
  return out;
}

json::Read<Workbook> Workbook::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<Workbook>(v, path);
}

json::Read<Workbook> Workbook::parse(std::string_view json_text) {
  json::Value v = JTRY(json::parse(json_text));
  return from_json(v);
}

json::Value Workbook::to_json() const {
  return json::write_record(*this);
}

namespace {

template <json::AnyValue J>
void write_json_text(const J& v, std::string& out) {
  if (v.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [key, member] : v.items()) {
      if (!first) out += ',';
      first = false;
      out += json::dump(J(key));
      out += ':';
      write_json_text(member, out);
    }
    out += '}';
  } else if (v.is_array()) {
    out += '[';
    for (size_t i = 0; i < v.size(); ++i) {
      if (i > 0) out += ',';
      write_json_text(v[i], out);
    }
    out += ']';
  } else if (v.is_number_float()) {
    // Number cells are doubles, whole ones included, so a cell of 3 comes through here and is
    // written as 3.
    out += json_number(v.template get<double>());
  } else {
    out += json::dump(v);
  }
}

}  // namespace

std::string json_text(const json::Value& value) {
  std::string out;
  write_json_text(value, out);
  return out;
}

std::string json_text(const json::Sorted& value) {
  std::string out;
  write_json_text(value, out);
  return out;
}

std::string Workbook::to_json_text() const {
  return json_text(to_json());
}

models::Status Workbook::validate() const {
  using models::AppError;
  if (sheets.empty() || sheets.size() > kMaxSheets)
    return std::unexpected(AppError::bad_request(kSheetCount));
  std::set<std::string> seen;
  size_t cells = 0;
  for (const Sheet& sheet : sheets) {
    // Lower-casing makes "Data" and "DATA" the same name, and insert reports the repeat.
    if (!acceptable_name(sheet.name) || !seen.insert(text::to_lower(sheet.name)).second)
      return std::unexpected(AppError::bad_request(kSheetName));
    if (sheet.rows.size() > kMaxRows) return std::unexpected(AppError::bad_request(kTooManyRows));
    for (const Row& row : sheet.rows) {
      if (row.size() > kMaxCellsPerRow)
        return std::unexpected(AppError::bad_request(kTooManyCellsInRow));
      // Summed over all sheets and compared after the loops, so a broken row or cell rule is
      // reported first.
      cells += row.size();
      for (const std::optional<Cell>& cell : row) {
        if (!cell) continue;
        if (const double* n = std::get_if<double>(&*cell); n && !std::isfinite(*n))
          return std::unexpected(AppError::bad_request(kNotFinite));
        // A string has at least as many bytes as characters, so the count is needed only when the
        // bytes exceed the limit.
        if (const std::string* s = std::get_if<std::string>(&*cell);
            s && s->size() > kMaxCellChars && text::char_count(*s) > kMaxCellChars)
          return std::unexpected(AppError::bad_request(kCellTooLong));
      }
    }
  }
  if (cells > kMaxCells) return std::unexpected(AppError::bad_request(kTooManyCells));
  return models::ok();
}

Workbook::Text Workbook::to_text(size_t limit) const {
  Text out;
  std::string& s = out.text;
  for (const Sheet& sheet : sheets) {
    s += "## Sheet \"";
    s += sheet.name;
    s += "\"\n";
    for (const Row& row : sheet.rows) {
      size_t line_start = s.size();
      for (size_t i = 0; i < row.size(); ++i) {
        if (i > 0) s += '\t';
        if (row[i]) append_cell_text(s, *row[i]);
      }
      // Only this row's part is trimmed, so earlier line feeds stay. Trailing empty cells vanish
      // while leading ones keep their tabs: "a", empty, empty gives just "a".
      s.resize(line_start + trim_space_end(std::string_view(s).substr(line_start)).size());
      // Reaching the limit exactly also ends the text, as the row's line feed would pass it.
      // Headings and notes are not tested themselves; they count at the next row.
      if (s.size() >= limit) {
        s.resize(boundary_at_most(s, limit));
        out.truncated = true;
        return out;
      }
      s += '\n';
    }
    if (sheet.truncated) {
      s += "[More rows or columns not shown.]\n";
      out.truncated = true;
    }
    s += '\n';
  }
  return out;
}

}  // namespace office
