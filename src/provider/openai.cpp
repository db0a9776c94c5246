/*
 * Carries model calls to the OpenAI API or the hosted relay and turns each outcome into a JSON
 * value or an error worded for the user. `post` and `stream_responses` first fit the body to the
 * relay if there is one, then open a ledger call, send, and settle that call with the result; this
 * order keeps the metered body equal to the sent one. Sending goes through `perform`, which adds
 * the credential, while a reader object gathers the answer. The readers record status, bytes and
 * their own reasons for stopping, and the result is chosen from these once `perform` returns.
 */
#include "provider/openai.hpp"

#include "cloud/hosted_startup.hpp"
#include "cloud/relay_failure.hpp"
#include "cloud/relay_request.hpp"
#include "models/text.hpp"

namespace provider {

namespace {

using models::AppError;
using models::ErrorCode;
using models::json::Sorted;
using models::json::Value;

constexpr std::string_view kTooLarge = "OpenAI response exceeded the local size limit.";
constexpr std::string_view kInvalid = "OpenAI returned an invalid response.";
constexpr std::string_view kUnsupportedStream = "OpenAI returned an unsupported response stream.";
constexpr std::string_view kDirectInterrupted = "OpenAI response was interrupted.";
constexpr std::string_view kHostedInterrupted =
    "The answer from Tarvik was interrupted. Make sure this Mac is online, then retry.";
constexpr std::string_view kDirectUnreachable =
    "Could not reach OpenAI. Make sure this Mac is online, then retry.";
constexpr std::string_view kDirectTimedOut = "The OpenAI request timed out. Try again.";

bool is_success(uint16_t status) {
  return status >= 200 && status <= 299;
}

// The OpenAI API's error statuses; its error bodies are never read. Every one travels as a 502,
// its code saying what kind of failure it was.
AppError api_failure(uint16_t status) {
  switch (status) {
    // `refused_as_formed` recognises exactly this pair of `ErrorCode::invalid` and 502, so
    // changing either one here would hide these refusals from callers that try a plainer form.
    case 400:
    case 422:
      // The request as it was formed: a plainer form of it may pass.
      return AppError{ErrorCode::invalid,
                      "OpenAI rejected this request configuration. Check the configured model's "
                      "supported features.",
                      502};
    case 401:
    case 403:
      return AppError{ErrorCode::unavailable,
                      "OpenAI rejected the backend API key or model access. Check the configured "
                      "key and project permissions.",
                      502};
    case 404:
      return AppError{ErrorCode::not_found,
                      "The requested OpenAI model is unavailable to this project. Check the "
                      "configured model and project access. No substitute model was used.",
                      502};
    case 429:
      return AppError{
          ErrorCode::rate_limited,
          "OpenAI rate or billing limit reached. Check the project's quota and try again later.",
          502};
    default:
      return AppError::upstream("OpenAI returned an upstream error. Try again later.");
  }
}

// Meant for calls that ended as unreachable or timed out; for a direct client, anything but a
// timeout is worded as unreachable.
AppError transport_failure(bool hosted, net::Outcome outcome) {
  if (hosted) return cloud::unreachable(outcome);
  return AppError::unreachable(outcome == net::Outcome::timed_out ? kDirectTimedOut
                                                                  : kDirectUnreachable);
}

AppError interrupted(bool hosted) {
  return AppError::unreachable(hosted ? kHostedInterrupted : kDirectInterrupted);
}

models::Result<Value> parse_answer(std::string_view body) {
  // A repeated key is accepted and its last value counts: {"a":1,"a":2} reads as a = 2. The
  // parser's own error is replaced by one fixed message.
  auto parsed = models::json::parse(body, models::json::Duplicates::keep_last);
  if (!parsed) return std::unexpected(AppError::unavailable(kInvalid));
  return std::move(*parsed);
}

// A 2xx JSON body, gathered within the answer limit as it arrives.
struct JsonBody {
  std::string bytes;
  bool too_large = false;

  bool take(std::string_view chunk) {
    // The limit is tested before appending, so `bytes` never exceeds it. With 4,194,300 bytes
    // held, a chunk of 4 still fits, while a chunk of 5 is refused whole and ends the reading.
    if (bytes.size() + chunk.size() > kAnswerLimit) {
      too_large = true;
      return false;
    }
    bytes.append(chunk);
    return true;
  }

