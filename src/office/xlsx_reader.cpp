/*
 * Turns the bytes of an .xlsx archive into a Workbook of typed cells. read_xlsx drives the work:
 * it lists the sheets from the workbook part, loads the tables that cells point into
 * (relationships, shared strings, date flags per cell format), then parses the worksheet parts one
 * after another against them. The part parsers are small state machines over XmlReader tokens, in
 * which flags record the element that a piece of text belongs to. The archive, the workbook part
 * and at least one sheet must be readable; a table that fails to load counts as empty, and a cell
 * that cannot be understood stays blank.
 */
#include "office/xlsx_reader.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "models/text.hpp"
#include "office/read_failure.hpp"
#include "office/utf8.hpp"
#include "office/xml_reader.hpp"
#include "office/zip.hpp"

namespace office {

namespace text = models::text;

namespace {

constexpr size_t kMaxSheetsListed = 64;
constexpr size_t kMaxSharedStrings = 1'000'001;
constexpr double kFirstSerialAfterDates = 2958466;  // 10000-01-01

// A run of ASCII digits that fits in 64 bits; nothing else.
std::optional<uint64_t> unsigned_decimal(std::string_view s) {
  if (s.empty()) return std::nullopt;
  uint64_t value = 0;
  // from_chars stops at the first character it cannot use, so the end check is what rejects "12x".
  // For an unsigned target it takes no sign and skips no spaces, and a value over 64 bits comes
  // back as an error.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::optional<uint32_t> u32_decimal(std::string_view s) {
  auto v = unsigned_decimal(s);
  if (!v || *v > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(*v);
}

// None stands for a missing attribute as well as one that is not a plain number, so callers apply
// one default to both: a style of "-1" ends up as style 0.
std::optional<uint64_t> unsigned_attribute(std::string_view attributes, std::string_view name) {
  auto v = attribute(attributes, name);
  if (!v) return std::nullopt;
  return unsigned_decimal(*v);
}

// A decimal floating-point number with an optional sign, or one of the words inf, infinity and
// nan in any case; all of the text.
std::optional<double> float_value(std::string_view s) {
  std::string_view digits = s;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // from_chars accepts a minus sign of its own, so without this check "--5" would pass as a number
  // after the first sign is removed.
  if (digits.empty() || digits.front() == '+' || digits.front() == '-') return std::nullopt;
  const char first = digits.front();
  if (first == 'i' || first == 'I' || first == 'n' || first == 'N') {
    std::string lower = text::to_lower_ascii(digits);
    if (lower == "inf" || lower == "infinity") return negative ? -INFINITY : INFINITY;
    if (lower == "nan") return NAN;
    return std::nullopt;
  }
  for (char c : digits)
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
      return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (end != digits.data() + digits.size()) return std::nullopt;
  // Out of range: the nearest value, as a decimal reader rounds (to infinity or zero).
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves value untouched when the result is out of range, so the exponent's sign
    // picks the side: "1e999" becomes infinity and "1e-999" becomes 0.
    bool tiny = false;
    size_t e = digits.find_first_of("eE");
    if (e != std::string_view::npos) tiny = digits.size() > e + 1 && digits[e + 1] == '-';
    value = tiny ? 0.0 : INFINITY;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// Days since 1970-01-01 as a proleptic Gregorian date.
void civil_from_days(int64_t z, int64_t& year, unsigned& month, unsigned& day) {
  // Moves day 0 from 1970-01-01 to 0000-03-01. With years that begin in March the leap day falls
  // at the end of the year, so month lengths follow one formula.
  z += 719468;
  // An era is 400 years, or 146097 days. The adjustment for negative z makes the division round
  // down, which keeps doe within 0 to 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0. For 1970-01-01, doe is 135080, yoe 369 and doy 306, which gives
  // mp 10, day 1 and month 1; January and February belong to the next calendar year, so 1600 + 369
  // + 1 is 1970.
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

// Gives none when the archive yields no such part within kMaxPartBytes or when its bytes are not
// valid UTF-8, so the parsers below work on valid UTF-8 alone.
std::optional<std::string> read_text_part(Zip& zip, std::string_view name) {
  auto part = zip.read(name, kMaxPartBytes);
  if (!part || !valid_utf8(*part)) return std::nullopt;
  return part;
}

// The relationship is the key into the map from read_relationships; without one, read_xlsx falls
// back to a path built from the sheet's position.
struct ListedSheet {
  std::string name;
  std::optional<std::string> relationship;
};

struct WorkbookPart {
  std::vector<ListedSheet> sheets;
  bool date1904 = false;
};

WorkbookPart read_workbook_part(std::string_view xml) {
  WorkbookPart out;
  XmlReader reader(xml);
  while (auto t = reader.next()) {
    if (t->is_start("sheet")) {
      // Skips the entry but keeps scanning, so a workbookPr element further on still sets the date
      // system.
      if (out.sheets.size() >= kMaxSheetsListed) continue;
      ListedSheet s;
      s.name = attribute(t->attributes, "name").value_or("");
      s.relationship = attribute(t->attributes, "r:id");
      // attribute compares whole names and local names, so asking for "id" also finds the
      // relationship id under a prefix other than r.
      if (!s.relationship) s.relationship = attribute(t->attributes, "id");
      out.sheets.push_back(std::move(s));
    } else if (t->is_start("workbookPr")) {
      auto flag = attribute(t->attributes, "date1904");
      out.date1904 = flag == "true" || flag == "1";
    }
  }
  return out;
}

// Maps relationship ids to archive paths. A target with a leading slash starts at the archive root
// and loses the slash; others are relative to xl, so "worksheets/sheet1.xml" becomes
// "xl/worksheets/sheet1.xml". When an id repeats, the last target wins.
std::map<std::string, std::string, std::less<>> read_relationships(std::string_view xml) {
  std::map<std::string, std::string, std::less<>> out;
  XmlReader reader(xml);
  while (auto t = reader.next()) {
    if (!t->is_start("Relationship")) continue;
    auto id = attribute(t->attributes, "Id");
    auto target = attribute(t->attributes, "Target");
    if (!id || !target) continue;
    out[*id] = target->starts_with('/') ? target->substr(1) : "xl/" + *target;
  }
  return out;
}

// Collects the strings that cells of type s refer to by position. An item may split its text into
// several runs, which are joined; phonetic hints (rPh) carry t elements of their own and are kept
// out.
std::vector<std::string> read_shared_strings(std::string_view xml) {
  std::vector<std::string> out;
  std::string current;
  bool in_item = false, in_run = false, in_phonetic = false;
  XmlReader reader(xml);
  while (auto t = reader.next()) {
    switch (t->kind) {
      case XmlTokenKind::start:
        if (t->name == "si") {
          current.clear();
          in_item = true;
        } else if (t->name == "t") {
          // A self-closing element produces no end token, so setting the flag for one would leave
          // it on and let in text that lies outside any run.
          in_run = !t->self_closing;
        } else if (t->name == "rPh") {
          in_phonetic = !t->self_closing;
        }
        break;
      case XmlTokenKind::end:
        if (t->name == "t") {
          in_run = false;
        } else if (t->name == "rPh") {
          in_phonetic = false;
        } else if (t->name == "si") {
          // Pushed even when the item held no text, since dropping an entry would shift the index
          // of those after it.
          out.push_back(std::move(current));
          current.clear();
          in_item = false;
          // Stops at the cap with the entries read so far; a cell that points beyond them gets no
          // value.
          if (out.size() >= kMaxSharedStrings) return out;
        }
        break;
      case XmlTokenKind::text:
        if (in_item && in_run && !in_phonetic) current += t->text;
        break;
    }
  }
  return out;
}

// One flag per cell format of `cellXfs`, in order: whether its number format shows a date.
std::vector<bool> read_date_styles(std::string_view xml) {
  std::vector<bool> out;
  // Filled from numFmt elements and looked up while reading xf elements, which relies on the
  // schema's order: number formats come before cellXfs.
  std::map<uint32_t, bool> custom;
  bool in_cell_formats = false;
  XmlReader reader(xml);
  while (auto t = reader.next()) {
    if (t->kind == XmlTokenKind::end && t->name == "cellXfs") {
      in_cell_formats = false;
    } else if (t->kind != XmlTokenKind::start) {
      continue;
    } else if (t->name == "cellXfs") {
      // The flag matters because cellStyleXfs also holds xf elements, and counting those would
      // shift the positions that cells use in their s attribute.
      in_cell_formats = !t->self_closing;
    } else if (t->name == "numFmt") {
      auto id = attribute(t->attributes, "numFmtId");
      auto code = attribute(t->attributes, "formatCode");
      std::optional<uint32_t> number = id ? u32_decimal(*id) : std::nullopt;
      if (number && code) custom[*number] = is_date_format(*code);
    } else if (t->name == "xf" && in_cell_formats) {
      auto id = attribute(t->attributes, "numFmtId");
      uint32_t number = (id ? u32_decimal(*id) : std::nullopt).value_or(0);
      // The built-in date and time formats are known by id alone and need no numFmt element, so
      // they are tested before the custom ones.
      bool date = (number >= 14 && number <= 22) || (number >= 45 && number <= 47);
      if (!date) {
        auto it = custom.find(number);
        date = it != custom.end() && it->second;
      }
      out.push_back(date);
    }
  }
  return out;
}

// What cell_value needs beyond the cell itself. It holds references, so both vectors must outlive
// it; read_xlsx keeps them as locals for the whole sheet loop.
struct Styles {
  const std::vector<std::string>& shared;
  const std::vector<bool>& date_formats;
  bool date1904;
};

// The column of a cell reference's leading letters ("B3", "b3": 1), when it has 1 to 3.
std::optional<size_t> reference_column(std::string_view reference) {
  size_t letters = 0;
  size_t column = 0;
  while (letters < reference.size()) {
    char c = reference[letters];
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a';
    else
      break;
    // Bijective base 26, where A counts as 1 and not 0: "AA" gives 1 * 26 + 1 = 27, and the final
    // subtraction makes it column 26.
    column = column * 26 + static_cast<size_t>(v) + 1;
    ++letters;
    if (letters > 3) return std::nullopt;
  }
  if (letters == 0) return std::nullopt;
  return column - 1;
}

// The value of a closed cell by its type, or none when it cannot be understood.
std::optional<Cell> cell_value(std::string_view type, uint64_t style, const std::string& value,
                               const std::string& inline_text, const Styles& styles) {
  if (type == "inlineStr") return Cell(inline_text);
  if (type == "str" || type == "e") return Cell(value);
  std::string_view trimmed = trim_space(value);
  if (type == "s") {
    auto index = unsigned_decimal(trimmed);
    // An index outside the table leaves the cell blank instead of reading past the end.
    if (!index || *index >= styles.shared.size()) return std::nullopt;
    return Cell(styles.shared[*index]);
  }
  if (type == "b") return Cell(trimmed == "1");
  auto number = float_value(trimmed);
  if (!number) return std::nullopt;
  // Checking the range first keeps NaN, infinities and huge values away from the integer
  // conversion in date_text. A number that fails any of these tests is still returned, as a plain
  // number. With a date format, 45000.5 in the 1900 system becomes "2023-03-15 12:00".
  if (style < styles.date_formats.size() && styles.date_formats[style] && std::isfinite(*number) &&
      *number >= 0 && *number < kFirstSerialAfterDates)
    return Cell(date_text(*number, styles.date1904));
  return Cell(*number);
}

struct SheetCells {
  std::vector<Row> rows;
  bool truncated = false;
};

// Walks the rows and cells of one worksheet and places values by position, so gaps in the file
// turn into blank cells. Text gathers in value or inline_text while a cell is open, and the cell
// is converted at its end tag, once its type, style and text are all known.
SheetCells read_sheet_part(std::string_view xml, size_t max_rows, size_t max_cols,
                           const Styles& styles) {
  SheetCells out;
  std::vector<Row>& rows = out.rows;
  size_t current_row = 0;
  size_t next_row = 0;
  bool in_row = false;
  size_t column = 0;
  struct OpenCell {
    size_t column = 0;
    std::string type;
    uint64_t style = 0;
  };
  std::optional<OpenCell> cell;
  std::string value, inline_text;
  bool in_value = false, in_inline = false;

  XmlReader reader(xml);
  while (auto t = reader.next()) {
    if (t->kind == XmlTokenKind::text) {
      if (in_value)
        value += t->text;
      else if (in_inline)
        inline_text += t->text;
      continue;
    }
    if (t->kind == XmlTokenKind::start) {
      if (t->name == "row") {
        auto r = unsigned_attribute(t->attributes, "r");
        // Row numbers in the file count from 1. A row without a usable number follows the one
        // before it, and a number of 0 is taken as the first row.
        size_t index = r ? static_cast<size_t>(*r > 0 ? *r - 1 : 0) : next_row;
        // The first row past the window ends the whole sheet; rows gathered up to then are kept.
        if (index >= max_rows) {
          out.truncated = true;
          break;
        }
        current_row = index;
        column = 0;
        next_row = index + 1;
        in_row = !t->self_closing;
      } else if (t->name == "c") {
        if (!in_row) continue;
        // A reference moves the column, and a cell without one takes the column after its
        // predecessor: after a cell at C1, an unmarked cell lands in column D.
        if (auto reference = attribute(t->attributes, "r"))
          if (auto c = reference_column(*reference)) column = *c;
        OpenCell opened;
        opened.type = attribute(t->attributes, "t").value_or("n");
        opened.style = unsigned_attribute(t->attributes, "s").value_or(0);
        // The buffers are shared by all cells of the sheet, so text from the previous cell must go
        // before this one collects its own.
        value.clear();
        inline_text.clear();
        // A self-closing cell holds nothing but still takes up its column.
        if (!t->self_closing) {
          opened.column = column;
          cell = std::move(opened);
        }
        column += 1;
      } else if (t->name == "v") {
        if (cell) in_value = !t->self_closing;
      } else if (t->name == "t") {
        if (cell) in_inline = !t->self_closing;
      }
      continue;
    }
    // End tags.
    if (t->name == "row") {
      in_row = false;
    } else if (t->name == "v") {
      in_value = false;
    } else if (t->name == "t") {
      in_inline = false;
    } else if (t->name == "c" && cell) {
      OpenCell closed = std::move(*cell);
      cell.reset();
      if (!in_row) continue;
      // Unlike a row past the window, a column past it drops just this cell, since later rows may
      // still have cells inside. The check also bounds the resize of the row below.
      if (closed.column >= max_cols) {
        out.truncated = true;
        continue;
      }
      auto v = cell_value(closed.type, closed.style, value, inline_text, styles);
      if (!v) continue;
      // Storage grows only for a cell that has a value, so a far-off row without values costs no
      // memory.
      if (rows.size() <= current_row) rows.resize(current_row + 1);
      Row& row = rows[current_row];
      if (row.size() <= closed.column) row.resize(closed.column + 1);
      row[closed.column] = std::move(*v);
    }
  }
  auto holds_value = [](const Row& row) {
    for (const auto& c : row)
      if (c) return true;
    return false;
  };
  while (!rows.empty() && !holds_value(rows.back())) rows.pop_back();
  return out;
}

}  // namespace

bool is_date_format(std::string_view code) {
  bool quoted = false, bracketed = false;
  // Quotes are tested first, so brackets within quoted text are plain characters. The format 0
  // "days" is no date, "[Red]0.00" is none either, and "[h]:mm" is one through its minutes.
  for (char c : code) {
    if (c == '"') {
      quoted = !quoted;
    } else if (quoted) {
      continue;
    } else if (c == '[') {
      bracketed = true;
    } else if (c == ']') {
      bracketed = false;
    } else if (!bracketed && std::string_view("DHMYdhmy").find(c) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

std::string date_text(double serial, bool date1904) {
  const double whole = std::floor(serial);
  const auto d = static_cast<int64_t>(whole);
  // 1970-01-01 is serial 25569 in the 1900 system and 24107 in the 1904 one. The 1900 system
  // counts a 29 February 1900 that never existed, so serials below 61 need one day more: serial 1
  // gives 1900-01-01, and 60 and 61 both give 1900-03-01.
  int64_t days = date1904 ? d - 24107 : d - 25569 + (d < 61 ? 1 : 0);
  // Rounding to whole minutes absorbs the error of a fraction that binary cannot hold exactly; 0.5
  // gives 720, printed as 12:00.
  const auto minutes = static_cast<int64_t>(std::round((serial - whole) * 1440));
  int64_t year;
  unsigned month, day;
  civil_from_days(days, year, month, day);
  char buffer[40];
  if (minutes > 0 && minutes < 1440)
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02u %02lld:%02lld",
                  static_cast<long long>(year), month, day, static_cast<long long>(minutes / 60),
                  static_cast<long long>(minutes % 60));
  else
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02u", static_cast<long long>(year), month,
                  day);
  return buffer;
}

models::Result<Workbook> read_xlsx(std::string_view bytes, size_t max_rows, size_t max_cols) {
  auto zip = Zip::open(bytes);
  if (!zip) return std::unexpected(unreadable("spreadsheet"));
  auto workbook_xml = read_text_part(*zip, "xl/workbook.xml");
  if (!workbook_xml) return std::unexpected(unreadable("spreadsheet"));
  const WorkbookPart listed = read_workbook_part(*workbook_xml);

  // The parsers return strings of their own, so the part's text may be a temporary that ends with
  // the statement.
  auto relationships =
      read_relationships(read_text_part(*zip, "xl/_rels/workbook.xml.rels").value_or(""));
  const std::vector<std::string> shared =
      read_shared_strings(read_text_part(*zip, "xl/sharedStrings.xml").value_or(""));
  const std::vector<bool> date_formats =
      read_date_styles(read_text_part(*zip, "xl/styles.xml").value_or(""));
  const Styles styles{shared, date_formats, listed.date1904};

  Workbook out;
  for (size_t i = 0; i < listed.sheets.size(); ++i) {
    const ListedSheet& listed_sheet = listed.sheets[i];
    // The conventional name by position, used when the sheet has no relationship id or the id is
    // not in the map.
    std::string path = "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml";
    if (listed_sheet.relationship)
      if (auto it = relationships.find(*listed_sheet.relationship); it != relationships.end())
        path = it->second;
    auto xml = read_text_part(*zip, path);
    // One unreadable sheet does not fail the file; the check after the loop does so only when none
    // could be read.
    if (!xml) continue;
    SheetCells cells = read_sheet_part(*xml, max_rows, max_cols, styles);
    Sheet sheet;
    sheet.name = listed_sheet.name;
    sheet.rows = std::move(cells.rows);
    sheet.truncated = cells.truncated;
    out.sheets.push_back(std::move(sheet));
  }
  if (out.sheets.empty()) return std::unexpected(unreadable("spreadsheet"));
  return out;
}

}  // namespace office
