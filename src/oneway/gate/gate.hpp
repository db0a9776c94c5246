#pragma once
// The one-way gate: before a tool of a connected app or of a custom tool server runs, it decides
// whether the step runs now, is refused with a text for the model, waits on a door for the user's
// go-ahead, or first needs the user's permission (a question that ends the run). Permission is
// remembered as a lease, so one answer covers the account or server for a while; every step that
// cannot be undone still waits on its own door.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "models/app_error.hpp"
#include "models/json.hpp"
#include "oneway/door/confirm.hpp"
#include "oneway/oneway.hpp"
#include "records/question.hpp"
#include "records/task.hpp"

namespace agents {
class Cancellation;
}

namespace oneway::gate {

inline constexpr size_t kCustomLabelChars = 40;
inline constexpr std::string_view kScheduledRun =
    "Scheduled routine runs leave steps that can't be undone for the user. Do not try it; finish "
    "everything else and say this step is ready for them.";

struct Call {
  std::string label;  // shown to the user
  std::string tool;   // the connected-app tool slug, or the tool server's tool name
  std::string scope;  // the connected account id, or the tool server's id
  const models::json::Value* arguments = nullptr;
  bool custom = false;

  // A call of a custom tool server: its label is the trimmed server name (the id when the name is
  // blank), at most 40 characters.
  static Call custom_server(std::string_view server_id, std::string_view server_name,
                            std::string_view tool_name, const models::json::Value& arguments);
};

// A task's watch on the user's hands while it drives the computer: `rest_watch` stops the
// user-input watch the desktop started for it and forgets the last pointer position the turn
// compares against (none when the turn has no such watch).
struct Hands {
  std::function<void()> rest_watch;
  // So the user's own use of the mouse and keyboard while confirming is not taken for a
  // take-over.
  void rest() const;
};

struct Go {
  bool operator==(const Go&) const = default;
};
struct Ask {
  models::PendingQuestion question;
};
struct Output {
  models::json::Sorted value;  // {"error", "ok": false}
};
using Verdict = std::variant<Go, Ask, Output>;

// The words for how long a lease lasts: "until this job finishes", "for the next 15 minutes",
// "for the next hour", "for the next 2 hours".
std::string lasting(uint32_t minutes);

// The lease scope of a call: "mcp:{}" with the server id for a tool server, else the account id.
std::string lease_scope(const Call& call);
// "the {} tool server" or "your {} account".
std::string access_phrase(const Call& call);

// The check; it waits only on a door. 503 when an id for a question or a door cannot be drawn.
models::Result<Verdict> check(const Call& call, OneWay& one_way, const models::AgentTask& task,
                              agents::Cancellation& cancellation, const Hands& hands,
                              const door::StatusReporter& report,
                              const models::Clock* clock = nullptr);

}  // namespace oneway::gate
