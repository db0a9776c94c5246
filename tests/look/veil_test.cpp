// The veil of a picture of a display: what is refused before anything is decoded, what is painted
// (checked pixel by pixel in the JPEG that comes back), what is counted and reported, and the
// agent's veiled capture with the note that tells the model what was covered.

#include "look/veil.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fake_sources.hpp"
#include "look/never_show.hpp"
#include "look/picture.hpp"
#include "look/read.hpp"
#include "models/ids.hpp"
#include "platform/sim/png_image.hpp"
#include "support/pictures.hpp"

namespace {

using look::OcrStatus;
using look::Picture;
using look::Scope;
using look::VeilRequest;
using look::VeilResponse;
using look::native::AxLine;
using look::native::AxScan;
using look::ocr::OcrLine;
using look::ocr::PixelBox;
using look::ocr::SecretBox;
using look::redact::Counts;
using look::redact::Kind;
using look::veil::Rect;
using look_testing::FakeSources;
using look_testing::win;

// A display of 100 x 50 points shown in a picture of 200 x 100 pixels, all light grey.
const Rect kDisplay{1000, 0, 100, 50};
// Lies 16 above the light hatch stripe's 214 and far from both cover colours, so with a tolerance
// of 12 (218 to 242) an uncovered pixel cannot pass for a painted one.
constexpr uint8_t kGrey = 230;

std::string png_url(const Picture& p) {
  return "data:image/png;base64," + models::base64::encode(*platform::sim::encode_png(p));
}

// The default size gives two pixels for a point of kDisplay, so a screen point becomes the pixel
// ((x - 1000) * 2, y * 2): point (1020, 5) is pixel (40, 10).
Picture grey(uint32_t w = 200, uint32_t h = 100) {
  return platform::sim::solid(w, h, kGrey, kGrey, kGrey);
}

VeilRequest request_of(std::string image = png_url(grey())) {
  VeilRequest r;
  r.image = std::move(image);
  r.bounds = kDisplay;
  return r;
}

Picture decoded(const VeilResponse& answer) {
  const std::string_view prefix = "data:image/jpeg;base64,";
  EXPECT_TRUE(answer.data_url.starts_with(prefix));
  auto bytes = models::base64::decode(std::string_view(answer.data_url).substr(prefix.size()));
  EXPECT_TRUE(bytes);
  auto p = look::picture::decode(bytes.value_or(""));
  EXPECT_TRUE(p);
  return p.value_or(Picture{});
}

// Whether the pixel is within a JPEG's error of the colour.
bool near(const Picture& p, uint32_t x, uint32_t y, int r, int g, int b) {
  // Rows follow each other without padding, three bytes to a pixel: in a picture 200 wide, pixel
  // (100, 44) starts at (44 * 200 + 100) * 3 = 26700.
  const uint8_t* px = p.pixels.data() + (size_t{y} * p.width + x) * 3;
  return std::abs(px[0] - r) <= 12 && std::abs(px[1] - g) <= 12 && std::abs(px[2] - b) <= 12;
}
bool blank(const Picture& p, uint32_t x, uint32_t y) {
  return near(p, x, y, 40, 42, 48);
}
// The colour of the bars over card numbers and codes. It is close to the blank colour, yet no
// pixel passes both tests: blue may be 10 to 34 here and 36 to 60 there.
bool dark(const Picture& p, uint32_t x, uint32_t y) {
  return near(p, x, y, 18, 19, 22);
}
bool shown(const Picture& p, uint32_t x, uint32_t y) {
  return near(p, x, y, kGrey, kGrey, kGrey);
}

// Whether a hatched pixel is nearer the dark stripe than the light one.
bool hatch_dark(const Picture& p, uint32_t x, uint32_t y) {
  // Asks which stripe is nearer instead of asking for a match: the stripes are narrower than a
  // JPEG block of 8 pixels, so compression blurs them. The border is 167; exactly there the answer
  // is light.
  const uint8_t* px = p.pixels.data() + (size_t{y} * p.width + x) * 3;
  return std::abs(px[0] - 120) < std::abs(px[0] - 214);
}

// A PNG whose header claims the size but which holds no pixels at all.
std::string png_claiming(uint32_t width, uint32_t height) {
  // PNG stores numbers with the highest byte first; the casts keep the low 8 bits of each shift.
  // 60000 is 0xEA60 and becomes 00 00 EA 60.
  auto be32 = [](uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  // The length counts the data alone, while the checksum covers type and data. With right
  // checksums a decoder has no cause to refuse the file before it looks at the size or the pixels.
  auto chunk = [&](std::string_view type, std::string data) {
    std::string body = std::string(type) + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    return be32(uint32_t(data.size())) + body + be32(uint32_t(crc));
  };
  // The length 5 is given because the bytes include zeros, at the first of which a plain C string
  // would end. With two numbers of 4 bytes this makes the 13 bytes of an IHDR.
  std::string ihdr = be32(width) + be32(height) + std::string("\x08\x02\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", "") +
         chunk("IEND", "");
}

// Each case changes a good request and expects the message of the check that stops it. The first
// case has bad bounds and a bad image, and must be told about the bounds.
TEST(Veil, RefusesBadRequestsInOrderBeforeDecoding) {
  struct Case {
    const char* name;
    VeilRequest request;
    std::string_view message;
  };
  auto with = [](auto change) {
    VeilRequest r = request_of();
    change(r);
    return r;
  };
  const Case cases[] = {
      {"bounds of width 0", with([](VeilRequest& r) {
         r.bounds.width = 0;
         r.image = "gif";
       }),
       look::kBadDisplayBounds},
      {"bounds of 200,000 points", with([](VeilRequest& r) { r.bounds.width = 200'000; }),
       look::kBadDisplayBounds},
      {"bounds not a number", with([](VeilRequest& r) { r.bounds.y = NAN; }),
       look::kBadDisplayBounds},
      {"a long question", with([](VeilRequest& r) { r.question = std::string(4001, 'q'); }),
       look::kQuestionTooLong},
      {"101 names",
       with([](VeilRequest& r) { r.never_show = std::vector<std::string>(101, "Notes"); }),
       look::kTooManyNeverShow},
      {"a bad name", with([](VeilRequest& r) { r.never_show = {""}; }), look::kBadNeverShowName},
      {"a GIF", with([](VeilRequest& r) { r.image = "data:image/gif;base64,R0lG"; }),
       look::kNotAPictureUrl},
      {"the PNG prefix in capitals",
       with([](VeilRequest& r) { r.image = "DATA:IMAGE/PNG;BASE64,iVBORw0KGgo="; }),
       look::kNotAPictureUrl},
      {"too much Base64", with([](VeilRequest& r) {
         // 8 MiB is 8,388,608 bytes, which Base64 writes as 2,796,203 groups of four, or
         // 11,184,812 characters. This is one more. It is no whole number of groups either, so the
         // expected message also shows that the length is checked before the Base64 is decoded.
         r.image = "data:image/png;base64," + std::string(11'184'813, 'A');
       }),
       look::kPictureTooLarge},
      {"not Base64", with([](VeilRequest& r) { r.image = "data:image/png;base64,%%%%"; }),
       look::kPictureNotBase64},
      {"not a picture", with([](VeilRequest& r) {
         r.image = "data:image/png;base64," + models::base64::encode("hello");
       }),
       look::kPictureNotDecoded},
      {"8,193 pixels wide", with([](VeilRequest& r) {
         r.image = "data:image/png;base64," + models::base64::encode(test_pictures::png(8193, 10));
       }),
       look::kPictureBadSize},
      {"a small file claiming a huge picture", with([](VeilRequest& r) {
         // Decoded as RGB this would need 60000 * 60000 * 3 bytes, over 10 GB. The file holds no
         // pixel data, so a complaint about the size, not about decoding, shows that the header
         // was judged first.
         r.image = "data:image/png;base64," + models::base64::encode(png_claiming(60000, 60000));
       }),
       look::kPictureBadSize},
      {"a small file claiming a large picture it does not hold", with([](VeilRequest& r) {
         // Twelve million pixels pass the size check, so this one gets as far as decoding and
         // fails there for want of data.
         r.image = "data:image/png;base64," + models::base64::encode(png_claiming(4000, 3000));
       }),
       look::kPictureNotDecoded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSources screen;
    auto answer = look::veil_with(screen, c.request);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().status, 400);
    EXPECT_EQ(answer.error().message, c.message);
  }
}

TEST(Veil, PaintsOutsideTheFrontWindowPasswordFieldsAndSecrets) {
  FakeSources screen;
  // The front window covers points 1020..1080 x 5..45: pixels 40..160 x 10..90.
  screen.listed = {win("Mail", {1020, 5, 60, 40}, 10), win("Slack", {1000, 0, 15, 50}, 20),
                   win("Notes", {1000, 0, 100, 50}, 30)};
  // The field and the frame of a secret line are grown by 2 points on each side before painting,
  // which is 4 pixels here. The recognized box below grows by the same 4 pixels.
  AxScan scan;
  scan.secure = {Rect{1030, 12, 10, 4}};  // grown: 1028..1042 x 10..18 -> px 56..84 x 20..36
  scan.lines = {AxLine{Rect{1050, 30, 20, 4}, "card 4111 1111 1111 1111"},  // px 96..144 x 56..72
                AxLine{Rect{1050, 20, 20, 4}, "nothing secret"},
                AxLine{std::nullopt, "code 123456 without a frame"}};
  screen.scanned = scan;
  // Recognition finds a code whose box is pixels 100..120 x 40..44: grown, px 96..124 x 36..48.
  screen.recognized = std::vector<OcrLine>{OcrLine{
      "code 123456", PixelBox{90, 40, 120, 44}, {SecretBox{Kind::Code, {100, 40, 120, 44}}}}};
  VeilRequest request = request_of();
  request.text = true;
  request.never_show = {"Slack"};
  auto answer = look::veil_with(screen, request);
  ASSERT_TRUE(answer) << answer.error().message;

  EXPECT_EQ(answer->width, 200u);
  EXPECT_EQ(answer->height, 100u);
  EXPECT_EQ(answer->scope, Scope::window);
  EXPECT_EQ(answer->app, std::optional<std::string>("Mail"));
  EXPECT_EQ(answer->front_frame, (Rect{1020, 5, 60, 40}));
  EXPECT_EQ(answer->secure_fields, 1u);
  // One card from the scan and one code from recognition. The scan also holds a code line without
  // a frame, yet the count of codes stays at 1.
  EXPECT_EQ(answer->masked, (Counts{1, 0, 1}));
  EXPECT_TRUE(answer->never_show.empty());  // Slack's window lies outside the front window
  // One password field and two bars. The blank area around the window is not part of this count.
  EXPECT_EQ(answer->veiled, 3u);
  EXPECT_EQ(answer->ocr, OcrStatus::Ok);
  EXPECT_EQ(answer->text, std::optional<std::string>("code [code hidden]"));
  ASSERT_EQ(screen.scans.size(), 1u);
  EXPECT_EQ(screen.scans[0].first, 10);
  ASSERT_EQ(screen.ocr_regions.size(), 1u);
  EXPECT_EQ(screen.ocr_regions[0], (look::veil::PixelRect{40, 10, 160, 90}));
  // Recognition saw the picture after the window covers were painted, and where it lies on the
  // screen.
  EXPECT_EQ(screen.ocr_picture->pixels[0], 40);
  EXPECT_EQ(screen.ocr_picture->area, (platform::Rect{1000, 0, 100, 50}));

  const Picture p = decoded(*answer);
  ASSERT_EQ(p.width, 200u);
  // Points well inside JPEG blocks of one colour.
  for (auto [x, y] :
       {std::pair{0u, 0u}, {39u, 50u}, {160u, 50u}, {100u, 4u}, {100u, 97u}, {199u, 99u}})
    EXPECT_TRUE(blank(p, x, y)) << "outside " << x << "," << y;
  // Uncovered gaps inside the window: (50, 40) lies left of the password field's edge at 56, and
  // (90, 30) between its right edge at 84 and the code's bar at 96.
  for (auto [x, y] : {std::pair{44u, 44u}, {50u, 40u}, {158u, 78u}, {90u, 30u}})
    EXPECT_TRUE(shown(p, x, y)) << "shown " << x << "," << y;
  for (auto [x, y] : {std::pair{98u, 58u}, {120u, 64u}, {142u, 70u}, {100u, 44u}, {116u, 42u}})
    EXPECT_TRUE(dark(p, x, y)) << "dark " << x << "," << y;
  // The hatching: (column + row) mod 10 of 0 to 2 dark stripes, the rest light.
  EXPECT_TRUE(hatch_dark(p, 70, 30));
  // 66 + 30 = 96 leaves 6, a light pixel; 70 + 30 = 100 leaves 0, a dark one. Column and row count
  // from the picture's corner: counted from the field's own corner at (56, 20), (70, 30) would
  // give 24, leave 4 and be light.
  EXPECT_FALSE(hatch_dark(p, 66, 30));
  EXPECT_TRUE(hatch_dark(p, 75, 35));

  const auto json = models::json::dump(answer->to_json());
  EXPECT_NE(json.find(R"("masked":{"cards":1,"ibans":0,"codes":1},"frontHidden":false,)"
                      R"("frontFrame":{"x":1020.0,"y":5.0,"width":60.0,"height":40.0},)"
                      R"("ocr":"ok","text":"code [code hidden]"})"),
            std::string::npos)
      << json;
}

// With a private window in front nothing may be read or shown, even though the question asks for
// the whole display. The name in the request differs in case from the window's and must still
// match.
TEST(Veil, AFrontWindowKeptPrivateIsBlankAndUnread) {
  FakeSources screen;
  screen.listed = {win("Slack", {1020, 5, 60, 40}, 20), win("Notes", {1000, 0, 100, 50}, 30)};
  screen.scanned = AxScan{};
  VeilRequest request = request_of();
  request.never_show = {"slack"};
  request.text = true;
  request.question = "what colour is my whole screen";  // no scope: the question's is display
  auto answer = look::veil_with(screen, request);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->scope, Scope::display);
  EXPECT_TRUE(answer->front_hidden);
  EXPECT_EQ(answer->ocr, OcrStatus::Skipped);
  EXPECT_FALSE(answer->text);
  EXPECT_EQ(answer->secure_fields, 0u);
  EXPECT_EQ(answer->never_show, std::vector<std::string>{"Slack"});
  EXPECT_EQ(answer->veiled, 1u);
  EXPECT_TRUE(screen.scans.empty());
  EXPECT_TRUE(screen.ocr_regions.empty());
  const Picture p = decoded(*answer);
  // Pixel (0, 0) is point (1000, 0), outside Slack's frame, where Notes lies. It is blank too, so
  // the whole picture is covered and not just the private window.
  for (auto [x, y] : {std::pair{0u, 0u}, {100u, 50u}, {199u, 99u}}) EXPECT_TRUE(blank(p, x, y));
}

// Trouble in reading the screen is told in the answer's status and does not turn into an error, so
// the caller still gets a picture.
TEST(Veil, ScreenTroublesStillGiveAVeiledPicture) {
  struct Case {
    const char* name;
    std::optional<Scope> scope;
    std::expected<std::vector<OcrLine>, look::ocr::OcrError> recognized;
    OcrStatus status;
  };
  const Case cases[] = {
      {"no recognizer", std::nullopt, std::unexpected(look::ocr::OcrError::Unavailable),
       OcrStatus::Unavailable},
      {"a failing recognizer", Scope::display, std::unexpected(look::ocr::OcrError::Failed),
       OcrStatus::Failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSources screen;  // no windows, no scan
    screen.recognized = c.recognized;
    VeilRequest request = request_of();
    request.scope = c.scope;
    request.text = true;
    auto answer = look::veil_with(screen, request);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->ocr, c.status);
    EXPECT_FALSE(answer->text);
    EXPECT_FALSE(answer->app);
    EXPECT_FALSE(answer->front_frame);
    EXPECT_EQ(answer->scope, Scope::display);  // no front window: the whole display
    EXPECT_TRUE(shown(decoded(*answer), 100, 50));
  }
}

// The prefix decides whether an image is accepted and the bytes decide how it is decoded, so a PNG
// labelled as JPEG is no reason to refuse.
TEST(Veil, APngUnderTheJpegPrefixIsVeiled) {
  FakeSources screen;
  const std::string png = *platform::sim::encode_png(grey());
  auto answer =
      look::veil_with(screen, request_of("data:image/jpeg;base64," + models::base64::encode(png)));
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->width, 200u);
}

look::VeilResponse answer_with(std::function<void(look::VeilResponse&)> change) {
  look::VeilResponse a;
  a.app = "Mail";
  change(a);
  return a;
}

// A note has up to three parts: what is shown, the list of what was covered, and the warning not
// to guess. The last two appear together, and are left out when nothing was covered. The list has
// a fixed order: password fields, Never Show apps, secrets, panels.
TEST(JobNote, TellsTheModelWhatWasCovered) {
  struct Case {
    const char* name;
    look::VeilResponse answer;
    std::string note;
  };
  const Case cases[] = {
      {"a window with a password field and a Never Show app behind it", answer_with([](auto& a) {
         a.secure_fields = 1;
         a.never_show = {"Slack"};
       }),
       "Rori Veduzur: Only the front window (Mail) is shown; the rest of the screen is blank on "
       "purpose and is not something to describe or act on. Covered before sharing: 1 password "
       "field (hatched); Slack (blank, on the user's Never Show list). Never guess what a covered "
       "area holds."},
      {"a private front window", answer_with([](auto& a) {
         a.front_hidden = true;
         a.app = "Slack";
         a.never_show = {"Slack"};
       }),
       "Rori Veduzur: The front window belongs to Slack, which the user keeps private, so the "
       "picture is blank on purpose. Covered before sharing: Slack (blank, on the user's Never "
       "Show list). Never guess what a covered area holds."},
      {"the whole display, nothing covered", answer_with([](auto& a) { a.scope = Scope::display; }),
       "Rori Veduzur: The whole display is shown."},
      {"no app", answer_with([](auto& a) { a.app.reset(); }),
       "Rori Veduzur: Only the front window (the front app) is shown; the rest of the screen is "
       "blank on purpose and is not something to describe or act on."},
      {"secrets and panels, plural", answer_with([](auto& a) {
         a.app = "  ";
         // The three kinds are told as one sum, 2 + 0 + 1 = 3, and that sum picks singular or
         // plural.
         a.masked = Counts{2, 0, 1};
         a.overlays = 2;
         a.secure_fields = 3;
         a.never_show = {"Slack", "Notes"};
       }),
       "Rori Veduzur: Only the front window (the front app) is shown; the rest of the screen is "
       "blank on purpose and is not something to describe or act on. Covered before sharing: 3 "
       "password fields (hatched); Slack, Notes (blank, on the user's Never Show list); 3 card "
       "numbers, IBANs or codes (dark bars); 2 other app panels over the window (blank). Never "
       "guess what a covered area holds."},
      {"one IBAN and one panel", answer_with([](auto& a) {
         a.masked = Counts{0, 1, 0};
         a.overlays = 1;
       }),
       "Rori Veduzur: Only the front window (Mail) is shown; the rest of the screen is blank on "
       "purpose and is not something to describe or act on. Covered before sharing: 1 card "
       "number, IBAN or code (dark bars); 1 other app panel over the window (blank). Never guess "
       "what a covered area holds."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(look::job_note(c.answer), c.note);
  }
}

// The veil paints one picture. Close-ups and the marked context are not covered by it, so they
// must not go along with the result.
TEST(VeiledObservation, DropsCloseUpsAndContextAndKeepsTheGeometry) {
  FakeSources screen;
  screen.listed = {win("Mail", {1020, 5, 60, 40}, 10)};
  desktop::Capture capture;
  capture.screenshot.data_url = png_url(grey());
  capture.screenshot.width = 200;
  capture.screenshot.height = 100;
  capture.screenshot.context = "what the user marked";
  capture.screenshot.focus_images.resize(2);
  capture.geometry = desktop::Geometry{1000, 0, 100, 50, 200, 100};
  auto observed = look::veil_observation_with(screen, capture, "", std::nullopt, {});
  ASSERT_TRUE(observed) << observed.error().message;
  EXPECT_TRUE(observed->screenshot.focus_images.empty());
  EXPECT_FALSE(observed->screenshot.context);
  EXPECT_EQ(observed->geometry, capture.geometry);
  EXPECT_EQ(observed->screenshot.width, 200u);
  EXPECT_EQ(observed->answer.scope, Scope::window);  // no scope: the empty question's
  EXPECT_TRUE(blank(decoded(observed->answer), 0, 0));

  // A veiled picture past the screenshot limits is refused with the check's message.
  // A tile of noise repeated along each row: small as a PNG, large as a JPEG.
  constexpr uint32_t kSide = 3000;
  Picture noise{kSide, kSide, std::vector<uint8_t>(size_t{kSide} * kSide * 3)};
  // PNG can refer back to the copy of the tile 48 bytes earlier in the row, while JPEG has to code
  // the noise again in every block of 8 x 8 pixels.
  std::vector<uint8_t> tile(16 * 16 * 3);
  uint32_t seed = 7;
  // A fixed seed gives the same tile in each run. The arithmetic wraps at 32 bits, which is
  // defined for unsigned numbers, and the byte is taken from bits 16 to 23: the first one is 108.
  for (auto& b : tile) b = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
  for (uint32_t y = 0; y < kSide; ++y)
    for (uint32_t x = 0; x < kSide; ++x)
      for (uint32_t k = 0; k < 3; ++k)
        noise.pixels[(size_t{y} * kSide + x) * 3 + k] = tile[((y % 16) * 16 + x % 16) * 3 + k];
  capture.screenshot.data_url = png_url(noise);
  capture.screenshot.width = kSide;
  capture.screenshot.height = kSide;
  capture.geometry = desktop::Geometry{1000, 0, 100, 50, kSide, kSide};
  // No window and the display scope leave the noise uncovered. A blank cover would compress to a
  // small JPEG that stays under the limit.
  screen.listed.clear();
  auto refused = look::veil_observation_with(screen, capture, "", Scope::display, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 400);
  EXPECT_TRUE(refused.error().message == "Screenshot exceeds the 8 MiB image limit." ||
              refused.error().message == "Screenshot exceeds the image limit.")
      << refused.error().message;
}

}  // namespace
