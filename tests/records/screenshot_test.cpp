/*
 * Checks which screenshots and marked-region close-ups are accepted, and which message each
 * refusal gives. Small generated pictures are padded to the wanted byte size, wrapped as data URLs
 * and put into a Screenshot, whose validate looks at the context, the screen picture and the
 * close-ups. The tables compare messages rather than plain success, because the order of the
 * checks decides which message appears when several things are wrong. Reading from JSON is tested
 * apart from validate: it looks at the shape of the record, not at the picture.
 */
#include <gtest/gtest.h>

#include "records/screenshot.hpp"
#include "support/pictures.hpp"

using models::ScreenFocusImage;
using models::ScreenRegion;
using models::Screenshot;
namespace json = models::json;
namespace pic = test_pictures;

namespace {

// Byte limits apply to decoded pictures, so sizes here are given before base64 makes them a third
// longer.
constexpr size_t kMiB = 1024 * 1024;

// A PNG of the given size whose bytes total `bytes` (when larger than the bare picture).
std::string png_of(uint32_t w, uint32_t h, size_t bytes = 0) {
  // The zero bytes go after the end of the picture, so the header with its width and height stays
  // readable and a tiny picture can stand in for a heavy one. A total smaller than the bare
  // picture changes nothing.
  std::string bare = pic::png(w, h);
  if (bytes > bare.size()) bare.append(bytes - bare.size(), '\0');
  return pic::png_url(bare);
}

// Success becomes the empty string, so a table row with an empty message means "accepted".
std::string message_of(const models::Status& s) {
  return s ? "" : s.error().message;
}

// The same mapping for results that carry a value; the value itself is dropped.
template <class T>
std::string message_of(const models::Result<T>& r) {
  return r ? "" : r.error().message;
}

// The default 800 by 600 is what the close-up regions below are measured against. There are no
// close-ups and no context until a test adds them.
Screenshot screen(uint32_t w = 800, uint32_t h = 600, size_t bytes = 0) {
  return Screenshot{png_of(w, h, bytes), w, h, {}, std::nullopt};
}

// The stated size and the size in the picture's header agree here; a test that wants them to
// differ must change the fields afterwards.
ScreenFocusImage close_up(ScreenRegion region, uint32_t w, uint32_t h, size_t bytes = 0) {
  return ScreenFocusImage{png_of(w, h, bytes), w, h, region};
}

}  // namespace

TEST(PictureDecoder, ChecksInOrder) {
  const std::string png = pic::png(1, 1);
  const std::string jpeg = pic::jpeg(3, 2);
  const std::string dims = "Screenshot dimensions must be between 1 and 8192 pixels.";
  const std::string url = "Screenshot must be a base64 PNG or JPEG data URL.";
  const std::string header = "Screenshot image header is invalid.";
  struct Case {
    const char* what;
    std::string data_url;
    uint32_t width, height;
    std::string message;
  };
  // Rows with two faults show the order: dimensions come before the URL, the URL before the
  // length, the size before the header. The prefix must be one of two exact spellings, but it need
  // not agree with the bytes, so a JPEG under the PNG prefix passes. 11,184,812 characters are
  // 2,796,203 groups of four and decode to 8,388,609 bytes, one over 8 MiB. Four more characters
  // are refused by length alone, before the invalid "!" is noticed. The truncated PNG stops after
  // 16 bytes, right where the width would begin.
  const Case cases[] = {
      {"1x1 png", pic::png_url(png), 1, 1, ""},
      {"jpeg under the png prefix", pic::png_url(jpeg), 3, 2, ""},
      {"png under the jpeg prefix", pic::jpeg_url(png), 1, 1, ""},
      {"stated width 2", pic::png_url(png), 2, 1,
       "Screenshot dimensions do not match its image header."},
      {"width 0", "not even a url", 0, 1, dims},
      {"height 8193", "not even a url", 1, 8193, dims},
      {"upper-case media type", "data:image/PNG;base64," + models::base64::encode(png), 1, 1, url},
      {"gif url", "data:image/gif;base64,R0lGODlhAQABAAAAACw=", 1, 1, url},
      {"shorter than the prefix", "data:image/pn", 1, 1, url},
      {"one byte over 8 MiB", "data:image/png;base64," + std::string(11'184'812, 'A'), 1, 1,
       "Screenshot exceeds the image limit."},
      {"too long to decode", "data:image/png;base64," + std::string(11'184'816, '!'), 1, 1,
       "Screenshot exceeds the 8 MiB image limit."},
      {"line break", "data:image/png;base64,iVBO\nRw0K", 1, 1, "Screenshot base64 is invalid."},
      {"missing padding", "data:image/png;base64,iVBORw0", 1, 1, "Screenshot base64 is invalid."},
      {"gif bytes", pic::png_url("GIF89a\x01\x00\x01\x00\x00\x00\x00"), 1, 1, header},
      {"webp bytes", pic::png_url("RIFF\x1a\x00\x00\x00WEBPVP8 "), 1, 1, header},
      {"empty picture", "data:image/jpeg;base64,", 1, 1, header},
      {"truncated png", pic::png_url(png.substr(0, 16)), 1, 1, header},
  };
  for (const auto& c : cases)
    EXPECT_EQ(message_of(models::decoded_picture_len(c.data_url, c.width, c.height)), c.message)
        << c.what;
  // The value returned is the number of decoded bytes, not the length of the base64 text.
  EXPECT_EQ(models::decoded_picture_len(pic::png_url(png), 1, 1).value(), png.size());
}

