#pragma once
// What a turn shows of the model service's own web search: the citation markers of an answer
// tidied for display, and one status line per search item of a reply.

#include <string>
#include <string_view>
#include <vector>

#include "models/json.hpp"

namespace agents::web {

// The text with each citation marker (U+E200 ... U+E201, pieces split by U+E202, the first
// "cite") replaced by "(source; source)" or dropped, and every other marker character removed.
// A text without marker characters comes back unchanged.
std::string clean_citations(std::string_view text);

// One status line per "web_search_call" item of a reply's output, in order.
std::vector<std::string> search_step_lines(const models::json::Value& output);

}  // namespace agents::web
