/*
 * Splits a request target at its first "?", looks up headers, and builds ready-made responses.
 * Header searches share one comparison that folds ASCII letters only, whatever the locale. The
 * lookups return views into the object's own strings, so a result is good only while that object
 * lives unchanged.
 */
#include "models/http.hpp"

namespace http {

namespace {
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

bool header_name_equals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string_view Request::path() const {
  std::string_view t = target;
  auto q = t.find('?');
  return q == std::string_view::npos ? t : t.substr(0, q);
}

std::string_view Request::query() const {
  std::string_view t = target;
  // Only the first "?" splits: "/a?x=1?y" gives the path "/a" and the query "x=1?y".
  auto q = t.find('?');
  return q == std::string_view::npos ? std::string_view{} : t.substr(q + 1);
}

std::optional<std::string_view> Request::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (header_name_equals(k, name)) return std::string_view(v);
  return std::nullopt;
}

void Response::set_header(std::string_view name, std::string value) {
  // Erasing every match first leaves a single header of that name. The new one goes to the end, so
  // a replaced header loses its earlier place.
  std::erase_if(headers, [&](const auto& h) { return header_name_equals(h.first, name); });
  headers.emplace_back(std::string(name), std::move(value));
}

std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (header_name_equals(k, name)) return std::string_view(v);
  return std::nullopt;
}

Response Response::json(uint16_t status, std::string body) {
  Response r{status, {}, std::move(body)};
  r.headers.emplace_back("content-type", "application/json");
  return r;
}

Response Response::text(uint16_t status, std::string body) {
  Response r{status, {}, std::move(body)};
  r.headers.emplace_back("content-type", "text/plain; charset=utf-8");
  return r;
}

Response Response::empty(uint16_t status) {
  return Response{status, {}, {}};
}

}  // namespace http
