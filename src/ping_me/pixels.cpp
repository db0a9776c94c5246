/*
 * Shrinks packed RGB pictures with one triangle-filter resampler and derives a grey fingerprint,
 * eight colour shares or a JPEG data URL from them. Entry points that take a picture first check
 * that its buffer matches its size, which the unchecked indexing further in depends on. `colors`
 * and `jpeg` go through `fit` and `scale`, while `print` resamples a grey copy directly.
 */
#include "ping_me/pixels.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "look/picture.hpp"
#include "models/ids.hpp"

namespace ping_me {

models::json::Value Picture::to_json() const {
  models::json::Value v = models::json::Value::object();
  v["dataUrl"] = dataUrl;
  v["width"] = width;
  v["height"] = height;
  return v;
}

namespace pixels {

namespace {

// One axis of a triangle-filter resampling: for each output position, the source indexes and
// their weights. A downscale widens the filter so that every source pixel takes part.
struct Tap {
  // Parallel to `weight`: entry k of one belongs to entry k of the other. The weights of a tap add
  // up to 1.
  std::vector<uint32_t> index;
  std::vector<double> weight;
};

std::vector<Tap> taps(uint32_t from, uint32_t to) {
  std::vector<Tap> out(to);
  const double ratio = static_cast<double>(from) / to;
  // Going from 8 to 2, the ratio and support are 4. Position 0 is centred at 2 and takes pixels 0
  // to 5 with weights 0.625, 0.875, 0.875, 0.625, 0.375 and 0.125, each then divided by their
  // total of 3.5. When enlarging, support stays at 1, which blends neighbouring pixels linearly.
  const double support = std::max(1.0, ratio);
  for (uint32_t i = 0; i < to; ++i) {
    const double centre = (i + 0.5) * ratio;
    const auto lo = static_cast<int64_t>(std::floor(centre - support));
    const auto hi = static_cast<int64_t>(std::ceil(centre + support));
    double total = 0;
    for (int64_t j = lo; j <= hi; ++j) {
      // Positions beyond the edge are left out, not repeated; dividing by the total of the rest
      // keeps the borders from darkening.
      if (j < 0 || j >= static_cast<int64_t>(from)) continue;
      const double w = 1.0 - std::fabs((j + 0.5 - centre) / support);
      if (w <= 0) continue;
      out[i].index.push_back(static_cast<uint32_t>(j));
      out[i].weight.push_back(w);
      total += w;
    }
    // Falls back to the nearest source pixel, so a tap is never empty and the division below never
    // has a zero total.
    if (out[i].index.empty()) {
      out[i].index.push_back(std::min<uint32_t>(static_cast<uint32_t>(centre), from - 1));
      out[i].weight.push_back(1.0);
      total = 1.0;
    }
    for (double& w : out[i].weight) w /= total;
  }
  return out;
}

// Resamples `channels`-byte pixels.
std::vector<uint8_t> resample(const std::vector<uint8_t>& src, uint32_t w, uint32_t h,
                              uint32_t channels, uint32_t nw, uint32_t nh) {
  const auto xs = taps(w, nw);
  const auto ys = taps(h, nh);
  // Rows are resampled first, into nw x h, then columns. The values between the passes stay
  // doubles, so rounding happens once, at the end.
  std::vector<double> mid(static_cast<size_t>(nw) * h * channels);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < nw; ++x)
      for (uint32_t c = 0; c < channels; ++c) {
        double sum = 0;
        for (size_t k = 0; k < xs[x].index.size(); ++k)
          sum +=
              xs[x].weight[k] * src[(static_cast<size_t>(y) * w + xs[x].index[k]) * channels + c];
        mid[(static_cast<size_t>(y) * nw + x) * channels + c] = sum;
      }
  std::vector<uint8_t> out(static_cast<size_t>(nw) * nh * channels);
  for (uint32_t y = 0; y < nh; ++y)
    for (uint32_t x = 0; x < nw; ++x)
      for (uint32_t c = 0; c < channels; ++c) {
        double sum = 0;
        for (size_t k = 0; k < ys[y].index.size(); ++k)
          sum +=
              ys[y].weight[k] * mid[(static_cast<size_t>(ys[y].index[k]) * nw + x) * channels + c];
        out[(static_cast<size_t>(y) * nw + x) * channels + c] =
            static_cast<uint8_t>(std::clamp(std::lround(sum), 0L, 255L));
      }
  return out;
}

std::vector<uint8_t> grey(const look::Picture& p) {
  std::vector<uint8_t> g(static_cast<size_t>(p.width) * p.height);
  for (size_t i = 0; i < g.size(); ++i) {
    const uint32_t r = p.pixels[i * 3], gr = p.pixels[i * 3 + 1], b = p.pixels[i * 3 + 2];
    // The weights add up to 1000, so white stays 255, and the largest sum, 255,000, fits easily in
    // 32 bits.
    g[i] = static_cast<uint8_t>((299 * r + 587 * gr + 114 * b) / 1000);
  }
  return g;
}

bool usable(const look::Picture& p) {
  // Widened before multiplying so that the product can't wrap at 32 bits. An empty picture is
  // refused as well, which keeps zero sizes away from `taps`.
  return p.width > 0 && p.height > 0 &&
         p.pixels.size() == static_cast<size_t>(p.width) * p.height * 3;
}

}  // namespace

int hash_distance(const Print& a, const Print& b) {
  return std::popcount(a.hash ^ b.hash);
}

double thumb_difference(const Print& a, const Print& b) {
  double sum = 0;
  // Widened to int so that the difference can go negative before `abs`. One cell off by 64 gives a
  // mean of 1.
  for (size_t i = 0; i < 64; ++i) sum += std::abs(int{a.thumb[i]} - int{b.thumb[i]});
  return sum / 64.0;
}

std::pair<uint32_t, uint32_t> fit(uint32_t width, uint32_t height, uint32_t side) {
  const uint32_t longer = std::max(width, height);
  if (longer <= side || longer == 0) return {width, height};
  const double f = static_cast<double>(side) / longer;
  auto one = [&](uint32_t v) {
    // A thin side never vanishes: 1000 x 1 fitted to 320 would round to a height of 0 and becomes
    // 320 x 1.
    return std::max<uint32_t>(1, static_cast<uint32_t>(std::round(f * v)));
  };
  return {one(width), one(height)};
}

look::Picture scale(const look::Picture& p, uint32_t width, uint32_t height) {
  if (!usable(p) || width == 0 || height == 0) return p;
  if (width == p.width && height == p.height) return p;
  // Scaled, the picture still shows the same part of the screen.
  return look::Picture{width, height, resample(p.pixels, p.width, p.height, 3, width, height),
                       p.area};
}

Print print(const look::Picture& p) {
  Print out;
  if (!usable(p)) return out;
  const auto g = grey(p);
  // Nine columns give eight neighbour comparisons in each of eight rows, which makes the 64 bits.
  const auto wide = resample(g, p.width, p.height, 1, 9, 8);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) {
      out.hash <<= 1;
      // A bit is set where brightness falls from left to right, the top left comparison ending up
      // in the highest bit. Equal neighbours give 0, so every flat picture hashes to 0 whatever
      // its shade; the thumb below is what tells a dark one from a light one.
      if (wide[y * 9 + x + 1] < wide[y * 9 + x]) out.hash |= 1;
    }
  const auto square = resample(g, p.width, p.height, 1, 8, 8);
  std::copy(square.begin(), square.end(), out.thumb.begin());
  return out;
}

