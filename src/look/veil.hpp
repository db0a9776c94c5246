#pragma once
// The veil: a copy of a display's picture that a model may see. Everything outside the front
// window (unless the whole display is asked for), Never Show apps' windows, other apps' panels
// over the front window, password fields, and card numbers, IBANs and one-time codes found in the
// front window's accessibility text or by text recognition are painted over; the picture comes
// back as a JPEG data URL with a report of what was covered.
//
// The desktop app veils through POST /look/veil; every agent screenshot passes
// `veil_observation_with` (through the desktop's own veil) before the model sees it, and
// `job_note` tells the model what was covered. On any failure there is no picture at all, never
// the unveiled one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/desktop.hpp"
#include "desktop/geometry.hpp"
#include "look/lanes.hpp"
#include "look/rect.hpp"
#include "look/redact.hpp"
#include "look/sources.hpp"
#include "models/app_error.hpp"
#include "models/codec.hpp"
#include "records/screenshot.hpp"
#include "records/shared_readers.hpp"

namespace look {

inline constexpr double kMaxDisplayPoints = 100'000;
inline constexpr size_t kMaxImageBase64Chars = 11'184'812;
inline constexpr int kVeilJpegQuality = 85;
inline constexpr double kVeilGrowPoints = 2;

inline constexpr std::string_view kPngPrefix = "data:image/png;base64,";
inline constexpr std::string_view kJpegPrefix = "data:image/jpeg;base64,";

inline constexpr std::string_view kBadDisplayBounds = "The display bounds are invalid.";
inline constexpr std::string_view kNotAPictureUrl =
    "The picture to veil must be a PNG or JPEG data URL.";
inline constexpr std::string_view kPictureTooLarge =
    "The picture to veil exceeds the 8 MiB image limit.";
inline constexpr std::string_view kPictureNotBase64 = "The picture to veil is not valid base64.";
inline constexpr std::string_view kPictureNotDecoded = "The picture to veil could not be decoded.";
inline constexpr std::string_view kPictureBadSize = "The picture to veil has an invalid size.";
inline constexpr std::string_view kPictureNotEncoded = "The veiled picture could not be encoded.";

struct VeilRequest {
  std::string image;
  veil::Rect bounds;
  std::string question;
  std::optional<Scope> scope;
  std::vector<std::string> never_show;
  bool text = false;

  bool operator==(const VeilRequest&) const = default;
  static models::json::Read<VeilRequest> from_json(const models::json::Value& v,
                                                   const std::string& path);
};

constexpr auto fields(models::json::Of<VeilRequest>) {
  namespace json = models::json;
  using R = VeilRequest;
  std::tuple members{
      json::required("image", &R::image),           json::required("bounds", &R::bounds),
      json::defaulted("question", &R::question),    json::optional("scope", &R::scope),
      json::defaulted("neverShow", &R::never_show), json::defaulted("text", &R::text),
  };
  return json::record<R>(json::UnknownKeys::refuse_naming, members).or_array("VeilRequest");
}

struct VeilResponse {
  std::string data_url;
  uint32_t width = 0;
  uint32_t height = 0;
  Scope scope = Scope::window;
  std::optional<std::string> app;
  uint64_t veiled = 0;
  uint64_t secure_fields = 0;
  std::vector<std::string> never_show;
  uint64_t overlays = 0;
  redact::Counts masked;
  bool front_hidden = false;
  std::optional<veil::Rect> front_frame;
  OcrStatus ocr = OcrStatus::Skipped;
  std::optional<std::string> text;

  bool operator==(const VeilResponse&) const = default;
  models::json::Value to_json() const;
};

constexpr auto fields(models::json::Of<VeilResponse>) {
  namespace json = models::json;
  using R = VeilResponse;
  std::tuple members{
      json::required("dataUrl", &R::data_url),
      json::required("width", &R::width),
      json::required("height", &R::height),
      json::required("scope", &R::scope),
      json::optional("app", &R::app),
      json::required("veiled", &R::veiled),
      json::required("secureFields", &R::secure_fields),
      json::required("neverShow", &R::never_show),
      json::required("overlays", &R::overlays),
      json::required("masked", &R::masked),
      json::required("frontHidden", &R::front_hidden),
      json::optional("frontFrame", &R::front_frame),
      json::required("ocr", &R::ocr),
      json::optional("text", &R::text),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

struct NeverShowRequest {
  std::vector<std::string> never_show;

  bool operator==(const NeverShowRequest&) const = default;
  static models::json::Read<NeverShowRequest> from_json(const models::json::Value& v,
                                                        const std::string& path);
};

constexpr auto fields(models::json::Of<NeverShowRequest>) {
  namespace json = models::json;
  using R = NeverShowRequest;
  std::tuple members{
      json::required("neverShow", &R::never_show),
  };
  return json::record<R>(json::UnknownKeys::refuse_naming, members).or_array("NeverShowRequest");
}

models::Result<VeilResponse> veil_with(Sources& sources, const VeilRequest& request);

// The pixels of a rectangle in points, for a picture `width` x `height` of the display `area`;
// none when nothing of it lies in the picture. Numbers that are not finite are clamped first.
std::optional<veil::PixelRect> to_pixel_rect(const veil::Rect& area, uint32_t width,
                                             uint32_t height, const veil::Rect& rect);

// "data:image/jpeg;base64," and a JPEG at quality 85; 503 when it cannot be encoded.
models::Result<std::string> jpeg_data_url(const Picture& picture);

// A capture of a display with its geometry.
struct VeiledObservation {
  models::Screenshot screenshot;
  desktop::Geometry geometry;
  VeilResponse answer;
};

// Veils a capture as POST /look/veil would, without recognised text; the veiled screenshot has no
// close-ups and no context, and passes the screenshot checks.
models::Result<VeiledObservation> veil_observation_with(Sources& sources,
                                                        const desktop::Capture& capture,
                                                        std::string_view question,
                                                        std::optional<Scope> scope,
                                                        const std::vector<std::string>& never_show);

// For the model: what the veiled picture shows and what was covered.
std::string job_note(const VeilResponse& answer);

}  // namespace look
