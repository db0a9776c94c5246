/*
 * Connects the three generated-file tools to the agent turn. Each handler checks that the turn has
 * a helper workspace, parses the arguments, does its work through the turn's record or the history
 * store, and answers with JSON holding the file's summary. Both writing tools end in the same
 * store step. A cancel is checked last, so it withholds the answer but does not undo what was
 * done.
 */
#include "artifacts/turn/turn_tools.hpp"

#include <algorithm>

#include "artifacts/artifact_files.hpp"
#include "artifacts/artifact_rules.hpp"
#include "cancellation/cancellation.hpp"
#include "storage/history_store.hpp"
#include "tool/turn.hpp"

namespace artifacts::turn {

namespace {

using models::AppError;
using models::json::Sorted;
using tool::Outcome;

// The turn's helper, when it is a saved one and the history that keeps its files is there.
const helpers::Helper* workspace_owner(const tool::Turn& turn) {
  if (!turn.helper || !turn.services.history) return nullptr;
  // Points into the turn, so it is good only while the turn's helper stays in place.
  return &*turn.helper;
}

// Converts by way of JSON text: the value is dumped and parsed again as Sorted.
Sorted sorted(const models::json::Value& value) {
  return Sorted::parse(models::json::dump(value));
}

// The reader's own error is dropped; the agent sees the fixed message of the tool it called.
template <class Request>
models::Result<Request> parse(const tool::Call& call, std::string_view message) {
  auto read = Request::from_json(call.arguments, std::string{});
  if (!read) return std::unexpected(AppError::bad_request(message));
  return std::move(*read);
}

// Stores the file and answers with its summary; a cancel seen after the store fails the turn,
// the file staying recorded on the task.
models::Result<Outcome> store(tool::Turn& turn, const WriteArtifact& file) {
  const ArtifactSummary summary = TRY(turn.record.write_artifact(file));
  Sorted output{{"artifact", sorted(summary.to_json())}};
  TRY_STATUS(turn.cancellation->check());
  return Outcome{std::move(output)};
}

models::Result<Outcome> write_artifact(tool::Turn& turn, const tool::Call& call) {
  if (!workspace_owner(turn)) return std::unexpected(AppError::forbidden(kNoWorkspace));
  const auto file = TRY(parse<WriteArtifact>(call, "Invalid file creation arguments."));
  // Plain text stored under the spreadsheet type would fail later, when file_bytes parses it as a
  // workbook. A name that breaks a rule returns that rule's error first.
  if (TRY(media_type(file.name)) == kSpreadsheetMediaType)
    return std::unexpected(AppError::bad_request("Use write_spreadsheet to create .xlsx files."));
  return store(turn, file);
}

models::Result<Outcome> write_spreadsheet(tool::Turn& turn, const tool::Call& call) {
  if (!workspace_owner(turn)) return std::unexpected(AppError::forbidden(kNoWorkspace));
  const auto request = TRY(parse<WriteSpreadsheet>(call, "Invalid spreadsheet arguments."));
  return store(turn, TRY(spreadsheet_artifact(request)));
}

models::Result<Outcome> read_artifact(tool::Turn& turn, const tool::Call& call) {
  const helpers::Helper* owner = workspace_owner(turn);
  if (!owner) return std::unexpected(AppError::forbidden(kNoWorkspace));
  const auto request = TRY(parse<ReadArtifact>(call, "Invalid file read arguments."));
  storage::HistoryStore& history = *turn.services.history;
  std::string content = TRY(history.read_artifact(owner->id, request.artifact_id));
  const auto summaries = history.artifacts(owner->id);
  auto found = std::ranges::find(summaries, request.artifact_id, &ArtifactSummary::id);
  // Content and summary come from two separate calls, so the second may not list the file; the
  // content is then not returned without its summary.
  if (found == summaries.end()) return std::unexpected(missing());
  // Reading is recorded before the answer is built: if recording fails, the agent gets no content.
  TRY_STATUS(turn.record.event("Read file: " + found->name));
  Sorted output{{"artifact", sorted(found->to_json())}, {"content", std::move(content)}};
  TRY_STATUS(turn.cancellation->check());
  return Outcome{std::move(output)};
}

}  // namespace

tool::Tools tools() {
  const std::vector<Sorted> definitions = artifacts::tools();
  // Each closure keeps its own copy of the definition, since the vector is gone when tools()
  // returns. It decides per turn: without a workspace the tool is not offered, and the handlers
  // repeat the check for a call that arrives anyway.
  const auto offered = [](Sorted definition) {
    return [definition = std::move(definition)](const tool::Turn& turn) {
      return workspace_owner(turn) ? std::optional(definition) : std::nullopt;
    };
  };
  tool::Tools out;
  // File content travels in the arguments of the two writing tools, hence their separate size
  // limit; read_artifact receives just an id.
  out.tools.push_back(tool::Tool{"write_artifact", tool::kFileArgumentBytes,
                                 offered(definitions[0]), write_artifact});
  out.tools.push_back(tool::Tool{"write_spreadsheet", tool::kFileArgumentBytes,
                                 offered(definitions[1]), write_spreadsheet});
  out.tools.push_back(
      tool::Tool{"read_artifact", tool::kArgumentBytes, offered(definitions[2]), read_artifact});
  return out;
}

}  // namespace artifacts::turn
