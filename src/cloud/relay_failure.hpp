#pragma once
// What a failed relay answer means for the user: the mapping of the relay's statuses and error
// bodies to sentences, the wording of when the allowance resets, and the one-time notice to the
// desktop app that the relay has signed this Mac out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/hosted.hpp"
#include "models/app_error.hpp"
#include "models/json.hpp"
#include "net/http_client.hpp"

namespace cloud {

inline constexpr size_t kRelayErrorBodyLimit = 16 * 1024;
inline constexpr std::string_view kCouldNotAccept = "Tarvik AI couldn't accept this request.";

// The error for a relay status and its error body (null when there is none or it is not JSON).
// Its code says what a caller may do about it: busy (with the seconds the relay asked for, when
// it gave them) and upstream (a passing failure) may be tried again; invalid with 502 is a refusal
// of the request as it was formed.
models::AppError relay_failure(uint16_t status, const models::json::Value& body);

// Gathers a relay error body: at most 16 KiB, a chunk that would go past that is dropped and
// reading stops there.
class RelayErrorBody {
 public:
  // False once nothing more is to be read.
  bool take(std::string_view chunk);
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  bool full_ = false;
};

// The error for a relay status and the gathered body. On 401 the client's revoked-notice flag is
// set, and the first time it is set with the notice switch on, the signed-out line is written.
models::AppError read_relay_failure(uint16_t status, std::string_view body, const Hosted& hosted);

// The error for a relay request that got no answer or timed out (unreachable, 503).
models::AppError unreachable(net::Outcome outcome);

// Unix seconds of "YYYY-MM-DD" with an optional time and offset; none for anything else.
std::optional<int64_t> iso_seconds(std::string_view text);

// "March 5": the local calendar day of a reset time (the UTC day when the local one is unusable).
std::optional<std::string> reset_day(std::string_view resets_at);

// Writes {"state":"revoked","type":"hosted-sign-in"} on standard output; best effort.
void write_signed_out_notice();

}  // namespace cloud
