#pragma once
// What the desktop app sends to have a text placed in a captured field, and how it was placed.

#include <cstdint>
#include <optional>
#include <string>

#include "models/codec.hpp"

namespace dictation::target {

struct InsertRequest {
  std::string target_id;
  std::string text;
  std::optional<std::string> history_id;  // the history entry of this text
  std::optional<uint64_t> finish_ms;      // the desktop app's figure, passed to the history mark

  bool operator==(const InsertRequest&) const = default;
  static models::json::Read<InsertRequest> from_json(const models::json::Value& v,
                                                     const std::string& path);
};

// Unknown members are refused naming the four, repeated ones too; the array of the values in
// this order is read as well, holding at least the first two.
constexpr auto fields(models::json::Of<InsertRequest>) {
  namespace json = models::json;
  using R = InsertRequest;
  std::tuple members{
      json::required("targetId", &R::target_id),
      json::required("text", &R::text),
      json::optional("historyId", &R::history_id),
      json::optional("finishMs", &R::finish_ms),
  };
  return json::record<R>(json::UnknownKeys::refuse_naming, members).or_array("InsertRequest");
}

struct Placed {
  bool paste = false;      // false: written directly through accessibility
  bool confirmed = false;  // the text was seen arriving in the field

  bool operator==(const Placed&) const = default;
};

}  // namespace dictation::target
