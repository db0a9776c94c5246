// The registry's one-way state: the settings, doors and leases its tasks' one-way steps use.

#include "agents/registry/registry.hpp"

namespace agents {

Agents Agents::with_one_way(oneway::OneWay one_way) && {
  one_way_ = std::move(one_way);
  return std::move(*this);
}

oneway::OneWay Agents::one_way() const {
  return one_way_;
}

}  // namespace agents
