#pragma once
// Spoken formatting commands: "new line", "comma", "open quote", and in code mode "snake case",
// "equals", "slash" and the like, replaced by what they stand for, with the spacing and capitals
// around them fixed.

#include <string>
#include <string_view>

#include "dictation/pipeline/tokenizer.hpp"

namespace dictation::pipeline {

// The text with its spoken commands carried out; `code` adds the code table (symbols, case styles,
// brackets, backticks) and makes "colon" always punctuation.
std::string spoken_commands(std::string_view text, bool code);
// The same, taking the text's index from (or into) `indexes`.
std::string spoken_commands(std::string_view text, bool code, Indexes& indexes);

}  // namespace dictation::pipeline
