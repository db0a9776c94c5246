#include "main/tools.hpp"

#include "agents/browser_tool/browser_tool.hpp"
#include "agents/desktop_tools/desktop_tools.hpp"
#include "agents/tools/tools.hpp"
#include "agents/web/web_tools.hpp"

namespace main_entry {

namespace {

// Connected apps, work folders and generated files have no service in
// this runtime yet: the model is told so and can carry on without them. A subsystem that joins
// deletes its rows here and merges its own tools above.
std::vector<tool::NotYet> not_yet() {
  const std::string apps(kConnectedAppsNotConfigured);
  const std::string folder(kNoAgentFolder);
  const std::string files(tool::kNotAvailable);
  return {
      {"connector_search", apps},
      {"connector_execute", apps, kConnectedToolArgumentBytes},
      {"mcp_list_tools", apps},
      {"mcp_call_tool", apps, kConnectedToolArgumentBytes},
      {"folder_list", folder},
      {"folder_read", folder},
      {"folder_write", folder},
      {"folder_write_spreadsheet", folder},
      {"agent_folder_list", folder},
      {"agent_folder_read", folder},
      {"write_artifact", files, kWriteArtifactArgumentBytes},
      {"write_spreadsheet", files},
      {"read_artifact", files},
  };
}

}  // namespace

tool::Table tools() {
  tool::Table table;
  // The features' fragments, each in its fixed place: the order is the model request's.
  table.merge(agents::tools::question_tools());
  table.merge(agents::desktop_tools::tools());
  table.merge(agents::tools::job_tools());
  table.merge(agents::web::tools());
  table.merge(agents::browser_tool::tools());
  table.add_not_yet(not_yet());
  return table;
}

}  // namespace main_entry
