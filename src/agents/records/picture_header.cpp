#include "agents/records/picture_header.hpp"

#include <csetjmp>
#include <cstring>

#include <png.h>
#include <turbojpeg.h>

namespace agents::attachment {

namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct MemoryReader {
  const unsigned char* data;
  size_t size;
  size_t offset;
};

// libpng reports a read past the end as an error, which is how a truncated header is refused.
void read_from_memory(png_structp png, png_bytep out, png_size_t length) {
  auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (length > reader->size - reader->offset) png_error(png, "truncated");
  std::memcpy(out, reader->data + reader->offset, length);
  reader->offset += length;
}

// Errors jump back to the reader; neither errors nor warnings are printed anywhere.
[[noreturn]] void on_png_error(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void on_png_warning(png_structp, png_const_charp) {}

std::optional<PictureHeader> read_png_header(std::string_view bytes) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return std::nullopt;
  }
  MemoryReader reader{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0};
  // Only plain values live across the jump, so nothing needs unwinding when libpng gives up.
  volatile png_uint_32 width = 0;
  volatile png_uint_32 height = 0;
  volatile bool ok = false;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, &reader, read_from_memory);
    // The header is all that is wanted: reading stops before the first image data chunk.
    png_read_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    ok = width > 0 && height > 0;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) return std::nullopt;
  return PictureHeader{PictureFormat::Png, width, height};
}

std::optional<PictureHeader> read_jpeg_header(std::string_view bytes) {
  tjhandle handle = tjInitDecompress();
  if (!handle) return std::nullopt;
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colorspace = 0;
  // The library takes a non-const pointer but only reads the buffer.
  auto* data = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
  int status = tjDecompressHeader3(handle, data, static_cast<unsigned long>(bytes.size()), &width,
                                   &height, &subsampling, &colorspace);
  tjDestroy(handle);
  if (status != 0 || width <= 0 || height <= 0) return std::nullopt;
  return PictureHeader{PictureFormat::Jpeg, static_cast<uint32_t>(width),
                       static_cast<uint32_t>(height)};
}

}  // namespace

std::optional<PictureFormat> picture_format(std::string_view bytes) {
  if (bytes.size() >= sizeof kPngSignature &&
      std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) == 0)
    return PictureFormat::Png;
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF)
    return PictureFormat::Jpeg;
  return std::nullopt;
}

std::optional<PictureHeader> read_picture_header(std::string_view bytes) {
  auto format = picture_format(bytes);
  if (!format) return std::nullopt;
  return *format == PictureFormat::Png ? read_png_header(bytes) : read_jpeg_header(bytes);
}

}  // namespace agents::attachment
