#pragma once
// The failures of the sign-in mode: a kind that the desktop app acts on, a short word that names
// the field or step that failed, and the sentence the app shows. Both the kind and the word are
// fixed texts of the program, never copied from what Google or the browser sent, so a failure line
// can carry nothing of theirs.

#include <expected>
#include <string_view>

#include "models/codec.hpp"

namespace google_auth {

enum class ErrorCode {
  timeout,
  network,
  cancelled,
  state_mismatch,
  profile_failed,
  invalid_id_token,
  revocation_failed,
  authorization_failed,
  token_exchange_failed,
  invalid_request,
};

constexpr models::json::EnumTable<ErrorCode, 10> spellings(ErrorCode) {
  return {{
      {ErrorCode::timeout, "timeout"},
      {ErrorCode::network, "network"},
      {ErrorCode::cancelled, "cancelled"},
      {ErrorCode::state_mismatch, "state_mismatch"},
      {ErrorCode::profile_failed, "profile_failed"},
      {ErrorCode::invalid_id_token, "invalid_id_token"},
      {ErrorCode::revocation_failed, "revocation_failed"},
      {ErrorCode::authorization_failed, "authorization_failed"},
      {ErrorCode::token_exchange_failed, "token_exchange_failed"},
      {ErrorCode::invalid_request, "invalid_request"},
  }};
}

struct AuthError {
  ErrorCode code = ErrorCode::invalid_request;
  std::string_view reason;  // always a literal of the program

  // The user text of the code.
  std::string_view message() const;

  bool operator==(const AuthError&) const = default;
};

template <class T>
using AuthResult = std::expected<T, AuthError>;

inline std::unexpected<AuthError> fail(ErrorCode code, std::string_view reason) {
  return std::unexpected(AuthError{code, reason});
}

// The failure result line: {code, message, ok: false, reason, type: "result"}.
models::json::Sorted failure(const AuthError& error);

}  // namespace google_auth
