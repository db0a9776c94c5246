#pragma once
// The instructions text every model request of a turn carries.

#include <string>
#include <string_view>

namespace agents {

// The fixed rules of every turn: what the assistant may do, what it must verify and when to ask.
extern const std::string_view kBaseInstructions;

// The base rules, then the reply-language sentence (it begins with its own blank), then the
// instruction of the current answer style, with no separator of their own. Rebuilt for every
// request, so a changed language or style applies from the next request on.
std::string turn_instructions(std::string_view reply_language, std::string_view answer_style);

}  // namespace agents
