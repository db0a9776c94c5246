#pragma once
// Small real pictures made in memory for the picture checks: grey PNGs through libpng and grey
// JPEGs through TurboJPEG, plus data URLs around them.

#include <png.h>
#include <turbojpeg.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "models/ids.hpp"

namespace test_pictures {

inline void append_png_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}
inline void flush_nothing(png_structp) {}

// A grey PNG of the given size. `padding` zero bytes follow the end chunk, so a test can make a
// picture of any byte size whose header still reads.
inline std::string png(uint32_t width, uint32_t height, size_t padding = 0) {
  std::string out;
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  if (setjmp(png_jmpbuf(p))) {
    png_destroy_write_struct(&p, &info);
    throw std::runtime_error("png fixture");
  }
  png_set_write_fn(p, &out, append_png_bytes, flush_nothing);
  png_set_IHDR(p, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(p, info);
  std::vector<png_byte> row(width, 0x80);
  for (uint32_t y = 0; y < height; ++y) png_write_row(p, row.data());
  png_write_end(p, nullptr);
  png_destroy_write_struct(&p, &info);
  out.append(padding, '\0');
  return out;
}

inline std::string jpeg(int width, int height, size_t padding = 0) {
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height, 0x80);
  tjhandle handle = tjInitCompress();
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  int status = tjCompress2(handle, pixels.data(), width, 0, height, TJPF_GRAY, &buffer, &size,
                           TJSAMP_GRAY, 80, 0);
  std::string out = status == 0 ? std::string(reinterpret_cast<char*>(buffer), size) : "";
  tjFree(buffer);
  tjDestroy(handle);
  if (out.empty()) throw std::runtime_error("jpeg fixture");
  out.append(padding, '\0');
  return out;
}

inline std::string png_url(std::string_view bytes) {
  return "data:image/png;base64," + models::base64::encode(bytes);
}
inline std::string jpeg_url(std::string_view bytes) {
  return "data:image/jpeg;base64," + models::base64::encode(bytes);
}

}  // namespace test_pictures
