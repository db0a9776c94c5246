/*
 * Builds the XML parts of an .xlsx package as strings and hands them to write_zip in one list. The
 * parts refer to each other by name, relationship id and style index, and nothing checks those
 * links here: sheet i, counted from 1, has to carry the same number in the content types, the
 * workbook part, its relationships and the part name. write_xlsx validates the workbook before
 * building anything, and the part builders work on the assumption that it passed.
 */
#include "office/xlsx_writer.hpp"

#include <vector>

#include "models/text.hpp"
#include "office/zip.hpp"

namespace office {

namespace {

constexpr std::string_view kDeclaration =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
constexpr std::string_view kMainNamespace =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kPackageRelationshipsNamespace =
    "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kContentTypesNamespace =
    "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr std::string_view kOfficeDocumentType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
constexpr std::string_view kWorksheetType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
constexpr std::string_view kStylesType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";

// Markup characters as entities; control characters other than TAB, LF and CR left out, since
// XML 1.0 cannot hold them.
void append_escaped(std::string& out, std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    // next_char moves i past the character it returns, so at keeps the start, and a character that
    // needs no entity is copied as its original bytes rather than encoded again.
    size_t at = i;
    char32_t c = models::text::next_char(s, i);
    switch (c) {
      case U'&':
        out += "&amp;";
        break;
      case U'<':
        out += "&lt;";
        break;
      case U'>':
        out += "&gt;";
        break;
      case U'"':
        out += "&quot;";
        break;
      default:
        if (models::text::is_control_except_tab_and_line_breaks(c)) break;
        out.append(s.substr(at, i - at));
    }
  }
}

// Declares the type of the package's parts. The xml default covers only generic XML, so the
// workbook, the styles and each worksheet need an override, whose names must match the parts added
// in write_xlsx apart from the leading slash.
std::string content_types(size_t sheets) {
  std::string x(kDeclaration);
  x += "<Types xmlns=\"";
  x += kContentTypesNamespace;
  x += "\">";
  x +=
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)";
  x += R"(<Default Extension="xml" ContentType="application/xml"/>)";
  x +=
      R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)";
  x +=
      R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)";
  for (size_t i = 1; i <= sheets; ++i)
    x +=
        "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i) +
        R"(.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)";
  x += "</Types>";
  return x;
}

// The entry point of the package: a program that opens the file follows this relationship to find
// the workbook part.
std::string package_relationships() {
  std::string x(kDeclaration);
  x += "<Relationships xmlns=\"";
  x += kPackageRelationshipsNamespace;
  x += "\"><Relationship Id=\"rId1\" Type=\"";
  x += kOfficeDocumentType;
  x += "\" Target=\"xl/workbook.xml\"/></Relationships>";
  return x;
}

// Lists the sheets in workbook order. The r:id of each must exist in workbook_relationships, where
// rId1 up to the sheet count are the worksheets.
std::string workbook_part(const Workbook& workbook) {
  std::string x(kDeclaration);
  x += "<workbook xmlns=\"";
  x += kMainNamespace;
  x += "\" xmlns:r=\"";
  x += kRelationshipsNamespace;
  x += "\"><sheets>";
  for (size_t i = 1; i <= workbook.sheets.size(); ++i) {
    x += "<sheet name=\"";
    // The name sits inside a double-quoted attribute, so it relies on append_escaped turning
    // quotes into entities as well.
    append_escaped(x, workbook.sheets[i - 1].name);
    x += "\" sheetId=\"" + std::to_string(i) + "\" r:id=\"rId" + std::to_string(i) + "\"/>";
  }
  x += "</sheets></workbook>";
  return x;
}

// Targets are relative to the xl folder, so "worksheets/sheet1.xml" means the part
// "xl/worksheets/sheet1.xml".
std::string workbook_relationships(size_t sheets) {
  std::string x(kDeclaration);
  x += "<Relationships xmlns=\"";
  x += kPackageRelationshipsNamespace;
  x += "\">";
  for (size_t i = 1; i <= sheets; ++i) {
    x += "<Relationship Id=\"rId" + std::to_string(i) + "\" Type=\"";
    x += kWorksheetType;
    x += "\" Target=\"worksheets/sheet" + std::to_string(i) + ".xml\"/>";
  }
  // The styles take the first id after the worksheets: with 3 sheets they get rId4, which cannot
  // clash with a sheet.
  x += "<Relationship Id=\"rId" + std::to_string(sheets + 1) + "\" Type=\"";
  x += kStylesType;
  x += "\" Target=\"styles.xml\"/></Relationships>";
  return x;
}

