#pragma once
// Small pure helpers shared by several features: the control-character cleaner and the one-line
// form built on it, the readers of a model reply's answer parts (records/json_readers.hpp), and the
// status the screen reading reports for text recognition.

#include <string>
#include <string_view>
#include <vector>

#include "models/codec.hpp"
#include "records/json_readers.hpp"

namespace models {

// The same number of characters, with every control character (U+0000 to U+001F and U+007F to
// U+009F) replaced by one space.
std::string blank_controls(std::string_view text);

// The text on one line: control characters blanked, then each run of white space one blank and
// none at either end.
std::string one_line(std::string_view text);

}  // namespace models

namespace look {

// The outcome of text recognition in the screen reading's answers; only ever written.
enum class OcrStatus { Ok, Unavailable, Failed, Skipped };

constexpr models::json::EnumTable<OcrStatus, 4> spellings(OcrStatus) {
  return {{{OcrStatus::Ok, "ok"},
           {OcrStatus::Unavailable, "unavailable"},
           {OcrStatus::Failed, "failed"},
           {OcrStatus::Skipped, "skipped"}}};
}

}  // namespace look
