#include "browser/frame.hpp"

#include <cstring>
#include <string>

namespace browser::frame {

namespace {

std::unexpected<FrameError> failed(FrameErrorKind kind, uint64_t length = 0) {
  return std::unexpected(FrameError{kind, length});
}

std::expected<std::vector<std::byte>, FrameError> framed(const std::string& body) {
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
    return failed(FrameErrorKind::BadJson);
  }
  return framed(body);
}

template <class J>
std::expected<void, FrameError> write_any(ByteStream& stream, const J& value) {
  auto bytes = encode(value);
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

std::expected<void, StreamFailure> read_exact(ByteStream& stream, std::span<std::byte> into,
                                              size_t& got) {
  got = 0;
  while (got < into.size()) {
    auto n = stream.read_some(into.subspan(got));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return std::unexpected(StreamFailure::UnexpectedEnd);
    got += *n;
  }
  return {};
}

std::expected<void, StreamFailure> write_all(ByteStream& stream, std::span<const std::byte> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    auto n = stream.write_some(bytes.subspan(done));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return std::unexpected(StreamFailure::Io);
    done += *n;
  }
  return {};
}

std::expected<std::optional<models::json::Value>, FrameError> read(ByteStream& stream) {
  std::byte head[4];
  size_t got = 0;
  if (auto r = read_exact(stream, head, got); !r) {
    if (r.error() == StreamFailure::UnexpectedEnd) {
      if (got == 0) return std::optional<models::json::Value>();
      return failed(FrameErrorKind::Truncated);
    }
    return failed(FrameErrorKind::Io);
  }
  uint32_t length = 0;
  std::memcpy(&length, head, 4);
  // Refused before any allocation, and before a body byte is read.
  if (length > kMaxBody) return failed(FrameErrorKind::TooLarge, length);
  std::string body(length, '\0');
  if (length > 0) {
    auto into = std::as_writable_bytes(std::span(body.data(), body.size()));
    if (auto r = read_exact(stream, into, got); !r) {
      return failed(r.error() == StreamFailure::UnexpectedEnd ? FrameErrorKind::Truncated
                                                              : FrameErrorKind::Io);
    }
  }
  auto value = models::json::parse(body, models::json::Duplicates::keep_last);
  if (!value || !value->is_object()) return failed(FrameErrorKind::BadJson);
  return std::optional<models::json::Value>(std::move(*value));
}

std::expected<void, FrameError> write(ByteStream& stream, const models::json::Value& value) {
  return write_any(stream, value);
}

std::expected<void, FrameError> write(ByteStream& stream, const models::json::Sorted& value) {
  return write_any(stream, value);
}

}  // namespace browser::frame
