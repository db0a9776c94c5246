#pragma once
// The run of a task: from its start or continuation to its ending, through the job's parts, each
// one turn under a time limit. Everything it has to say is written on the task.

#include "agents/registry/registry.hpp"

namespace agents {

// The registry's run: blocks its thread until the run ends, then gives the permit back (by
// dropping the context).
void run_task(RunContext context);

}  // namespace agents
