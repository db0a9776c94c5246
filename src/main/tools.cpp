#include "main/tools.hpp"

#include "agents/browser_tool/browser_tool.hpp"
#include "agents/desktop_tools/desktop_tools.hpp"
#include "agents/tools/tools.hpp"
#include "agents/web/web_tools.hpp"
#include "artifacts/turn/turn_tools.hpp"
#include "work_folder/turn/turn_tools.hpp"

namespace main_entry {

namespace {

// Connected apps have no service in this runtime yet: the model is told so and can carry on
// without them. A subsystem that joins deletes its rows here and merges its own tools above.
std::vector<tool::NotYet> not_yet() {
  const std::string apps(kConnectedAppsNotConfigured);
  return {
      {"connector_search", apps},
      {"connector_execute", apps, kConnectedToolArgumentBytes},
      {"mcp_list_tools", apps},
      {"mcp_call_tool", apps, kConnectedToolArgumentBytes},
  };
}

}  // namespace

tool::Table tools() {
  tool::Table table;
  // The features' fragments, each in its fixed place: the order is the model request's.
  table.merge(agents::tools::question_tools());
  table.merge(agents::desktop_tools::tools());
  table.merge(artifacts::turn::tools());
  table.merge(work_folder::turn::tools());
  table.merge(agents::tools::job_tools());
  table.merge(agents::web::tools());
  table.merge(agents::browser_tool::tools());
  table.add_not_yet(not_yet());
  return table;
}

}  // namespace main_entry
