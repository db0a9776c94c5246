#pragma once
// Words the speaker took back: "scratch that" deletes the last sentence, and with clean-up on a
// spoken correction ("on Monday, no, Tuesday") keeps only the corrected value.

#include <string>
#include <string_view>

#include "dictation/pipeline/tokenizer.hpp"

namespace dictation::pipeline {

// The text without the taken-back words, trimmed; `cleanup_on` adds the spoken corrections.
std::string take_backs(std::string_view text, bool cleanup_on);
// The same, taking the text's index from (or into) `indexes`.
std::string take_backs(std::string_view text, bool cleanup_on, Indexes& indexes);

}  // namespace dictation::pipeline
