#pragma once
// Reads the size of a PNG or JPEG picture from its header alone; pixels are never decoded.
// Shared by the attached-picture check and the screenshot check.

#include <cstdint>
#include <optional>
#include <string_view>

namespace agents::attachment {

enum class PictureFormat { Png, Jpeg };

struct PictureHeader {
  PictureFormat format = PictureFormat::Png;
  uint32_t width = 0;
  uint32_t height = 0;
};

// The format from the bytes' own signature, whatever a data URL claimed; none for anything else.
std::optional<PictureFormat> picture_format(std::string_view bytes);

// The format and size from the picture's header; none when the format is neither PNG nor JPEG or
// the header is damaged, truncated or empty. Never writes to standard error.
std::optional<PictureHeader> read_picture_header(std::string_view bytes);

}  // namespace agents::attachment
