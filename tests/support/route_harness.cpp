/*
 * Serves requests to a router inside the test process, and works out from a route table which
 * paths are worth requesting. The harness completes the configuration, builds the router on it and
 * turns `get` and `post` into requests. The second half models the router's matching on split path
 * segments: `table_paths` lists concrete paths with the routes that should answer each, and
 * `near_misses` lists similar paths that no route should match. That model has to agree with the
 * real router's rules, or the expectations drawn from it are wrong.
 */
#include "support/route_harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace testing_support {

// A token already in the configuration is kept; `request` sends `kLocalToken` regardless, so a
// test with its own token must set the header itself.
app::AppState route_state(app::AppState configuration) {
  if (!configuration.token) configuration.token = std::make_shared<const std::string>(kLocalToken);
  auto state = app::AppState::with_configuration(configuration);
  EXPECT_TRUE(state) << state.error().message;
  // A refused one is still served as given, so the test goes on to report what else it sees.
  return state ? std::move(*state) : configuration;
}

http::Request request(std::string method, std::string target, bool with_token) {
  http::Request r;
  r.method = std::move(method);
  r.target = std::move(target);
  if (with_token) r.headers.emplace_back("Authorization", "Bearer " + kLocalToken);
  return r;
}

RouteHarness::RouteHarness(app::AppState configuration, app::Routes routes)
    : state_(route_state(std::move(configuration))), router_(state_, std::move(routes)) {
  // Each duplicate is reported as a non-fatal failure, so the test carries on and shows them all.
  for (const std::string& duplicate : router_.duplicates())
    ADD_FAILURE() << "registered twice: " << duplicate;
}

http::Response RouteHarness::get(std::string target) const {
  return send(request("GET", std::move(target)));
}

http::Response RouteHarness::post(std::string target, std::string body,
                                  std::optional<std::string> content_type) const {
  http::Request r = request("POST", std::move(target));
  if (content_type) r.headers.emplace_back("Content-Type", std::move(*content_type));
  r.body = std::move(body);
  return send(r);
}

