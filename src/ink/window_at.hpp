#pragma once
// The window under a point: the first ordinary, visible window of another app than this runtime
// and the desktop app that holds the point, with its app's name, process and bundle path.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "look/rect.hpp"
#include "models/app_error.hpp"
#include "models/codec.hpp"

namespace ink {

inline constexpr double kMaxPoint = 100'000;
inline constexpr size_t kMaxExclude = 16;
inline constexpr size_t kMaxAppChars = 120;
inline constexpr double kMinSide = 40;
inline constexpr double kMinAlpha = 0.05;

inline constexpr std::string_view kOutsideScreen = "The point is outside the screen.";
inline constexpr std::string_view kTooManySkipped = "Too many windows to skip.";
inline constexpr std::string_view kWindowNotFound =
    "The window under the arrow could not be found.";

// A list of process ids, each a signed 32-bit number.
models::json::Read<std::vector<int32_t>> read_pids(const models::json::Value& v,
                                                   const std::string& path);

struct WindowAtRequest {
  double x = 0;
  double y = 0;
  std::vector<int32_t> exclude;

  static models::json::Read<WindowAtRequest> from_json(const models::json::Value& v,
                                                       const std::string& path);
};

constexpr auto fields(models::json::Of<WindowAtRequest>) {
  namespace json = models::json;
  using R = WindowAtRequest;
  std::tuple members{
      json::required("x", &R::x),
      json::required("y", &R::y),
      json::defaulted("exclude", &R::exclude).read_with(read_pids),
  };
  return json::record<R>(json::UnknownKeys::refuse_naming, members).or_array("WindowAtRequest");
}

struct WindowAtResponse {
  std::optional<std::string> app;
  std::optional<int64_t> pid;
  std::optional<std::string> path;
  bool operator==(const WindowAtResponse&) const = default;
};

constexpr auto fields(models::json::Of<WindowAtResponse>) {
  namespace json = models::json;
  using R = WindowAtResponse;
  std::tuple members{
      json::optional("app", &R::app),
      json::optional("pid", &R::pid),
      json::optional("path", &R::path),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// The first window, front to back, that is on layer 0, more than 5 % opaque, at least 40 points
// on each side, of no skipped process, and holds the point (left and top edges inside, right and
// bottom edges outside).
std::optional<look::veil::WindowInfo> window_at(const std::vector<look::veil::WindowInfo>& windows,
                                                const std::vector<int32_t>& skip, double x,
                                                double y);

// The byte position of the last ".app/Contents/MacOS/" in the path.
std::optional<size_t> bundle_root(std::string_view path);

// The app bundle an executable lies in: the path up to that last ".app", when it is absolute and
// holds no control character.
std::optional<std::string> bundle_path(std::string_view executable);

// The answer for the request over the screen as it is now. Blocks.
models::Result<WindowAtResponse> locate(const WindowAtRequest& request);

}  // namespace ink
