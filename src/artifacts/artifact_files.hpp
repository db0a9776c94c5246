#pragma once
// What the agents send to make and read generated files, the definitions of those three tools,
// the making of a new summary, and the bytes a stored file is handed out as. Pure work on values:
// nothing here touches the disk.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "artifacts/artifact_summary.hpp"
#include "models/app_error.hpp"
#include "models/codec.hpp"
#include "office/workbook.hpp"

namespace artifacts {

inline constexpr std::string_view kSpreadsheetMediaType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// A text file to store: its name and its content.
struct WriteArtifact {
  std::string name;
  std::string content;
  static models::json::Read<WriteArtifact> from_json(const models::json::Value& v,
                                                     const std::string& path = {});
};

struct ReadArtifact {
  std::string artifact_id;
  static models::json::Read<ReadArtifact> from_json(const models::json::Value& v,
                                                    const std::string& path = {});
};

struct WriteSpreadsheet {
  std::string name;
  std::vector<office::Sheet> sheets;
  static models::json::Read<WriteSpreadsheet> from_json(const models::json::Value& v,
                                                        const std::string& path = {});
};

// Every member required, nothing else; the array of the members in order is read as well.
constexpr auto fields(models::json::Of<WriteArtifact>) {
  namespace json = models::json;
  std::tuple members{json::required("name", &WriteArtifact::name),
                     json::required("content", &WriteArtifact::content)};
  return json::record<WriteArtifact>(json::UnknownKeys::refuse, members)
      .expects("struct WriteArtifact")
      .or_array("WriteArtifact");
}

constexpr auto fields(models::json::Of<ReadArtifact>) {
  namespace json = models::json;
  std::tuple members{json::required("artifactId", &ReadArtifact::artifact_id)};
  return json::record<ReadArtifact>(json::UnknownKeys::refuse, members)
      .expects("struct ReadArtifact")
      .or_array("ReadArtifact");
}

constexpr auto fields(models::json::Of<WriteSpreadsheet>) {
  namespace json = models::json;
  std::tuple members{json::required("name", &WriteSpreadsheet::name),
                     json::required("sheets", &WriteSpreadsheet::sheets)};
  return json::record<WriteSpreadsheet>(json::UnknownKeys::refuse, members)
      .expects("struct WriteSpreadsheet")
      .or_array("WriteSpreadsheet");
}

// The owner and origin of a new file: the task's helper (none: the task has no saved helper),
// the task and its current turn.
struct Origin {
  std::optional<std::string> helper_id;
  std::string task_id;
  std::string turn_id;
};

// A new, checked summary of the file for that origin, with a fresh random identity and the wall
// clock's time; content first, then the helper (403 "A saved helper is required to create
// files."), then the name. Stores nothing.
models::Result<ArtifactSummary> new_summary(const Origin& origin, const WriteArtifact& file);

// The definitions of write_artifact, write_spreadsheet and read_artifact, in that order.
std::vector<models::json::Sorted> tools();

// The file a spreadsheet call stores: its name (which must give the spreadsheet media type) and
// the workbook's compact JSON text, checked as workbook and as content.
models::Result<WriteArtifact> spreadsheet_artifact(const WriteSpreadsheet& request);

// The bytes a stored file is handed out as: for a spreadsheet the .xlsx made from its workbook
// JSON (503 "The saved spreadsheet data is invalid." when that does not read), else the text.
models::Result<std::string> file_bytes(const ArtifactSummary& summary, std::string_view content);

}  // namespace artifacts
