#pragma once
// The clip scan: the desktop app sends a picture of a part of the screen, and the answer lists
// where in it private details stand, as boxes in fractions of the picture's size. The picture is
// recognised, never changed or sent back; nothing is kept between requests.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "look/ocr.hpp"
#include "look/rect.hpp"
#include "look/veil.hpp"
#include "models/app_error.hpp"
#include "models/codec.hpp"

namespace chalk {

inline constexpr size_t kMaxBoxes = 400;

inline constexpr std::string_view kNotADataUrl = "The clip picture must be a PNG or JPEG data URL.";
inline constexpr std::string_view kTooLarge = "The clip picture exceeds the 8 MiB image limit.";
inline constexpr std::string_view kNotBase64 = "The clip picture is not valid base64.";
inline constexpr std::string_view kNotDecoded = "The clip picture could not be decoded.";
inline constexpr std::string_view kBadSize = "The clip picture has an invalid size.";
inline constexpr std::string_view kScanStopped = "Reading the clip picture stopped unexpectedly.";

enum class Private { email, number, card, iban, code };

constexpr models::json::EnumTable<Private, 5> spellings(Private) {
  return {{{Private::email, "email"},
           {Private::number, "number"},
           {Private::card, "card"},
           {Private::iban, "iban"},
           {Private::code, "code"}}};
}

struct ScanRequest {
  std::string image;

  static models::json::Read<ScanRequest> from_json(const models::json::Value& v,
                                                   const std::string& path);
};

constexpr auto fields(models::json::Of<ScanRequest>) {
  namespace json = models::json;
  std::tuple members{json::required("image", &ScanRequest::image)};
  return json::record<ScanRequest>(json::UnknownKeys::refuse_naming, members)
      .or_array("ScanRequest");
}

struct ScanBox {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  Private kind = Private::email;
  bool operator==(const ScanBox&) const = default;
};

constexpr auto fields(models::json::Of<ScanBox>) {
  namespace json = models::json;
  using R = ScanBox;
  std::tuple members{
      json::required("x", &R::x),         json::required("y", &R::y),
      json::required("width", &R::width), json::required("height", &R::height),
      json::required("kind", &R::kind),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

struct ScanResponse {
  look::OcrStatus status = look::OcrStatus::Ok;
  std::vector<ScanBox> boxes;
};

constexpr auto fields(models::json::Of<ScanResponse>) {
  namespace json = models::json;
  using R = ScanResponse;
  std::tuple members{json::required("status", &R::status), json::required("boxes", &R::boxes)};
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// A private span of one line: byte offsets, start inclusive and end exclusive.
struct Span {
  size_t start = 0;
  size_t end = 0;
  Private kind = Private::email;
  bool operator==(const Span&) const = default;
};

// The picture of a data URL as 8-bit RGB; an alpha channel is dropped, not blended. 400 with the
// clip's own sentences.
models::Result<look::Picture> decode(std::string_view data_url);

// The boxes of the lines' secrets and private spans, in line order, at most 400.
std::vector<ScanBox> boxes_in(const std::vector<look::ocr::OcrLine>& lines, uint32_t width,
                              uint32_t height);

// The e-mail addresses and long numbers of one line, sorted by start.
std::vector<Span> private_spans(std::string_view text);

// A span's box, estimated from its character position within the line's box.
look::ocr::PixelBox span_box(std::string_view text, const look::ocr::PixelBox& line, size_t start,
                             size_t end);

// The whole scan: decode, recognise the whole picture, box what was found. Blocks.
models::Result<ScanResponse> scan(const ScanRequest& request);

}  // namespace chalk
