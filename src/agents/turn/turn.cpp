#include "agents/turn/turn.hpp"

namespace agents {

models::Result<TurnEnd> run_turn(const Agents&, const std::shared_ptr<TaskRecord>&,
                                 models::StartAgent) {
  return std::unexpected(models::AppError::unavailable("The model loop is not ready."));
}

}  // namespace agents
