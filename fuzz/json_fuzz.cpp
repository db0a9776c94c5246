// The shared JSON reader: never crashes, and whatever it accepts is written back to text that reads
// as the same value.
#include <cstdlib>
#include <string_view>

#include "models/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = models::json::parse(text);
  if (!value) return 0;
  std::string again = models::json::dump(*value);
  auto reread = models::json::parse(again);
  if (!reread || *reread != *value) std::abort();
  return 0;
}
