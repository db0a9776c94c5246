// The registry's one-way state: the settings, doors and leases its tasks' one-way steps use.

#include "agents/drive_pause/drive_pause.hpp"
#include "agents/registry/registry.hpp"

namespace agents {

Agents Agents::with_one_way(oneway::OneWay one_way) && {
  one_way_ = std::move(one_way);
  see_drive_holds();
  return std::move(*this);
}

void Agents::see_drive_holds() {
  // Revoking the drive lease of a task also stops it when a drive pause holds it, not only while
  // it drives: the revoke route asks the pause's table of holds.
  one_way_.set_drive_held([pause = drive_pause_](std::string_view task, std::string_view turn) {
    return pause->held(task, turn);
  });
}

oneway::OneWay Agents::one_way() const {
  return one_way_;
}

}  // namespace agents
