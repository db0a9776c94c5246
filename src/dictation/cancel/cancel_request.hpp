#pragma once
// What a cancel names: any of the ids the desktop app knows of one dictation.

#include <optional>
#include <string>
#include <string_view>

#include "models/app_error.hpp"
#include "models/codec.hpp"
#include "models/json.hpp"

namespace dictation::cancel {

inline constexpr std::string_view kInvalidCancel = "Invalid dictation to cancel.";

struct CancelRequest {
  std::optional<std::string> dictation_id;
  std::optional<std::string> target_id;
  std::optional<std::string> session_id;
  std::optional<std::string> history_id;

  bool operator==(const CancelRequest&) const = default;
  static models::json::Read<CancelRequest> from_json(const models::json::Value& v,
                                                     const std::string& path);

  // Each id that is there must be 1 to 64 ASCII letters, digits, "-" or "_"; else 400. A request
  // that names nothing is valid: it cancels everything in flight.
  models::Status validate() const;
};

// Every member optional; an unknown member is refused naming the four, a repeated one too.
constexpr auto fields(models::json::Of<CancelRequest>) {
  namespace json = models::json;
  using R = CancelRequest;
  std::tuple members{
      json::optional("dictationId", &R::dictation_id),
      json::optional("targetId", &R::target_id),
      json::optional("sessionId", &R::session_id),
      json::optional("historyId", &R::history_id),
  };
  return json::record<R>(json::UnknownKeys::refuse_naming, members);
}

}  // namespace dictation::cancel
