/*
 * Places and ends live voice calls through the hosted relay for two POST routes. Placing a call
 * checks the SDP offer, looks up the ticket, sends the offer and the stored session as a form, and
 * returns the relay's SDP answer as JSON with the call id and time limit. Each request has its own
 * reader that collects what arrives during `OpenAi::perform`; status and body are judged
 * afterwards. `end_call` serves the ending route and also drops a newly placed call whose answer
 * cannot be used.
 */
#include "provider/hosted_calls.hpp"

#include "cloud/relay_failure.hpp"
#include "cloud/relay_request.hpp"
#include "models/text.hpp"

namespace provider {

namespace {

using models::AppError;
using models::json::Sorted;

constexpr std::string_view kInvalidOffer = "The voice connection offer is invalid.";
constexpr std::string_view kExpired = "The voice session expired. Start voice again.";
constexpr std::string_view kUnusable =
    "Tarvik returned an unusable voice connection. Start voice again.";
constexpr std::string_view kInvalidCall = "Invalid Tarvik voice call.";
constexpr std::chrono::seconds kPlaceLimit{30};
// Clearing up after an unusable answer runs under this limit on top of the placing one, so a
// failed placement can take about 30 + 15 = 45 seconds.
constexpr std::chrono::seconds kEndLimit{15};

bool is_visible_ascii(std::string_view s, bool tab_allowed) {
  for (char c : s) {
    // Through the unsigned cast a byte such as 0xC3 compares as 195 and is refused, whether or not
    // plain char is signed.
    auto u = static_cast<unsigned char>(c);
    if (!((u >= 32 && u <= 126) || (tab_allowed && c == '\t'))) return false;
  }
  return true;
}

bool is_success(uint16_t status) {
  return status >= 200 && status <= 299;
}

// Reads the relay's answer to a placed call: its two headers and the SDP answer within its
// limit, or the error body of a refusal.
class PlacedCall final : public net::AnswerReader {
 public:
  // A malformed header is treated like an absent one. Without a call id the answer is unusable,
  // while without a limit the call still goes through. Reading goes on for a refusal too, since
  // its body explains it.
  bool head(const net::AnswerHead& head) override {
    status = head.status;
    if (auto id = head.header("x-tarvik-call-id");
        id && is_visible_ascii(*id, true) && is_call_id(*id))
      call_id = std::string(*id);
    if (auto limit = head.header("x-tarvik-max-seconds"); limit && is_visible_ascii(*limit, false))
      limit_seconds = max_seconds(*limit);
    return true;
  }

  bool chunk(std::string_view bytes) override {
    if (!is_success(status)) return error_body.take(bytes);
    // Exactly 131,072 bytes pass. A chunk that would go beyond that is dropped whole and ends the
    // reading.
    if (body.size() + bytes.size() > kMaxAnswerSdpBytes) {
      too_large = true;
      return false;
    }
    body.append(bytes);
    return true;
  }

  uint16_t status = 0;
  std::optional<std::string> call_id;
  std::optional<uint64_t> limit_seconds;
  std::string body;
  bool too_large = false;
  cloud::RelayErrorBody error_body;
};

// Reads only the status of an answer, and the error body of a refusal.
class EndedCall final : public net::AnswerReader {
 public:
  bool head(const net::AnswerHead& head) override {
    status = head.status;
    // A 2xx or 404 already settles the matter, so the body is read only for other statuses, whose
    // error text is needed.
    return !(is_success(status) || status == 404);
  }
  bool chunk(std::string_view bytes) override { return error_body.take(bytes); }