// Defines two cell formats: index 0 is plain and index 1 uses the bold font. worksheet_part names
// index 1 for header cells, so the order of the xf elements in cellXfs must stay as it is. The
// count attributes have to follow any element added or removed.
std::string styles_part() {
  std::string x(kDeclaration);
  x += "<styleSheet xmlns=\"";
  x += kMainNamespace;
  x += "\">";
  x += R"(<fonts count="2"><font><sz val="11"/><name val="Calibri"/></font>)"
       R"(<font><b/><sz val="11"/><name val="Calibri"/></font></fonts>)";
  // Spreadsheet programs reserve the first two fills for none and gray125, so both are listed
  // although the cell formats use only the first.
  x += R"(<fills count="2"><fill><patternFill patternType="none"/></fill>)"
       R"(<fill><patternFill patternType="gray125"/></fill></fills>)";
  x += R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)";
  x +=
      R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)";
  x += R"(<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)"
       R"(<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/></cellXfs>)";
  x += R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)";
  x += "</styleSheet>";
  return x;
}

// Writes rows and cells with explicit references, so blank cells can be left out without moving
// their neighbours. A row without values still gets its empty row element.
std::string worksheet_part(const Sheet& sheet) {
  std::string x(kDeclaration);
  x += "<worksheet xmlns=\"";
  x += kMainNamespace;
  x += "\">";
  // The view has to come before sheetData in the schema's order. Without rows there is no header
  // to freeze, so the pane is left out.
  if (sheet.header && !sheet.rows.empty())
    x += R"(<sheetViews><sheetView workbookViewId="0"><pane ySplit="1" topLeftCell="A2" )"
         R"(activePane="bottomLeft" state="frozen"/></sheetView></sheetViews>)";
  x += "<sheetData>";
  for (size_t r = 0; r < sheet.rows.size(); ++r) {
    const std::string number = std::to_string(r + 1);
    // Begins with a space because it is placed right after the reference attribute; what follows
    // it starts with a space or with the closing bracket of the tag.
    const char* style = sheet.header && r == 0 ? " s=\"1\"" : "";
    x += "<row r=\"" + number + "\">";
    const Row& row = sheet.rows[r];
    for (size_t c = 0; c < row.size(); ++c) {
      if (!row[c]) continue;
      x += "<c r=\"" + column_letters(c) + number + "\"";
      x += style;
      if (const bool* b = std::get_if<bool>(&*row[c])) {
        x += *b ? R"( t="b"><v>1</v></c>)" : R"( t="b"><v>0</v></c>)";
      } else if (const double* n = std::get_if<double>(&*row[c])) {
        x += "><v>" + format_number(*n) + "</v></c>";
      } else {
        // The text goes into the cell itself, so the package needs no shared strings part. The
        // xml:space attribute keeps spaces at either end of the text.
        x += R"( t="inlineStr"><is><t xml:space="preserve">)";
        append_escaped(x, std::get<std::string>(*row[c]));
        x += "</t></is></c>";
      }
    }
    x += "</row>";
  }
  x += "</sheetData></worksheet>";
  return x;
}

}  // namespace

std::string column_letters(size_t column) {
  std::string letters;
  size_t n = column + 1;
  while (n > 0) {
    // The lowest letter comes out first, hence the insertion at the front. Subtracting 1 before
    // each step is what leaves out a zero digit: column 27 starts as n = 28, which gives B, then n
    // = 1, which gives A, so the result is "AB".
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    n = (n - 1) / 26;
  }
  return letters;
}

models::Result<std::string> write_xlsx(const Workbook& workbook) {
  // Runs first, so an invalid workbook returns its error before any part is built.
  TRY_STATUS(workbook.validate());
  const size_t n = workbook.sheets.size();
  std::vector<ZipPart> parts;
  parts.push_back({"[Content_Types].xml", content_types(n)});
  parts.push_back({"_rels/.rels", package_relationships()});
  parts.push_back({"xl/workbook.xml", workbook_part(workbook)});
  parts.push_back({"xl/_rels/workbook.xml.rels", workbook_relationships(n)});
  parts.push_back({"xl/styles.xml", styles_part()});
  for (size_t i = 0; i < n; ++i)
    parts.push_back({"xl/worksheets/sheet" + std::to_string(i + 1) + ".xml",
                     worksheet_part(workbook.sheets[i])});
  return write_zip(parts);
}

}  // namespace office
