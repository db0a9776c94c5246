#pragma once
// The postcard target: a control described by what stays stable when its window moves or
// changes size (its role and subrole, its visible label, its developer identifier, the
// containers around it, where it lives and its place relative to its window), with the checks
// that a target from the desktop app must pass and the pure steps that make one from the chain of
// elements above a clicked point.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "models/app_error.hpp"
#include "models/codec.hpp"

namespace postcard {

inline constexpr size_t kMaxLabelChars = 120;
inline constexpr size_t kMaxPathParts = 4;
inline constexpr size_t kMaxPathLabelChars = 60;
inline constexpr size_t kMaxAppNameChars = 80;
inline constexpr size_t kMaxBundleIdBytes = 155;
inline constexpr size_t kConsidered = 4;

inline constexpr std::string_view kUnreadableStep = "This postcard step is not readable.";

struct Frame {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Frame&) const = default;
  static models::json::Read<Frame> from_json(const models::json::Value& v, const std::string& path);
};

constexpr auto fields(models::json::Of<Frame>) {
  namespace json = models::json;
  std::tuple members{json::required("x", &Frame::x), json::required("y", &Frame::y),
                     json::required("width", &Frame::width),
                     json::required("height", &Frame::height)};
  return json::record<Frame>(json::UnknownKeys::refuse_naming, members);
}

struct PathPart {
  std::string role;
  std::string label;
  bool operator==(const PathPart&) const = default;
  static models::json::Read<PathPart> from_json(const models::json::Value& v,
                                                const std::string& path);
};

constexpr auto fields(models::json::Of<PathPart>) {
  namespace json = models::json;
  std::tuple members{json::required("role", &PathPart::role),
                     json::defaulted("label", &PathPart::label)};
  return json::record<PathPart>(json::UnknownKeys::refuse_naming, members);
}

enum class Place { window, menu, menubar, other };

constexpr models::json::EnumTable<Place, 4> spellings(Place) {
  return {{{Place::window, "window"},
           {Place::menu, "menu"},
           {Place::menubar, "menubar"},
           {Place::other, "other"}}};
}

struct Target {
  std::string role;
  std::string subrole;
  std::string label;
  std::string identifier;
  std::vector<PathPart> path;
  Place place = Place::window;
  std::optional<Frame> at;
  bool operator==(const Target&) const = default;
  static models::json::Read<Target> from_json(const models::json::Value& v,
                                              const std::string& path);
};

constexpr auto fields(models::json::Of<Target>) {
  namespace json = models::json;
  using R = Target;
  std::tuple members{
      json::required("role", &R::role),    json::defaulted("subrole", &R::subrole),
      json::defaulted("label", &R::label), json::defaulted("identifier", &R::identifier),
      json::defaulted("path", &R::path),   json::defaulted("place", &R::place),
      json::optional("at", &R::at),
  };
  return json::record<R>(json::UnknownKeys::refuse_naming, members);
}

enum class Skipped { own, secure, text, nothing, no_app, unavailable };

constexpr models::json::EnumTable<Skipped, 6> spellings(Skipped) {
  return {{{Skipped::own, "own"},
           {Skipped::secure, "secure"},
           {Skipped::text, "text"},
           {Skipped::nothing, "nothing"},
           {Skipped::no_app, "no-app"},
           {Skipped::unavailable, "unavailable"}}};
}

struct AppRef {
  std::string bundle_id;
  std::string name;
  bool operator==(const AppRef&) const = default;
};

constexpr auto fields(models::json::Of<AppRef>) {
  namespace json = models::json;
  std::tuple members{json::required("bundleId", &AppRef::bundle_id),
                     json::required("name", &AppRef::name)};
  return json::record<AppRef>(json::UnknownKeys::refuse, members);
}

struct Identified {
  bool trusted = false;
  std::optional<Skipped> skipped;
  std::optional<AppRef> app;
  std::optional<Target> target;
  std::optional<Frame> frame;
  bool operator==(const Identified&) const = default;
};

constexpr auto fields(models::json::Of<Identified>) {
  namespace json = models::json;
  using R = Identified;
  std::tuple members{
      json::required("trusted", &R::trusted), json::optional("skipped", &R::skipped),
      json::optional("app", &R::app),         json::optional("target", &R::target),
      json::optional("frame", &R::frame),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

struct IdentifyRequest {
  double x = 0;
  double y = 0;
  static models::json::Read<IdentifyRequest> from_json(const models::json::Value& v,
                                                       const std::string& path);
};

constexpr auto fields(models::json::Of<IdentifyRequest>) {
  namespace json = models::json;
  std::tuple members{json::required("x", &IdentifyRequest::x),
                     json::required("y", &IdentifyRequest::y)};
  return json::record<IdentifyRequest>(json::UnknownKeys::refuse_naming, members);
}

// One element of the chain from the clicked element up to its app.
struct ChainNode {
  std::optional<Frame> frame;
  std::string role;
  std::string subrole;
  std::string label;
  std::string identifier;
  bool pressable = false;
};

models::Status validate_target(const Target& target);
bool valid_bundle_id(std::string_view text);
// "AX" followed by 1 to 40 ASCII letters; with `allow_empty` the empty text passes too.
bool valid_role(std::string_view text, bool allow_empty);
bool valid_at(const Frame& at);

// Control characters blanked, runs of white space made one space, ends trimmed, then cut to
// `max` characters.
std::string clip(std::string_view text, size_t max);

std::string own_label(std::string_view role, const std::optional<std::string>& title,
                      const std::optional<std::string>& description,
                      const std::optional<std::string>& value_text,
                      const std::optional<std::string>& placeholder);

// Which of the first four nodes is the control, or why none is.
std::variant<size_t, Skipped> pick(const std::vector<ChainNode>& chain);
Place place(const ChainNode& node, const std::vector<ChainNode>& ancestors);
std::vector<PathPart> path(const std::vector<ChainNode>& ancestors);

struct Identity {
  Target target;
  std::optional<Frame> frame;
};
std::variant<Identity, Skipped> identity(const std::vector<ChainNode>& chain);

// Whether a role names one of the controls whose label may stand in a child (a button whose only
// text is a static text inside it, say).
bool labelled_below(std::string_view role);

}  // namespace postcard
