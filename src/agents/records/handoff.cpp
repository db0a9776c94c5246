#include "agents/records/handoff.hpp"

namespace agents::job {

using models::json::Object;
using models::json::Read;
using models::json::Unknown;
using models::json::Value;

Read<HandoffTurn> HandoffTurn::from_json(const Value& v, const std::string& path) {
  auto o = JTRY(Object::open(v, path, Unknown::refuse));
  HandoffTurn turn;
  turn.role = JTRY(o.req("role", models::role_from_json));
  turn.text = JTRY(o.str("text"));
  JTRY(o.finish());
  return turn;
}

Value HandoffTurn::to_json() const {
  Value out = Value::object();
  out["role"] = std::string(models::to_string(role));
  out["text"] = text;
  return out;
}

Read<Handoff> Handoff::from_json(const Value& v, const std::string& path) {
  auto o = JTRY(Object::open(v, path, Unknown::skip));
  Handoff handoff;
  handoff.plan = JTRY(o.str_or("plan", {}));
  handoff.turns = JTRY(o.list("turns", false, HandoffTurn::from_json));
  handoff.left_out = JTRY(o.u32_or("leftOut", 0));
  JTRY(o.finish());
  return handoff;
}

Value Handoff::to_json() const {
  Value out = Value::object();
  out["plan"] = plan;
  if (!turns.empty()) out["turns"] = models::json::list_to_json(turns);
  if (left_out != 0) out["leftOut"] = left_out;
  return out;
}

std::string Handoff::row_text() const {
  std::string s = "Passed along from our conversation\nAgreed plan: " + plan;
  for (const auto& turn : turns) {
    s += "\n- ";
    s += turn.role == models::Role::User ? "You" : "Tarvik";
    s += ": ";
    s += turn.text;
  }
  if (left_out != 0) {
    s +=
        "\n(" + std::to_string(left_out) + (left_out == 1 ? " secret" : " secrets") + " left out.)";
  }
  return s;
}

}  // namespace agents::job
