#include "main/tools.hpp"

#include "agents/desktop_tools/desktop_tools.hpp"
#include "agents/tools/tools.hpp"
#include "connectors/tools/tools.hpp"

namespace main_entry {

namespace {

// Work folders, generated files, reading web pages and Chrome have no service in
// this runtime yet: the model is told so and can carry on without them. A subsystem that joins
// deletes its rows here and merges its own tools above.
std::vector<tool::NotYet> not_yet() {
  const std::string folder(kNoAgentFolder);
  const std::string files(tool::kNotAvailable);
  return {
      {"folder_list", folder},
      {"folder_read", folder},
      {"folder_write", folder},
      {"folder_write_spreadsheet", folder},
      {"agent_folder_list", folder},
      {"agent_folder_read", folder},
      {"write_artifact", files, kWriteArtifactArgumentBytes},
      {"write_spreadsheet", files},
      {"read_artifact", files},
      // Offered by the browser with its reader; until then a call that names it is told whether
      // reading is off.
      {"web_read", files, tool::kArgumentBytes,
       [](const tool::Turn& turn) -> std::optional<std::string> {
         if (agents::tools::reads_web(turn)) return std::nullopt;
         return std::string(agents::tools::kWebReadingOff);
       }},
      {"browser", std::string(kChromeNotAvailable)},
  };
}

}  // namespace

tool::Table tools() {
  tool::Table table;
  // The features' fragments, each in its fixed place: the order is the model request's.
  table.merge(agents::tools::question_tools());
  table.merge(agents::desktop_tools::tools());
  table.merge(connectors::turn_tools::tools());
  table.merge(agents::tools::job_tools());
  // The connected tools' note joins once the helper's messages are in place.
  table.merge(connectors::turn_tools::context());
  table.merge(agents::tools::web_tools());
  table.add_not_yet(not_yet());
  return table;
}

}  // namespace main_entry
