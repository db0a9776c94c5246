#pragma once
// What the user's front window says, so that a screen question can be answered from text instead
// of a picture: the front window of another app, its accessibility text masked and clipped, and
// the lane the question belongs in. Never takes a picture, never calls a model; blocks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "look/lanes.hpp"
#include "look/rect.hpp"
#include "look/redact.hpp"
#include "look/sources.hpp"
#include "models/app_error.hpp"
#include "models/codec.hpp"

namespace look {

inline constexpr size_t kMaxQuestionChars = 4000;
inline constexpr size_t kMaxTextChars = 6000;
inline constexpr size_t kMaxSelectionChars = 2000;
inline constexpr size_t kMaxPointerChars = 300;
inline constexpr size_t kLittleTextChars = 40;

inline constexpr std::string_view kQuestionTooLong = "The screen question is too long.";
inline constexpr std::string_view kScreenWorkStopped =
    "Rori Veduzur stopped unexpectedly. Try again.";

struct ReadRequest {
  std::string question;
  std::vector<std::string> never_show;
  bool force = false;

  bool operator==(const ReadRequest&) const = default;
  static models::json::Read<ReadRequest> from_json(const models::json::Value& v,
                                                   const std::string& path);
};

constexpr auto fields(models::json::Of<ReadRequest>) {
  namespace json = models::json;
  using R = ReadRequest;
  std::tuple members{
      json::defaulted("question", &R::question),
      json::defaulted("neverShow", &R::never_show),
      json::defaulted("force", &R::force),
  };
  return json::record<R>(json::UnknownKeys::refuse_naming, members).or_array("ReadRequest");
}

struct ReadResponse {
  Lane lane = Lane::look;
  Scope scope = Scope::window;
  std::string reason;
  std::optional<std::string> app;
  std::string title;
  std::string text;
  std::string selection;
  std::string pointer;
  redact::Counts masked;
  uint64_t secure_fields = 0;
  bool truncated = false;

  bool operator==(const ReadResponse&) const = default;
  models::json::Value to_json() const;
};

constexpr auto fields(models::json::Of<ReadResponse>) {
  namespace json = models::json;
  using R = ReadResponse;
  std::tuple members{
      json::required("lane", &R::lane),           json::required("scope", &R::scope),
      json::required("reason", &R::reason),       json::optional("app", &R::app),
      json::required("title", &R::title),         json::required("text", &R::text),
      json::required("selection", &R::selection), json::required("pointer", &R::pointer),
      json::required("masked", &R::masked),       json::required("secureFields", &R::secure_fields),
      json::required("truncated", &R::truncated),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

models::Result<ReadResponse> read_with(Sources& sources, const ReadRequest& request);

// The first `n` characters, and whether anything was cut; nothing is appended.
std::pair<std::string, bool> clip_chars(std::string_view text, size_t n);

// The front window's bounds together with the windows of its app attached to it (a sheet over
// it, a panel stacked on it), within 2 points; `behind` are the windows after it, in list order.
veil::Rect group_frame(const veil::WindowInfo& front, const std::vector<veil::WindowInfo>& behind,
                       const std::vector<int32_t>& own);

// Whether a window may be the front window: layer 0, not the assistant's own, alpha above 0.01,
// finite bounds of at least 40 points each way.
bool front_candidate(const veil::WindowInfo& window, const std::vector<int32_t>& own);

}  // namespace look
