#pragma once
// The builders of a tool's entry as a strict function declaration, whose arguments the model
// service holds to the schema: every property required, nothing else allowed.

#include <initializer_list>
#include <string_view>
#include <utility>

#include "models/json.hpp"

namespace tool::schema {

// {"type": type}.
models::json::Sorted typed(std::string_view type);
// A string of at most `max_length` characters.
models::json::Sorted string_with_max(int max_length);
// A string that is one of `values`.
models::json::Sorted string_enum(std::initializer_list<std::string_view> values);
// A closed object: every property required, in the order given, nothing else allowed (strict
// tools have no optional parameters).
models::json::Sorted closed_object(
    std::initializer_list<std::pair<std::string_view, models::json::Sorted>> properties);
// {"type": "function", "name", "description", "strict": true, "parameters"}.
models::json::Sorted strict_function(std::string_view name, std::string_view description,
                                     models::json::Sorted parameters);

}  // namespace tool::schema
