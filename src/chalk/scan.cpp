/*
 * Finds private details in a clip picture and returns where they stand. The data URL becomes RGB
 * pixels, text recognition turns these into lines, and each line yields boxes from two sources:
 * secrets the recogniser has already placed, and addresses and long numbers matched here by
 * pattern. Pattern matches are byte spans until a box is estimated for them. One helper scales all
 * boxes to fractions and holds the limit on their count.
 */
#include "chalk/scan.hpp"

#include <png.h>

#include <algorithm>
#include <cstring>

#include "agents/records/picture_header.hpp"
#include "look/picture.hpp"
#include "models/ids.hpp"
#include "models/text.hpp"

namespace chalk {

namespace {

using look::Picture;
using look::ocr::PixelBox;
using models::AppError;

std::unexpected<AppError> bad(std::string_view message) {
  return std::unexpected(AppError::bad_request(message));
}

// A PNG read with its alpha channel and then stripped of it: the colour of every pixel as it was
// stored, so that text drawn on a transparent clip stays as visible as it was drawn.
std::optional<Picture> png_without_alpha(std::string_view bytes, uint32_t width, uint32_t height) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return std::nullopt;
  // The buffers below are sized from the caller's header values, while libpng writes by its own,
  // so a mismatch could overrun them.
  if (img.width != width || img.height != height) {
    png_image_free(&img);
    return std::nullopt;
  }
  // Asked for plain RGB, libpng would blend transparent pixels onto a background, so the fourth
  // channel is read and dropped below.
  img.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(size_t{width} * height * 4);
  if (!png_image_finish_read(&img, nullptr, rgba.data(), 0, nullptr)) {
    png_image_free(&img);
    return std::nullopt;
  }
  Picture out;
  out.width = width;
  out.height = height;
  out.pixels.resize(size_t{width} * height * 3);
  for (size_t i = 0, n = size_t{width} * height; i < n; ++i)
    std::memcpy(out.pixels.data() + i * 3, rgba.data() + i * 4, 3);
  return out;
}

bool local_char(char c) {
  return models::text::is_ascii_alnum(c, "._%+-");
}

bool domain_char(char c) {
  return models::text::is_ascii_alnum(c, "-.");
}

bool letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool digit(char c) {
  return c >= '0' && c <= '9';
}

bool separator(char c) {
  return c == ' ' || c == '-' || c == '.' || c == '/' || c == '(' || c == ')';
}

std::vector<Span> emails(std::string_view t) {
  std::vector<Span> out;
  size_t last_end = 0;
  for (size_t at = t.find('@'); at != std::string_view::npos; at = t.find('@', at + 1)) {
    if (!out.empty() && at < last_end) continue;
    size_t start = at;
    while (start > 0 && local_char(t[start - 1])) --start;
    size_t end = at + 1;
    while (end < t.size() && domain_char(t[end])) ++end;
    while (end > at + 1 && (t[end - 1] == '-' || t[end - 1] == '.')) --end;
    const std::string_view domain = t.substr(at + 1, end - at - 1);
    // An empty domain has no dot, so the test stops before front() would read an empty view.
    if (start == at || domain.find('.') == std::string_view::npos || domain.front() == '.')
      continue;
    const std::string_view last = domain.substr(domain.rfind('.') + 1);
    if (last.size() < 2 || !std::all_of(last.begin(), last.end(), letter)) continue;
    out.push_back({start, end, Private::email});
    last_end = end;
  }
  return out;
}

std::vector<Span> numbers(std::string_view t) {
  std::vector<Span> out;
  size_t i = 0;
  while (i < t.size()) {
    if (!digit(t[i])) {
      ++i;
      continue;
    }
    // One leading sign joins the span: "(030) 12-34-56" is taken from byte 0 to 14 and counts nine
    // digits, as ") " is two separators in a row.
    const size_t start =
        i > 0 && (t[i - 1] == '+' || t[i - 1] == '#' || t[i - 1] == '(') ? i - 1 : i;
    size_t digits = 0;
    size_t end = i;
    while (end < t.size()) {
      if (digit(t[end])) {
        ++digits;
        ++end;
        continue;
      }
      // One or two separators may stand between digits, never three, never at the end.
      if (!separator(t[end])) break;
      if (end + 1 < t.size() && digit(t[end + 1])) {
        end += 1;
        continue;
      }
      if (end + 2 < t.size() && separator(t[end + 1]) && digit(t[end + 2])) {
        end += 2;
        continue;
      }
      break;
    }
    // Six digits are the least that count: "12345" is passed over, while the date "12.05.2024" has
    // eight and is reported.
    if (digits > 5) out.push_back({start, end, Private::number});
    i = end;
  }
  return out;
}

void add_box(std::vector<ScanBox>& out, const PixelBox& b, Private kind, double w, double h) {
  const double x0 = std::clamp(b.left / w, 0.0, 1.0);
  const double x1 = std::clamp(b.right / w, 0.0, 1.0);
  // Written as a negation so that a NaN edge is dropped too, along with boxes wholly beside the
  // picture.
  if (!(x1 > x0)) return;
  // A fifth of the height is added above and below: top 40 and bottom 50 in a picture 100 high
  // give 0.38 to 0.52.
  const double pad = (b.bottom - b.top) * 0.2;
  const double y0 = std::clamp((b.top - pad) / h, 0.0, 1.0);
  const double y1 = std::clamp((b.bottom + pad) / h, 0.0, 1.0);
  if (!(y1 > y0)) return;
  if (out.size() >= kMaxBoxes) return;
  out.push_back({x0, y0, x1 - x0, y1 - y0, kind});
}

Private kind_of(look::redact::Kind k) {
  switch (k) {
    case look::redact::Kind::Card:
      return Private::card;
    case look::redact::Kind::Iban:
      return Private::iban;
    case look::redact::Kind::Code:
      return Private::code;
  }
  return Private::code;
}

}  // namespace

