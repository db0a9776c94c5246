/*
 * Turns a request holding a picture, display bounds and a question into a painted-over JPEG and a
 * report. Checks and decoding come first, then the window plan, then painting in layers:
 * everything outside the allowed area, the plan's covers, the front window's password fields and
 * the secrets in its accessibility text, and last the secrets that text recognition finds in the
 * already painted picture. Rectangles are kept in display points and become pixels just before
 * painting. One picture is painted in place throughout, so it may be encoded only after the last
 * cover.
 */
#include "look/veil.hpp"

#include <cmath>
#include <memory>

#include "look/never_show.hpp"
#include "look/picture.hpp"
#include "look/read.hpp"
#include "look/router.hpp"
#include "look/veil_plan.hpp"
#include "models/ids.hpp"
#include "models/text.hpp"

namespace look {

namespace {

using models::AppError;
using veil::PixelRect;
using veil::Rect;

std::unexpected<AppError> bad(std::string_view message) {
  return std::unexpected(AppError::bad_request(message));
}

// A pixel edge from a float: not a number is 0, and everything is clamped to 0..limit before it
// becomes an integer, so no conversion is ever out of range.
uint32_t edge(double v, uint32_t limit) {
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= static_cast<double>(limit)) return limit;
  return static_cast<uint32_t>(v);
}

// Width and height grow by twice the margin because the origin moves back by one: 100 x 20 at (10,
// 10) becomes 104 x 24 at (8, 8).
Rect grown(const Rect& r) {
  return Rect{r.x - kVeilGrowPoints, r.y - kVeilGrowPoints, r.width + 2 * kVeilGrowPoints,
              r.height + 2 * kVeilGrowPoints};
}

// The rectangle grown by 2 points and clipped to the allowed area, in pixels; none when nothing
// is left.
std::optional<PixelRect> grown_pixels(const Rect& r, const Rect& allowed, const Rect& area,
                                      const Picture& p) {
  auto clipped = veil::intersection(grown(r), allowed);
  if (!clipped) return std::nullopt;
  return to_pixel_rect(area, p.width, p.height, *clipped);
}

// The reverse of `to_pixel_rect`, without rounding. With 2000 pixels for 1000 points each pixel is
// half a point, so a box starting at pixel 300 starts 150 points from the area's left edge.
Rect to_points(const ocr::PixelBox& b, const Rect& area, const Picture& p) {
  const double sx = area.width / p.width;
  const double sy = area.height / p.height;
  return Rect{area.x + b.left * sx, area.y + b.top * sy, (b.right - b.left) * sx,
              (b.bottom - b.top) * sy};
}

// Sizes must be above zero because `to_pixel_rect` divides by the area's width and height.
bool usable_bounds(const Rect& b) {
  return veil::finite(b) && b.width > 0 && b.height > 0 && b.width <= kMaxDisplayPoints &&
         b.height <= kMaxDisplayPoints;
}

models::Result<Picture> picture_of(std::string_view image) {
  std::string_view base64;
  if (image.starts_with(kPngPrefix))
    base64 = image.substr(kPngPrefix.size());
  else if (image.starts_with(kJpegPrefix))
    base64 = image.substr(kJpegPrefix.size());
  else
    return bad(kNotAPictureUrl);
  // Checked before decoding, so an oversized string is never decoded. 8 MiB is 8,388,608 bytes,
  // which fill 2,796,203 groups of three (the last one padded), at four characters each:
  // 11,184,812.
  if (base64.size() > kMaxImageBase64Chars) return bad(kPictureTooLarge);
  auto bytes = models::base64::decode(base64);
  if (!bytes) return bad(kPictureNotBase64);
  auto decoded = picture::decode(*bytes);
  if (!decoded)
    return bad(decoded.error() == picture::DecodeError::bad_size ? kPictureBadSize
                                                                 : kPictureNotDecoded);
  return std::move(*decoded);
}

std::string plural(uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

models::json::Read<VeilRequest> VeilRequest::from_json(const models::json::Value& v,
                                                       const std::string& path) {
  return models::json::read_record<VeilRequest>(v, path);
}

models::json::Read<NeverShowRequest> NeverShowRequest::from_json(const models::json::Value& v,
                                                                 const std::string& path) {
  return models::json::read_record<NeverShowRequest>(v, path);
}

models::json::Value VeilResponse::to_json() const {
  return models::json::write_record(*this);
}

std::optional<PixelRect> to_pixel_rect(const Rect& area, uint32_t width, uint32_t height,
                                       const Rect& r) {
  const double sx = width / area.width;
  const double sy = height / area.height;
  // Left and top round down, right and bottom round up, so a cover does not fall short by part of
  // a pixel. At 1.5 pixels a point, a rectangle from 101 to 111 spans 151.5 to 166.5 and becomes
  // 151 to 167.
  const PixelRect out{edge(std::floor(sx * (r.x - area.x)), width),
                      edge(std::floor(sy * (r.y - area.y)), height),
                      edge(std::ceil(sx * (r.x + r.width - area.x)), width),
                      edge(std::ceil(sy * (r.y + r.height - area.y)), height)};
  if (out.empty()) return std::nullopt;
  return out;
}

models::Result<std::string> jpeg_data_url(const Picture& p) {
  auto jpeg = picture::encode_jpeg(p, kVeilJpegQuality);
  if (!jpeg) return std::unexpected(AppError::unavailable(kPictureNotEncoded));
  return std::string(kJpegPrefix) + models::base64::encode(*jpeg);
}

models::Result<VeilResponse> veil_with(Sources& sources, const VeilRequest& request) {
  const Rect area = request.bounds;
  if (!usable_bounds(area)) return bad(kBadDisplayBounds);
  if (models::text::char_count(request.question) > kMaxQuestionChars) return bad(kQuestionTooLong);
  if (request.never_show.size() > kMaxNeverShow) return bad(kTooManyNeverShow);
  const std::vector<std::string> never_show = TRY(never_show_list(request.never_show));
  Picture pic = TRY(picture_of(request.image));
  // The picture shows the display area it came with, wherever it was taken.
  pic.area = ::platform::Rect{area.x, area.y, area.width, area.height};

  // A scope in the request wins over the one routed from the question. The router runs either way,
  // since the argument is evaluated first; it has no side effects.
  const Scope scope = request.scope.value_or(router::route(request.question).scope);
  const std::vector<int32_t> own = sources.own();
  const std::vector<veil::WindowInfo> windows = sources.windows();
  const veil::Plan plan = veil::plan(windows, area, scope == Scope::display, never_show, own);

  VeilResponse out;
  // No allowed area, or one that falls outside the picture, gives none here, and `blank_outside`
  // then paints the whole picture.
  const std::optional<PixelRect> allowed_px =
      plan.allowed ? to_pixel_rect(area, pic.width, pic.height, *plan.allowed) : std::nullopt;
  veil::blank_outside(pic, allowed_px);
  for (const Rect& r : plan.covers)
    if (auto px = to_pixel_rect(area, pic.width, pic.height, r))
      veil::cover(pic, *px, veil::Style::Blank);

  if (plan.front && !plan.front_hidden) {
    // These bounds are those of the whole window group, not just the front window, because `plan`
    // widens them.
    if (auto scan = sources.scan(plan.front->pid, plan.front->bounds); scan && plan.allowed) {
      for (const Rect& secure : scan->secure) {
        if (auto px = grown_pixels(secure, *plan.allowed, area, pic)) {
          veil::cover(pic, *px, veil::Style::Hatched);
          ++out.secure_fields;
        }
      }
      for (const native::AxLine& line : scan->lines) {
        if (!line.frame) continue;
        const auto secrets = redact::find(line.text);
        if (secrets.empty()) continue;
        if (auto px = grown_pixels(*line.frame, *plan.allowed, area, pic)) {
          // The bar covers the line's whole frame, not just the secret, while each secret still
          // counts: a line with a card number and a code gets one bar and adds two.
          veil::cover(pic, *px, veil::Style::Dark);
          for (const redact::Secret& s : secrets) out.masked.add(s.kind);
        }
      }
    }
  }

  // The status stays `Skipped` when the front window is private or nothing is allowed. Having
  // `allowed_px` also means that `plan.allowed` is set, which the loop below relies on when it
  // dereferences it.
  if (!plan.front_hidden && allowed_px) {
    // Recognition gets the painted picture, so what is already covered cannot come back as text or
    // be counted a second time.
    auto lines = sources.ocr(pic, *allowed_px);
    if (!lines) {
      out.ocr =
          lines.error() == ocr::OcrError::Unavailable ? OcrStatus::Unavailable : OcrStatus::Failed;
    } else {
      out.ocr = OcrStatus::Ok;
      for (const ocr::OcrLine& line : *lines) {
        for (const ocr::SecretBox& secret : line.secrets) {
          if (auto px = grown_pixels(to_points(secret.box, area, pic), *plan.allowed, area, pic)) {
            veil::cover(pic, *px, veil::Style::Dark);
            out.masked.add(secret.kind);
          }
        }
      }
      if (request.text) {
        std::string joined;
        for (const ocr::OcrLine& line : *lines) {
          joined.append(line.text);
          joined.push_back('\n');
        }
        // Masking runs before clipping: a card number cut in two by the length limit might no
        // longer be recognised, and its first digits would stay in the text.
        out.text =
            clip_chars(redact::mask(models::text::trim_end(joined)).text, kMaxTextChars).first;
      }
    }
  }

  // Never Show apps count by name, not by window: one such app with three windows, two password
  // fields and one code make 4. Overlays are reported separately.
  out.veiled = plan.hidden.size() + out.secure_fields + out.masked.total();
  out.data_url = TRY(jpeg_data_url(pic));
  out.width = pic.width;
  out.height = pic.height;
  // Taken from the plan rather than from `scope`, because the plan falls back to the whole display
  // when there is no front window.
  out.scope = plan.whole ? Scope::display : Scope::window;
  if (plan.front && !plan.front->owner.empty()) out.app = plan.front->owner;
  out.never_show = plan.hidden;
  out.overlays = plan.overlays;
  out.front_hidden = plan.front_hidden;
  if (plan.front) out.front_frame = plan.front->bounds;
  return out;
}

models::Result<VeiledObservation> veil_observation_with(
    Sources& sources, const desktop::Capture& capture, std::string_view question,
    std::optional<Scope> scope, const std::vector<std::string>& never_show) {
  VeilRequest request;
  request.image = capture.screenshot.data_url;
  request.bounds =
      Rect{capture.geometry.x, capture.geometry.y, capture.geometry.width, capture.geometry.height};
  request.question = std::string(question);
  request.scope = scope;
  request.never_show = never_show;
  // Turns off only the returned text; recognition still runs and the secrets it finds are still
  // covered.
  request.text = false;
  VeilResponse answer = TRY(veil_with(sources, request));
  models::Screenshot veiled;
  veiled.data_url = answer.data_url;
  veiled.width = answer.width;
  veiled.height = answer.height;
  TRY_STATUS(veiled.validate());
  return VeiledObservation{std::move(veiled), capture.geometry, std::move(answer)};
}

std::string job_note(const VeilResponse& answer) {
  const std::string app = answer.app && !models::text::is_blank(*answer.app)
                              ? *answer.app
                              : std::string("the front app");
  std::string first;
  // Tested before the scope, since a private front window blanks the picture even when the whole
  // display was asked for.
  if (answer.front_hidden)
    first = "The front window belongs to " + app +
            ", which the user keeps private, so the picture is blank on purpose.";
  else if (answer.scope == Scope::display)
    first = "The whole display is shown.";
  else
    first = "Only the front window (" + app +
            ") is shown; the rest of the screen is blank on purpose and is not something to "
            "describe or act on.";
  std::vector<std::string> parts;
  if (answer.secure_fields >= 1)
    parts.push_back(plural(answer.secure_fields, "password field", "password fields") +
                    " (hatched)");
  if (!answer.never_show.empty()) {
    std::string names;
    for (const std::string& name : answer.never_show) {
      if (!names.empty()) names += ", ";
      names += name;
    }
    parts.push_back(names + " (blank, on the user's Never Show list)");
  }
  if (const uint64_t secrets = answer.masked.total(); secrets >= 1)
    parts.push_back(plural(secrets, "card number, IBAN or code", "card numbers, IBANs or codes") +
                    " (dark bars)");
  if (answer.overlays >= 1)
    parts.push_back(plural(answer.overlays, "other app panel", "other app panels") +
                    " over the window (blank)");
  if (parts.empty()) return "Rori Veduzur: " + first;
  // Two password fields and one code read "2 password fields (hatched); 1 card number, IBAN or
  // code (dark bars)".
  std::string joined;
  for (const std::string& part : parts) {
    if (!joined.empty()) joined += "; ";
    joined += part;
  }
  return "Rori Veduzur: " + first + " Covered before sharing: " + joined +
         ". Never guess what a covered area holds.";
}

}  // namespace look
