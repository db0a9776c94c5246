#pragma once
// Reading a marked part of the screen: the desktop app sends the cropped picture, and the chat
// model copies what it shows, as plain text or (when the user lets it choose and the picture is
// mainly a table) as rows of cells. The runtime checks the picture's form but never decodes it.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/route.hpp"
#include "models/app_error.hpp"
#include "models/codec.hpp"

namespace ink {

inline constexpr std::chrono::seconds kReadLimit{40};
inline constexpr size_t kMaxRows = 500;
inline constexpr size_t kMaxCells = 40;
inline constexpr size_t kMaxCellChars = 2000;
inline constexpr size_t kMaxTextChars = 20000;

inline constexpr std::string_view kBadPicture = "The marked picture is invalid or too large.";
inline constexpr std::string_view kNoKey = "Add an OpenAI API key before using ink verbs.";
inline constexpr std::string_view kTooSlow = "Reading the marked part took too long. Try again.";
inline constexpr std::string_view kUnreadable = "The marked part could not be read. Try again.";

enum class Want { text, automatic };

constexpr models::json::EnumTable<Want, 2> spellings(Want) {
  return {{{Want::text, "text"}, {Want::automatic, "auto"}}};
}

enum class Kind { text, table };

constexpr models::json::EnumTable<Kind, 2> spellings(Kind) {
  return {{{Kind::text, "text"}, {Kind::table, "table"}}};
}

struct ReadRequest {
  std::string image;
  Want want = Want::text;

  static models::json::Read<ReadRequest> from_json(const models::json::Value& v,
                                                   const std::string& path);
};

constexpr auto fields(models::json::Of<ReadRequest>) {
  namespace json = models::json;
  std::tuple members{json::required("image", &ReadRequest::image),
                     json::required("want", &ReadRequest::want)};
  return json::record<ReadRequest>(json::UnknownKeys::refuse_naming, members)
      .or_array("ReadRequest");
}

// The model's answer inside its output text: exactly these three members.
struct Raw {
  Kind kind = Kind::text;
  std::string text;
  std::vector<std::vector<std::string>> rows;
};

constexpr auto fields(models::json::Of<Raw>) {
  namespace json = models::json;
  std::tuple members{json::required("kind", &Raw::kind), json::required("text", &Raw::text),
                     json::required("rows", &Raw::rows)};
  return json::record<Raw>(json::UnknownKeys::refuse, members);
}

struct ReadResponse {
  Kind kind = Kind::text;
  std::string text;
  std::vector<std::vector<std::string>> rows;
  bool operator==(const ReadResponse&) const = default;
};

constexpr auto fields(models::json::Of<ReadResponse>) {
  namespace json = models::json;
  using R = ReadResponse;
  std::tuple members{json::required("kind", &R::kind), json::required("text", &R::text),
                     json::required("rows", &R::rows)};
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// The data URL unchanged when it has a PNG or JPEG prefix and 1 to 11,184,812 characters of the
// Base64 alphabet after it; else 400.
models::Result<std::string> image(std::string_view data_url);

// The model request for the picture.
models::json::Sorted body(std::string_view model, Want want, std::string_view data_url);

// The cleaned answer of the model's reply; 503 when it cannot be read.
models::Result<ReadResponse> parse(const models::json::Value& answer, Want want);

// Characters kept from the start of a text, up to `limit`, with every control character but the
// tab and the line feed dropped.
std::string clean(std::string_view text, size_t limit);

// One request over the state's model client, with its chat model, within `limit`.
models::Result<http::Response> read(app::AppState& state, const ReadRequest& request,
                                    std::chrono::steady_clock::duration limit = kReadLimit);

}  // namespace ink
