// The shared JSON reader: never crashes, accepts no text that holds a NUL byte (JSON has no place
// for one, and a reader that stops at it would take "{}" followed by anything), and whatever it
// accepts is written back to text that reads as the same value. Read with the entries that repeat
// a key made null, what it accepts holds no repeated key any more, and a text it refuses is refused
// by the strict reading too.
#include <string_view>

#include "models/json.hpp"
#include "property.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto lenient = models::json::parse(text, models::json::Duplicates::null_entry);
  auto value = models::json::parse(text);
  if (lenient) {
    auto strict = models::json::parse(models::json::dump(*lenient));
    fuzz::check(strict.has_value(), "nulled entries leave no repeated key");
    if (value) fuzz::check(*lenient == *value, "a text without repeats reads the same");
  }
  fuzz::check(lenient || !value, "what the strict reading takes, the lenient one takes");
  if (!value) return 0;
  fuzz::check(text.find('\0') == std::string_view::npos, "accepted text holds no NUL byte");
  std::string again = models::json::dump(*value);
  auto reread = models::json::parse(again);
  fuzz::check(reread && *reread == *value, "what is written reads back as the same value");
  return 0;
}
