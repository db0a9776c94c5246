#pragma once
// Finding a postcard's control again: the records of the resolve route and the pure scoring of
// one candidate element against the target.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/codec.hpp"
#include "postcard/target.hpp"

namespace postcard {

inline constexpr std::string_view kUnreadableApp =
    "This postcard step names an app Tarvik can't read.";

struct ResolveRequest {
  std::string bundle_id;
  Target target;
  static models::json::Read<ResolveRequest> from_json(const models::json::Value& v,
                                                      const std::string& path);
};

constexpr auto fields(models::json::Of<ResolveRequest>) {
  namespace json = models::json;
  std::tuple members{json::required("bundleId", &ResolveRequest::bundle_id),
                     json::required("target", &ResolveRequest::target)};
  return json::record<ResolveRequest>(json::UnknownKeys::refuse_naming, members);
}

enum class Running { missing, background, front };

constexpr models::json::EnumTable<Running, 3> spellings(Running) {
  return {{{Running::missing, "missing"},
           {Running::background, "background"},
           {Running::front, "front"}}};
}

enum class Confidence { exact, likely, position };

constexpr models::json::EnumTable<Confidence, 3> spellings(Confidence) {
  return {{{Confidence::exact, "exact"},
           {Confidence::likely, "likely"},
           {Confidence::position, "position"}}};
}

struct Found {
  Frame frame;
  std::string role;
  std::string label;
  Confidence confidence = Confidence::exact;
  bool offscreen = false;
  bool operator==(const Found&) const = default;
};

constexpr auto fields(models::json::Of<Found>) {
  namespace json = models::json;
  using R = Found;
  std::tuple members{json::required("frame", &R::frame), json::required("role", &R::role),
                     json::required("label", &R::label),
                     json::required("confidence", &R::confidence),
                     json::required("offscreen", &R::offscreen)};
  return json::record<R>(json::UnknownKeys::refuse, members);
}

struct Resolved {
  bool trusted = false;
  Running running = Running::missing;
  std::optional<std::string> name;
  std::optional<Found> found;
  std::optional<Frame> approx;
  bool operator==(const Resolved&) const = default;
};

constexpr auto fields(models::json::Of<Resolved>) {
  namespace json = models::json;
  using R = Resolved;
  std::tuple members{json::required("trusted", &R::trusted), json::required("running", &R::running),
                     json::optional("name", &R::name), json::optional("found", &R::found),
                     json::optional("approx", &R::approx)};
  return json::record<R>(json::UnknownKeys::refuse, members);
}

struct Candidate {
  std::optional<Frame> window;
  std::string role;
  std::string subrole;
  std::string label;
  std::string identifier;
  std::vector<PathPart> path;
  Frame frame;
};

struct Score {
  double score = 0;
  Confidence confidence = Confidence::exact;
  bool operator==(const Score&) const = default;
};

// The family of related roles a role belongs to (1 to 6), or none.
std::optional<int> role_family(std::string_view role);

// A text's words: split at every character that is neither a letter nor a digit, lower-cased.
std::vector<std::string> words(std::string_view text);

std::optional<Score> score(const Target& target, const Candidate& candidate);

}  // namespace postcard
