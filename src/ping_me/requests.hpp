/*
 * Describes the JSON bodies for starting, stopping and forgetting a watch. Each struct is paired
 * with a fields function that ties JSON keys to its members, and its from_json reads a value
 * through that description. Only the shape of a body is described here, so limits such as
 * kMaxMinutes and the form of an id have to be checked by the code that uses the request.
 */
#pragma once
// The bodies of the watch routes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "look/rect.hpp"
#include "models/codec.hpp"

namespace ping_me {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
  static models::json::Read<Point> from_json(const models::json::Value& v, const std::string& path);
};

// Both coordinates are required, so the zeros in Point don't stand in for a missing key.
constexpr auto fields(models::json::Of<Point>) {
  namespace json = models::json;
  std::tuple members{json::required("x", &Point::x), json::required("y", &Point::y)};
  return json::record<Point>(json::UnknownKeys::refuse_naming, members).or_array("Point");
}

// The optional members let the code that starts a watch tell an absent rect, point, window or
// minutes from a zero. The 10 in everySeconds matches the default in Watch and lies between
// kEveryMin and kEveryMax.
struct StartRequest {
  std::optional<look::veil::Rect> rect;
  std::optional<Point> point;
  std::optional<uint32_t> window;
  std::string condition;
  uint64_t everySeconds = 10;
  bool modelChecks = true;
  std::vector<std::string> neverShow;
  std::optional<uint64_t> minutes;
  bool operator==(const StartRequest&) const = default;
  static models::json::Read<StartRequest> from_json(const models::json::Value& v,
                                                    const std::string& path);
};

constexpr auto fields(models::json::Of<StartRequest>) {
  namespace json = models::json;
  using R = StartRequest;
  // The strings are the keys clients send, so renaming a member is harmless but changing its
  // string changes the request format.
  std::tuple members{
      json::optional("rect", &R::rect),
      json::optional("point", &R::point),
      json::optional("window", &R::window),
      json::defaulted("condition", &R::condition),
      json::defaulted("everySeconds", &R::everySeconds),
      json::defaulted("modelChecks", &R::modelChecks),
      json::defaulted("neverShow", &R::neverShow),
      json::optional("minutes", &R::minutes),
  };
  return json::record<R>(json::UnknownKeys::refuse_naming, members).or_array("StartRequest");
}

// A missing id has a meaning of its own: it reaches Registry::stop as nullopt and stops every
// active watch.
struct StopRequest {
  std::optional<std::string> id;
  bool operator==(const StopRequest&) const = default;
  static models::json::Read<StopRequest> from_json(const models::json::Value& v,
                                                   const std::string& path);
};

constexpr auto fields(models::json::Of<StopRequest>) {
  namespace json = models::json;
  std::tuple members{json::optional("id", &StopRequest::id)};
  return json::record<StopRequest>(json::UnknownKeys::refuse_naming, members)
      .or_array("StopRequest");
}

struct ForgetRequest {
  std::string id;
  bool operator==(const ForgetRequest&) const = default;
  static models::json::Read<ForgetRequest> from_json(const models::json::Value& v,
                                                     const std::string& path);
};

constexpr auto fields(models::json::Of<ForgetRequest>) {
  namespace json = models::json;
  // Required, unlike the id of a StopRequest, so an empty object cannot be taken as a wish to
  // forget everything.
  std::tuple members{json::required("id", &ForgetRequest::id)};
  return json::record<ForgetRequest>(json::UnknownKeys::refuse_naming, members)
      .or_array("ForgetRequest");
}

}  // namespace ping_me
