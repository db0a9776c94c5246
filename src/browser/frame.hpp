#pragma once
// The frames every message of the Chrome bridge travels in: a 32-bit body length in the machine's
// byte order, then that many bytes of compact UTF-8 JSON holding one object. The same framing
// runs between Chrome and the native host on its standard streams and between the host and the
// runtime on the bridge socket. A frame is held whole in memory, at most 1 MiB of body.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "models/json.hpp"

namespace browser::frame {

inline constexpr size_t kMaxBody = 1'048'576;

enum class FrameErrorKind { Truncated, TooLarge, BadJson, Io };

// Why a frame could not be read or written; every caller ends the connection on it.
struct FrameError {
  FrameErrorKind kind = FrameErrorKind::Io;
  uint64_t length = 0;  // the refused length, for TooLarge
  bool operator==(const FrameError&) const = default;
};

// How a stream read or write failed: the stream ended in the middle of something, or anything
// else (an error, a stop, a time limit).
enum class StreamFailure { UnexpectedEnd, Io };

// A byte stream frames are read from and written to: a socket, standard input or output, or
// bytes in memory.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Reads at most `into.size()` bytes: how many (0 only at the end of the stream), or a failure.
  virtual std::expected<size_t, StreamFailure> read_some(std::span<std::byte> into) = 0;
  // Writes some of the bytes: how many were taken, or a failure.
  virtual std::expected<size_t, StreamFailure> write_some(std::span<const std::byte> bytes) = 0;
};

// The whole frame (length and body) of the value written as compact JSON.
std::expected<std::vector<std::byte>, FrameError> encode(const models::json::Value& value);
std::expected<std::vector<std::byte>, FrameError> encode(const models::json::Sorted& value);

// The next frame's object; none when the stream ended cleanly before a new frame began.
std::expected<std::optional<models::json::Value>, FrameError> read(ByteStream& stream);

// Encodes the value and writes the whole frame from one buffer.
std::expected<void, FrameError> write(ByteStream& stream, const models::json::Value& value);
std::expected<void, FrameError> write(ByteStream& stream, const models::json::Sorted& value);

// Reads exactly `into.size()` bytes; false on any failure or an early end (then `got` tells how
// many arrived).
std::expected<void, StreamFailure> read_exact(ByteStream& stream, std::span<std::byte> into,
                                              size_t& got);
// Writes all the bytes; a write that takes none is a failure.
std::expected<void, StreamFailure> write_all(ByteStream& stream, std::span<const std::byte> bytes);

}  // namespace browser::frame
