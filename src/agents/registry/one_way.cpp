// The registry's one-way state: the settings, doors and leases its tasks' one-way steps use.

#include "agents/drive_pause/drive_pause.hpp"
#include "agents/registry/registry.hpp"

namespace agents {

Agents Agents::with_one_way(oneway::OneWay one_way) && {
  one_way_ = std::move(one_way);
  // Revoking the drive lease of a task also stops it when a drive pause holds it, not only while
  // it drives: the revoke route asks the pause's table of holds.
  one_way_.set_drive_held(
      [](std::string_view task, std::string_view turn) { return drive_pause::held(task, turn); });
  return std::move(*this);
}

oneway::OneWay Agents::one_way() const {
  return one_way_;
}

}  // namespace agents
