#pragma once
// The tool interface of the agent turn. A tool is its name, the most bytes its arguments may
// have, its entry for the model request given the turn (none: not offered this turn) and its run
// over the turn and the call's arguments. A feature offers its tools, with the developer messages
// it adds to a turn's context, as one fragment (`tools()`, beside its `routes()`); the composition
// root merges the fragments in their fixed order into one table, and the turn reads everything of
// its tools from that table: the argument limits, the request's tool list, the context and the
// run of each call.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "models/app_error.hpp"
#include "models/json.hpp"
#include "records/question.hpp"

namespace tool {

inline constexpr size_t kArgumentBytes = 16'384;
// The bound of a tool whose arguments carry a file's content: the 1 MiB that a file may hold, each
// of its bytes possibly written as a six-byte escape, with 2 KiB for the rest. Within it the
// tool's own rule on the content decides.
inline constexpr size_t kFileArgumentBytes = 6'293'504;

inline constexpr std::string_view kArgumentsTooLong = "Tool arguments exceeded their size limit.";
inline constexpr std::string_view kMalformedArguments =
    "The model returned malformed tool arguments.";
inline constexpr std::string_view kNotAvailable = "This tool is not available in this version.";

// {"error": message, "ok": false}: a refusal the model should work around, as a call's output.
models::json::Sorted failure(std::string_view message);
models::json::Sorted failure(const models::AppError& error);

struct Turn;

// How a call that did not fail the turn ends: an output value for the model, a question that
// ends the turn, the call's items already put into the turn's input list by the tool (a picture
// among them when `picture`), or an answer that ends the turn.
struct Handled {
  bool picture = false;
};
struct Ended {
  std::string answer;
};
using Outcome = std::variant<models::json::Sorted, models::PendingQuestion, Handled, Ended>;

// One call of a tool: its id and its arguments, read within the tool's limit.
struct Call {
  std::string_view id;
  const models::json::Value& arguments;
};

struct Tool {
  std::string name;
  size_t argument_limit = kArgumentBytes;
  // The tool's item of the request's tool list; none while the turn does not offer it.
  std::function<std::optional<models::json::Sorted>(const Turn&)> entry;
  // Runs one call; an error fails the turn. Left empty for a tool the model service runs itself,
  // whose name in a function call is then no tool of ours.
  std::function<models::Result<Outcome>(Turn&, const Call&)> run;
};

// Adds a feature's messages to a turn's input list, whose last item is the current request.
using Context = std::function<void(const Turn&, std::vector<models::json::Sorted>& input)>;

// Runs a call whose name no tool of the table takes.
using Others = std::function<models::Result<Outcome>(Turn&, std::string_view name, const Call&)>;

// What a feature offers the turn, in its own order; `others`, when given, takes the calls of
// every name no tool takes (the first fragment that gives one keeps them).
struct Tools {
  std::vector<Tool> tools;
  std::vector<Context> contexts;
  Others others = {};
};

class Table {
 public:
  // Appends a feature's tools and contexts after those merged before.
  void merge(Tools tools);

  // The tool of that exact name, or none.
  const Tool* find(std::string_view name) const;
  // The most bytes a call's arguments text may have: the tool's, else kArgumentBytes.
  size_t argument_limit(std::string_view name) const;
  // A call's arguments text read for the tool: within its limit (else 400 "Tool arguments
  // exceeded their size limit.") and JSON (else 400 "The model returned malformed tool
  // arguments."), a repeated key keeping its last value.
  models::Result<models::json::Value> read_arguments(std::string_view name,
                                                     std::string_view text) const;

  // One call: the run of the tool of that name, else the run of the fragment that takes every
  // other name (the tools the model service runs itself among them). None when no tool here runs
  // the name.
  std::optional<models::Result<Outcome>> run(Turn& turn, std::string_view name,
                                             const Call& call) const;

  // The request's tool list: each tool's entry for the turn, in table order.
  std::vector<models::json::Sorted> entries(const Turn& turn) const;
  // Each feature's context, in table order.
  void add_context(const Turn& turn, std::vector<models::json::Sorted>& input) const;

  const std::vector<Tool>& tools() const { return tools_; }

 private:
  std::vector<Tool> tools_;
  std::vector<Context> contexts_;
  Others others_;
};

}  // namespace tool
