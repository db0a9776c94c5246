/*
 * Reads screenshots from JSON and checks that the pictures are what the request claims they are.
 * Reading through from_json() settles only the shape; ranges and picture contents wait for
 * Screenshot::validate(). That method runs decoded_picture_len() on the screen first and then on
 * each close-up, because the combined limit needs the screen's byte count before close-ups are
 * added to it. The first broken rule ends the check with its own message.
 */
#include "records/screenshot.hpp"

#include <algorithm>

#include "agents/records/picture_header.hpp"
#include "models/ids.hpp"
#include "models/text.hpp"

namespace models {

using json::Read;
using json::Value;

namespace {

constexpr std::string_view kPngPrefix = "data:image/png;base64,";
constexpr std::string_view kJpegPrefix = "data:image/jpeg;base64,";
constexpr uint32_t kMaxSide = 8192;
constexpr uint32_t kMaxCloseUpSide = 1280;
constexpr size_t kMaxCloseUps = 3;
constexpr size_t kMaxContextChars = 12'000;
// The padded Base64 length of 8 MiB.
constexpr size_t kMaxBase64Chars = 11'184'812;
constexpr size_t kMaxPictureBytes = 8'388'608;
// Three budgets apply to close-ups: 2 MiB for one, 4 MiB for all of them together, and 8 MiB
// together with the screen. Three close-ups of 1.5 MiB each pass the first and fail the second.
constexpr size_t kMaxCloseUpBytes = 2'097'152;
constexpr size_t kMaxCloseUpsBytes = 4'194'304;
constexpr size_t kMaxCombinedBytes = 8'388'608;

}  // namespace

Read<ScreenRegion> ScreenRegion::from_json(const Value& v, const std::string& path) {
  return json::read_record<ScreenRegion>(v, path);
}

Read<ScreenFocusImage> ScreenFocusImage::from_json(const Value& v, const std::string& path) {
  return json::read_record<ScreenFocusImage>(v, path);
}

Read<Screenshot> Screenshot::from_json(const Value& v, const std::string& path) {
  return json::read_record<Screenshot>(v, path);
}

Result<size_t> decoded_picture_len(std::string_view data_url, uint32_t width, uint32_t height) {
  if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide)
    return std::unexpected(
        AppError::bad_request("Screenshot dimensions must be between 1 and 8192 pixels."));
  std::string_view payload;
  if (data_url.starts_with(kPngPrefix)) {
    payload = data_url.substr(kPngPrefix.size());
  } else if (data_url.starts_with(kJpegPrefix)) {
    payload = data_url.substr(kJpegPrefix.size());
  } else {
    return std::unexpected(
        AppError::bad_request("Screenshot must be a base64 PNG or JPEG data URL."));
  }
  // Compared before decoding, so an oversized picture is refused without allocating its bytes.
  if (payload.size() > kMaxBase64Chars)
    return std::unexpected(AppError::bad_request("Screenshot exceeds the 8 MiB image limit."));
  auto bytes = base64::decode(payload);
  if (!bytes) return std::unexpected(AppError::bad_request("Screenshot base64 is invalid."));
  // Still needed after the length check: 11,184,812 characters without padding decode to 8,388,609
  // bytes, one more than the limit.
  if (bytes->size() > kMaxPictureBytes)
    return std::unexpected(AppError::bad_request("Screenshot exceeds the image limit."));
  // The format comes from the bytes' own signature, not from the prefix. Bytes in memory can
  // always be looked at, so an unknown signature is a header that cannot be read.
  auto header = agents::attachment::read_picture_header(*bytes);
  if (!header) return std::unexpected(AppError::bad_request("Screenshot image header is invalid."));
  // Callers do their region arithmetic with the claimed size, so it has to equal the size in the
  // picture's header exactly.
  if (header->width != width || header->height != height)
    return std::unexpected(
        AppError::bad_request("Screenshot dimensions do not match its image header."));
  return bytes->size();
}

Status Screenshot::validate() const {
  // A missing context is fine, but one that is present and blank is refused with the same message
  // as one that is too long.
  if (context && (text::is_blank(*context) || text::char_count(*context) > kMaxContextChars))
    return std::unexpected(
        AppError::bad_request("Screen context must contain at most 12,000 characters."));
  size_t screen_bytes = TRY(decoded_picture_len(data_url, width, height));
  if (focus_images.size() > kMaxCloseUps)
    return std::unexpected(
        AppError::bad_request("A screen can contain at most three marked-region close-ups."));
  size_t close_up_bytes = 0;
  for (const auto& close_up : focus_images) {
    const ScreenRegion& r = close_up.source_bounds;
    const uint64_t w = close_up.width;
    const uint64_t h = close_up.height;
    // A close-up may shrink its region but never enlarge it. The sums are widened to 64 bits
    // because x + width could wrap in 32 bits and make a region far off the screen look inside.
    bool inside = r.width >= 1 && r.height >= 1 && w <= kMaxCloseUpSide && h <= kMaxCloseUpSide &&
                  w <= r.width && h <= r.height && uint64_t{r.x} + r.width <= width &&
                  uint64_t{r.y} + r.height <= height;
    if (!inside)
      return std::unexpected(
          AppError::bad_request("The marked region is outside the original screen."));
    // Within one pixel of the region's aspect ratio; the products fit easily in 64 bits.
    int64_t skew =
        static_cast<int64_t>(uint64_t{r.height} * w) - static_cast<int64_t>(uint64_t{r.width} * h);
    // For a 1000 x 500 region, a 640 x 321 close-up gives 320,000 - 321,000 = -1,000, which equals
    // the longer side and passes; 640 x 322 gives -2,000 and is refused.
    if (static_cast<uint64_t>(skew < 0 ? -skew : skew) > std::max(r.width, r.height))
      return std::unexpected(
          AppError::bad_request("The marked-region close-up must preserve its aspect ratio."));
    // A close-up of zero width or height passes the tests above and is refused here.
    size_t bytes = TRY(decoded_picture_len(close_up.data_url, close_up.width, close_up.height));
    close_up_bytes += bytes;
    if (bytes > kMaxCloseUpBytes || close_up_bytes > kMaxCloseUpsBytes)
      return std::unexpected(
          AppError::bad_request("Marked-region images exceed the close-up image limit."));
    // A 7 MiB screen therefore leaves 1 MiB for its close-ups, whatever their own limits allow.
    if (screen_bytes + close_up_bytes > kMaxCombinedBytes)
      return std::unexpected(AppError::bad_request(
          "Screen and marked-region images exceed the combined image limit."));
  }
  return {};
}

}  // namespace models
