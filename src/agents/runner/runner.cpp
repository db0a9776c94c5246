#include "agents/runner/runner.hpp"

namespace agents {

void run_task(RunContext) {}

}  // namespace agents
