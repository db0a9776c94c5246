#pragma once
// The one client through which every model call of the runtime goes, either straight to the
// OpenAI API with the user's key or through the Tarvik AI hosted relay with the Mac's device
// token. Every call passes the cost ledger's budget gate before it is sent and leaves its ledger
// row before the caller sees the answer or the error.
//
// Every client meters into the ledger it was built with, and so does every copy of it.
//
// Copies are cheap: the HTTP client (one connection pool), the key, the ledger, the voice tickets
// and the revoked-notice flag are shared; the base URL, the relay origin and the metering context
// are copied, so retagging a copy never changes the value it came from.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/hosted.hpp"
#include "models/app_error.hpp"
#include "models/json.hpp"
#include "net/http_client.hpp"
#include "provider/stream_decoder.hpp"
#include "receipt/metering.hpp"
#include "records/task.hpp"

namespace provider {

// The public base address of the OpenAI API.
inline constexpr std::string_view kOpenAiBaseUrl = "https://api.openai.com/v1";
// The largest answer body read into memory: exactly 4 MiB is accepted.
inline constexpr uint64_t kAnswerLimit = 4 * 1024 * 1024;
// Streamed bodies are handed to the decoder in pieces of at most this size.
inline constexpr size_t kStreamChunk = 16 * 1024;

inline constexpr std::string_view kNoKey =
    "Add an OpenAI API key in Ostrel settings before starting voice or a task.";
inline constexpr std::string_view kClientSetupFailed =
    "Could not initialize the secure provider client.";
inline constexpr std::string_view kInvalidDeviceToken = "Invalid Tarvik device token.";

// Whether the model service or the relay refused a request as it was formed, so that a plainer
// form of the same request may pass: an invalid error with the 502 of a refusal passed on.
inline bool refused_as_formed(const models::AppError& error) {
  return error.code == models::ErrorCode::invalid && error.status == 502;
}

// One recording to transcribe.
struct TranscriptionRequest {
  std::string audio;
  std::string mime_type;  // the file part's Content-Type, e.g. "audio/webm"
  std::string file_name;  // e.g. "dictation.webm"
  std::string language;   // a language code, or "auto" for no hint
  std::vector<std::string> words;
  bool word_for_word = false;
};

struct TimeLimits {
  std::chrono::milliseconds connect{10'000};
  // From the start of connecting until the whole answer has been read, streamed ones included.
  std::chrono::milliseconds total{60'000};
};

class OpenAi {
 public:
  // A direct client: the key and the base URL (no trailing slash), metered as "app" into
  // `ledger` (never null).
  static models::Result<OpenAi> with_base_url(std::string api_key, std::string base_url,
                                              std::shared_ptr<receipt::Ledger> ledger);
  // A hosted client: the origin and the device token are checked; the base URL is the origin
  // followed by "/api/v1"; the sign-in notice switch starts off; calls are metered into `ledger`
  // (never null).
  static models::Result<OpenAi> hosted_relay(std::string_view origin, std::string device_token,
                                             std::shared_ptr<receipt::Ledger> ledger);

  // A copy metered for this trigger, with no job id.
  OpenAi for_trigger(receipt::Trigger trigger) const;
  // A copy metered for this task: "routine" when it belongs to a routine, else "job"; the job id
  // is the task's id.
  OpenAi for_task(const models::AgentTask& task) const;

  // Posts the JSON body to base URL + path and returns the JSON answer. With the relay the body
  // is first narrowed for it, and "/realtime/client_secrets" is answered here with a voice
  // ticket. A stop request through `stop` abandons the call: its ledger row is then an estimate.
  models::Result<models::json::Value> post(std::string_view path, models::json::Sorted body,
                                           std::stop_token stop = {}) const;

  // Sends a prepared POST request (URL and body set) with the credential and the time limits,
  // and reads its JSON answer; failures are worded for the user. Not metered by itself.
  models::Result<models::json::Value> send(net::ClientRequest request,
                                           std::stop_token stop = {}) const;

  // One streamed Responses request: `on_update` sees the text and reasoning summary so far as
  // the events arrive; the result is the final response.
  models::Result<models::json::Value> stream_responses(
      models::json::Sorted body, const std::function<void(const ResponseStreamUpdate&)>& on_update,
      std::stop_token stop = {}) const;

  // Transcribes one recording (base URL + "/audio/transcriptions"); the answer passes whole. A
  // stop request through `stop` abandons the call, as for `post`.
  models::Result<models::json::Value> transcribe(TranscriptionRequest request,
                                                 std::stop_token stop = {}) const;

  // Sends any request to the client's peer with its credential, on the shared connection pool,
  // and hands the answer to the reader. For the relay's voice calls, which read answers of
  // their own shape.
  net::Outcome perform(net::ClientRequest request, net::AnswerReader& reader,
                       std::stop_token stop = {}) const;

  // Whether the key holds something other than white space.
  bool key_present() const;
  bool is_hosted() const { return hosted_.has_value(); }
  const std::optional<cloud::Hosted>& hosted() const { return hosted_; }
  // The relay state, for the start-up to switch the sign-in notice on.
  cloud::Hosted* hosted_state() { return hosted_ ? &*hosted_ : nullptr; }
  const std::string& base_url() const { return base_url_; }
  // The shared HTTP client (its connection pool), for a request that must go without the
  // client's credential.
  const std::shared_ptr<net::HttpClient>& http_client() const { return http_; }
  const receipt::Tap& tap() const { return tap_; }
  // The ledger the client meters into, for readers of its month status.
  const std::shared_ptr<receipt::Ledger>& ledger() const { return ledger_; }

  // A copy with other time limits. Tests use it to reach the limits in milliseconds.
  OpenAi with_time_limits(TimeLimits limits) const;
  const TimeLimits& time_limits() const { return limits_; }

 private:
  // Only the two builders make clients, so that every client has its ledger.
  OpenAi() = default;

  // A call's answer, and whether a stop request abandoned it (then it is left unsettled).
  struct Exchange {
    models::Result<models::json::Value> result;
    bool cancelled = false;
  };
  Exchange exchange(net::ClientRequest request, std::stop_token stop) const;
  Exchange send_form(std::string_view path, net::Form form, std::stop_token stop) const;

  std::shared_ptr<net::HttpClient> http_;
  std::shared_ptr<const std::string> api_key_;
  std::string base_url_;
  std::optional<cloud::Hosted> hosted_;
  std::shared_ptr<receipt::Ledger> ledger_;
  receipt::Tap tap_;
  TimeLimits limits_;
};

}  // namespace provider
