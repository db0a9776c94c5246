#pragma once
// The one error value of the runtime: what kind of failure it is, a sentence for the user, the
// HTTP status it travels with, and, when the failing service said so, how long to wait.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "models/http.hpp"

namespace models {

// The kind of a failure. Code that decides by an error (retry it, answer a take-over, drop a
// tool and ask again) decides by its code: the message is worded for the user and may change.
// Each code has the status it usually travels with; an error whose contract fixes another status
// keeps that status beside the nearest code.
enum class ErrorCode : uint8_t {
  invalid,       // input that fails a check, or an ask refused as it stands (400)
  not_found,     // what was asked for does not exist, or no longer does (404)
  conflict,      // the present state does not allow it: out of date, used, expired, held (409)
  cancelled,     // the work was cancelled: a task, a voice edit (409)
  taken_over,    // the user took the controls and so cut the work short part-way (409)
  busy,          // a limited resource is in use; `retry_after` when it said how long (429)
  rate_limited,  // a rate, quota or billing limit of a service was reached (429)
  unreachable,   // a service could not be reached, timed out, or its answer broke off (503)
  unavailable,   // a service or feature did not deliver, or cannot serve now (503)
  upstream,      // a service answered with a passing failure of its own (502)
  filtered,      // the model service's safety filter stopped the answer (503)
  storage,       // a store of the runtime could not be read or written (503)
};

// The status an error of this code travels with unless its contract fixes another.
constexpr uint16_t default_status(ErrorCode code) {
  switch (code) {
    case ErrorCode::invalid:
      return 400;
    case ErrorCode::not_found:
      return 404;
    case ErrorCode::conflict:
    case ErrorCode::cancelled:
    case ErrorCode::taken_over:
      return 409;
    case ErrorCode::busy:
    case ErrorCode::rate_limited:
      return 429;
    case ErrorCode::upstream:
      return 502;
    case ErrorCode::unreachable:
    case ErrorCode::unavailable:
    case ErrorCode::filtered:
    case ErrorCode::storage:
      return 503;
  }
  return 500;
}

struct AppError {
  ErrorCode code;
  std::string message;
  uint16_t status;
  // The seconds a busy service asked to be left alone for, when it said.
  std::optional<uint64_t> retry_after;
  // Set on the taken-over error of a typing that the user's take-over stopped part-way. Its
  // message says how far the typing got, and the take-over answer passes it on; an error is told
  // for one by this, never by its words.
  bool typing_stopped = false;

  AppError(ErrorCode code, std::string_view message)
      : code(code), message(message), status(default_status(code)) {}
  // An error whose contract fixes a status other than its code's.
  AppError(ErrorCode code, std::string_view message, uint16_t status)
      : code(code), message(message), status(status) {}

  static AppError bad_request(std::string_view message) { return {ErrorCode::invalid, message}; }
  // An action that is refused: invalid as asked, with the 403 of a refusal.
  static AppError forbidden(std::string_view message) { return {ErrorCode::invalid, message, 403}; }
  static AppError not_found(std::string_view message) { return {ErrorCode::not_found, message}; }
  static AppError conflict(std::string_view message) { return {ErrorCode::conflict, message}; }
  static AppError cancelled() { return {ErrorCode::cancelled, "Task cancelled."}; }
  static AppError taken_over(std::string_view message) { return {ErrorCode::taken_over, message}; }
  static AppError busy(std::string_view message, std::optional<uint64_t> retry_after = {}) {
    AppError error{ErrorCode::busy, message};
    error.retry_after = retry_after;
    return error;
  }
  static AppError rate_limited(std::string_view message) {
    return {ErrorCode::rate_limited, message};
  }
  static AppError unreachable(std::string_view message) {
    return {ErrorCode::unreachable, message};
  }
  static AppError unavailable(std::string_view message) {
    return {ErrorCode::unavailable, message};
  }
  static AppError upstream(std::string_view message) { return {ErrorCode::upstream, message}; }
  static AppError filtered(std::string_view message) { return {ErrorCode::filtered, message}; }
  static AppError storage(std::string_view message) { return {ErrorCode::storage, message}; }

  // {"error": message}, compact, with content-type application/json.
  http::Response into_response() const;

  bool operator==(const AppError&) const = default;
};

// The outcome of a fallible operation: its value, or the AppError that says why there is none.
// A result can never be dropped unnoticed: ignoring one is a warning, so a discard that is right
// says so with a (void) cast and a reason beside it. It is a std::expected in every other way, and
// converts from and to the plain std::expected of the same types.
//
// The JSON reader's own `json::Error` (json.hpp) is not an AppError: it is a diagnosis with the
// field path that the route edge words as a 400 or 422, so it stays a type of its own.
template <class T>
class [[nodiscard]] Result : public std::expected<T, AppError> {
 public:
  using Base = std::expected<T, AppError>;
  using Base::Base;
  Result(const Base& other) : Base(other) {}
  Result(Base&& other) : Base(std::move(other)) {}

  // Two results of one type compare as std::expected does; declared here so that the standard
  // comparison with a plain value is never tried with a Result as that value.
  friend bool operator==(const Result& a, const Result& b) {
    return static_cast<const Base&>(a) == static_cast<const Base&>(b);
  }
};
using Status = Result<void>;

inline Status ok() {
  return {};
}

// Milliseconds since the Unix epoch, wall clock; 0 when the clock reads before the epoch.
uint64_t now_ms();

}  // namespace models

// TRY(expr): the value of a Result, or return its error from the enclosing function.
// TRY_STATUS(expr): the same for a Status (Result<void>).
// Both work for any std::expected whose error converts to the enclosing function's error type.
#define OSTREL_CONCAT_INNER(a, b) a##b
#define OSTREL_CONCAT(a, b) OSTREL_CONCAT_INNER(a, b)
#define TRY(...)                                                                       \
  ({                                                                                   \
    auto&& OSTREL_CONCAT(try_result_, __LINE__) = (__VA_ARGS__);                       \
    if (!OSTREL_CONCAT(try_result_, __LINE__))                                         \
      return std::unexpected(std::move(OSTREL_CONCAT(try_result_, __LINE__)).error()); \
    std::move(OSTREL_CONCAT(try_result_, __LINE__)).value();                           \
  })
#define TRY_STATUS(...)                                                                \
  do {                                                                                 \
    auto&& OSTREL_CONCAT(try_status_, __LINE__) = (__VA_ARGS__);                       \
    if (!OSTREL_CONCAT(try_status_, __LINE__))                                         \
      return std::unexpected(std::move(OSTREL_CONCAT(try_status_, __LINE__)).error()); \
  } while (0)
