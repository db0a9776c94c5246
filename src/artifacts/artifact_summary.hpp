#pragma once
// The record of one generated file, kept on the task that made it and in the history-wide index.

#include <cstdint>
#include <string>
#include <string_view>

#include "models/app_error.hpp"
#include "models/codec.hpp"

namespace artifacts {

struct ArtifactSummary {
  std::string id;
  std::string helper_id;
  std::string task_id;
  std::string turn_id;
  std::string name;
  std::string media_type;
  uint64_t byte_length = 0;
  uint64_t created_at = 0;

  static models::json::Read<ArtifactSummary> from_json(const models::json::Value& v,
                                                       const std::string& path = {});
  models::json::Value to_json() const;

  // Canonical ids, the media type of the name, at most 1 MiB, createdAt from 1 to 2^53 - 1;
  // else "The generated file record is invalid." (a name that breaks a rule gives that rule's
  // error).
  models::Status validate() const;

  // All eight members equal.
  bool eq(const ArtifactSummary& other) const { return *this == other; }
  bool operator==(const ArtifactSummary&) const = default;
};

// All eight members required; a member given twice or any other member refused. Written in
// declared order (the form of the task history file).
constexpr auto fields(models::json::Of<ArtifactSummary>) {
  namespace json = models::json;
  using R = ArtifactSummary;
  std::tuple members{
      json::required("id", &R::id),
      json::required("helperId", &R::helper_id),
      json::required("taskId", &R::task_id),
      json::required("turnId", &R::turn_id),
      json::required("name", &R::name),
      json::required("mediaType", &R::media_type),
      json::required("byteLength", &R::byte_length),
      json::required("createdAt", &R::created_at),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// 36 characters: five groups of 8, 4, 4, 4 and 12 lower-case hexadecimal digits joined by "-".
bool canonical_id(std::string_view text);

// The media type a generated file's name gives, or the 400 error of the first name rule it breaks.
models::Result<std::string> media_type(std::string_view name);

}  // namespace artifacts
