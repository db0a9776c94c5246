/*
 * Runs a model's calls to connected apps and tool servers within one agent turn. Each runner
 * borrows the connectors from the turn, reads the arguments into a typed record and hands the work
 * to `connectors` or `mcp`. The two acting runners pass the gate after reading and before their
 * status line, so a call that ends at the gate never gets as far as being executed. Errors from a
 * connected app end the call as errors, while tool-server errors become an `error` value in a
 * normal outcome, unless the turn was cancelled.
 */
#include "connectors/tools/tools.hpp"

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "cancellation/cancellation.hpp"
#include "connectors/connectors.hpp"
#include "connectors/mcp/discovery.hpp"
#include "connectors/search.hpp"
#include "oneway/classify/classify.hpp"
#include "oneway/gate/gate.hpp"
#include "oneway/oneway.hpp"
#include "tool/turn.hpp"

namespace connectors::turn_tools {

namespace {

using models::AppError;
using models::Result;
using models::json::Sorted;
using models::json::Value;
using tool::Outcome;

constexpr std::string_view kBadSearch = "Invalid connector search arguments.";
constexpr std::string_view kBadExecute = "Invalid connector execution arguments.";
constexpr std::string_view kBadList = "Invalid custom connector discovery arguments.";
constexpr std::string_view kBadCall = "Invalid custom connector tool arguments.";

// Whether the turn offers the connected-app tools (`apps`) or the tool-server tools.
bool offered(const tool::Turn& turn, bool apps) {
  // Null or unavailable connectors hide both kinds of tool. After that each kind has its own
  // condition, so one pair can be offered without the other.
  const auto& c = turn.services.connectors;
  if (!c || !c->available()) return false;
  return apps ? c->configured() : c->has_mcp();
}

// Builds the callback that gives a tool's definition for a turn, or nothing when its kind is not
// offered. The name is copied into the closure because the callback outlives this call.
std::function<std::optional<Sorted>(const tool::Turn&)> entry(std::string_view name, bool apps) {
  return [name = std::string(name), apps](const tool::Turn& turn) -> std::optional<Sorted> {
    if (!offered(turn, apps)) return std::nullopt;
    // Passing `apps` and its negation asks for one kind only: with `apps` false this is
    // tools(false, true), the two tool-server definitions.
    for (auto& definition : connectors::tools(apps, !apps)) {
      if (definition["name"] == name) return std::move(definition);
    }
    return std::nullopt;
  };
}

// The pointer is borrowed from the turn and must not be kept past it. Only null is refused here;
// `offered` makes the further checks when definitions are built.
Result<Connectors*> holder(const tool::Turn& turn) {
  if (!turn.services.connectors) return std::unexpected(AppError::forbidden(kNotConfigured));
  return turn.services.connectors.get();
}

// Any reading error is replaced by the tool's fixed refusal text, so the detail of which field
// failed does not reach the caller.
template <class Record>
Result<Record> read(const Value& arguments, std::string_view refusal) {
  auto record = Record::from_json(arguments, std::string{});
  if (!record) return std::unexpected(AppError::bad_request(refusal));
  return std::move(*record);
}

// A failed save comes back as an error and the runners stop on it, so no service call starts
// before its status line is saved.
models::Status status_line(tool::Turn& turn, std::string_view line) {
  auto saved = turn.record.change([&](models::AgentTask& task) { task.push_status(line); });
  if (!saved) return std::unexpected(saved.error());
  return models::ok();
}

bool cancelled(const tool::Turn& turn) {
  return turn.cancellation && turn.cancellation->is_cancelled();
}

// Without a cancellation this is a default token, which has no stop state and so never reports a
// stop.
std::stop_token stop_of(const tool::Turn& turn) {
  return turn.cancellation ? turn.cancellation->cancelled() : std::stop_token{};
}

// Converts by writing the value out as JSON text and parsing it again, so the cost grows with the
// size of the result.
Sorted sorted(const Value& value) {
  return Sorted::parse(value.dump());
}

// The gate's verdict for an acting call: none to go ahead, else how the call ends.
Result<std::optional<Outcome>> pass_gate(tool::Turn& turn, const oneway::gate::Call& call) {
  // Both are dereferenced for the check below, so an acting call is refused when either is absent.
  if (!turn.services.one_way || !turn.cancellation)
    return std::unexpected(AppError::unavailable(tool::kNotAvailable));
  // The gate judges the task as it stood here; status lines that `report` adds during the check go
  // to the record, not to this object.
  const models::AgentTask task = turn.record.snapshot();
  const oneway::door::StatusReporter report = [&turn](std::string_view line) {
    // A line the door could not save changes nothing of its wait.
    (void)turn.record.change([&](models::AgentTask& t) { t.push_status(line); });
  };
  oneway::gate::Hands hands;
  // The watch is optional: without one in the turn's slots, `hands` keeps its default.
  if (const tool::TakeOverWatch* watch = turn.slots.find<tool::TakeOverWatch>())
    hands.rest_watch = watch->rest;
  const auto verdict = TRY(
      oneway::gate::check(call, *turn.services.one_way, task, *turn.cancellation, hands, report));
  // An empty optional means go ahead. A question or a ready output becomes the outcome of the
  // whole call, and the runner returns it without executing.
  if (std::holds_alternative<oneway::gate::Go>(verdict)) return std::optional<Outcome>();
  if (const auto* ask = std::get_if<oneway::gate::Ask>(&verdict))
    return std::optional<Outcome>(Outcome{ask->question});
  return std::optional<Outcome>(Outcome{std::get<oneway::gate::Output>(verdict).value});
}

Result<Outcome> run_search(tool::Turn& turn, const tool::Call& call) {
  Connectors* c = TRY(holder(turn));
  const Search arguments = TRY(read<Search>(call.arguments, kBadSearch));
  TRY_STATUS(status_line(turn, kSearching));
  return Outcome{TRY(search(*c, stop_of(turn), arguments))};
}

Result<Outcome> run_execute(tool::Turn& turn, const tool::Call& call) {
  Connectors* c = TRY(holder(turn));
  const Execute arguments = TRY(read<Execute>(call.arguments, kBadExecute));
  oneway::gate::Call gated;
  gated.label = oneway::classify::toolkit_label(arguments.toolSlug);
  gated.tool = arguments.toolSlug;
  gated.scope = arguments.accountId;
  // The gate gets a pointer into the local record, so `arguments` must stay alive and unchanged
  // until pass_gate returns; the same record is then executed.
  gated.arguments = &arguments.arguments;
  if (auto ended = TRY(pass_gate(turn, gated))) return std::move(*ended);
  TRY_STATUS(status_line(turn, kCallingApp));
  return Outcome{TRY(execute(*c, stop_of(turn), arguments))};
}

Result<Outcome> run_list(tool::Turn& turn, const tool::Call& call) {
  Connectors* c = TRY(holder(turn));
  const McpList arguments = TRY(read<McpList>(call.arguments, kBadList));
  // Without a server id the answer is the list of servers, and nothing is probed.
  if (!arguments.serverId) return Outcome{c->mcp().public_list()};
  auto found = mcp::probe(c->mcp(), *arguments.serverId, stop_of(turn));
  // Checked before the probe's own result, so a probe cut short by the stop token ends as
  // cancelled and not as a server error shown to the model.
  if (cancelled(turn)) return std::unexpected(AppError::cancelled());
  if (!found) return Outcome{Sorted{{"error", found.error().message}}};
  return Outcome{sorted(*found)};
}

Result<Outcome> run_call(tool::Turn& turn, const tool::Call& call) {
  Connectors* c = TRY(holder(turn));
  const McpCall arguments = TRY(read<McpCall>(call.arguments, kBadCall));
  // The server is resolved before the gate because the gate's call is built from its id and name.
  // An unknown id is answered at once, with no gate check or status line.
  auto server = c->mcp().server(arguments.serverId);
  if (!server) return Outcome{Sorted{{"error", server.error().message}}};
  const auto gated = oneway::gate::Call::custom_server(server->id, server->name, arguments.name,
                                                       arguments.arguments);
  if (auto ended = TRY(pass_gate(turn, gated))) return std::move(*ended);
  TRY_STATUS(status_line(turn, kCallingServer));
  auto result = mcp::run_call(c->mcp(), arguments.serverId, arguments.name, arguments.arguments,
                              stop_of(turn));
  // A cancelled turn drops even a successful result, although the server may already have acted on
  // the call.
  if (cancelled(turn)) return std::unexpected(AppError::cancelled());
  // `retried` is false because the call above is made once, and it tells the model that a failure
  // was not repeated here.
  if (!result) return Outcome{Sorted{{"error", result.error().message}, {"retried", false}}};
  return Outcome{sorted(*result)};
}

// With a helper, the note goes before the first message that is not the helper's own developer
// text (its identity, its working folder): that is its file list.
void developer_note(const tool::Turn& turn, std::vector<Sorted>& input) {
  const auto& c = turn.services.connectors;
  if (!c || !c->available()) return;
  size_t at = 0;
  if (turn.helper && !input.empty()) {
    // The first message is skipped whatever its role, then the developer messages right after it.
    // With a helper and the roles developer, developer, user, the note goes in at index 2; without
    // a helper it goes first.
    at = 1;
    while (at < input.size() && input[at].value("role", "") == "developer") ++at;
  }
  input.insert(input.begin() + static_cast<std::ptrdiff_t>(std::min(at, input.size())),
               Sorted{{"role", "developer"}, {"content", kDeveloperNote}});
}

}  // namespace

tool::Tools tools() {
  tool::Tools out;
  out.tools.push_back(
      {"connector_search", tool::kArgumentBytes, entry("connector_search", true), run_search});
  // The acting tools take arguments up to their own limit of 131,072 bytes, while the two
  // discovery tools use the general one.
  out.tools.push_back(
      {"connector_execute", kActingArgumentBytes, entry("connector_execute", true), run_execute});
  out.tools.push_back(
      {"mcp_list_tools", tool::kArgumentBytes, entry("mcp_list_tools", false), run_list});
  out.tools.push_back(
      {"mcp_call_tool", kActingArgumentBytes, entry("mcp_call_tool", false), run_call});
  return out;
}

tool::Tools context() {
  tool::Tools out;
  out.contexts.push_back(developer_note);
  return out;
}

}  // namespace connectors::turn_tools
