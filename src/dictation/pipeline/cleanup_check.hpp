#pragma once
// The optional model clean-up, seen from the local pipeline: whether a transcript is worth sending,
// whether the model's reply is still the user's words, and putting back the semicolons and line
// breaks that a reply lost.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dictation/pipeline/tokenizer.hpp"

namespace dictation::pipeline {

// Why a clean-up reply was refused; the values are part of the clean-up's retry interface.
enum class CleanupFault : uint8_t {
  MarkersLost = 0,  // a quick-phrase marker is missing or doubled
  LengthOff = 1,    // empty, much longer or much shorter than what was sent
  NewNumber = 2,    // holds a number that was not said
  NewAddress = 3,   // holds a web or e-mail address that was not said
  Answered = 4,     // opens like an assistant's answer
  Reworded = 5,     // too many words that were not said
};
// The check's code for a reply that passed.
inline constexpr uint8_t kCleanupPassed = 255;

// True when the transcript is long enough, or holds a filler or spoken edit word, to be worth a
// model clean-up.
bool needs_model_cleanup(std::string_view transcript);
// A fault code (CleanupFault) or kCleanupPassed.
uint8_t check_cleanup(std::string_view sent, std::string_view reply, size_t markers);
// The same, taking the indexes of the texts it looks at from (or into) `indexes`.
uint8_t check_cleanup(std::string_view sent, std::string_view reply, size_t markers,
                      Indexes& indexes);
// The reply with the sent text's semicolons put back where the reply lost them.
std::string keep_semicolons(std::string_view sent, std::string_view reply);
// The reply with the sent text's line and paragraph breaks put back.
std::string keep_breaks(std::string_view sent, std::string_view reply);

// The numbers written in digits in a text, as decimal strings without leading zeros; a comma
// followed by exactly three digits groups thousands ("1,250" is 1250), a decimal point ends one.
std::vector<std::string> digit_numbers(std::string_view text);

}  // namespace dictation::pipeline
