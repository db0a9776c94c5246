#include "app/router.hpp"

#include <map>

#include <boost/url/grammar/hexdig_chars.hpp>
#include <boost/url/pct_string_view.hpp>

#include "app/guard.hpp"
#include "models/text.hpp"

namespace app {

struct Router::Node {
  std::map<std::string, std::unique_ptr<Node>, std::less<>> literals;
  std::unique_ptr<Node> param;
  std::vector<size_t> routes;  // indices into routes_, registration order
};

namespace {

std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> segments;
  if (!path.starts_with('/')) return segments;
  path.remove_prefix(1);
  for (;;) {
    size_t slash = path.find('/');
    segments.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

bool is_param(std::string_view segment) {
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The segment with every "%" that does not start an escape of two hex digits written as "%25",
// so that such a "%" stays as it was sent and the rest decodes.
std::string escape_stray_percent(std::string_view segment) {
  std::string out;
  out.reserve(segment.size());
  for (size_t i = 0; i < segment.size(); ++i) {
    out.push_back(segment[i]);
    if (segment[i] != '%') continue;
    bool escape = i + 2 < segment.size() && boost::urls::grammar::hexdig_chars(segment[i + 1]) &&
                  boost::urls::grammar::hexdig_chars(segment[i + 2]);
    if (!escape) out += "25";
  }
  return out;
}

// The last touches of every routed answer: a HEAD answer keeps only the length of its body, and
// every answer gets the local headers.
void finish(const http::Request& request, http::Response& response) {
  if (request.method == "HEAD") {
    response.set_header("content-length", std::to_string(response.body.size()));
    response.body.clear();
  }
  local_response_headers(response);
}

}  // namespace

bool is_json_content_type(std::string_view value) {
  std::string_view essence = trim_ows(value.substr(0, value.find(';')));
  size_t slash = essence.find('/');
  if (slash == std::string_view::npos) return false;
  std::string type = models::text::to_lower_ascii(essence.substr(0, slash));
  std::string subtype = models::text::to_lower_ascii(essence.substr(slash + 1));
  if (type != "application" || subtype.empty()) return false;
  return subtype == "json" || (subtype.size() > 5 && subtype.ends_with("+json"));
}

std::optional<std::string> percent_decode_segment(std::string_view segment) {
  const std::string escaped = escape_stray_percent(segment);
  auto encoded = boost::urls::make_pct_string_view(escaped);
  if (!encoded) return std::nullopt;  // cannot happen: every "%" now starts an escape
  std::string out = encoded->decode();
  if (!models::text::is_valid_utf8(out)) return std::nullopt;
  return out;
}

Router::Router(AppState state, Routes routes)
    : state_(std::move(state)), token_(state_.token), root_(std::make_shared<Node>()) {
  for (auto& route : routes) {
    Node* node = root_.get();
    Params params;
    size_t index = 0;
    for (std::string_view segment : split_path(route.pattern)) {
      if (is_param(segment)) {
        params.names.emplace_back(segment.substr(1, segment.size() - 2));
        params.segments.push_back(index);
        if (!node->param) node->param = std::make_unique<Node>();
        node = node->param.get();
      } else {
        auto it = node->literals.find(segment);
        if (it == node->literals.end())
          it = node->literals.emplace(std::string(segment), std::make_unique<Node>()).first;
        node = it->second.get();
      }
      ++index;
    }
    bool duplicate = false;
    for (size_t index : node->routes)
      if (routes_[index].method == route.method) duplicate = true;
    if (duplicate) {
      duplicates_.push_back(route.method + " " + route.pattern);
      continue;
    }
    node->routes.push_back(routes_.size());
    routes_.push_back(std::move(route));
    params_.push_back(std::move(params));
  }
}

// The node of the first pattern that the path's segments match, or none. Literal segments are
// tried before the parameter at each level; when a literal branch leads nowhere the parameter is
// tried instead. The segments are read off the path as the walk goes, so matching allocates
// nothing.
const Router::Node* Router::match(std::string_view path) const {
  if (!path.starts_with('/')) return nullptr;
  path.remove_prefix(1);
  // `rest` holds the segments still to match; `done` says there are none left.
  auto walk = [](auto& self, const Node& node, std::string_view rest, bool done) -> const Node* {
    if (done) return node.routes.empty() ? nullptr : &node;
    size_t slash = rest.find('/');
    bool last = slash == std::string_view::npos;
    std::string_view segment = rest.substr(0, slash);
    std::string_view next = last ? std::string_view{} : rest.substr(slash + 1);
    if (auto it = node.literals.find(segment); it != node.literals.end())
      if (const Node* found = self(self, *it->second, next, last)) return found;
    if (node.param && !segment.empty())
      if (const Node* found = self(self, *node.param, next, last)) return found;
    return nullptr;
  };
  return walk(walk, *root_, path, false);
}

const Route* Router::method_route(const Node& node, std::string_view method) const {
  for (size_t index : node.routes)
    if (routes_[index].method == method) return &routes_[index];
  if (method == "HEAD") return method_route(node, "GET");
  return nullptr;
}

http::Response Router::not_allowed(const Node& node) const {
  std::string allow;
  for (size_t index : node.routes) {
    const std::string& method = routes_[index].method;
    if (!allow.empty()) allow += ',';
    allow += method;
    if (method == "GET") allow += ",HEAD";
  }
  http::Response response = http::Response::empty(405);
  response.set_header("allow", allow);
  return response;
}

std::optional<http::Response> Router::decide_head(const http::Request& request,
                                                  const Route*& route) const {
  if (!require_local_token(request, *token_)) return unauthorized();
  const Node* found = match(request.path());
  if (!found) return http::Response::empty(404);
  route = method_route(*found, request.method);
  if (!route) return not_allowed(*found);
  if (route->body == BodyKind::json) {
    auto type = request.header("content-type");
    if (!type || !is_json_content_type(*type))
      return http::Response::text(415, "Expected request with `Content-Type: application/json`");
  }
  return std::nullopt;
}

Router::Decision Router::decide(const http::Request& head) const {
  const Route* route = nullptr;
  Decision decision;
  decision.answer = decide_head(head, route);
  if (decision.answer) {
    local_response_headers(*decision.answer);
  } else {
    decision.route = static_cast<size_t>(route - routes_.data());
    decision.may_block = route->may_block();
  }
  return decision;
}

std::optional<http::Response> Router::check_head(const http::Request& head) const {
  return decide(head).answer;
}

// The handler's answer, or the refusal of a path parameter that does not decode. The route's
// pattern matched the path, so its parameters are the path segments at their places.
http::Response Router::run(const Route& route, const http::Request& request) const {
  Incoming incoming{request, {}};
  const Params& params = params_[static_cast<size_t>(&route - routes_.data())];
  if (!params.names.empty()) {
    std::string_view rest = request.path().substr(1);
    size_t at = 0;
    for (size_t i = 0; i < params.names.size(); ++i) {
      for (; at < params.segments[i]; ++at) rest.remove_prefix(rest.find('/') + 1);
      std::string_view segment = rest.substr(0, rest.find('/'));
      auto decoded = percent_decode_segment(segment);
      if (!decoded)
        return http::Response::text(
            400, "Invalid URL: the path parameter `" + params.names[i] + "` is not valid UTF-8");
      incoming.params.values.emplace_back(params.names[i], std::move(*decoded));
    }
  }
  models::Result<http::Response> result;
  if (route.quick) {
    result = route.quick(state_, incoming);
  } else {
    AppState state = state_;
    result = route.handler(state, incoming);
  }
  return result ? std::move(*result) : result.error().into_response();
}

http::Response Router::answer(const http::Request& request, size_t route) const {
  http::Response response =
      request.body.size() > kBodyLimit ? body_too_large() : run(routes_[route], request);
  finish(request, response);
  return response;
}

http::Response Router::route(const http::Request& request) const {
  const Route* route = nullptr;
  if (auto decided = decide_head(request, route)) {
    finish(request, *decided);
    return std::move(*decided);
  }
  return answer(request, static_cast<size_t>(route - routes_.data()));
}

http::Response Router::reject(uint16_t status, std::string text) const {
  http::Response response = http::Response::text(status, std::move(text));
  local_response_headers(response);
  return response;
}

http::Response Router::body_too_large() const {
  return reject(413, "Failed to buffer the request body: length limit exceeded");
}

}  // namespace app
