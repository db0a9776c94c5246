/*
 * Converts between compressed picture bytes and packed 8-bit RGB. decode reads the header, refuses
 * sizes out of range before a pixel buffer is allocated, and passes the header's width and height
 * to the decoder for the format. Both decoders report a library failure as not_a_picture.
 */
#include "look/picture.hpp"

#include <png.h>
#include <turbojpeg.h>

#include <cstring>
#include <expected>

#include "agents/records/picture_header.hpp"

namespace look::picture {

namespace {

using agents::attachment::PictureFormat;

std::expected<Picture, DecodeError> decode_png(std::string_view bytes, uint32_t width,
                                               uint32_t height) {
  png_image img;
  // libpng's simplified interface expects a zeroed structure with the version set before its first
  // call.
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size()))
    return std::unexpected(DecodeError::not_a_picture);
  // The simplified reader read the same header; a different answer is a damaged file.
  if (img.width != width || img.height != height) {
    png_image_free(&img);
    return std::unexpected(DecodeError::not_a_picture);
  }
  img.format = PNG_FORMAT_RGB;
  Picture out;
  out.width = width;
  out.height = height;
  out.pixels.resize(size_t{width} * height * 3);
  // Transparent pixels over white, as a screen shows an empty area.
  png_color background{255, 255, 255};
  // A row stride of 0 means rows without padding, which matches the buffer of width * height * 3.
  // On success libpng releases its read state itself, so only the failure path calls
  // png_image_free.
  if (!png_image_finish_read(&img, &background, out.pixels.data(), 0, nullptr)) {
    png_image_free(&img);
    return std::unexpected(DecodeError::not_a_picture);
  }
  return out;
}

std::expected<Picture, DecodeError> decode_jpeg(std::string_view bytes, uint32_t width,
                                                uint32_t height) {
  tjhandle handle = tjInitDecompress();
  if (!handle) return std::unexpected(DecodeError::not_a_picture);
  Picture out;
  out.width = width;
  out.height = height;
  out.pixels.resize(size_t{width} * height * 3);
  // The library takes a non-const pointer but only reads the buffer. A progressive picture of
  // endless scans is refused rather than decoded for ever.
  auto* data = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
  const int status = tjDecompress2(handle, data, static_cast<unsigned long>(bytes.size()),
                                   out.pixels.data(), static_cast<int>(width), 0,
                                   static_cast<int>(height), TJPF_RGB, TJFLAG_LIMITSCANS);
  // A warning (a truncated scan, say) still leaves a whole picture; only errors refuse it.
  const bool failed = status != 0 && tjGetErrorCode(handle) == TJERR_FATAL;
  // The error code belongs to the handle, so it is read above before the handle is destroyed.
  tjDestroy(handle);
  if (failed) return std::unexpected(DecodeError::not_a_picture);
  return out;
}

}  // namespace

std::expected<Picture, DecodeError> decode(std::string_view bytes) {
  const auto header = agents::attachment::read_picture_header(bytes);
  if (!header) return std::unexpected(DecodeError::not_a_picture);
  if (header->width == 0 || header->height == 0 || header->width > kMaxSide ||
      header->height > kMaxSide)
    return std::unexpected(DecodeError::bad_size);
  // The product is computed in 64 bits. A picture of 8,192 by 8,192 needs 201,326,592 bytes,
  // exactly the limit, and passes.
  if (uint64_t{header->width} * header->height * 3 > kMaxDecodedBytes)
    return std::unexpected(DecodeError::bad_size);
  return header->format == PictureFormat::Png ? decode_png(bytes, header->width, header->height)
                                              : decode_jpeg(bytes, header->width, header->height);
}

std::optional<std::string> encode_jpeg(const Picture& picture, int quality) {
  // tjCompress2 gets no length for the pixel buffer, so a vector shorter than width * height * 3
  // would be read past its end.
  if (picture.width == 0 || picture.height == 0 || picture.width > kMaxSide ||
      picture.height > kMaxSide ||
      picture.pixels.size() != size_t{picture.width} * picture.height * 3)
    return std::nullopt;
  tjhandle handle = tjInitCompress();
  if (!handle) return std::nullopt;
  // A null buffer with size 0 makes TurboJPEG allocate the output itself, which is why it must be
  // released with tjFree.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // TJSAMP_444 keeps the colour at full resolution instead of sharing it between neighbouring
  // pixels.
  const int status = tjCompress2(handle, picture.pixels.data(), static_cast<int>(picture.width), 0,
                                 static_cast<int>(picture.height), TJPF_RGB, &buffer, &size,
                                 TJSAMP_444, quality, TJFLAG_ACCURATEDCT);
  std::optional<std::string> out;
  // The bytes are copied into the string before tjFree releases them; after a failure out stays
  // empty and both releases still run.
  if (status == 0 && buffer) out = std::string(reinterpret_cast<const char*>(buffer), size);
  tjFree(buffer);
  tjDestroy(handle);
  return out;
}

}  // namespace look::picture