namespace {

using Segments = std::vector<std::string>;

// Yields at least one segment and keeps empty ones: "/a/" gives "a" and "", and "/" gives a single
// "". The near misses depend on this to tell "/a/" from "/a".
Segments segments_of(std::string_view path) {
  Segments segments;
  if (path.starts_with('/')) path.remove_prefix(1);
  for (;;) {
    size_t slash = path.find('/');
    segments.emplace_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return segments;
    path.remove_prefix(slash + 1);
  }
}

// Joins the first `count` segments, each with a slash before it; `count` must not exceed their
// number.
std::string path_of(const Segments& segments, size_t count) {
  std::string path;
  for (size_t i = 0; i < count; ++i) path += "/" + segments[i];
  return path;
}

// The size check makes "{}" a literal, as it has no name between the braces.
bool is_param(std::string_view segment) {
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

// Two patterns are one path to the router where they differ only in their parameters' names.
bool same_shape(const Segments& a, const Segments& b, size_t count) {
  // A pattern shorter than `count` can't share that much shape, and the check keeps the indexing
  // below in range.
  if (a.size() < count || b.size() < count) return false;
  for (size_t i = 0; i < count; ++i) {
    if (is_param(a[i]) != is_param(b[i])) return false;
    if (!is_param(a[i]) && a[i] != b[i]) return false;
  }
  return true;
}

bool same_shape(const Segments& a, const Segments& b) {
  return a.size() == b.size() && same_shape(a, b, a.size());
}

// A parameter matches any one non-empty segment, a literal only itself, undecoded.
bool matches(const Segments& pattern, const Segments& path) {
  if (pattern.size() != path.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (is_param(pattern[i]) ? path[i].empty() : pattern[i] != path[i]) return false;
  }
  return true;
}

// Of two patterns that match one path, the one with a literal where they first differ wins.
bool wins_over(const Segments& a, const Segments& b) {
  // Both patterns have matched the same path, so they are equally long. For "/a/{id}" and
  // "/a/list" the second segment decides, and "/a/list" wins.
  for (size_t i = 0; i < a.size(); ++i)
    if (is_param(a[i]) != is_param(b[i])) return !is_param(a[i]);
  return false;
}

// The first route of the pattern that the router takes `path` to, if any.
const app::Route* reached(const app::Routes& routes, std::string_view path) {
  // The result points into `routes`, so it is valid only as long as that table is.
  const Segments wanted = segments_of(path);
  const app::Route* best = nullptr;
  Segments best_segments;
  for (const app::Route& route : routes) {
    Segments pattern = segments_of(route.pattern);
    if (!matches(pattern, wanted)) continue;
    // Only a strict win replaces the best, so among routes of one shape, such as GET and POST on
    // the same pattern, the earliest stays.
    if (best && !wins_over(pattern, best_segments)) continue;
    best = &route;
    best_segments = std::move(pattern);
  }
  return best;
}

// The values tried in the parameter at `at` of `pattern`: "x", and each literal that a pattern
// of the same leading shape has there.
std::vector<std::string> samples(const app::Routes& routes, const Segments& pattern, size_t at) {
  // For "/a/{id}" beside "/a/list" this gives "x" and "list", so the path where the literal takes
  // over from the parameter is tried too. `other` may be longer than `pattern`; only the segments
  // before `at` have to agree.
  std::vector<std::string> values{"x"};
  for (const app::Route& route : routes) {
    Segments other = segments_of(route.pattern);
    if (other.size() <= at || is_param(other[at]) || !same_shape(pattern, other, at)) continue;
    if (std::find(values.begin(), values.end(), other[at]) == values.end())
      values.push_back(other[at]);
  }
  return values;
}

// A linear search that keeps the order in which paths were first seen.
void add_once(std::vector<std::string>& paths, std::string path) {
  if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(std::move(path));
}

}  // namespace

std::string TablePath::allow() const {
  std::string allow;
  for (const auto& [method, body] : routes) {
    if (!allow.empty()) allow += ',';
    allow += method;
    // HEAD is listed right after GET, so routes for GET and POST give "GET,HEAD,POST".
    if (method == "GET") allow += ",HEAD";
  }
  return allow;
}

bool TablePath::answers(std::string_view method) const {
  for (const auto& route : routes)
    if (route.first == method || (method == "HEAD" && route.first == "GET")) return true;
  return false;
}

// "/a/{id}/b" with "x" becomes "/a/x/b". Every parameter gets the same value, inserted without
// encoding, so a slash in it would add a segment.
std::string sample_path(std::string_view pattern, std::string_view value) {
  Segments segments = segments_of(pattern);
  for (std::string& segment : segments)
    if (is_param(segment)) segment = std::string(value);
  return path_of(segments, segments.size());
}

std::vector<TablePath> table_paths(const app::Routes& routes) {
  std::vector<std::string> paths;
  for (const app::Route& route : routes) {
    const Segments pattern = segments_of(route.pattern);
    // Starts from one empty path, because each round extends the paths of the round before; with
    // none to start from, nothing would ever be produced.
    std::vector<Segments> sampled{{}};
    for (size_t at = 0; at < pattern.size(); ++at) {
      std::vector<Segments> longer;
      for (const std::string& value :
           is_param(pattern[at]) ? samples(routes, pattern, at) : std::vector{pattern[at]}) {
        // Every path so far is combined with every value: two values for one parameter and three
        // for a later one make six paths.
        for (Segments start : sampled) {
          start.push_back(value);
          longer.push_back(std::move(start));
        }
      }
      sampled = std::move(longer);
    }
    for (const Segments& path : sampled) add_once(paths, path_of(path, path.size()));
  }
  std::vector<TablePath> table;
  for (std::string& path : paths) {
    // The winner may be another route than the one the path was sampled from: "/a/list" sampled
    // from "/a/{id}" belongs to a literal "/a/list" if the table has one.
    const app::Route* winner = reached(routes, path);
    if (!winner) continue;  // cannot happen: the path's own pattern matches it
    TablePath entry{std::move(path), winner->pattern, {}};
    // Only routes of the winner's shape are collected. A POST on "/a/{id}" is therefore not listed
    // for "/a/list" when that literal pattern exists.
    const Segments shape = segments_of(winner->pattern);
    for (const app::Route& route : routes)
      if (same_shape(segments_of(route.pattern), shape))
        entry.routes.emplace_back(route.method, route.body);
    table.push_back(std::move(entry));
  }
  return table;
}

// From "/a/{id}" come "/a/x/" (a trailing slash), "/a/" (an empty parameter) and "/a" (cut short).
std::vector<std::string> near_misses(const app::Routes& routes) {
  std::vector<std::string> candidates;
  for (const app::Route& route : routes) {
    const Segments pattern = segments_of(route.pattern);
    add_once(candidates, sample_path(route.pattern, "x") + "/");
    for (size_t at = 0; at < pattern.size(); ++at) {
      if (!is_param(pattern[at])) continue;
      Segments segments = segments_of(sample_path(route.pattern, "x"));
      segments[at].clear();
      add_once(candidates, path_of(segments, segments.size()));
    }
    const Segments sampled = segments_of(sample_path(route.pattern, "x"));
    // Stops before the full length, as the whole sampled path is one the route does match.
    for (size_t count = 1; count < sampled.size(); ++count)
      add_once(candidates, path_of(sampled, count));
  }
  std::vector<std::string> misses;
  // A candidate made from one pattern can be a real path of another: "/a/x", cut from "/a/{id}/b",
  // is dropped if "/a/{id}" is also a route.
  for (std::string& path : candidates)
    if (!reached(routes, path)) misses.push_back(std::move(path));
  return misses;
}

}  // namespace testing_support
