#pragma once
// The one error value of the runtime: a sentence for the user and the HTTP status it travels with.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "models/http.hpp"

namespace models {

struct AppError {
  std::string message;
  uint16_t status = 500;

  static AppError bad_request(std::string_view message) { return {std::string(message), 400}; }
  static AppError forbidden(std::string_view message) { return {std::string(message), 403}; }
  static AppError unavailable(std::string_view message) { return {std::string(message), 503}; }
  static AppError cancelled() { return {"Task cancelled.", 409}; }
  static AppError with_status(uint16_t status, std::string_view message) {
    return {std::string(message), status};
  }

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
