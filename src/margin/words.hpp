#pragma once
// The text rules of pinned notes: words as notes compare them, the place words of a described
// moment, the tidy form of texts, browsers, hosts and typed sites, and the text forms of a
// control's containers and of a window's document.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/text.hpp"

namespace margin {

// Runs of Unicode letters and numbers, each lower-cased, in text order; parked work matches by
// the same words.
using models::text::collect_words;
inline std::vector<std::string> words(std::string_view text) {
  return collect_words(text);
}
std::vector<std::string> place_words(std::string_view text);
std::vector<std::string> saved_place_words(std::string_view value);

// Control characters made spaces, white space collapsed and trimmed, cut to `max` characters.
std::string tidy(std::string_view text, size_t max);

bool is_browser(std::string_view app_id);
std::optional<std::string> host_of(std::string_view address);
std::optional<std::string> domain(std::string_view typed);
std::string path_step(std::string_view role, std::string_view name);
std::string document_path(std::string_view address);

}  // namespace margin
