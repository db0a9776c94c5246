#pragma once
// Hosted voice calls: the desktop app redeems a voice ticket with its SDP offer, and the runtime
// places the call through the relay with the session the ticket stored; a second route ends a
// call. They live beside the model client because they send through it; the relay's own rules
// (its state, its request forms, its failures) stay in `cloud/`, below.

#include <string>
#include <string_view>

#include "app/route.hpp"
#include "models/app_error.hpp"
#include "models/codec.hpp"
#include "provider/openai.hpp"

namespace provider {

inline constexpr std::string_view kNotHosted =
    "Live voice through Tarvik needs a Tarvik sign-in without an own key.";
inline constexpr size_t kMaxOfferBytes = 65'536;
inline constexpr size_t kMaxAnswerSdpBytes = 131'072;

// The body of POST /realtime/hosted-call.
struct CallRequest {
  std::string ticket;
  std::string sdp;
  static models::json::Read<CallRequest> from_json(const models::json::Value& v,
                                                   const std::string& path);
};

constexpr auto fields(models::json::Of<CallRequest>) {
  namespace json = models::json;
  std::tuple members{
      json::required("ticket", &CallRequest::ticket),
      json::required("sdp", &CallRequest::sdp),
  };
  return json::record<CallRequest>(json::UnknownKeys::refuse, members);
}

// The body of POST /realtime/hosted-call/end.
struct EndRequest {
  std::string callId;
  static models::json::Read<EndRequest> from_json(const models::json::Value& v,
                                                  const std::string& path);
};

constexpr auto fields(models::json::Of<EndRequest>) {
  namespace json = models::json;
  std::tuple members{
      json::required("callId", &EndRequest::callId),
  };
  return json::record<EndRequest>(json::UnknownKeys::refuse, members);
}

// "call_" and 22 letters, digits, "_" or "-".
bool is_call_id(std::string_view id);

// The relay's time limit header: an unsigned decimal with one optional "+", nothing else.
std::optional<uint64_t> max_seconds(std::string_view value);

// Places the call: 200 with {callId, maxSeconds, sdp}.
models::Result<http::Response> hosted_call(app::AppState& state, const app::Incoming& incoming,
                                           CallRequest request);
// Ends a call: 200 with {"ok":true}.
models::Result<http::Response> end_hosted_call(app::AppState& state, const app::Incoming& incoming,
                                               EndRequest request);

// Asks the relay to end a call; a call the relay no longer knows counts as ended.
models::Status end_call(const OpenAi& client, std::string_view call_id);

// POST /realtime/hosted-call and POST /realtime/hosted-call/end: the relay's routes, merged as one
// fragment in their fixed place.
app::Routes hosted_call_routes();

}  // namespace provider
