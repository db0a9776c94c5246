// The veil of a 5K screenshot (5120 x 2880, a PNG data URL as the desktop app sends it) with ten
// painted boxes, against a bare round of the same picture through the same libraries: the data
// URL's Base64 read, the PNG decoded by libpng, the pixels encoded by libjpeg-turbo with the same
// settings, and the JPEG data URL written, in the same run. The veil's share over the bare round
// is what the checks, the plan and the painting cost. Each round times both, in turns; the
// figures are the medians over the rounds and their ratio. The machine is shared, so only the
// ratio of a pair measured together says much.

#include <benchmark/benchmark.h>
#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "look/picture.hpp"
#include "look/sources.hpp"
#include "look/veil.hpp"
#include "models/ids.hpp"
#include "platform/sim/png_image.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 7;
constexpr uint32_t kWidth = 5120;
constexpr uint32_t kHeight = 2880;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A screen of 2560 x 1440 points: one front window over most of it, ten lines of its text that
// hold a card number each (each painted as one box), no recognizer.
class Screen final : public look::Sources {
 public:
  std::vector<look::veil::WindowInfo> windows() override {
    return {look::veil::WindowInfo{"Mail", {40, 40, 2480, 1360}, 1.0, 10, 0}};
  }
  std::vector<int32_t> own() override { return {1, 2}; }
  std::optional<look::native::AxScan> scan(int32_t, const look::veil::Rect&) override {
    look::native::AxScan s;
    for (int i = 0; i < 10; ++i)
      s.lines.push_back({look::veil::Rect{100, 100 + 120.0 * i, 900, 40},
                         "Card 4111 1111 1111 1111 line " + std::to_string(i)});
    return s;
  }
  std::expected<std::vector<look::ocr::OcrLine>, look::ocr::OcrError> ocr(
      const look::Picture&, const look::veil::PixelRect&) override {
    return std::unexpected(look::ocr::OcrError::Unavailable);
  }
};

// A screenshot-like picture: bands of colour with some texture, so neither codec sees a flat area.
look::Picture screenshot() {
  look::Picture p{kWidth, kHeight, std::vector<uint8_t>(size_t{kWidth} * kHeight * 3)};
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      uint8_t* px = p.pixels.data() + (size_t{y} * kWidth + x) * 3;
      px[0] = static_cast<uint8_t>((x / 64) * 13 + (y % 7));
      px[1] = static_cast<uint8_t>((y / 48) * 29 + (x % 5));
      px[2] = static_cast<uint8_t>(((x ^ y) & 0x3F) + 150);
    }
  return p;
}

// The data URL to pixels and back as JPEG, with nothing in between.
std::optional<std::string> bare_round(const std::string& data_url) {
  const std::string_view payload = std::string_view(data_url).substr(data_url.find(',') + 1);
  const auto png = models::base64::decode(payload);
  if (!png) return std::nullopt;
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, png->data(), png->size())) return std::nullopt;
  img.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(img));
  png_color background{255, 255, 255};
  if (!png_image_finish_read(&img, &background, pixels.data(), 0, nullptr)) {
    png_image_free(&img);
    return std::nullopt;
  }
  tjhandle handle = tjInitCompress();
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const int status = tjCompress2(handle, pixels.data(), static_cast<int>(img.width), 0,
                                 static_cast<int>(img.height), TJPF_RGB, &buffer, &size, TJSAMP_444,
                                 look::kVeilJpegQuality, TJFLAG_ACCURATEDCT);
  std::optional<std::string> out;
  if (status == 0 && buffer)
    out = "data:image/jpeg;base64," +
          models::base64::encode(std::string_view(reinterpret_cast<const char*>(buffer), size));
  tjFree(buffer);
  tjDestroy(handle);
  return out;
}

void BM_VeilVsBareEncode(benchmark::State& state) {
  const look::Picture picture = screenshot();
  look::VeilRequest request;
  request.image =
      "data:image/png;base64," + models::base64::encode(*platform::sim::encode_png(picture));
  request.bounds = {0, 0, 2560, 1440};
  request.scope = look::Scope::window;
  Screen screen;
  std::vector<double> veil_ms, bare_ms, ratios;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      auto start = Clock::now();
      auto veiled = look::veil_with(screen, request);
      const double veil = ms_since(start);
      if (!veiled || veiled->masked.cards != 10) state.SkipWithError("the veil did not paint");
      start = Clock::now();
      auto bare = bare_round(request.image);
      const double plain = ms_since(start);
      if (!bare) state.SkipWithError("the bare round failed");
      benchmark::DoNotOptimize(veiled);
      benchmark::DoNotOptimize(bare);
      veil_ms.push_back(veil);
      bare_ms.push_back(plain);
      ratios.push_back(veil / plain);
    }
  }
  state.counters["veil_ms"] = median(veil_ms);
  state.counters["bare_decode_encode_ms"] = median(bare_ms);
  state.counters["ratio"] = median(ratios);
}
BENCHMARK(BM_VeilVsBareEncode)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
