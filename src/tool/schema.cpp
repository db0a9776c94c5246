/*
 * Builds JSON schema fragments as values that nest: the small builders describe single properties,
 * closed_object gathers such schemas under their names, and an object built that way can serve as
 * the parameters of strict_function.
 */
#include "tool/schema.hpp"

namespace tool::schema {

using models::json::Sorted;

Sorted typed(std::string_view type) {
  return Sorted{{"type", type}};
}

Sorted string_with_max(int max_length) {
  return Sorted{{"type", "string"}, {"maxLength", max_length}};
}

Sorted string_enum(std::initializer_list<std::string_view> values) {
  Sorted list = Sorted::array();
  for (std::string_view v : values) list.push_back(v);
  return Sorted{{"type", "string"}, {"enum", std::move(list)}};
}

Sorted closed_object(std::initializer_list<std::pair<std::string_view, Sorted>> properties) {
  // With no properties these stay an empty object and an empty array, so both keys are still
  // written.
  Sorted props = Sorted::object();
  Sorted required = Sorted::array();
  for (const auto& [name, schema] : properties) {
    // Names must be distinct: each pass also appends to `required`, whether or not the name came
    // before. The elements of an initializer list are const, so the schema is copied, not moved.
    props[std::string(name)] = schema;
    required.push_back(name);
  }
  return Sorted{{"type", "object"},
                {"properties", std::move(props)},
                {"required", std::move(required)},
                {"additionalProperties", false}};
}

Sorted strict_function(std::string_view name, std::string_view description, Sorted parameters) {
  return Sorted{{"type", "function"},
                {"name", name},
                {"description", description},
                {"strict", true},
                {"parameters", std::move(parameters)}};
}

}  // namespace tool::schema
