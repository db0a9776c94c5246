// The start-up line reader: any line is accepted or refused with one of its fixed texts, and a
// refusal never repeats any part of the line.
#include <cstdlib>
#include <string>
#include <string_view>

#include "main/startup.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  auto startup = main_entry::parse_startup(line);
  if (!startup && startup.error().size() > 200) std::abort();
  return 0;
}