TEST(ScreenshotValidate, Context) {
  const std::string message = "Screen context must contain at most 12,000 characters.";
  struct Case {
    const char* what;
    std::optional<std::string> context;
    std::string message;
  };
  // The limit counts characters: 6,000 plain letters and 6,000 two-byte letters are 18,000 bytes
  // and still pass. A context of nothing but blanks is refused with the same message as one that
  // is too long, while an absent context is fine.
  const Case cases[] = {
      {"absent", std::nullopt, ""},
      {"12,000 characters",
       std::string(6000, 'a') +
           [] {
             // Each pass adds one character made of two bytes.
             std::string s;
             for (int i = 0; i < 6000; ++i) s += "\xC3\xA9";
             return s;
           }(),
       ""},
      {"12,001 characters", std::string(12'001, 'a'), message},
      {"three blanks", "   ", message},
  };
  for (const auto& c : cases) {
    Screenshot s = screen();
    s.context = c.context;
    EXPECT_EQ(message_of(s.validate()), c.message) << c.what;
  }
  // The context is looked at before the picture.
  Screenshot broken{"data:image/png;base64,", 1, 1, {}, std::string(" ")};
  EXPECT_EQ(message_of(broken.validate()), message);
}

TEST(ScreenshotValidate, CloseUpGeometry) {
  const std::string outside = "The marked region is outside the original screen.";
  const std::string aspect = "The marked-region close-up must preserve its aspect ratio.";
  struct Case {
    const char* what;
    ScreenRegion region;
    uint32_t w, h;
    std::string message;
  };
  // The screen is 800 by 600. A region may touch the edge, 400 + 400 = 800, but 401 + 400 = 801 is
  // outside. The height may be one pixel away from the exact ratio: half of 400 by 300 is 200 by
  // 150, so 151 passes and 152 does not. In the last row 4,294,967,295 + 400 would wrap to 399 in
  // 32 bits and look as if it were inside, so the sum has to be taken in a wider type.
  const Case cases[] = {
      {"same size as its region", {0, 0, 400, 300}, 400, 300, ""},
      {"wider than its region", {0, 0, 400, 300}, 401, 300, outside},
      {"half size", {10, 10, 400, 300}, 200, 150, ""},
      {"two pixels off", {0, 0, 400, 300}, 200, 152, aspect},
      {"one pixel off", {0, 0, 400, 300}, 200, 151, ""},
      {"touches the right edge", {400, 300, 400, 300}, 400, 300, ""},
      {"one pixel past the right edge", {401, 0, 400, 300}, 400, 300, outside},
      {"one pixel past the bottom edge", {0, 301, 400, 300}, 400, 300, outside},
      {"empty region", {0, 0, 0, 300}, 1, 1, outside},
      {"region past 32 bits", {4'294'967'295u, 0, 400, 300}, 400, 300, outside},
  };
  for (const auto& c : cases) {
    Screenshot s = screen();
    s.focus_images.push_back(close_up(c.region, c.w, c.h));
    EXPECT_EQ(message_of(s.validate()), c.message) << c.what;
  }

  // A close-up wider than 1,280 pixels is refused even inside a wider region.
  Screenshot wide = screen(2600, 1300);
  // Half of 2600 by 1300 is 1300 by 650, and at width 1281 the exact height is 640.5. Ratio and
  // region are therefore fine, and the width alone causes the refusal.
  wide.focus_images.push_back(close_up({0, 0, 2600, 1300}, 1281, 640));
  EXPECT_EQ(message_of(wide.validate()), outside);

  // The close-up's own picture errors come back unchanged.
  Screenshot lying = screen();
  lying.focus_images.push_back(close_up({0, 0, 400, 300}, 400, 300));
  // 200 by 150 is a proper half of the region, so the geometry passes and the mismatch with the
  // 400 by 300 header is what gets reported.
  lying.focus_images[0].width = 200;
  lying.focus_images[0].height = 150;
  EXPECT_EQ(message_of(lying.validate()), "Screenshot dimensions do not match its image header.");
}

TEST(ScreenshotValidate, CloseUpCountAndBytes) {
  Screenshot three = screen();
  // Three is the most a screen may have; the same region may be marked more than once.
  for (int i = 0; i < 3; ++i) three.focus_images.push_back(close_up({0, 0, 400, 300}, 400, 300));
  EXPECT_TRUE(three.validate());

  // The fourth is refused before any close-up is looked at.
  Screenshot four = screen();
  // Each of these would fail on its own URL and size, so getting the count message proves the
  // count is checked first.
  for (int i = 0; i < 4; ++i)
    four.focus_images.push_back(ScreenFocusImage{"junk", 0, 0, {0, 0, 0, 0}});
  EXPECT_EQ(message_of(four.validate()),
            "A screen can contain at most three marked-region close-ups.");

  const std::string close_up_limit = "Marked-region images exceed the close-up image limit.";
  const size_t one_and_half = kMiB + kMiB / 2;
  Screenshot heavy = screen();
  // Two close-ups make 3 MiB and pass. The third brings the sum to 4.5 MiB and goes over the limit
  // for all close-ups together, although each one is small enough by itself.
  for (int i = 0; i < 2; ++i)
    heavy.focus_images.push_back(close_up({0, 0, 400, 300}, 400, 300, one_and_half));
  EXPECT_TRUE(heavy.validate());
  heavy.focus_images.push_back(close_up({0, 0, 400, 300}, 400, 300, one_and_half));
  EXPECT_EQ(message_of(heavy.validate()), close_up_limit);

  Screenshot one_big = screen();
  // One close-up alone is refused at 2 MiB and one byte, less than the 3 MiB accepted above for
  // two. So there is a limit per picture as well as one for the sum, and both give the same
  // message.
  one_big.focus_images.push_back(close_up({0, 0, 400, 300}, 400, 300, 2 * kMiB + 1));
  EXPECT_EQ(message_of(one_big.validate()), close_up_limit);

  // 7 MiB of screen and 1.5 MiB of close-up each keep their own limit; their sum of 8.5 MiB does
  // not keep the combined one.
  Screenshot combined = screen(800, 600, 7 * kMiB);
  combined.focus_images.push_back(close_up({0, 0, 400, 300}, 400, 300, one_and_half));
  EXPECT_EQ(message_of(combined.validate()),
            "Screen and marked-region images exceed the combined image limit.");
}

TEST(ScreenshotJson, RequestRecordsAreStrict) {
  // "d" and "f" are no data URLs, yet the record is read: from_json doesn't check pictures, so a
  // caller has to run validate as well. A null context reads as none.
  auto s = Screenshot::from_json(
      json::parse(
          R"({"dataUrl":"d","width":2,"height":3,"focusImages":[{"dataUrl":"f","width":1,"height":1,)"
          R"("sourceBounds":{"x":0,"y":1,"width":2,"height":2}}],"context":null})")
          .value());
  ASSERT_TRUE(s) << s.error().text();
  // The extra parentheses keep the macro from splitting the braces at their commas.
  EXPECT_EQ(s->focus_images[0].source_bounds, (ScreenRegion{0, 1, 2, 2}));
  EXPECT_FALSE(s->context);

  struct Case {
    const char* text;
    const char* error;
  };
  // A null error means that the refusal matters but its wording is not fixed here. 4294967296 is
  // one more than 32 unsigned bits can hold. Unlike context, focusImages may be left out but not
  // be null.
  const Case cases[] = {
      {R"({"dataUrl":"d","width":2,"height":3,"extra":1})",
       "screenshot.extra: unknown field `extra`"},
      {R"({"dataUrl":"d","width":2})", "screenshot: missing field `height`"},
      {R"({"dataUrl":"d","width":-2,"height":3})", nullptr},
      {R"({"dataUrl":"d","width":2.5,"height":3})", nullptr},
      {R"({"dataUrl":"d","width":4294967296,"height":3})", nullptr},
      {R"({"dataUrl":"d","width":2,"height":3,"focusImages":null})", nullptr},
      {R"({"dataUrl":"d","width":2,"height":3,"focusImages":[{"dataUrl":"f","width":1,"height":1}]})",
       "screenshot.focusImages[0]: missing field `sourceBounds`"},
      {R"({"dataUrl":"d","width":2,"height":3,"focusImages":[{"dataUrl":"f","width":1,"height":1,)"
       R"("sourceBounds":{"x":0,"y":0,"width":1,"height":1,"z":0}}]})",
       "screenshot.focusImages[0].sourceBounds.z: unknown field `z`"},
  };
  for (const auto& c : cases) {
    // The second argument names the root in error paths, which then grow by member and index, as
    // in screenshot.focusImages[0].
    auto read = Screenshot::from_json(json::parse(c.text).value(), "screenshot");
    ASSERT_FALSE(read) << c.text;
    if (c.error) {
      EXPECT_EQ(read.error().text(), c.error);
    }
  }
}
