#pragma once
// Choosing the park a restore asks for: by exact id, else by the words of the query scored
// against each park's name and contents, else the newest park when the query says nothing.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/app_error.hpp"
#include "park/park.hpp"

namespace park {

// `parks` newest first, as the store lists them.
models::Result<Park> choose(const std::vector<Park>& parks, const std::optional<std::string>& id,
                            std::string_view query);

// How well a park matches a query: content hits plus three times name hits; 0 when nothing does.
size_t score(const Park& park, std::string_view query);

// How many of the query words match some word of the text (repeats count).
size_t count_matches(const std::vector<std::string>& query_words, std::string_view text);

}  // namespace park
