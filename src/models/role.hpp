#pragma once
// Who speaks in a conversation turn. Kept apart from the task record because the hand-off packet,
// which the task record embeds, quotes turns with the same two roles.

#include "models/codec.hpp"

namespace models {

enum class Role { User, Assistant };

constexpr json::EnumTable<Role, 2> spellings(Role) {
  return {{{Role::User, "user"}, {Role::Assistant, "assistant"}}};
}

}  // namespace models