  models::Result<Value> finish(net::Outcome outcome, bool hosted) const {
    // Size comes first because `take` itself stopped the reading, so the outcome would not tell
    // the real cause. Cancelled, unreachable and timed-out calls are handled by the callers before
    // they get here.
    if (too_large) return std::unexpected(AppError::unavailable(kTooLarge));
    if (outcome == net::Outcome::interrupted) return std::unexpected(interrupted(hosted));
    return parse_answer(bytes);
  }
};

// The reader of a plain (not streamed) answer.
class JsonAnswer final : public net::AnswerReader {
 public:
  explicit JsonAnswer(bool hosted) : hosted_(hosted) {}

  bool head(const net::AnswerHead& head) override {
    status = head.status;
    // The relay explains its refusals in the body; the API's status alone says enough.
    return is_success(status) || hosted_;
  }

  bool chunk(std::string_view bytes) override {
    // Relies on `head` having stored the status: success bytes and refusal bytes go to separate
    // buffers, so an error text is never parsed as an answer.
    if (is_success(status)) return body.take(bytes);
    return error_body.take(bytes);
  }

  uint16_t status = 0;
  JsonBody body;
  cloud::RelayErrorBody error_body;

 private:
  bool hosted_;
};

// The media type before its parameters, as sent: the stream reader names its two types in
// lower case, and a type in other letter case is not one of them.
std::string_view media_type_essence(std::optional<std::string_view> value) {
  if (!value) return {};
  std::string_view v = *value;
  // "text/event-stream; charset=utf-8" gives "text/event-stream". Without a semicolon `find`
  // returns npos and the whole value is kept. The result is a view into the header value, so it is
  // used only while that value lives.
  return models::text::trim(v.substr(0, v.find(';')));
}

// The reader of a streamed Responses answer.
class StreamAnswer final : public net::AnswerReader {
 public:
  // `none` remains for a refused request or one that got no answer, which is why the status is
  // examined before the mode.
  enum class Mode { none, events, json, unsupported };

  StreamAnswer(bool hosted, const std::function<void(const ResponseStreamUpdate&)>& on_update)
      : hosted_(hosted), on_update_(on_update) {}

  bool head(const net::AnswerHead& head) override {
    status = head.status;
    if (!is_success(status)) return hosted_;
    const std::string_view essence = media_type_essence(head.header("content-type"));
    if (essence == "text/event-stream") {
      mode = Mode::events;
    } else if (essence == "application/json") {
      mode = Mode::json;
    } else {
      // A missing content type ends up here too, as its essence is empty. Returning false skips a
      // body that no branch could read.
      mode = Mode::unsupported;
      return false;
    }
    return true;
  }

  bool chunk(std::string_view bytes) override {
    if (!is_success(status)) return error_body.take(bytes);
    if (mode == Mode::json) return body.take(bytes);
    // Set only for an event stream, and before decoding, so it holds even when the first piece
    // turns out to be malformed. The settlement at the end of `stream_responses` receives it.
    streamed = true;
    while (!bytes.empty()) {
      // `substr` shortens the last piece by itself: 40,000 bytes are decoded as 16,384, 16,384 and
      // 7,232.
      std::string_view piece = bytes.substr(0, kStreamChunk);
      bytes.remove_prefix(piece.size());
      auto updates = decoder.push(piece);
      if (!updates) {
        // `chunk` can only answer whether to go on, so the error is kept here for
        // `stream_responses` to return.
        decoder_error = std::move(updates).error();
        return false;
      }
      // The callback may be empty. Updates are delivered before the check for the final response,
      // so those decoded along with it still reach the caller.
      if (on_update_)
        for (const auto& update : *updates) on_update_(update);
      if (decoder.has_final_response()) {
        // The final response is in: the rest of the body is not needed.
        complete = true;
        return false;
      }
    }
    return true;
  }

  uint16_t status = 0;
  Mode mode = Mode::none;
  bool streamed = false;
  // Tells the reader's own early stop from a lost connection, so that an interrupted outcome after
  // the final response is not reported as an error.
  bool complete = false;
  ResponsesStreamDecoder decoder;
  std::optional<AppError> decoder_error;
  JsonBody body;
  cloud::RelayErrorBody error_body;