std::array<float, 8> colors(const look::Picture& input) {
  std::array<float, 8> shares{};
  if (!usable(input)) return shares;
  // At most 160 pixels on the longer side, which bounds the counting below however large the area
  // is.
  const auto [w, h] = fit(input.width, input.height, 160);
  const look::Picture p = scale(input, w, h);
  std::array<uint64_t, 8> counts{};
  const size_t n = static_cast<size_t>(p.width) * p.height;
  for (size_t i = 0; i < n; ++i) {
    const float r = p.pixels[i * 3] / 255.0f, g = p.pixels[i * 3 + 1] / 255.0f,
                b = p.pixels[i * 3 + 2] / 255.0f;
    const float v = std::max({r, g, b});
    const float d = v - std::min({r, g, b});
    const float s = v == 0 ? 0.0f : d / v;
    // Hardly any saturation at middle brightness counts as gray: (128, 128, 128) has s = 0 and v
    // of about 0.5.
    if (s < 0.12f && v >= 0.25f && v <= 0.85f) {
      ++counts[7];
      continue;
    }
    // Too dark or too pale to name a colour. Such pixels fall in no bucket but still count in `n`,
    // so the shares can add up to less than 1. Past this line `d` is above zero, so the hue
    // divisions are defined.
    if (v < 0.25f || s < 0.35f) continue;
    float hue;
    if (v == r)
      hue = 60.0f * std::fmod((g - b) / d, 6.0f);
    else if (v == g)
      hue = 60.0f * ((b - r) / d + 2.0f);
    else
      hue = 60.0f * ((r - g) / d + 4.0f);
    // `fmod` keeps the sign, so reds leaning towards blue come out negative: (255, 0, 32) gives
    // about -7.5, which becomes 352.5 and counts as red.
    if (hue < 0) hue += 360.0f;
    size_t bucket;
    // Red straddles 0 degrees and so takes both ends of the circle. (255, 128, 0) has a hue of
    // about 30 and lands in orange.
    if (hue < 15 || hue >= 345)
      bucket = 0;
    else if (hue < 40)
      bucket = 1;
    else if (hue < 70)
      bucket = 2;
    else if (hue < 170)
      bucket = 3;
    else if (hue < 255)
      bucket = 4;
    else if (hue < 300)
      bucket = 5;
    else
      bucket = 6;
    ++counts[bucket];
  }
  const double total = static_cast<double>(std::max<size_t>(n, 1));
  for (size_t k = 0; k < 8; ++k) shares[k] = static_cast<float>(counts[k] / total);
  return shares;
}

std::optional<Picture> jpeg(const look::Picture& input, uint32_t side, int quality) {
  if (!usable(input)) return std::nullopt;
  const auto [w, h] = fit(input.width, input.height, side);
  const look::Picture p = scale(input, w, h);
  auto bytes = look::picture::encode_jpeg(p, quality);
  if (!bytes) return std::nullopt;
  // Reports the size after scaling: a 640 x 400 picture with a side of 320 is returned as 320 x
  // 200.
  return Picture{"data:image/jpeg;base64," + models::base64::encode(*bytes), p.width, p.height};
}

}  // namespace pixels
}  // namespace ping_me
