#pragma once
// The hand-off packet: the plan the user and Tarvik agreed in a conversation and that
// conversation's last turns, carried along with a request that starts or continues a job.

#include <cstdint>
#include <string>
#include <vector>

#include "models/codec.hpp"
#include "models/role.hpp"

namespace agents::job {

// One quoted turn.
struct HandoffTurn {
  models::Role role = models::Role::User;
  std::string text;

  static models::json::Read<HandoffTurn> from_json(const models::json::Value& v,
                                                   const std::string& path = {});
  models::json::Value to_json() const;

  bool operator==(const HandoffTurn&) const = default;
};

// Both members are required and no other member is accepted.
constexpr auto fields(models::json::Of<HandoffTurn>) {
  namespace json = models::json;
  using R = HandoffTurn;
  std::tuple members{
      json::required("role", &R::role),
      json::required("text", &R::text),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// The packet as stored.
struct Handoff {
  std::string plan;
  std::vector<HandoffTurn> turns;
  uint32_t left_out = 0;

  static models::json::Read<Handoff> from_json(const models::json::Value& v,
                                               const std::string& path = {});
  models::json::Value to_json() const;

  // The text that stands for the packet in a conversation row.
  std::string row_text() const;

  bool operator==(const Handoff&) const = default;
};

// Every member may be missing when read; members with other names are ignored. `plan` is always
// written, `turns` only when not empty, `leftOut` only when not 0.
constexpr auto fields(models::json::Of<Handoff>) {
  namespace json = models::json;
  using R = Handoff;
  std::tuple members{
      json::defaulted("plan", &R::plan),
      json::defaulted("turns", &R::turns).omit_empty(),
      json::defaulted("leftOut", &R::left_out).omit_empty(),
  };
  return json::record<R>(json::UnknownKeys::skip, members);
}

// The packet as the desktop app sends it, before the job keeps its share of it. `plan` is required;
// no turns means an empty list; members of other names are passed over, so an app that sends more
// of its conversation's state still hands off. Its turns stay strict.
struct HandoffRequest {
  std::string plan;
  std::vector<HandoffTurn> turns;

  static models::json::Read<HandoffRequest> from_json(const models::json::Value& v,
                                                      const std::string& path = {});
  models::json::Value to_json() const;

  bool operator==(const HandoffRequest&) const = default;
};

constexpr auto fields(models::json::Of<HandoffRequest>) {
  namespace json = models::json;
  using R = HandoffRequest;
  std::tuple members{
      json::required("plan", &R::plan),
      json::defaulted("turns", &R::turns),
  };
  return json::record<R>(json::UnknownKeys::skip, members);
}

}  // namespace agents::job
