/*
 * Asks the revocation endpoint to revoke a token and sorts the answer into three results: false
 * when it was revoked now, true when it was already invalid, and an error for the rest.
 */
#include "google_auth/revoke.hpp"

#include "google_auth/answer_values.hpp"
#include "google_auth/encoding.hpp"

namespace google_auth {

namespace json = models::json;

AuthResult<bool> revoke(const Endpoints& endpoints, const std::optional<std::string>& token,
                        std::stop_token stop) {
  if (!token || !is_visible_ascii(*token, 4096)) return fail(ErrorCode::invalid_request, "token");
  const ProviderClient http = TRY(endpoints.http());
  net::ClientRequest request;
  request.url = endpoints.revocation;
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = form::pair("token", *token);
  // A confirmation needs no body; a refusal is read to tell an already invalid token apart.
  auto reply =
      http.send(std::move(request), kMaxRevocationAnswerBytes, BodyWanted::on_failure, stop);
  if (!reply) return fail(ErrorCode::network, "revocation");
  if (reply->success()) return false;
  // A 400 whose "error" is "invalid_token" counts as done, since the token is unusable either way.
  // Another error word, a 503 or a body cut short ends in the failure below.
  if (reply->status == 400 && reply->whole()) {
    auto answer = json::parse(reply->body, json::Duplicates::keep_last);
    const json::Value* error = answer ? json::member(*answer, "error") : nullptr;
    if (error && error->is_string() && error->get_ref<const std::string&>() == "invalid_token")
      return true;
  }
  return fail(ErrorCode::revocation_failed, "status");
}

}  // namespace google_auth
