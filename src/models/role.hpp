#pragma once
// Who speaks in a conversation turn. Kept apart from the task record because the hand-off packet,
// which the task record embeds, quotes turns with the same two roles.

#include <optional>
#include <string>
#include <string_view>

#include "models/json.hpp"

namespace models {

enum class Role { User, Assistant };

inline constexpr json::EnumTable<Role, 2> kRoleNames{{
    {Role::User, "user"},
    {Role::Assistant, "assistant"},
}};

inline std::string_view to_string(Role role) {
  return json::enum_name(kRoleNames, role);
}

inline std::optional<Role> parse_role(std::string_view text) {
  return json::enum_value(kRoleNames, text);
}

inline json::Read<Role> role_from_json(const json::Value& v, const std::string& path) {
  return json::read_enum(kRoleNames, v, path);
}

}  // namespace models
