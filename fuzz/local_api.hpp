#pragma once
// A small local API for the targets of the request head and the router: a few routes of the
// shapes the runtime has (a quick GET, path parameters, a literal beside a parameter, a JSON
// body, a raw body, a query record), each of which notes the request it was given, and an
// independent reading of what the router is meant to do with a request: the guard, the route a
// path and method lead to, the decoded path parameters, the content type of a JSON body and the
// query as an object of decoded texts.

#include <cctype>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/route.hpp"
#include "app/router.hpp"
#include "models/http.hpp"
#include "models/json.hpp"
#include "models/text.hpp"
#include "property.hpp"

namespace fuzz {

inline const std::string kToken = "tok_" + std::string(40, 'q') + "-_Z9";

struct Pattern {
  std::string method;
  std::string path;
  app::BodyKind body = app::BodyKind::none;
};

// The routes in the order they are registered.
inline const std::vector<Pattern>& patterns() {
  static const std::vector<Pattern> table = {
      {"GET", "/health"},
      {"GET", "/agents"},
      {"POST", "/agents", app::BodyKind::json},
      {"GET", "/agents/{id}"},
      {"GET", "/agents/{id}/artifacts/{artifact_id}"},
      {"POST", "/agents/{id}/cancel", app::BodyKind::json},
      {"POST", "/agents/work-folder", app::BodyKind::json},
      {"POST", "/realtime/client-secret", app::BodyKind::raw},
      {"GET", "/search"},
  };
  return table;
}

// What a handler was given: the route's pattern, the request and its decoded parameters.
struct Seen {
  std::string pattern;
  http::Request request;
  std::vector<std::pair<std::string, std::string>> params;
  std::optional<models::json::Value> query;  // for the query route
};

class Notebook {
 public:
  void note(Seen seen) {
    std::lock_guard lock(mutex_);
    seen_.push_back(std::move(seen));
  }
  std::vector<Seen> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(seen_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

inline Notebook& notebook() {
  static Notebook* book = new Notebook();
  return *book;
}

// A JSON body of any shape.
struct AnyBody {
  models::json::Value value;
  static models::json::Read<AnyBody> from_json(const models::json::Value& v, const std::string&) {
    return AnyBody{v};
  }
};

inline app::Routes routes() {
  app::Routes out;
  for (const Pattern& p : patterns()) {
    const std::string pattern = p.path;
    auto noting = [pattern](const app::Incoming& in, std::optional<models::json::Value> query) {
      notebook().note(Seen{pattern, in.request, in.params.values, std::move(query)});
      return models::Result<http::Response>(http::Response::text(200, pattern));
    };
    if (p.path == "/health") {
      out.push_back(app::quick_get(p.path, [noting](const app::AppState&, const app::Incoming& in) {
        return noting(in, std::nullopt);
      }));
    } else if (p.path == "/search") {
      out.push_back(app::get_query<AnyBody>(
          p.path, [noting](app::AppState&, const app::Incoming& in, AnyBody query) {
            return noting(in, std::move(query.value));
          }));
    } else if (p.body == app::BodyKind::json) {
      out.push_back(
          app::post_json<AnyBody>(p.path, [noting](app::AppState&, const app::Incoming& in,
                                                   AnyBody) { return noting(in, std::nullopt); }));
    } else if (p.body == app::BodyKind::raw) {
      out.push_back(app::post_raw(p.path, [noting](app::AppState&, const app::Incoming& in) {
        return noting(in, std::nullopt);
      }));
    } else {
      out.push_back(app::get(p.path, [noting](app::AppState&, const app::Incoming& in) {
        return noting(in, std::nullopt);
      }));
    }
  }
  return out;
}

inline const app::Router& router() {
  static const app::Router* r = [] {
    auto state =
        app::AppState::with_configuration({.token = std::make_shared<const std::string>(kToken)});
    if (!state) fail("the local API takes its token");
    return new app::Router(*state, routes());
  }();
  return *r;
}

// ---- what the router is meant to do ----------------------------------------------------------

inline std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  path.remove_prefix(1);
  for (size_t slash; (slash = path.find('/')) != std::string_view::npos;) {
    out.push_back(path.substr(0, slash));
    path.remove_prefix(slash + 1);
  }
  out.push_back(path);
  return out;
}

inline bool is_param(std::string_view segment) {
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

// The pattern a path leads to: of the patterns whose segments it matches (a parameter matches one
// segment that is not empty), the one whose first differing segment is literal; none when no
// pattern matches.
inline std::optional<std::string> route_of(std::string_view path) {
  if (!path.starts_with('/')) return std::nullopt;
  const auto wanted = segments(path);
  std::optional<std::string> best;
  for (const Pattern& p : patterns()) {
    const auto have = segments(p.path);
    bool matches = have.size() == wanted.size();
    for (size_t i = 0; matches && i < have.size(); ++i)
      matches = is_param(have[i]) ? !wanted[i].empty() : have[i] == wanted[i];
    if (!matches) continue;
    if (!best) {
      best = p.path;
      continue;
    }
    const auto other = segments(*best);
    for (size_t i = 0; i < have.size(); ++i) {
      if (is_param(have[i]) == is_param(other[i])) continue;
      if (!is_param(have[i])) best = p.path;
      break;
    }
  }
  return best;
}

// The methods registered for a pattern, in registration order.
inline std::vector<std::string> methods_of(std::string_view path) {
  std::vector<std::string> out;
  for (const Pattern& p : patterns())
    if (p.path == path) out.push_back(p.method);
  return out;
}

inline const Pattern* pattern_of(std::string_view path, std::string_view method) {
  for (const Pattern& p : patterns())
    if (p.path == path && p.method == method) return &p;
  return nullptr;
}

inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A path segment percent-decoded: "%" and two hex digits is a byte, any other "%" stays.
inline std::string decode_segment(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The parameters of a path under its pattern, decoded, in pattern order.
inline std::vector<std::pair<std::string, std::string>> params_of(std::string_view pattern,
                                                                  std::string_view path) {
  std::vector<std::pair<std::string, std::string>> out;
  const auto names = segments(pattern);
  const auto values = segments(path);
  for (size_t i = 0; i < names.size(); ++i)
    if (is_param(names[i]))
      out.emplace_back(std::string(names[i].substr(1, names[i].size() - 2)),
                       decode_segment(values[i]));
  return out;
}

inline std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A content type of type application and subtype json or something "+json", in any case, with
// parameters allowed.
inline bool json_type(std::string_view value) {
  std::string essence = models::text::to_lower_ascii(trim_blanks(value.substr(0, value.find(';'))));
  if (!essence.starts_with("application/")) return false;
  const std::string subtype = essence.substr(12);
  return subtype == "json" || (subtype.size() > 5 && subtype.ends_with("+json"));
}

// Whether the guard lets the request pass.
inline bool passes(const http::Request& request) {
  if (request.method == "GET" && request.path() == "/health") return true;
  auto authorization = request.header("authorization");
  return authorization && *authorization == "Bearer " + kToken;
}

// The query as an object of decoded texts ("+" a space), by the query grammar: only letters,
// digits, "-._~!$&'()*+,;=:@/?" and escapes of two hex digits; none when the query breaks it, a
// text is not UTF-8 or a key comes twice.
inline std::optional<models::json::Value> query_of(std::string_view query) {
  static constexpr std::string_view kAllowed = "-._~!$&'()*+,;=:@/?";
  for (size_t i = 0; i < query.size(); ++i) {
    const char c = query[i];
    if (c == '%') {
      if (i + 2 >= query.size() || hex_value(query[i + 1]) < 0 || hex_value(query[i + 2]) < 0)
        return std::nullopt;
      i += 2;
      continue;
    }
    if (!std::isalnum(static_cast<unsigned char>(c)) && kAllowed.find(c) == std::string_view::npos)
      return std::nullopt;
  }
  auto decode = [](std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '+') {
        out += ' ';
      } else if (s[i] == '%') {
        out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
        i += 2;
      } else {
        out += s[i];
      }
    }
    return out;
  };
  models::json::Value object = models::json::Value::object();
  size_t start = 0;
  while (start <= query.size() && !query.empty()) {
    size_t amp = query.find('&', start);
    std::string_view piece =
        query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    start = amp == std::string_view::npos ? query.size() + 1 : amp + 1;
    if (piece.empty()) continue;
    size_t eq = piece.find('=');
    std::string key = decode(piece.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : decode(piece.substr(eq + 1));
    if (!models::text::is_valid_utf8(key) || !models::text::is_valid_utf8(value) ||
        object.contains(key))
      return std::nullopt;
    object[key] = value;
  }
  return object;
}

// The query written back: every byte but letters and digits escaped.
inline std::string query_text(const models::json::Value& object) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto encode = [](const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
      if (std::isalnum(c)) {
        out += static_cast<char>(c);
      } else {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
    return out;
  };
  std::string out;
  for (const auto& [key, value] : object.items()) {
    if (!out.empty()) out += '&';
    out += encode(key) + "=" + encode(value.get<std::string>());
  }
  return out;
}

}  // namespace fuzz
