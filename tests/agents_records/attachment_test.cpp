/*
 * Tests an attached picture record through its JSON reader, its validation and the header parser
 * that takes format, width and height from raw bytes. Generated PNG and JPEG bytes are wrapped in
 * data URLs, and each validation case expects one exact message, so the table also fixes which
 * check wins when several would fail.
 */
#include <gtest/gtest.h>

#include "agents/records/attachment.hpp"
#include "agents/records/picture_header.hpp"
#include "support/pictures.hpp"

using agents::attachment::AttachedImage;
namespace json = models::json;
namespace pic = test_pictures;

namespace {
constexpr const char* kSideMessage =
    "The attached picture must be between 1 and 8192 pixels on each side.";
constexpr const char* kFormatMessage =
    "The attached picture must be a PNG or JPEG of at most 8 MB.";
constexpr const char* kUnreadable = "The attached picture could not be read.";
constexpr const char* kMismatch = "The attached picture's size does not match its image.";

// An empty string stands for success, so passing and failing cases share one table and one
// comparison.
std::string message_of(const AttachedImage& image) {
  auto status = image.validate();
  return status ? "" : status.error().message;
}
}  // namespace

// Side limits come first, then the URL's prefix, base64 form and length, then the picture header,
// then the declared size. Height 8193 with the URL `nonsense` must therefore report the side
// message, not the format one.
TEST(AttachedImage, ValidateInOrder) {
  const std::string png = pic::png(3, 2);
  const std::string jpeg = pic::jpeg(5, 4);
  // 8 signature bytes, 4 of length, 4 of type and 4 of width make 20, so the cut falls just before
  // the height.
  std::string truncated_png = png.substr(0, 20);  // the signature and part of the header chunk
  std::string damaged_png = png;
  // Byte 20 is the top byte of the big-endian height, so the flip turns 2 into 16777218, yet the
  // result must be unreadable, not a mismatch.
  damaged_png[20] ^= 0x01;  // inside the header chunk, so its checksum fails
  struct Case {
    const char* name;
    AttachedImage image;
    const char* message;
  };
  // 8 MB is 8388608 bytes, which base64 writes as 11184812 characters including one of padding.
  // The same length without padding holds 8388609 bytes, so a limit on length alone would let it
  // through.
  const Case cases[] = {
      {"png", {pic::png_url(png), 3, 2}, ""},
      {"jpeg", {pic::jpeg_url(jpeg), 5, 4}, ""},
      {"jpeg under the png prefix", {pic::png_url(jpeg), 5, 4}, ""},
      {"width 0", {pic::png_url(png), 0, 2}, kSideMessage},
      {"height 8193", {"nonsense", 3, 8193}, kSideMessage},
      {"gif prefix", {"data:image/gif;base64,R0lGODlh", 3, 2}, kFormatMessage},
      {"upper-case prefix", {"data:image/PNG;base64,AAAA", 3, 2}, kFormatMessage},
      {"missing padding", {"data:image/png;base64,AAA", 3, 2}, kFormatMessage},
      {"line break", {"data:image/png;base64,AAAA\nAAAA", 3, 2}, kFormatMessage},
      {"too long", {"data:image/png;base64," + std::string(11'184'816, 'A'), 3, 2}, kFormatMessage},
      {"one byte too many",
       {"data:image/png;base64," + std::string(11'184'812, 'A'), 3, 2},
       kFormatMessage},
      {"gif bytes", {pic::png_url("GIF89a\x03\x00\x02\x00"), 3, 2}, kUnreadable},
      {"empty picture", {"data:image/png;base64,", 3, 2}, kUnreadable},
      {"truncated png", {pic::png_url(truncated_png), 3, 2}, kUnreadable},
      {"damaged png", {pic::png_url(damaged_png), 3, 2}, kUnreadable},
      {"truncated jpeg", {pic::jpeg_url(jpeg.substr(0, 12)), 5, 4}, kUnreadable},
      {"wrong width", {pic::png_url(png), 4, 2}, kMismatch},
      {"wrong height", {pic::jpeg_url(jpeg), 5, 5}, kMismatch},
  };
  for (const auto& c : cases) EXPECT_EQ(message_of(c.image), c.message) << c.name;
}

TEST(AttachedImage, PictureHeaderReadsSizeAndFormat) {
  using agents::attachment::PictureFormat;
  auto header = agents::attachment::read_picture_header(pic::png(640, 480, 1000));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->format, PictureFormat::Png);
  EXPECT_EQ(header->width, 640u);
  EXPECT_EQ(header->height, 480u);
  header = agents::attachment::read_picture_header(pic::jpeg(17, 9));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->format, PictureFormat::Jpeg);
  EXPECT_EQ(header->width, 17u);
  EXPECT_EQ(header->height, 9u);
  EXPECT_FALSE(agents::attachment::read_picture_header(""));
  EXPECT_FALSE(agents::attachment::read_picture_header("RIFF....WEBPVP8 "));
}

TEST(AttachedImage, ReaderIsStrict) {
  // The reader accepts the URL `x`, which validation would refuse: parsing checks members and
  // number types, not the picture.
  auto ok =
      AttachedImage::from_json(json::parse(R"({"dataUrl":"x","width":1,"height":2})").value());
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (AttachedImage{"x", 1, 2}));
  // 4294967296 is one past the largest 32-bit unsigned value and must be refused, not wrapped to
  // 0.
  const char* refused[] = {
      R"({"dataUrl":"x","width":1})",
      R"({"dataUrl":"x","width":1,"height":2,"alt":"a"})",
      R"({"dataUrl":"x","width":-1,"height":2})",
      R"({"dataUrl":"x","width":1.5,"height":2})",
      R"({"dataUrl":"x","width":4294967296,"height":2})",
  };
  for (const char* text : refused)
    EXPECT_FALSE(AttachedImage::from_json(json::parse(text).value())) << text;
}
