#include "google_auth/auth_error.hpp"

namespace google_auth {

std::string_view AuthError::message() const {
  switch (code) {
    case ErrorCode::timeout:
      return "Sign-in timed out before the browser returned to Tarvik.";
    case ErrorCode::network:
      return "Google couldn't be reached. Make sure this Mac is online, then retry.";
    case ErrorCode::cancelled:
      return "Sign-in was cancelled.";
    case ErrorCode::state_mismatch:
      return "The browser returned a sign-in response that doesn't match this request.";
    case ErrorCode::profile_failed:
      return "Google didn't return your profile.";
    case ErrorCode::invalid_id_token:
      return "Google's identity token failed verification.";
    case ErrorCode::revocation_failed:
      return "Google didn't confirm that access was revoked.";
    case ErrorCode::authorization_failed:
      return "Google didn't authorize the sign-in.";
    case ErrorCode::token_exchange_failed:
      return "Google rejected the sign-in code.";
    case ErrorCode::invalid_request:
      break;
  }
  return "The sign-in request was invalid.";
}

models::json::Sorted failure(const AuthError& error) {
  models::json::Sorted line = models::json::Sorted::object();
  line["code"] = std::string(models::json::spelling(error.code));
  line["message"] = std::string(error.message());
  line["ok"] = false;
  line["reason"] = std::string(error.reason);
  line["type"] = "result";
  return line;
}

}  // namespace google_auth
