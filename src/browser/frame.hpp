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
#include <string>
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

// Reads frames piece by piece, so that one thread can wait on several streams and read from
// whichever is ready without ever waiting inside a frame: each step makes one read of no more
// than the frame still lacks, so nothing past the frame, and no body byte after a refused
// length, is taken from the stream. After an error the reader is spent.
class Reader {
 public:
  enum class Step { Partial, Frame, End };
  // One read: the frame is not complete yet, it is (take it), or the stream ended cleanly
  // before a new frame began.
  std::expected<Step, FrameError> step(ByteStream& stream);
  // The object of the frame the last step completed.
  models::json::Value take() { return std::move(frame_); }

 private:
  std::expected<Step, FrameError> complete();

  std::byte head_[4] = {};
  size_t head_got_ = 0;
  bool in_body_ = false;
  std::string body_;
  size_t body_got_ = 0;
  models::json::Value frame_;
};

// Encodes the value and writes the whole frame from one buffer.
std::expected<void, FrameError> write(ByteStream& stream, const models::json::Value& value);
std::expected<void, FrameError> write(ByteStream& stream, const models::json::Sorted& value);

// Writes all the bytes; a write that takes none is a failure.
std::expected<void, StreamFailure> write_all(ByteStream& stream, std::span<const std::byte> bytes);

}  // namespace browser::frame
