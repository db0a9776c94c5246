#pragma once
// Lexicon fixes: every whole-word occurrence of what the transcription tends to write replaced by
// what the user wants written, keeping a spoken possessive, and never inside a web or e-mail
// address or a backtick code span.

#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace dictation::pipeline {

// `fixes` are (heard, write) pairs in lexicon order; the longest heard form wins, then the earlier.
std::string apply_fixes(std::string_view text,
                        std::span<const std::pair<std::string, std::string>> fixes);

}  // namespace dictation::pipeline
