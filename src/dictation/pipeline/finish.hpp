#pragma once
// The last stage of every dictation: the text shaped for the writing mode, joined into one line
// for a terminal, and fitted into the field around the insertion point.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dictation/pipeline/surroundings.hpp"

namespace dictation::pipeline {

// How the user wants dictated text written, in the order the dictation preferences list them.
enum class WritingMode { polished, relaxed, lowercase, exact, code };

// `known_spellings` are texts whose capitals are never changed (the lexicon's words and the
// written forms of its fixes).
std::string finish(std::string_view text, WritingMode mode, bool terminal,
                   const std::optional<Surroundings>& surroundings,
                   std::span<const std::string> known_spellings);

}  // namespace dictation::pipeline
