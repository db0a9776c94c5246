#pragma once
// Reading a month-file line back into a ledger row.

#include <optional>
#include <string_view>

#include "receipt/row.hpp"

namespace receipt {

// One month-file line (without its line ending) as a row; none when it is not one.
std::optional<Row> parse_row_line(std::string_view line);

}  // namespace receipt
