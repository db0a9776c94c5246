#pragma once
// Spoken lists: "my plan: number one buy milk number two call Anna" or "bullet eggs bullet bread"
// laid out as an introduction line and one line per item.

#include <string>
#include <string_view>

#include "dictation/pipeline/tokenizer.hpp"

namespace dictation::pipeline {

// The text with a spoken list laid out, or the text unchanged when it holds no list.
std::string spoken_lists(std::string_view text);
// The same, taking the text's index from (or into) `indexes`.
std::string spoken_lists(std::string_view text, Indexes& indexes);

}  // namespace dictation::pipeline
