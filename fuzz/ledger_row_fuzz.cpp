// A month-file line: the fast reader of the compact form and the reader driven by the JSON
// parser agree on every line the fast one takes, and a row read back writes a line that reads
// back as the same row.
#include <string>
#include <string_view>

#include "property.hpp"
#include "receipt/row.hpp"
#include "receipt/row_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  auto plain = receipt::parse_plain_row_line(line);
  auto events = receipt::parse_row_line_events(line);
  if (plain) fuzz::check(events && *events == *plain, "the fast reader agrees with the parser");
  auto row = receipt::parse_row_line(line);
  fuzz::check(row.has_value() == events.has_value() && (!row || *row == *events),
              "a line reads as the parser reads it");
  receipt::Row reused;
  fuzz::check(receipt::read_row_line(line, reused) == row.has_value() && (!row || reused == *row),
              "reading into a used row gives the same row");
  if (row) {
    // Compared as written lines, so that a number that is no number compares equal to itself.
    std::string written;
    if (receipt::append_row_line(written, *row)) {
      std::string_view bare(written);
      if (bare.ends_with('\n')) bare.remove_suffix(1);
      auto again = receipt::parse_row_line(bare);
      std::string rewritten;
      fuzz::check(again && receipt::append_row_line(rewritten, *again) && rewritten == written,
                  "a row read back writes a line that reads back the same");
    }
  }
  return 0;
}
