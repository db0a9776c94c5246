/*
 * Reads an attached picture from JSON and checks that its data URL really holds a picture of the
 * stated size. validate runs from cheap to costly: the stated sides, the prefix, the text length,
 * the decoded bytes, and last the picture's own header.
 */
#include "agents/records/attachment.hpp"

#include <string_view>

#include "agents/records/picture_header.hpp"
#include "models/ids.hpp"

namespace agents::attachment {

using models::json::Read;
using models::json::Value;

namespace {

constexpr std::string_view kPngPrefix = "data:image/png;base64,";
constexpr std::string_view kJpegPrefix = "data:image/jpeg;base64,";
// The padded Base64 length of 8 MiB: longer text cannot hold an allowed picture.
constexpr size_t kMaxBase64Chars = 11'184'812;
constexpr size_t kMaxPictureBytes = 8 * 1024 * 1024;
// The error text in validate spells out this number, so change both together.
constexpr uint32_t kMaxSide = 8192;

}  // namespace

Read<AttachedImage> AttachedImage::from_json(const Value& v, const std::string& path) {
  return models::json::read_record<AttachedImage>(v, path);
}

models::Status AttachedImage::validate() const {
  using models::AppError;
  if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide)
    return std::unexpected(AppError::bad_request(
        "The attached picture must be between 1 and 8192 pixels on each side."));

  const auto not_a_picture =
      AppError::bad_request("The attached picture must be a PNG or JPEG of at most 8 MB.");
  std::string_view url = data_url;
  std::string_view payload;
  // The prefix must match exactly, including case; other spellings of the same media type are
  // refused.
  if (url.starts_with(kPngPrefix)) {
    payload = url.substr(kPngPrefix.size());
  } else if (url.starts_with(kJpegPrefix)) {
    payload = url.substr(kJpegPrefix.size());
  } else {
    return std::unexpected(not_a_picture);
  }
  // The length is compared before decoding, so an oversized picture is never allocated.
  if (payload.size() > kMaxBase64Chars) return std::unexpected(not_a_picture);
  auto bytes = models::base64::decode(payload);
  // The byte count still needs its own check: unpadded text of the longest allowed length decodes
  // to 8,388,609 bytes, one over the limit.
  if (!bytes || bytes->size() > kMaxPictureBytes) return std::unexpected(not_a_picture);

  auto header = read_picture_header(*bytes);
  if (!header)
    return std::unexpected(AppError::bad_request("The attached picture could not be read."));
  // Both sides must agree, so a header of 800 by 600 with a stated width of 801 is refused.
  if (header->width != width || header->height != height)
    return std::unexpected(
        AppError::bad_request("The attached picture's size does not match its image."));
  return {};
}

}  // namespace agents::attachment
