#pragma once
// The citation markers that the model service's web search leaves in an answer, made readable:
// each marker (U+E200 ... U+E201, its pieces split by U+E202, the first one "cite") becomes the
// labels of its sources in parentheses, or goes with the spaces before it when none has a label,
// and every other marker character is removed.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace agents::web {

// The answer with its markers cleaned; a text without marker characters comes back unchanged.
std::string clean_citations(std::string_view text);

// The labels of a marker's sources, in order, those without one left out.
std::vector<std::string> source_labels(const std::vector<std::string>& pieces);
// The label of one source: an address of a site without its scheme and trailing slashes; none
// for anything else (the search's own result ids among them).
std::optional<std::string> source_label(std::string_view piece);

// The text without any character of U+E200 to U+E2FF.
std::string drop_marker_chars(std::string_view text);

}  // namespace agents::web
