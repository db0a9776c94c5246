#pragma once
// Reading a month-file line back into a ledger row.

#include <optional>
#include <string_view>

#include "receipt/row.hpp"

namespace receipt {

// One month-file line (without its line ending) as a row; none when it is not one.
std::optional<Row> parse_row_line(std::string_view line);
// The same into a row that may hold an earlier one (whose buffers it reuses); false when the line
// is not a row, and `into` then holds nothing of use.
bool read_row_line(std::string_view line, Row& into);

// The two readers behind it, for the tests that hold them to each other. The plain reader takes
// the compact form that rows are written in and gives up (none) on anything else; the event
// reader decides every line from the JSON parser's events.
std::optional<Row> parse_plain_row_line(std::string_view line);
std::optional<Row> parse_row_line_events(std::string_view line);

}  // namespace receipt
