#pragma once
// The six folder tools of an agent: their definitions as the model sees them, and one call
// parsed and dispatched to the listing, reading and writing of the agent folder. Four work in the
// helper's own folder; the two agent_folder tools list and read anywhere in the agent folder and
// never change it.

#include <filesystem>
#include <string_view>
#include <vector>

#include "models/app_error.hpp"
#include "models/json.hpp"
#include "work_folder/folder_files.hpp"

namespace work_folder {

inline constexpr std::string_view kInvalidArguments = "Invalid folder tool arguments.";

// folder_list, folder_read, folder_write, folder_write_spreadsheet, agent_folder_list,
// agent_folder_read, in that order.
std::vector<models::json::Sorted> tools();

// One call over the helper folder; blocking file work.
models::Result<FolderReply> call(const std::filesystem::path& helper, std::string_view tool,
                                 const models::json::Value& arguments);

}  // namespace work_folder
