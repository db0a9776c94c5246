/*
 * Converts the hand-off records to and from JSON through their field tables, and builds the plain
 * text that shows a stored packet in a conversation row.
 */
#include "agents/records/handoff.hpp"

namespace agents::job {

using models::json::Read;
using models::json::Value;

Read<HandoffTurn> HandoffTurn::from_json(const Value& v, const std::string& path) {
  return models::json::read_record<HandoffTurn>(v, path);
}
Value HandoffTurn::to_json() const {
  return models::json::write_record(*this);
}

Read<Handoff> Handoff::from_json(const Value& v, const std::string& path) {
  return models::json::read_record<Handoff>(v, path);
}
Value Handoff::to_json() const {
  return models::json::write_record(*this);
}

std::string Handoff::row_text() const {
  std::string s = "Passed along from our conversation\nAgreed plan: " + plan;
  for (const auto& turn : turns) {
    s += "\n- ";
    // Any role other than User is shown under the assistant's name.
    s += turn.role == models::Role::User ? "You" : "Tarvik";
    s += ": ";
    s += turn.text;
  }
  // A count of 0 adds no line; 1 gives "(1 secret left out.)" and 2 gives "(2 secrets left out.)".
  if (left_out != 0) {
    s +=
        "\n(" + std::to_string(left_out) + (left_out == 1 ? " secret" : " secrets") + " left out.)";
  }
  return s;
}

models::json::Read<HandoffRequest> HandoffRequest::from_json(const models::json::Value& v,
                                                             const std::string& path) {
  return models::json::read_record<HandoffRequest>(v, path);
}
models::json::Value HandoffRequest::to_json() const {
  return models::json::write_record(*this);
}

}  // namespace agents::job
