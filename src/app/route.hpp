#pragma once
// What a feature registers with the router: a method, a path pattern and a handler, and what kind
// of body the route takes. Patterns are literal segments and parameter segments in braces
// ("/agents/{id}/cancel"); a parameter matches one non-empty segment and reaches the handler
// percent-decoded. A feature offers its routes as functions that take nothing; the composition
// root merges them in their fixed order.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app_state.hpp"
#include "app/query.hpp"
#include "models/app_error.hpp"
#include "models/http.hpp"
#include "models/json.hpp"

namespace app {

struct PathParams {
  std::vector<std::pair<std::string, std::string>> values;  // name, decoded text; pattern order
  const std::string* find(std::string_view name) const;
};

// One request as a handler sees it: the request and its decoded path parameters.
struct Incoming {
  const http::Request& request;
  PathParams params;

  // The decoded path parameter `name`; empty when the pattern has none of that name (the router
  // matches a parameter only to a non-empty segment).
  std::string_view param(std::string_view name) const;
};

// Every handler gets its own copy of the application state, and reads its services from it.
using Handler = std::function<models::Result<http::Response>(AppState&, const Incoming&)>;

// A handler that never blocks (no peer, file or long-held lock to wait on) and only reads the
// state. The server answers such a route on its I/O thread, over the router's own state, with
// no hand-over to a worker and no copy of the state.
using QuickHandler =
    std::function<models::Result<http::Response>(const AppState&, const Incoming&)>;

enum class BodyKind {
  none,  // the body is not looked at
  json,  // a JSON record: the content type is checked before the handler runs
  raw,   // the bytes as sent
};

struct Route {
  std::string method;
  std::string pattern;
  BodyKind body = BodyKind::none;
  Handler handler;       // may block: runs on a worker thread
  QuickHandler quick{};  // set instead of `handler` by a route that never blocks

  bool may_block() const { return !quick; }
};

using Routes = std::vector<Route>;

// The plain-text refusals of a body that is not the JSON record the route expects.
http::Response not_json(std::string_view parser_message);      // 400
http::Response wrong_shape(const models::json::Error& error);  // 422

// The body parsed as JSON, or the 400 (not JSON) or 422 (a key given twice) refusal.
std::expected<models::json::Value, http::Response> parse_json_body(const http::Request& request);

inline Route get(std::string pattern, Handler handler) {
  return Route{"GET", std::move(pattern), BodyKind::none, std::move(handler)};
}

// A GET route whose handler never blocks (see `QuickHandler`).
inline Route quick_get(std::string pattern, QuickHandler handler) {
  return Route{"GET", std::move(pattern), BodyKind::none, {}, std::move(handler)};
}

// A GET route whose query string is the record `Query`, read with `read_query`;
// `handler(state, incoming, query)` runs only for a query that reads.
template <class Query, class F>
Route get_query(std::string pattern, F handler) {
  return get(std::move(pattern),
             [handler = std::move(handler)](
                 AppState& state, const Incoming& incoming) -> models::Result<http::Response> {
               auto query = read_query<Query>(incoming.request);
               if (!query) return std::move(query).error();
               return handler(state, incoming, std::move(*query));
             });
}

inline Route post_raw(std::string pattern, Handler handler) {
  return Route{"POST", std::move(pattern), BodyKind::raw, std::move(handler)};
}

// A POST route whose body is the JSON record `Record`, read with
// `Record::from_json(value, path)`; `handler(state, incoming, record)` runs only for a body that
// reads, so a refused body never reaches it.
template <class Record, class F>
Route post_json(std::string pattern, F handler) {
  return Route{"POST", std::move(pattern), BodyKind::json,
               [handler = std::move(handler)](
                   AppState& state, const Incoming& incoming) -> models::Result<http::Response> {
                 auto value = parse_json_body(incoming.request);
                 if (!value) return std::move(value).error();
                 auto record = Record::from_json(*value, std::string{});
                 if (!record) return wrong_shape(record.error());
                 return handler(state, incoming, std::move(*record));
               }};
}

// 200 with the JSON of `view`.
http::Response answer(const models::json::Sorted& view);
// The same for a view that may have failed: its error passes unchanged.
models::Result<http::Response> answer(models::Result<models::json::Sorted> view);

}  // namespace app
