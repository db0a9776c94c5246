#pragma once
// The query string of a request read as a record, the way a JSON body is: the query becomes a
// JSON object of decoded texts, and the record reads it with its own `from_json`, so an unknown
// or repeated key is refused like in a body.

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "models/http.hpp"
#include "models/json.hpp"

namespace app {

// The query string as a JSON object of decoded texts ("+" is a space, a key without "=" has the
// empty text); refused when it is not a well-formed query, a text is not UTF-8 or a key is given
// twice.
models::json::Read<models::json::Value> query_object(std::string_view query);

// The plain-text 400 of a query that does not fit its record.
http::Response query_refusal(const models::json::Error& error);

// The request's query read as `Query` with `Query::from_json(value, path)`, or the refusal.
template <class Query>
std::expected<Query, http::Response> read_query(const http::Request& request) {
  auto object = query_object(request.query());
  if (!object) return std::unexpected(query_refusal(object.error()));
  auto record = Query::from_json(*object, std::string{});
  if (!record) return std::unexpected(query_refusal(record.error()));
  return std::move(*record);
}

}  // namespace app