models::json::Read<ScanRequest> ScanRequest::from_json(const models::json::Value& v,
                                                       const std::string& path) {
  return models::json::read_record<ScanRequest>(v, path);
}

models::Result<Picture> decode(std::string_view data_url) {
  std::string_view base64;
  if (data_url.starts_with(look::kJpegPrefix))
    base64 = data_url.substr(look::kJpegPrefix.size());
  else if (data_url.starts_with(look::kPngPrefix))
    base64 = data_url.substr(look::kPngPrefix.size());
  else
    return bad(kNotADataUrl);
  // The length limit comes before the base64 is decoded and the side limit before the pixels are,
  // so oversized input is refused early.
  if (base64.size() > look::kMaxImageBase64Chars) return bad(kTooLarge);
  const std::optional<std::string> bytes = models::base64::decode(base64);
  if (!bytes) return bad(kNotBase64);
  const auto header = agents::attachment::read_picture_header(*bytes);
  if (!header) return bad(kNotDecoded);
  if (header->width == 0 || header->height == 0 || header->width > look::picture::kMaxSide ||
      header->height > look::picture::kMaxSide)
    return bad(kBadSize);
  if (header->format == agents::attachment::PictureFormat::Png) {
    auto picture = png_without_alpha(*bytes, header->width, header->height);
    if (!picture) return bad(kNotDecoded);
    return std::move(*picture);
  }
  auto picture = look::picture::decode(*bytes);
  if (!picture)
    return bad(picture.error() == look::picture::DecodeError::bad_size ? kBadSize : kNotDecoded);
  return std::move(*picture);
}

std::vector<Span> private_spans(std::string_view text) {
  std::vector<Span> out = emails(text);
  const size_t mails = out.size();
  for (const Span& n : numbers(text)) {
    const bool overlaps =
        std::any_of(out.begin(), out.begin() + static_cast<ptrdiff_t>(mails),
                    [&](const Span& e) { return n.start < e.end && e.start < n.end; });
    if (!overlaps) out.push_back(n);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Span& a, const Span& b) { return a.start < b.start; });
  return out;
}

// Treats all characters as equally wide and adds one and a half on each side to absorb uneven
// widths. With 20 characters in a line from 0 to 200, characters 5 to 10 give 35 to 115.
PixelBox span_box(std::string_view text, const PixelBox& line, size_t start, size_t end) {
  const size_t n = std::max<size_t>(models::text::char_count(text), 1);
  const size_t before = models::text::char_count(text.substr(0, std::min(start, text.size())));
  const size_t count = models::text::char_count(
      text.substr(std::min(start, text.size()), end > start ? end - start : 0));
  const double w = (line.right - line.left) / static_cast<double>(n);
  PixelBox out = line;
  out.left = std::max(line.left + (static_cast<double>(before) - 1.5) * w, line.left);
  out.right = std::min(line.left + (static_cast<double>(before + count) + 1.5) * w, line.right);
  return out;
}

std::vector<ScanBox> boxes_in(const std::vector<look::ocr::OcrLine>& lines, uint32_t width,
                              uint32_t height) {
  const double w = std::max<uint32_t>(width, 1);
  const double h = std::max<uint32_t>(height, 1);
  std::vector<ScanBox> out;
  for (const look::ocr::OcrLine& line : lines) {
    // Secrets and pattern matches are not compared, so a card number that also matches as a long
    // number gives two boxes.
    for (const look::ocr::SecretBox& s : line.secrets) add_box(out, s.box, kind_of(s.kind), w, h);
    for (const Span& span : private_spans(line.text))
      add_box(out, span_box(line.text, line.box, span.start, span.end), span.kind, w, h);
  }
  return out;
}

models::Result<ScanResponse> scan(const ScanRequest& request) {
  const Picture picture = TRY(decode(request.image));
  ScanResponse out;
  auto lines = look::ocr::mac::recognize(picture, {0, 0, picture.width, picture.height});
  // A recogniser failure is still a successful result with no boxes, so a caller must read the
  // status before taking an empty list as nothing found.
  if (!lines) {
    out.status = lines.error() == look::ocr::OcrError::Unavailable ? look::OcrStatus::Unavailable
                                                                   : look::OcrStatus::Failed;
    return out;
  }
  out.boxes = boxes_in(*lines, picture.width, picture.height);
  return out;
}

}  // namespace chalk
