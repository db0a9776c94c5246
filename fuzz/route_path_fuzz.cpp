// The router's reading of a request, without a socket: the input is a request line ("METHOD
// TARGET"), header lines ("name: value") up to an empty line, and the body. Every answer carries
// the two local headers, and the router does what fuzz/local_api.hpp says it is meant to: the
// guard lets through only GET /health and the exact bearer token; a path no pattern matches is a
// 404, a method its pattern lacks a 405 that lists the pattern's methods; a JSON route wants a
// JSON content type; the handler gets the path parameters decoded and the query as an object of
// decoded texts, which written back as a query reads as the same object.
#include <string>
#include <string_view>

#include "app/query.hpp"
#include "local_api.hpp"
#include "property.hpp"

namespace {

http::Request request_of(std::string_view input) {
  http::Request request;
  size_t line = input.find('\n');
  std::string_view first = input.substr(0, line);
  input = line == std::string_view::npos ? std::string_view{} : input.substr(line + 1);
  size_t space = first.find(' ');
  request.method = std::string(first.substr(0, space));
  if (space != std::string_view::npos) request.target = std::string(first.substr(space + 1));
  while (!input.empty()) {
    line = input.find('\n');
    std::string_view header = input.substr(0, line);
    input = line == std::string_view::npos ? std::string_view{} : input.substr(line + 1);
    if (header.empty()) break;
    size_t colon = header.find(": ");
    if (colon == std::string_view::npos) continue;
    request.headers.emplace_back(header.substr(0, colon), header.substr(colon + 2));
  }
  request.body = std::string(input);
  return request;
}

std::string allow_of(const std::vector<std::string>& methods) {
  std::string allow;
  for (const auto& m : methods) {
    if (!allow.empty()) allow += ',';
    allow += m;
    if (m == "GET") allow += ",HEAD";
  }
  return allow;
}

void check(const http::Request& request) {
  const http::Response response = fuzz::router().route(request);
  const auto seen = fuzz::notebook().take();
  fuzz::check(response.header("cache-control") == "no-store" &&
                  response.header("x-content-type-options") == "nosniff",
              "every answer carries the two local headers");
  if (!fuzz::passes(request)) {
    fuzz::check(response.status == 401 && seen.empty(),
                "without the token only GET /health gets past the guard");
    return;
  }
  const std::string path(request.path());
  const auto pattern = fuzz::route_of(path);
  if (!pattern) {
    fuzz::check(response.status == 404 && response.body.empty() && seen.empty(),
                "a path that no pattern matches is a 404");
    return;
  }
  const bool head = request.method == "HEAD" && !fuzz::pattern_of(*pattern, "HEAD");
  const fuzz::Pattern* route = fuzz::pattern_of(*pattern, head ? "GET" : request.method);
  if (!route) {
    fuzz::check(response.status == 405 &&
                    response.header("allow") == allow_of(fuzz::methods_of(*pattern)) &&
                    seen.empty(),
                "a method the path lacks is a 405 that lists the path's methods");
    return;
  }
  if (route->body == app::BodyKind::json) {
    auto type = request.header("content-type");
    if (!type || !fuzz::json_type(*type)) {
      fuzz::check(response.status == 415 && seen.empty(), "a JSON route wants a JSON content type");
      return;
    }
  }
  const auto params = fuzz::params_of(*pattern, path);
  for (const auto& [name, value] : params)
    if (!models::text::is_valid_utf8(value)) {
      fuzz::check(response.status == 400 && seen.empty(),
                  "a path parameter that is not UTF-8 is refused");
      return;
    }
  if (route->body == app::BodyKind::json && !models::json::parse(request.body)) {
    fuzz::check((response.status == 400 || response.status == 422) && seen.empty(),
                "a body that does not read as JSON is refused");
    return;
  }
  std::optional<models::json::Value> query;
  if (route->path == "/search") {
    query = fuzz::query_of(request.query());
    if (!query) {
      fuzz::check(response.status == 400 && seen.empty(), "a query that does not read is refused");
      return;
    }
  }
  fuzz::check(response.status == 200 && seen.size() == 1 && seen[0].pattern == *pattern,
              "a request reaches the handler of the route its path and method lead to");
  fuzz::check(seen[0].params == params, "the handler gets the path parameters decoded");
  if (query) {
    fuzz::check(seen[0].query == query, "the handler gets the query as its decoded texts");
    auto again = app::query_object(fuzz::query_text(*query));
    fuzz::check(again && *again == *query, "a query written back reads as the same object");
  }
  if (head)
    fuzz::check(response.body.empty() &&
                    response.header("content-length") == std::to_string(pattern->size()),
                "a HEAD answer keeps only the length of its body");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check(request_of(std::string_view(reinterpret_cast<const char*>(data), size)));
  return 0;
}
