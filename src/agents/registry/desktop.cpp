/*
 * Gives an rvalue registry its desktop.
 */
#include "agents/registry/registry.hpp"

namespace agents {

Agents Agents::with_desktop(std::shared_ptr<desktop::Desktop> desktop) && {
  desktop_ = std::move(desktop);
  // `*this` is an lvalue even here, hence the move.
  return std::move(*this);
}

}  // namespace agents
