#pragma once
// Who speaks in a conversation turn. Kept apart from the task record because the hand-off packet,
// which the task record embeds, quotes turns with the same two roles.

#include <optional>
#include <string>
#include <string_view>

#include "models/json.hpp"

namespace models {

enum class Role { User, Assistant };

inline std::string_view to_string(Role role) {
  return role == Role::User ? "user" : "assistant";
}

inline std::optional<Role> parse_role(std::string_view text) {
  if (text == "user") return Role::User;
  if (text == "assistant") return Role::Assistant;
  return std::nullopt;
}

inline json::Read<Role> role_from_json(const json::Value& v, const std::string& path) {
  auto text = JTRY(json::as_string(v, path));
  if (auto role = parse_role(text)) return *role;
  return std::unexpected(
      json::shape_error(path, "unknown variant `" + text + "`, expected `user` or `assistant`"));
}

}  // namespace models
