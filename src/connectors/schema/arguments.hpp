#pragma once
// Two pure checks of what an agent may send outside. `validate_arguments` reads the model's
// arguments against the input schema a server or the connected-app service described, over a
// bounded subset of JSON Schema: every walk is limited in depth, steps, branches and sizes, so a
// schema that points back at itself cannot keep it busy. `allowed_tool` keeps shells, code
// runners, proxies, file transport and the service's own meta tools away from agents.

#include <cstddef>
#include <string_view>

#include "models/app_error.hpp"
#include "models/json.hpp"

namespace connectors {

inline constexpr size_t kArgumentTextBytes = 65'536;
inline constexpr size_t kSchemaTextBytes = 32'768;

inline constexpr std::string_view kOverLimits =
    "Tool arguments or schema exceed the supported limits.";
inline constexpr std::string_view kNoMatch =
    "Tool arguments do not match the discovered input schema.";
inline constexpr std::string_view kUnreadable =
    "The connected-app service sent back something unreadable. Success was not confirmed.";

// Success, or 400 with one of the two texts above (no detail of the keyword that failed).
models::Status validate_arguments(const models::json::Value& schema,
                                  const models::json::Value& arguments);

// Whether a connected-app tool slug of that toolkit may be offered and run.
bool allowed_tool(std::string_view slug, std::string_view toolkit);

}  // namespace connectors
