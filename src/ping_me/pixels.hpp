#pragma once
// Pictures of a watched area made small: the grey fingerprint two samples are compared by, the
// colour shares of a colour condition, and the bounded JPEG shown to the user or sent to the
// model. Scaling uses a linear (triangle) filter throughout, which the sameness thresholds of
// the decisions assume.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "look/rect.hpp"
#include "models/json.hpp"

namespace ping_me {

// A JPEG ready to show or to send: its data URL and its encoded size.
struct Picture {
  std::string dataUrl;
  uint32_t width = 0;
  uint32_t height = 0;
  models::json::Value to_json() const;
  bool operator==(const Picture&) const = default;
};

namespace pixels {

struct Print {
  std::array<uint8_t, 64> thumb{};
  uint64_t hash = 0;
  bool operator==(const Print&) const = default;
};

// Differing bits of the two hashes (0 to 64).
int hash_distance(const Print& a, const Print& b);
// The mean absolute difference of the two thumbs (0 to 255).
double thumb_difference(const Print& a, const Print& b);

Print print(const look::Picture& picture);
// Shares of red, orange, yellow, green, blue, purple, pink and gray, in that order.
std::array<float, 8> colors(const look::Picture& picture);
// Scaled down (never up) to `side` on its longer side and encoded; none when encoding fails.
std::optional<Picture> jpeg(const look::Picture& picture, uint32_t side, int quality);

// The picture scaled to width x height with the triangle filter.
look::Picture scale(const look::Picture& picture, uint32_t width, uint32_t height);
// The size of a picture of `width` x `height` whose longer side becomes `side`, each at least 1.
std::pair<uint32_t, uint32_t> fit(uint32_t width, uint32_t height, uint32_t side);

}  // namespace pixels
}  // namespace ping_me
