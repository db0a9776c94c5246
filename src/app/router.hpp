#pragma once
// The local HTTP API as one socket-free function from request to response: the token guard first,
// then the route table (404 for an unknown path, 405 with `Allow` for an unknown method), the body
// rules, the handler, and the two local headers on every answer. The server calls `decide` once
// the request head has arrived, so a refused request is answered before its body is read, and
// hands the route it chose to `answer` once the body is in: the route is looked up once.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "app/route.hpp"
#include "models/http.hpp"

namespace app {

inline constexpr uint64_t kBodyLimit = 12 * 1024 * 1024;  // 12 MiB, every route

class Router {
 public:
  // Routes are matched in the order given. A route with the method and the path shape (its
  // parameters' names aside) of an earlier one could never answer: it is left out and listed in
  // `duplicates`, which the composition root refuses to serve with.
  Router(AppState state, Routes routes);

  // The routes left out as repeats of an earlier one, as "METHOD pattern", in the order given.
  const std::vector<std::string>& duplicates() const { return duplicates_; }

  // What the request head alone decides: the answer (401, 404, 405, 415, with the local
  // headers; the body is never read), or else the route that is to answer the whole request.
  struct Decision {
    std::optional<http::Response> answer;
    size_t route = 0;       // without an answer: the route, as `answer` takes it
    bool may_block = true;  // without an answer: whether that route's handler may block
  };
  Decision decide(const http::Request& head) const;

  // The whole request, body included, for the route that `decide` chose from its head.
  http::Response answer(const http::Request& request, size_t route) const;

  // The answer that the request head alone already decides, or none when the body is to be
  // read and the request routed: `decide` without the route.
  std::optional<http::Response> check_head(const http::Request& head) const;

  // The whole request, body included: `decide`, then `answer`.
  http::Response route(const http::Request& request) const;

  // A plain-text refusal of the HTTP layer (413 and the like), with the local headers.
  http::Response reject(uint16_t status, std::string text) const;

  // 413 for a body over the limit.
  http::Response body_too_large() const;

 private:
  struct Node;
  // A route's parameters: their names and the indices of their path segments, pattern order.
  struct Params {
    std::vector<std::string> names;
    std::vector<size_t> segments;
  };
  const Node* match(std::string_view path) const;
  const Route* method_route(const Node& node, std::string_view method) const;
  http::Response not_allowed(const Node& node) const;
  std::optional<http::Response> decide_head(const http::Request& request,
                                            const Route*& route) const;
  http::Response run(const Route& route, const http::Request& request) const;

  AppState state_;                            // read by quick handlers, copied for the others
  std::shared_ptr<const std::string> token_;  // the guard's own copy
  Routes routes_;
  std::vector<Params> params_;  // per route
  std::shared_ptr<Node> root_;
  std::vector<std::string> duplicates_;
};

// True for a content type of type application and subtype json or "+json" (parameters allowed).
bool is_json_content_type(std::string_view value);

// Percent-decodes one path segment; none when the result is not UTF-8. A "%" that does not start
// an escape of two hex digits is kept as it is.
std::optional<std::string> percent_decode_segment(std::string_view segment);

}  // namespace app
