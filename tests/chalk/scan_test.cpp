// The clip scan: the private spans found in a line, the boxes made of them and of the secrets
// text recognition places, the refusals of a picture, and the route over a simulated screen.

#include "chalk/scan.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "chalk/routes.hpp"
#include "models/ids.hpp"
#include "models/json.hpp"
#include "platform/sim/png_image.hpp"
#include "support/pictures.hpp"
#include "support/route_harness.hpp"
#include "support/sim_scenes.hpp"

namespace {

using chalk::Private;
using chalk::ScanBox;
using chalk::Span;
using look::ocr::OcrLine;
using look::ocr::PixelBox;
using look::ocr::SecretBox;

struct SpanCase {
  const char* text;
  std::vector<std::string> found;  // the spans' texts, then their kinds
  std::vector<Private> kinds;
};

TEST(PrivateSpans, FindAddressesAndLongNumbers) {
  const SpanCase cases[] = {
      {"Write to ann.lee+work@mail.example.org.",
       {"ann.lee+work@mail.example.org"},
       {Private::email}},
      {"x@a.b", {}, {}},
      {"x@a.b2", {}, {}},
      {"x@localhost", {}, {}},
      {"@example.com", {}, {}},
      {"x@.example.com", {}, {}},
      {"12345", {}, {}},
      {"123456", {"123456"}, {Private::number}},
      {"12 34 56", {"12 34 56"}, {Private::number}},
      {"call +1 (555) 123-4567 now", {"+1 (555) 123-4567"}, {Private::number}},
      {"12 - 345678", {"345678"}, {Private::number}},
      {"Order 123456.", {"123456"}, {Private::number}},
      {"12345678@bank.com", {"12345678@bank.com"}, {Private::email}},
      {"#987654 and bo@x.io", {"#987654", "bo@x.io"}, {Private::number, Private::email}},
      {"a@b.cd e@f.gh", {"a@b.cd", "e@f.gh"}, {Private::email, Private::email}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = c.text;
    std::vector<std::string> found;
    std::vector<Private> kinds;
    for (const Span& s : chalk::private_spans(text)) {
      found.push_back(text.substr(s.start, s.end - s.start));
      kinds.push_back(s.kind);
    }
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(kinds, c.kinds);
  }
}

TEST(SpanBoxes, ShareTheLineByCharactersAndStayInsideIt) {
  const PixelBox line{100, 40, 310, 60};
  const std::string text = "Call 555-123-4567 now";
  const auto spans = chalk::private_spans(text);
  ASSERT_EQ(spans.size(), 1u);
  const PixelBox b = chalk::span_box(text, line, spans[0].start, spans[0].end);
  EXPECT_DOUBLE_EQ(b.left, 135);
  EXPECT_DOUBLE_EQ(b.right, 285);
  EXPECT_DOUBLE_EQ(b.top, 40);
  EXPECT_DOUBLE_EQ(b.bottom, 60);
  // A span at the very start or end is held to the line's box; characters, not bytes, count.
  EXPECT_DOUBLE_EQ(chalk::span_box("123456 é", line, 0, 6).left, 100);
  const std::string tail = "é 123456";
  EXPECT_DOUBLE_EQ(chalk::span_box(tail, line, 3, tail.size()).right, 310);

  const auto boxes = chalk::boxes_in({OcrLine{text, line, {}}}, 1000, 500);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NEAR(boxes[0].x, 0.135, 1e-12);
  EXPECT_NEAR(boxes[0].y, 0.072, 1e-12);
  EXPECT_NEAR(boxes[0].width, 0.15, 1e-12);
  EXPECT_NEAR(boxes[0].height, 0.056, 1e-12);
  EXPECT_EQ(boxes[0].kind, Private::number);
}

TEST(Boxes, SecretsComeFirstTwiceCountedAndCapped) {
  // A card number placed by recognition gives its own box and, over the same digits, a number.
  const OcrLine card{
      "4111 1111 1111 1111", {0, 0, 190, 10}, {{look::redact::Kind::Card, {0, 0, 190, 10}}}};
  auto boxes = chalk::boxes_in({card}, 200, 100);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].kind, Private::card);
  EXPECT_EQ(boxes[1].kind, Private::number);
  EXPECT_DOUBLE_EQ(boxes[0].y, 0);  // the pad above is clamped
  EXPECT_DOUBLE_EQ(boxes[0].height, 12.0 / 100);

  // A secret wholly outside the picture gives nothing; a box of no height gives nothing.
  const OcrLine outside{"code", {0, 0, 10, 10}, {{look::redact::Kind::Code, {300, 0, 400, 10}}}};
  const OcrLine flat{"code", {0, 0, 10, 10}, {{look::redact::Kind::Iban, {0, 5, 10, 5}}}};
  EXPECT_TRUE(chalk::boxes_in({outside, flat}, 200, 100).empty());

  // 500 findings in 250 lines: the first 400, in line order.
  std::vector<OcrLine> lines;
  for (int i = 0; i < 250; ++i)
    lines.push_back({"a" + std::to_string(i) + "@x.com 1234567", {0, double(i), 100, i + 1.0}, {}});
  boxes = chalk::boxes_in(lines, 100, 300);
  ASSERT_EQ(boxes.size(), chalk::kMaxBoxes);
  EXPECT_EQ(boxes[398].kind, Private::email);
  EXPECT_NEAR(boxes[399].y, (199 - 0.2) / 300, 1e-12);
}

