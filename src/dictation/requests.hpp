#pragma once
// The small request bodies that several dictation routes share. Each refuses a member it does not
// name; a member given twice is refused by the body reader. No string is trimmed or checked here.

#include <string>

#include "models/codec.hpp"
#include "models/json.hpp"

namespace dictation {

// A body that carries nothing: an object without members.
struct Empty {
  static models::json::Read<Empty> from_json(const models::json::Value& v, const std::string& path);
};

// A body naming one entry by its id.
struct Id {
  std::string id;
  static models::json::Read<Id> from_json(const models::json::Value& v, const std::string& path);
};

constexpr auto fields(models::json::Of<Id>) {
  namespace json = models::json;
  std::tuple members{json::required("id", &Id::id)};
  return json::record<Id>(json::UnknownKeys::refuse_naming, members);
}

// A body carrying one text that the user no longer wants offered.
struct SuppressText {
  std::string text;
  static models::json::Read<SuppressText> from_json(const models::json::Value& v,
                                                    const std::string& path);
};

constexpr auto fields(models::json::Of<SuppressText>) {
  namespace json = models::json;
  std::tuple members{json::required("text", &SuppressText::text)};
  return json::record<SuppressText>(json::UnknownKeys::refuse_naming, members);
}

}  // namespace dictation
