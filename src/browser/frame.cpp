/*
 * Converts JSON values to length-prefixed buffers and back. Writing encodes the value completely,
 * then write_all pushes the buffer out through as many partial writes as the stream needs. Reading
 * goes through Reader, which keeps its progress between steps: four head bytes, then the body,
 * then complete parses it and makes the frame ready to take. The blocking read simply repeats
 * steps until a frame, a clean end or an error.
 */
#include "browser/frame.hpp"

#include <cstring>
#include <string>

namespace browser::frame {

namespace {

std::unexpected<FrameError> failed(FrameErrorKind kind, uint64_t length = 0) {
  return std::unexpected(FrameError{kind, length});
}

std::expected<std::vector<std::byte>, FrameError> framed(const std::string& body) {
  // Checked before the narrowing cast, so the length always fits 32 bits. A body of exactly
  // 1,048,576 bytes still passes; the two-byte body {} becomes a six-byte frame.
  if (body.size() > kMaxBody) return failed(FrameErrorKind::TooLarge, body.size());
  const auto length = static_cast<uint32_t>(body.size());
  std::vector<std::byte> out(body.size() + 4);
  std::memcpy(out.data(), &length, 4);  // the machine's own byte order, as Chrome reads it
  if (!body.empty()) std::memcpy(out.data() + 4, body.data(), body.size());
  return out;
}

template <class J>
std::expected<std::vector<std::byte>, FrameError> encode_any(const J& value) {
  std::string body;
  try {
    body = models::json::dump(value);
  } catch (...) {
    // Exceptions stop here, so callers of encode see a failed dump as an ordinary error value.
    return failed(FrameErrorKind::BadJson);
  }
  return framed(body);
}

template <class J>
std::expected<void, FrameError> write_any(ByteStream& stream, const J& value) {
  auto bytes = encode(value);
  // Encoding has finished before the first byte goes out, so a value that cannot be encoded leaves
  // the stream untouched. A failed write may leave part of a frame behind.
  if (!bytes) return std::unexpected(bytes.error());
  if (!write_all(stream, *bytes)) return failed(FrameErrorKind::Io);
  return {};
}

}  // namespace

std::expected<std::vector<std::byte>, FrameError> encode(const models::json::Value& value) {
  return encode_any(value);
}

std::expected<std::vector<std::byte>, FrameError> encode(const models::json::Sorted& value) {
  return encode_any(value);
}

std::expected<void, StreamFailure> write_all(ByteStream& stream, std::span<const std::byte> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    auto n = stream.write_some(bytes.subspan(done));
    if (!n) return std::unexpected(n.error());
    // Without this check a stream that takes nothing would keep the loop running forever.
    if (*n == 0) return std::unexpected(StreamFailure::Io);
    done += *n;
  }
  return {};
}

std::expected<Reader::Step, FrameError> Reader::step(ByteStream& stream) {
  if (!in_body_) {
    // Asks only for the head bytes still lacking: if 3 arrive first, the next step asks for 1.
    auto n = stream.read_some(std::span(head_).subspan(head_got_));
    if (!n && n.error() == StreamFailure::Io) return failed(FrameErrorKind::Io);
    // A reset and an ordinary end are handled alike: clean before the first head byte, Truncated
    // after one to three of them.
    if (!n || *n == 0) {
      if (head_got_ == 0) return Step::End;
      return failed(FrameErrorKind::Truncated);
    }
    head_got_ += *n;
    if (head_got_ < sizeof head_) return Step::Partial;
    head_got_ = 0;
    uint32_t length = 0;
    std::memcpy(&length, head_, 4);
    // Refused before any allocation, and before a body byte is read.
    if (length > kMaxBody) return failed(FrameErrorKind::TooLarge, length);
    body_.assign(length, '\0');
    body_got_ = 0;
    in_body_ = true;
    // An empty body must complete now, because a read into an empty span returns 0 and would be
    // taken for a truncated frame.
    if (length == 0) return complete();
    return Step::Partial;
  }
  auto into = std::as_writable_bytes(std::span(body_.data(), body_.size())).subspan(body_got_);
  auto n = stream.read_some(into);
  if (!n && n.error() == StreamFailure::Io) return failed(FrameErrorKind::Io);
  if (!n || *n == 0) return failed(FrameErrorKind::Truncated);
  body_got_ += *n;
  if (body_got_ < body_.size()) return Step::Partial;
  return complete();
}

std::expected<Reader::Step, FrameError> Reader::complete() {
  // Cleared before parsing, so the next step starts on a new head; head_got_ was already reset
  // when the length was decoded.
  in_body_ = false;
  auto value = models::json::parse(body_, models::json::Duplicates::keep_last);
  // Valid JSON that is not an object, such as [1], is refused too, so callers can look up members
  // directly.
  if (!value || !value->is_object()) return failed(FrameErrorKind::BadJson);
  frame_ = std::move(*value);
  return Step::Frame;
}

std::expected<std::optional<models::json::Value>, FrameError> read(ByteStream& stream) {
  // A fresh reader for each call loses nothing, since steps never take bytes beyond the current
  // frame.
  Reader reader;
  for (;;) {
    auto step = reader.step(stream);
    if (!step) return std::unexpected(step.error());
    if (*step == Reader::Step::End) return std::optional<models::json::Value>();
    if (*step == Reader::Step::Frame) return std::optional<models::json::Value>(reader.take());
  }
}

std::expected<void, FrameError> write(ByteStream& stream, const models::json::Value& value) {
  return write_any(stream, value);
}

std::expected<void, FrameError> write(ByteStream& stream, const models::json::Sorted& value) {
  return write_any(stream, value);
}

}  // namespace browser::frame