std::string rgba_png(uint32_t w, uint32_t h, std::vector<uint8_t> rgba) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = w;
  img.height = h;
  img.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&img, nullptr, &size, 0, rgba.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&img, out.data(), &size, 0, rgba.data(), 0, nullptr);
  out.resize(size);
  return out;
}

TEST(Decode, RefusesWithTheClipsSentences) {
  const std::string png = test_pictures::png(3, 2);
  struct Case {
    const char* name;
    std::string url;
    std::string_view error;  // empty: decoded
  };
  const Case cases[] = {
      {"png", test_pictures::png_url(png), ""},
      {"png under the jpeg prefix", "data:image/jpeg;base64," + models::base64::encode(png), ""},
      {"jpeg", test_pictures::jpeg_url(test_pictures::jpeg(4, 4)), ""},
      {"image/jpg", "data:image/jpg;base64," + models::base64::encode(png), chalk::kNotADataUrl},
      {"capitals", "data:image/PNG;base64," + models::base64::encode(png), chalk::kNotADataUrl},
      {"a parameter", "data:image/png;charset=x;base64,AAAA", chalk::kNotADataUrl},
      {"the longest base64", "data:image/png;base64," + std::string(11'184'812, 'A'),
       chalk::kNotDecoded},
      {"one more", "data:image/png;base64," + std::string(11'184'813, 'A'), chalk::kTooLarge},
      {"white space", "data:image/png;base64,AAAA AAAA", chalk::kNotBase64},
      {"no padding", "data:image/png;base64,AAA", chalk::kNotBase64},
      {"not a picture", "data:image/png;base64," + models::base64::encode("hello there"),
       chalk::kNotDecoded},
      {"8192 x 1", test_pictures::png_url(test_pictures::png(8192, 1)), ""},
      {"1 x 8192", test_pictures::png_url(test_pictures::png(1, 8192)), ""},
      {"8193 x 10", test_pictures::png_url(test_pictures::png(8193, 10)), chalk::kBadSize},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto picture = chalk::decode(c.url);
    if (c.error.empty()) {
      EXPECT_TRUE(picture) << picture.error().message;
    } else {
      ASSERT_FALSE(picture);
      EXPECT_EQ(picture.error().status, 400);
      EXPECT_EQ(picture.error().message, c.error);
    }
  }
}

TEST(Decode, DropsTheAlphaChannelWithoutBlending) {
  // A red pixel that is fully transparent stays red; blended over white it would turn white.
  auto picture =
      chalk::decode(test_pictures::png_url(rgba_png(2, 1, {255, 0, 0, 0, 0, 0, 255, 128})));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixels, (std::vector<uint8_t>{255, 0, 0, 0, 0, 255}));
}

class ClipRoute : public testing_support::SimulatedMacTest {
 protected:
  testing_support::RouteHarness harness{{}, chalk::routes()};
};

TEST_F(ClipRoute, AnswersTheBoxesOfWhatRecognitionReads) {
  platform::sim::Scene scene;
  scene.permissions.screen_capture = true;
  scene.screen = platform::sim::solid(400, 200, 250, 250, 250);
  scene.ocr = {{"Mail bo@example.com today", {10, 20, 250, 20}},
               {"Your code is 123456", {10, 100, 190, 20}}};
  use(scene);
  const std::string clip =
      "data:image/png;base64," + models::base64::encode(*platform::sim::encode_png(*scene.screen));
  auto reply = harness.post("/clips/scan", R"({"image":")" + clip + "\"}");
  ASSERT_EQ(reply.status, 200) << reply.body;
  auto body = *models::json::parse(reply.body);
  EXPECT_EQ(body["status"], "ok");
  std::vector<std::string> kinds;
  for (const auto& b : body["boxes"]) kinds.push_back(b["kind"]);
  EXPECT_EQ(kinds, (std::vector<std::string>{"email", "code", "number"}));
  EXPECT_EQ(std::string(reply.body).find(R"({"status":"ok","boxes":[{"x":)"), 0u);

  // Nothing private: an empty list; a refused picture: its sentence.
  scene.ocr = {{"Nothing to see", {10, 20, 250, 20}}};
  use(scene);
  EXPECT_EQ(harness.post("/clips/scan", R"({"image":")" + clip + "\"}").body,
            R"({"status":"ok","boxes":[]})");
  EXPECT_EQ(harness.post("/clips/scan", R"({"image":"data:image/gif;base64,R0lG"})").body,
            R"({"error":"The clip picture must be a PNG or JPEG data URL."})");
  for (std::string bad : {R"({})", R"({"image":1})", R"({"image":"x","more":1})"})
    EXPECT_EQ(harness.post("/clips/scan", bad).status, 422) << bad;
}

TEST_F(ClipRoute, ARecognizerThatCannotBeLoadedIsNoError) {
  uninstall();
  auto reply = harness.post(
      "/clips/scan", R"({"image":")" + test_pictures::png_url(test_pictures::png(4, 4)) + "\"}");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"status":"unavailable","boxes":[]})");
}

}  // namespace