  uint16_t status = 0;
  cloud::RelayErrorBody error_body;
};

// The answer to a placed call; a relay that named no time limit gives a null `maxSeconds`.
struct PlacedCallAnswer {
  std::string callId;
  std::optional<uint64_t> maxSeconds;
  std::string sdp;
};

constexpr auto fields(models::json::Of<PlacedCallAnswer>) {
  namespace json = models::json;
  using R = PlacedCallAnswer;
  std::tuple members{
      json::required("callId", &R::callId),
      json::optional("maxSeconds", &R::maxSeconds).or_null(),
      json::required("sdp", &R::sdp),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

}  // namespace

models::json::Read<CallRequest> CallRequest::from_json(const models::json::Value& v,
                                                       const std::string& path) {
  return models::json::read_record<CallRequest>(v, path);
}

models::json::Read<EndRequest> EndRequest::from_json(const models::json::Value& v,
                                                     const std::string& path) {
  return models::json::read_record<EndRequest>(v, path);
}

bool is_call_id(std::string_view id) {
  // The prefix test runs first, so `substr(5)` is never asked to start past the end of a short
  // string.
  return id.starts_with("call_") && models::text::is_ascii_identifier(id.substr(5), "_-", 22, 22);
}

std::optional<uint64_t> max_seconds(std::string_view value) {
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t d = static_cast<uint64_t>(c - '0');
    // Tests for overflow before multiplying. With n = 1844674407370955161, a next digit of 5 gives
    // exactly UINT64_MAX and passes, while 6 lowers the bound to 1844674407370955160 and the value
    // is refused.
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

models::Status end_call(const OpenAi& client, std::string_view call_id) {
  if (!client.hosted()) return std::unexpected(AppError::bad_request(kNotHosted));
  net::ClientRequest request;
  request.method = "DELETE";
  // The id enters the URL path unescaped, so callers must pass one that `is_call_id` accepted, as
  // both callers here do.
  request.url = client.hosted()->origin + "/api/v1/realtime/calls/" + std::string(call_id);
  request.total_timeout = kEndLimit;
  EndedCall reader;
  net::Outcome outcome = client.perform(std::move(request), reader);
  if (outcome == net::Outcome::unreachable || outcome == net::Outcome::timed_out ||
      outcome == net::Outcome::cancelled)
    return std::unexpected(cloud::unreachable(outcome));
  if (is_success(reader.status) || reader.status == 404) return {};
  return std::unexpected(
      cloud::read_relay_failure(reader.status, reader.error_body.bytes(), *client.hosted()));
}

models::Result<http::Response> hosted_call(app::AppState& state, const app::Incoming&,
                                           CallRequest request) {
  const OpenAi& client = *state.provider;
  if (!client.hosted()) return std::unexpected(AppError::bad_request(kNotHosted));
  const std::string& offer = request.sdp;
  // The offer is checked before the ticket is taken, so a malformed offer leaves the ticket
  // untouched. `offer` refers to `request.sdp`, which is moved into the form below, and must not
  // be read after that.
  if (offer.size() < 3 || offer.size() > kMaxOfferBytes || !offer.starts_with("v=0"))
    return std::unexpected(AppError::bad_request(kInvalidOffer));
  auto stored = client.hosted()->take(request.ticket);
  if (!stored) return std::unexpected(AppError::bad_request(kExpired));

  // Stays null when the stored value is no object or has no "session"; `relay_session` then
  // receives that null.
  Sorted session = nullptr;
  if (stored->is_object())
    if (auto s = stored->find("session"); s != stored->end()) session = *s;

  net::ClientRequest place;
  place.method = "POST";
  place.url = client.hosted()->origin + "/api/v1/realtime/calls";
  place.total_timeout = kPlaceLimit;
  place.form = net::Form{net::FormPart{"sdp", std::move(request.sdp), std::nullopt, std::nullopt},
                         net::FormPart{"session", models::json::dump(cloud::relay_session(session)),
                                       std::nullopt, std::nullopt}};
  PlacedCall reader;
  net::Outcome outcome = client.perform(std::move(place), reader);
  if (outcome == net::Outcome::unreachable || outcome == net::Outcome::timed_out ||
      outcome == net::Outcome::cancelled)
    return std::unexpected(cloud::unreachable(outcome));
  if (!is_success(reader.status))
    return std::unexpected(
        cloud::read_relay_failure(reader.status, reader.error_body.bytes(), *client.hosted()));

  // A body that was cut short or grew too large is not used, even with a 2xx status.
  bool usable_body = outcome == net::Outcome::complete && !reader.too_large;
  bool sdp = usable_body && reader.body.size() >= 2 && reader.body.starts_with("v=") &&
             models::text::is_valid_utf8(reader.body);
  if (!reader.call_id || !sdp) {
    // The relay named a call, so it may be running although its answer is useless here. It is
    // ended, and the result is ignored because the caller gets the unusable-connection error
    // either way.
    if (reader.call_id) (void)end_call(client, *reader.call_id);
    return std::unexpected(AppError::unavailable(kUnusable));
  }

  PlacedCallAnswer answer{*reader.call_id, reader.limit_seconds, std::move(reader.body)};
  return app::answer(models::json::write<Sorted>(answer));
}

models::Result<http::Response> end_hosted_call(app::AppState& state, const app::Incoming&,
                                               EndRequest request) {
  if (!state.provider->hosted()) return std::unexpected(AppError::bad_request(kNotHosted));
  // Checked before `end_call` puts the id into a URL.
  if (!is_call_id(request.callId)) return std::unexpected(AppError::bad_request(kInvalidCall));
  TRY_STATUS(end_call(*state.provider, request.callId));
  return http::Response::json(200, R"({"ok":true})");
}

app::Routes hosted_call_routes() {
  app::Routes out;
  out.push_back(app::post_json<CallRequest>("/realtime/hosted-call", hosted_call));
  out.push_back(app::post_json<EndRequest>("/realtime/hosted-call/end", end_hosted_call));
  return out;
}

}  // namespace provider
