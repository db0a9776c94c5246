/*
 * Runs one operation from request line to result line. `run_on` reads the line, starts the watch,
 * parses the request, picks the endpoints and hands over to `run_sign_in` or `run_revoke`. Both
 * pass the watch's stop token down and write no result once it is set. A refused request is still
 * a success of the mode when its failure line could be written.
 */
#include "google_auth/run.hpp"

#include "google_auth/crypto.hpp"
#include "google_auth/endpoints.hpp"
#include "google_auth/oauth_client.hpp"
#include "google_auth/parent_watch.hpp"
#include "google_auth/request.hpp"
#include "google_auth/revoke.hpp"
#include "google_auth/sign_in.hpp"

namespace google_auth {

namespace {

using Outcome = std::expected<void, std::string>;

constexpr uint64_t kDefaultTimeoutSeconds = 300;
constexpr uint64_t kMaxTimeoutSeconds = 600;
// The text when the watch on the desktop app cannot be started: the mode ends with no line.
constexpr std::string_view kNoWatch = "The sign-in could not watch its parent process.";

Outcome run_sign_in(const CliRequest& request, const Endpoints& endpoints, const ParentWatch& watch,
                    const LineWriter& write) {
  const uint64_t timeout = request.timeout_seconds.value_or(kDefaultTimeoutSeconds);
  // Compared as 64 bits before the cast to 32 below: 4,294,967,297 would otherwise turn into 1 and
  // pass. 0 and 601 are refused, 1 and 600 accepted.
  if (timeout < 1 || timeout > kMaxTimeoutSeconds)
    return write(failure({ErrorCode::invalid_request, "timeout"}));
  auto client = OAuthClient::make(request.client_id.value_or(""), request.client_secret);
  if (!client) return write(failure(client.error()));
  // The library is loaded here, by the one operation that needs it.
  auto crypto = Crypto::load();
  if (!crypto) return write(failure({ErrorCode::invalid_request, "http"}));
  auto sign_in =
      SignIn::prepare(endpoints, *client, static_cast<uint32_t>(timeout), std::move(*crypto));
  if (!sign_in) return write(failure(sign_in.error()));
  // The app needs this line to open the browser, so when it cannot be written there is no point in
  // waiting for a callback.
  if (auto written = write(authorize_line(sign_in->authorization_url())); !written) return written;
  auto outcome = sign_in->finish(watch.closed());
  // The desktop app went away first: the sign-in was dropped, and no one reads a line.
  if (watch.closed().stop_requested()) return {};
  return write(outcome ? signed_in_line(*outcome) : failure(outcome.error()));
}

Outcome run_revoke(const CliRequest& request, const Endpoints& endpoints, const ParentWatch& watch,
                   const LineWriter& write) {
  auto outcome = revoke(endpoints, request.token, watch.closed());
  // Checked after the call, so a result that came in just before the stop is dropped too.
  if (watch.closed().stop_requested()) return {};
  return write(outcome ? revoked_line(*outcome) : failure(outcome.error()));
}

}  // namespace

Outcome run_on(int input, const LineWriter& write) {
  auto line = read_request_line(input);
  if (!line) return std::unexpected(std::move(line).error());
  // Must follow the reading of the line, since the watch reads the same descriptor and would
  // swallow the request. It lives until this function returns, longer than either operation.
  auto watch = ParentWatch::start(input);
  if (!watch) return std::unexpected(std::string(kNoWatch));
  auto request = parse_request(*line);
  if (!request) return write(failure(request.error()));
  // A test origin that is present but empty still takes the loopback branch.
  auto endpoints =
      request->test_origin ? Endpoints::loopback(*request->test_origin) : Endpoints::google();
  if (!endpoints) return write(failure(endpoints.error()));
  if (request->operation == "revoke") return run_revoke(*request, *endpoints, *watch, write);
  if (request->operation == "sign-in") return run_sign_in(*request, *endpoints, *watch, write);
  return write(failure({ErrorCode::invalid_request, "operation"}));
}

Outcome run() {
  return run_on(0, emit);
}

}  // namespace google_auth
