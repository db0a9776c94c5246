// What the extension's side sends the runtime: a hello is only ever accepted with the secret and
// origin it must carry, and a result always gives the model an output within its limits.
#include <algorithm>
#include <cctype>
#include <string_view>

#include "browser/bridge.hpp"
#include "browser/listen.hpp"
#include "models/text.hpp"
#include "property.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = models::json::parse(text);
  if (!value) return 0;
  const std::string secret(64, 'a');
  const std::string origin = browser::extension_origin();
  if (browser::hello_passes(*value, secret, origin)) {
    fuzz::check((*value)["secret"] == secret && (*value)["origin"] == origin &&
                    (*value)["type"] == "hello" && (*value)["protocol"] == 1,
                "only the right hello passes");
  }
  const std::string version = browser::extension_version(*value);
  // What is left of the version text is short and plain; a text of other signs only leaves none.
  fuzz::check(version.size() <= 32, "versions are short");
  fuzz::check(std::ranges::all_of(version,
                                  [](char c) {
                                    return std::isalnum(static_cast<unsigned char>(c)) ||
                                           c == '-' || c == '.';
                                  }),
              "versions keep letters, digits, dashes and dots only");

  const models::json::Sorted output = browser::model_result(*value);
  fuzz::check(output["ok"].is_boolean(), "an output says whether it worked");
  if (output["ok"] == true) {
    fuzz::check(models::json::dump(output).size() <= browser::kResultBytes, "results fit");
  } else {
    fuzz::check(
        models::text::char_count(output["error"].get<std::string>()) <= browser::kErrorChars,
        "errors are cut");
  }
  return 0;
}
