#pragma once
// Pictures in and out of screen reading: PNG or JPEG bytes decoded to 8-bit RGB, the size read
// from the header first so that a small file claiming a huge picture allocates nothing, and the
// veiled picture encoded as JPEG.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "look/rect.hpp"

namespace look::picture {

inline constexpr uint32_t kMaxSide = 8192;
// What decoding may allocate at most: a picture of the largest size, 3 bytes a pixel.
inline constexpr uint64_t kMaxDecodedBytes = uint64_t{kMaxSide} * kMaxSide * 3;

enum class DecodeError { not_a_picture, bad_size };

// The format is taken from the bytes. `bad_size` when the header's width or height is 0 or
// above 8,192 (nothing is decoded then); `not_a_picture` for bytes that are no readable PNG or
// JPEG, or whose pixels do not decode.
std::expected<Picture, DecodeError> decode(std::string_view bytes);

// A JPEG of the picture at the quality (1 to 100); none when it cannot be encoded.
std::optional<std::string> encode_jpeg(const Picture& picture, int quality);

}  // namespace look::picture
