#pragma once
// Metering of outbound calls. A model call passes the budget gate before it is sent and leaves
// exactly one ledger row afterwards: settled with its reply or error, or, when its caller gives
// up on it, recorded as failed with an estimate from the request's size. Calls to other services
// (connected apps, MCP servers, web reads) are recorded without gate or price.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "models/app_error.hpp"
#include "models/json.hpp"
#include "receipt/ledger.hpp"
#include "receipt/row.hpp"

namespace receipt {

// One metered model call in flight. Whichever comes first of settle, settle_stream and the
// destructor records its row; the others find nothing left to do.
class Call {
 public:
  Call(Call&& other) noexcept;
  Call& operator=(Call&& other) noexcept;
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  // A call dropped unsettled is recorded as failed, with input estimated from its parts.
  ~Call();

  // Records the row from the outcome and hands the outcome back unchanged.
  models::Result<models::json::Value> settle(models::Result<models::json::Value> outcome);
  models::Result<models::json::Sorted> settle(models::Result<models::json::Sorted> outcome);
  // For streamed answers: an error after part of the answer arrived is recorded as a dropped
  // call (the estimate), since the service may well have billed for the request.
  models::Result<models::json::Value> settle_stream(models::Result<models::json::Value> outcome,
                                                    bool streamed);
  models::Result<models::json::Sorted> settle_stream(models::Result<models::json::Sorted> outcome,
                                                     bool streamed);

  // The same for a call that may not be metered at all (none: the outcome passes through).
  static models::Result<models::json::Value> settle(std::optional<Call> call,
                                                    models::Result<models::json::Value> outcome);
  static models::Result<models::json::Sorted> settle(std::optional<Call> call,
                                                     models::Result<models::json::Sorted> outcome);
  static models::Result<models::json::Value> settle_stream(
      std::optional<Call> call, models::Result<models::json::Value> outcome, bool streamed);
  static models::Result<models::json::Sorted> settle_stream(
      std::optional<Call> call, models::Result<models::json::Sorted> outcome, bool streamed);

  // The unfinished row, until it is recorded.
  const Row* pending() const { return row_ ? &*row_ : nullptr; }

 private:
  friend struct Tap;
  Call(Row row, Ledger& ledger) : row_(std::move(row)), ledger_(&ledger) {}
  template <class J>
  models::Result<J> settle_with(models::Result<J> outcome);
  template <class J>
  void finish_with_reply(Row& row, const J& reply);
  void drop();

  std::optional<Row> row_;
  Ledger* ledger_;
};

// The metering context a model client carries: who asks, and for which task or job.
struct Tap {
  Trigger trigger = Trigger::app;
  std::shared_ptr<const std::string> job;

  // Gate and open a metered call for a request to base_url + path, to be recorded in `ledger`,
  // which must outlive the call. `metered` says whether the client holds a key that is not
  // blank; without one nothing is gated or recorded (none) and the ledger is not touched.
  models::Result<std::optional<Call>> begin(std::string_view base_url, std::string_view path,
                                            const models::json::Value& body, bool metered,
                                            Ledger& ledger) const;
  models::Result<std::optional<Call>> begin(std::string_view base_url, std::string_view path,
                                            const models::json::Sorted& body, bool metered,
                                            Ledger& ledger) const;
  // The same for a transcription of `audio_bytes` bytes of audio.
  models::Result<std::optional<Call>> begin_audio(std::string_view base_url, uint64_t audio_bytes,
                                                  std::string_view model, bool metered,
                                                  Ledger& ledger) const;

 private:
  template <class J>
  models::Result<std::optional<Call>> begin_with(std::string_view base_url, std::string_view path,
                                                 const J& body, bool metered, Ledger& ledger) const;
};

// Records a call to another service in `ledger` (no gate, no price).
void outbound_call(Trigger trigger, CallKind kind, std::string_view url, uint64_t body_bytes,
                   bool ok, Ledger& ledger);

// Notes in `ledger` that a screenshot with `count` veiled areas is about to be sent; the next
// metered request into that ledger that carries an image within two minutes records the count.
void note_veils(uint64_t count, Ledger& ledger);

// The host of a URL as a row names it: lower-case ASCII domain (or IP address, IPv6 in brackets),
// with ":port" when the port is not the scheme's default; "unknown" when there is none.
std::string host_of(std::string_view url);

}  // namespace receipt
