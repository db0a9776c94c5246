#include "app/route.hpp"

namespace app {

const std::string* PathParams::find(std::string_view name) const {
  for (const auto& [k, v] : values)
    if (k == name) return &v;
  return nullptr;
}

std::string_view Incoming::param(std::string_view name) const {
  const std::string* value = params.find(name);
  return value ? std::string_view(*value) : std::string_view{};
}

http::Response not_json(std::string_view parser_message) {
  return http::Response::text(
      400, "Failed to parse the request body as JSON: " + std::string(parser_message));
}

http::Response wrong_shape(const models::json::Error& error) {
  return http::Response::text(
      422, "Failed to deserialize the JSON body into the target type: " + error.text());
}

std::expected<models::json::Value, http::Response> parse_json_body(const http::Request& request) {
  auto value = models::json::parse(request.body);
  if (value) return std::move(*value);
  if (value.error().kind == models::json::Error::Kind::syntax)
    return std::unexpected(not_json(value.error().reason));
  return std::unexpected(wrong_shape(value.error()));
}

http::Response answer(const models::json::Sorted& view) {
  return http::Response::json(200, models::json::dump(view));
}

models::Result<http::Response> answer(models::Result<models::json::Sorted> view) {
  if (!view) return std::unexpected(std::move(view).error());
  return answer(*view);
}

}  // namespace app
