#include "main/tools.hpp"

#include "agents/browser_tool/browser_tool.hpp"
#include "agents/desktop_tools/desktop_tools.hpp"
#include "agents/tools/tools.hpp"
#include "agents/web/web_tools.hpp"
#include "artifacts/turn/turn_tools.hpp"
#include "connectors/tools/tools.hpp"
#include "work_folder/turn/turn_tools.hpp"

namespace main_entry {

tool::Table tools() {
  tool::Table table;
  // The features' fragments, each in its fixed place: the order is the model request's.
  table.merge(agents::tools::question_tools());
  table.merge(agents::desktop_tools::tools());
  table.merge(artifacts::turn::tools());
  table.merge(work_folder::turn::tools());
  table.merge(connectors::turn_tools::tools());
  table.merge(agents::tools::job_tools());
  // The connected tools' note joins once the helper's messages are in place.
  table.merge(connectors::turn_tools::context());
  table.merge(agents::web::tools());
  table.merge(agents::browser_tool::tools());
  return table;
}

}  // namespace main_entry
