#pragma once
// The request records of the job routes that the task registry does not take itself: Run to the
// finish, and the two hand-offs (a follow-up or a new start, each with the app's packet).

#include "agents/records/handoff.hpp"
#include "models/codec.hpp"
#include "records/agent_requests.hpp"

namespace agents::api {

struct RunToFinish {
  bool on = false;

  static models::json::Read<RunToFinish> from_json(const models::json::Value& v,
                                                   const std::string& path = {});
  bool operator==(const RunToFinish&) const = default;
};

constexpr auto fields(models::json::Of<RunToFinish>) {
  namespace json = models::json;
  using R = RunToFinish;
  std::tuple members{
      json::required("on", &R::on),
  };
  return json::record<R>(json::UnknownKeys::refuse, members).or_array("RunToFinish");
}

// A follow-up to an existing task that hands a conversation's plan and last turns to it.
struct FollowupHandedOff {
  models::FollowupAgent followup;
  job::HandoffRequest packet;

  static models::json::Read<FollowupHandedOff> from_json(const models::json::Value& v,
                                                         const std::string& path = {});
};

constexpr auto fields(models::json::Of<FollowupHandedOff>) {
  namespace json = models::json;
  using R = FollowupHandedOff;
  std::tuple members{
      json::required("followup", &R::followup),
      json::required("packet", &R::packet),
  };
  return json::record<R>(json::UnknownKeys::refuse, members).or_array("FollowupHandedOff");
}

// A new task started with a conversation's plan and last turns.
struct StartHandedOff {
  models::StartAgent agent;
  job::HandoffRequest packet;

  static models::json::Read<StartHandedOff> from_json(const models::json::Value& v,
                                                      const std::string& path = {});
};

constexpr auto fields(models::json::Of<StartHandedOff>) {
  namespace json = models::json;
  using R = StartHandedOff;
  std::tuple members{
      json::required("agent", &R::agent),
      json::required("packet", &R::packet),
  };
  return json::record<R>(json::UnknownKeys::refuse, members).or_array("StartHandedOff");
}

}  // namespace agents::api