 private:
  bool hosted_;
  // A reference, not a copy: the caller's function must outlive the reader.
  const std::function<void(const ResponseStreamUpdate&)>& on_update_;
};

}  // namespace

// The key is not checked here. A blank one still builds a client, and its calls then fail with the
// missing-key message. The ledger must not be null, because metering dereferences it.
models::Result<OpenAi> OpenAi::with_base_url(std::string api_key, std::string base_url,
                                             std::shared_ptr<receipt::Ledger> ledger) {
  auto http = net::HttpClient::create();
  if (!http) return std::unexpected(AppError::unavailable(kClientSetupFailed));
  OpenAi client;
  client.http_ = std::move(http);
  client.api_key_ = std::make_shared<const std::string>(std::move(api_key));
  client.base_url_ = std::move(base_url);
  client.ledger_ = std::move(ledger);
  return client;
}

models::Result<OpenAi> OpenAi::hosted_relay(std::string_view origin, std::string device_token,
                                            std::shared_ptr<receipt::Ledger> ledger) {
  std::string normalised = TRY(cloud::origin(origin));
  if (!cloud::is_device_token(device_token))
    return std::unexpected(AppError::bad_request(kInvalidDeviceToken));
  // `normalised` is copied into the base URL here and moved only afterwards, so these two
  // statements cannot be swapped. The device token takes the place of the API key and is sent as
  // the bearer credential.
  OpenAi client =
      TRY(with_base_url(std::move(device_token), normalised + "/api/v1", std::move(ledger)));
  client.hosted_ = cloud::Hosted::create(std::move(normalised));
  return client;
}

OpenAi OpenAi::for_trigger(receipt::Trigger trigger) const {
  OpenAi copy = *this;
  // Replaces the whole metering context, so a job id set earlier by `for_task` does not carry
  // over.
  copy.tap_ = receipt::Tap{trigger, nullptr};
  return copy;
}

OpenAi OpenAi::for_task(const models::AgentTask& task) const {
  OpenAi copy = *this;
  copy.tap_ = receipt::Tap{task.routine_id ? receipt::Trigger::routine : receipt::Trigger::job,
                           std::make_shared<const std::string>(task.id)};
  return copy;
}

OpenAi OpenAi::with_time_limits(TimeLimits limits) const {
  OpenAi copy = *this;
  copy.limits_ = limits;
  return copy;
}

bool OpenAi::key_present() const {
  return api_key_ && !models::text::is_blank(*api_key_);
}

net::Outcome OpenAi::perform(net::ClientRequest request, net::AnswerReader& reader,
                             std::stop_token stop) const {
  // Without an HTTP client or a key nothing is sent, and the caller sees the same outcome as for
  // an unreachable peer.
  if (!http_ || !api_key_) return net::Outcome::unreachable;
  // Only the credential is added. Time limits are the caller's part: `exchange` and
  // `stream_responses` copy them from `limits_`, and the voice calls set their own.
  request.headers.emplace_back("authorization", "Bearer " + *api_key_);
  return http_->perform(request, reader, stop);
}

OpenAi::Exchange OpenAi::exchange(net::ClientRequest request, std::stop_token stop) const {
  if (!key_present()) return {std::unexpected(AppError::unavailable(kNoKey))};
  request.connect_timeout = limits_.connect;
  request.total_timeout = limits_.total;
  JsonAnswer reader(is_hosted());
  net::Outcome outcome = perform(std::move(request), reader, stop);
  // The flag lets `post` tell an abandoned call from a failed one. Transport failures are sorted
  // out next, as the reader's status means something only once an answer has arrived.
  if (outcome == net::Outcome::cancelled) return {std::unexpected(AppError::cancelled()), true};
  if (outcome == net::Outcome::unreachable || outcome == net::Outcome::timed_out)
    return {std::unexpected(transport_failure(is_hosted(), outcome))};
  if (!is_success(reader.status)) {
    if (is_hosted())
      return {std::unexpected(
          cloud::read_relay_failure(reader.status, reader.error_body.bytes(), *hosted_))};
    return {std::unexpected(api_failure(reader.status))};
  }
  return {reader.body.finish(outcome, is_hosted())};
}

models::Result<Value> OpenAi::send(net::ClientRequest request, std::stop_token stop) const {
  return exchange(std::move(request), stop).result;
}

models::Result<Value> OpenAi::post(std::string_view path, Sorted body, std::stop_token stop) const {
  // Narrowed before metering, so the ledger sees the model the relay will use.
  if (is_hosted()) cloud::prepare_body(path, body);
  // If the ledger refuses the call, TRY returns that error here, before a ticket is made or a
  // request is sent.
  std::optional<receipt::Call> call =
      TRY(tap_.begin(base_url_, path, body, key_present(), *ledger_));

  if (is_hosted() && path == "/realtime/client_secrets") {
    // No request goes out for this path. The body is kept behind a voice ticket, which
    // `hosted_call` later takes to place the call, and the ledger call is settled with the ticket
    // or its error.
    auto ticket = hosted_->voice_ticket(body);
    models::Result<Value> answer =
        ticket ? models::Result<Value>(Value(std::move(*ticket)))
               : models::Result<Value>(std::unexpected(std::move(ticket).error()));
    return receipt::Call::settle(std::move(call), std::move(answer));
  }

  net::ClientRequest request;
  request.method = "POST";
  request.url = base_url_ + std::string(path);
  request.headers.emplace_back("content-type", "application/json");
  request.body = models::json::dump(body);
  Exchange done = exchange(std::move(request), stop);
  // An abandoned call is left unsettled: dropping it records the estimate.
  if (done.cancelled) return done.result;
  return receipt::Call::settle(std::move(call), std::move(done.result));
}

models::Result<Value> OpenAi::stream_responses(
    Sorted body, const std::function<void(const ResponseStreamUpdate&)>& on_update,
    std::stop_token stop) const {
  // Set before narrowing and metering, so both see the body as a streamed request. A body that is
  // not an object is passed on unchanged.
  if (body.is_object()) body["stream"] = true;
  if (is_hosted()) cloud::prepare_body("/responses", body);
  std::optional<receipt::Call> call =
      TRY(tap_.begin(base_url_, "/responses", body, key_present(), *ledger_));
  if (!key_present()) return std::unexpected(AppError::unavailable(kNoKey));

  net::ClientRequest request;
  request.method = "POST";
  request.url = base_url_ + "/responses";
  request.headers.emplace_back("content-type", "application/json");
  request.body = models::json::dump(body);
  request.connect_timeout = limits_.connect;
  request.total_timeout = limits_.total;

  StreamAnswer reader(is_hosted(), on_update);
  net::Outcome outcome = perform(std::move(request), reader, stop);
  // Returns without settling, as `post` does for an abandoned call.
  if (outcome == net::Outcome::cancelled) return std::unexpected(AppError::cancelled());

  // Only a starting value, since each branch below assigns its own. Their order matters: transport
  // and status come before the mode, and a decoder error comes before an interruption because it
  // made the reader stop.
  models::Result<Value> result = std::unexpected(AppError::unavailable(kInvalid));
  if (outcome == net::Outcome::unreachable || outcome == net::Outcome::timed_out) {
    result = std::unexpected(transport_failure(is_hosted(), outcome));
  } else if (!is_success(reader.status)) {
    if (is_hosted()) {
      Value parsed = nullptr;
      if (auto v =
              models::json::parse(reader.error_body.bytes(), models::json::Duplicates::keep_last))
        parsed = std::move(*v);
      result = std::unexpected(cloud::relay_failure(reader.status, parsed));
    } else {
      result = std::unexpected(api_failure(reader.status));
    }
  } else if (reader.mode == StreamAnswer::Mode::unsupported) {
    result = std::unexpected(AppError::unavailable(kUnsupportedStream));
  } else if (reader.mode == StreamAnswer::Mode::json) {
    // A peer may answer a streaming request with plain JSON; that body becomes the result, and
    // `on_update` is not called.
    result = reader.body.finish(outcome, is_hosted());
  } else if (reader.decoder_error) {
    result = std::unexpected(std::move(*reader.decoder_error));
  } else if (outcome == net::Outcome::interrupted && !reader.complete) {
    result = std::unexpected(interrupted(is_hosted()));
  } else {
    // Reached with the final response in hand, or when the stream ended without one and without an
    // interruption; the decoder then decides what the result is.
    result = std::move(reader.decoder).finish();
  }
  return receipt::Call::settle_stream(std::move(call), std::move(result), reader.streamed);
}

}  // namespace provider
