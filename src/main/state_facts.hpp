#pragma once
// What GET /health reads of the state's model client and task history, answered where both are
// complete types.

#include "app/service_facts.hpp"

namespace main_entry {

class StateFacts final : public app::ServiceFacts {
 public:
  bool configured(const app::AppState& state) const override;
  std::optional<std::string> history_error(const app::AppState& state) const override;
};

}  // namespace main_entry
