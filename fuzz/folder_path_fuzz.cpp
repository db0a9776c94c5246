// The path checks of the agent folder and the arguments of the file and folder tools. The input is
// a name on the first line and the text after it (fuzz/records.hpp):
// - "path": the text as a path under a base folder. An accepted path is the base followed by the
//   text's own segments without "" and "." (no "..", none over 120 bytes, none with a control
//   character, at most eight, nothing absolute); a refusal is 403 with one of the path messages.
// - "helper": the text as a helper's name. Its folder name is one plain name: never empty, "." or
//   "..", no separator or control character, at most 80 characters.
// - a record name: the text as that tool's arguments, read back the same when written; folder_*
//   dispatch refuses what does not read with the one fixed message.
#include <string>
#include <string_view>
#include <vector>

#include "artifacts/artifact_files.hpp"
#include "artifacts/artifact_rules.hpp"
#include "models/text.hpp"
#include "property.hpp"
#include "records.hpp"
#include "work_folder/folder_calls.hpp"
#include "work_folder/folder_files.hpp"
#include "work_folder/work_folder.hpp"

namespace {

namespace mt = models::text;

// A base that does not exist: the checks look at nothing on disk.
const std::string kBase = "/nonexistent-ostrel-fuzz/agent/Helper";

const std::vector<std::string_view> kPathMessages = {
    "Use a short path inside your helper folder.",
    "Paths must stay inside the agent folder (no absolute paths or ..).",
    "Use a readable file name.",
    "Use a shorter, readable file name.",
    "That path is nested too deeply.",
    "Links are not followed in the agent folder.",
};

void check_path(std::string_view text) {
  auto place = work_folder::resolve_place(kBase, text);
  if (!place) {
    fuzz::check(place.error().status == 403, "a refused path is 403");
    bool known = false;
    for (auto m : kPathMessages) known = known || place.error().message == m;
    fuzz::check(known, "a refused path says why in one of the path messages");
    return;
  }
  fuzz::check(text.empty() || text.front() != '/', "no absolute path is accepted");
  std::vector<std::string> expected;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view segment = text.substr(start, end - start);
    start = end + 1;
    if (!segment.empty() && segment != ".") expected.emplace_back(segment);
  }
  fuzz::check(place->segments == expected, "the accepted segments are the text's own");
  fuzz::check(place->segments.size() <= work_folder::kMaxDepth, "at most eight levels");
  for (const auto& s : place->segments) {
    fuzz::check(s != "..", "no segment climbs out");
    fuzz::check(s.size() <= work_folder::kMaxSegmentBytes && mt::is_valid_utf8(s),
                "every segment is a short readable name");
  }
  const std::string joined = place->path().string();
  fuzz::check(joined.starts_with(kBase), "the path stays under its base");
}

void check_helper(std::string_view name) {
  const std::string folder = work_folder::helper_folder_name(name);
  fuzz::check(!folder.empty() && folder != "." && folder != "..", "a folder name names a folder");
  fuzz::check(folder.find('/') == std::string::npos && folder.find('\\') == std::string::npos &&
                  folder.find(':') == std::string::npos,
              "a folder name holds no separator");
  size_t chars = 0;
  for (size_t i = 0; i < folder.size(); ++chars)
    fuzz::check(!mt::is_control(mt::next_char(folder, i)), "a folder name holds no control");
  fuzz::check(chars <= work_folder::kMaxFolderNameChars, "a folder name has at most 80 characters");
}

// The folder tools refuse unreadable arguments with their one message, before touching a folder.
void check_dispatch(std::string_view tool, std::string_view text) {
  auto value = models::json::parse(text);
  if (!value) return;
  if (tool == "folder_write" || tool == "folder_write_spreadsheet" || tool == "folder_list" ||
      tool == "folder_read" || tool == "agent_folder_read") {
    auto reply = work_folder::call(kBase, tool, *value);
    fuzz::check(!reply, "no folder under a missing agent folder answers");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Named input = fuzz::named(data, size);
  if (input.name == "path") {
    check_path(input.text);
  } else if (input.name == "helper") {
    check_helper(input.text);
  } else if (input.name == "ListRequest") {
    (void)fuzz::read_text<work_folder::ListRequest>(input.text);
  } else if (input.name == "ReadRequest") {
    (void)fuzz::read_text<work_folder::ReadRequest>(input.text);
  } else if (input.name == "WriteRequest") {
    (void)fuzz::read_text<work_folder::WriteRequest>(input.text);
  } else if (input.name == "SpreadsheetRequest") {
    (void)fuzz::read_text<work_folder::SpreadsheetRequest>(input.text);
  } else if (input.name == "WriteArtifact") {
    (void)fuzz::read_text<artifacts::WriteArtifact>(input.text);
  } else if (input.name == "WriteSpreadsheet") {
    if (auto request = fuzz::read_text<artifacts::WriteSpreadsheet>(input.text)) {
      if (auto file = artifacts::spreadsheet_artifact(*request))
        fuzz::check(artifacts::validate_content(file->content).has_value(),
                    "a stored workbook is acceptable content");
    }
  } else if (input.name == "ReadArtifact") {
    (void)fuzz::read_text<artifacts::ReadArtifact>(input.text);
  } else {
    check_dispatch(input.name, input.text);
  }
  return 0;
}
