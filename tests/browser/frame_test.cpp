/*
 * Checks the coding of frames: a four-byte length in the machine's byte order, then a compact JSON
 * body of at most 1 MiB. encode builds a frame in memory, write sends one through a ByteStream and
 * read takes one back. The stream used here lives in memory and can be told to move few bytes at a
 * time, to fail or to accept nothing, and its position shows how far read went.
 */
#include "browser/frame.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using browser::frame::FrameError;
using browser::frame::FrameErrorKind;
using browser::frame::StreamFailure;
using models::json::Value;

// Bytes in memory, handed out at most `chunk` at a time; writes are kept, or refused.
class MemoryStream : public browser::frame::ByteStream {
 public:
  // The default chunk of 1 MiB passes the small frames here in one piece; a smaller one forces the
  // reader or writer to go round its loop.
  explicit MemoryStream(std::string in = {}, size_t chunk = 1 << 20)
      : in_(std::move(in)), chunk_(chunk) {}
  std::expected<size_t, StreamFailure> read_some(std::span<std::byte> into) override {
    if (fail_reads_) return std::unexpected(StreamFailure::Io);
    // At the end of the input this is 0, which is how a stream tells its end. pos_ grows by no
    // more than what is left, so the subtraction cannot wrap.
    const size_t n = std::min({into.size(), chunk_, in_.size() - pos_});
    std::memcpy(into.data(), in_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  std::expected<size_t, StreamFailure> write_some(std::span<const std::byte> bytes) override {
    // Taking zero bytes without an error would keep a simple write loop going forever; write has
    // to report it as Io.
    if (accept_nothing_) return size_t{0};
    const size_t n = std::min(bytes.size(), chunk_);
    out_.append(reinterpret_cast<const char*>(bytes.data()), n);
    return n;
  }
  size_t pos_ = 0;
  std::string in_;
  std::string out_;
  size_t chunk_;
  bool fail_reads_ = false;
  bool accept_nothing_ = false;
};

std::string length_bytes(uint32_t n) {
  std::string s(4, '\0');
  // Copies the number as it lies in memory, which gives the machine's own byte order.
  std::memcpy(s.data(), &n, 4);
  return s;
}

std::string framed(std::string_view body) {
  return length_bytes(static_cast<uint32_t>(body.size())) + std::string(body);
}

TEST(Frames, EncodeWritesTheNativeLengthThenTheCompactBody) {
  auto bytes = browser::frame::encode(Value("abc"));  // "abc" with its quotes: 5 bytes
  ASSERT_TRUE(bytes);
  std::string out(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // The size is given because the literal holds zero bytes, which would otherwise end the string
  // after the first byte. The expected bytes are those of a little-endian machine.
  EXPECT_EQ(out, std::string("\x05\x00\x00\x00\"abc\"", 9));

  auto object = browser::frame::encode(Value::parse(R"({ "b" : [1, 2], "a": null })"));
  ASSERT_TRUE(object);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(object->data()) + 4, object->size() - 4),
            R"({"b":[1,2],"a":null})");
}

TEST(Frames, TheBodyLimitHoldsToTheByteWhenWriting) {
  // {"a":"xxx..."} of exactly 1 MiB is allowed; one byte more is refused and nothing is written.
  const size_t overhead = std::string(R"({"a":""})").size();
  // The wrapping takes 8 bytes, so the body is exactly 1,048,576 bytes and the frame 1,048,580
  // with its length.
  Value fits{{"a", std::string(browser::frame::kMaxBody - overhead, 'x')}};
  auto bytes = browser::frame::encode(fits);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), 1'048'580u);

  Value over{{"a", std::string(browser::frame::kMaxBody - overhead + 1, 'x')}};
  EXPECT_EQ(browser::frame::encode(over).error(),
            (FrameError{FrameErrorKind::TooLarge, 1'048'577}));
  // The size is checked before the stream is touched, so not even the length goes out.
  MemoryStream stream;
  EXPECT_FALSE(browser::frame::write(stream, over));
  EXPECT_TRUE(stream.out_.empty());
}

TEST(Frames, WriteSendsTheWholeFrameThroughShortWrites) {
  // The frame is 4 + 15 = 19 bytes, so at three bytes a time it needs at least seven writes.
  MemoryStream stream("", 3);
  ASSERT_TRUE(browser::frame::write(stream, Value{{"type", "idle"}}));
  EXPECT_EQ(stream.out_, framed(R"({"type":"idle"})"));

  MemoryStream stuck;
  stuck.accept_nothing_ = true;
  EXPECT_EQ(browser::frame::write(stuck, Value{{"type", "idle"}}).error().kind, FrameErrorKind::Io);
}

struct ReadCase {
  std::string name;
  std::string bytes;
  std::optional<FrameErrorKind> error;  // none: an object (or the clean end) is read
  size_t consumed;                      // how far the reader got
};

TEST(Frames, ReadTellsEveryWayAStreamCanGoWrong) {
  // consumed includes the four length bytes. A length of 10 with four body bytes there ends at 8,
  // while an oversized length stops at 4 with its body untouched. Valid JSON that is no object is
  // refused after its whole body was taken, as with [1] at 4 + 3 = 7.
  const std::vector<ReadCase> cases = {
      {"nothing at all is the orderly end", "", std::nullopt, 0},
      {"two length bytes", std::string("\x05\x00", 2), FrameErrorKind::Truncated, 2},
      {"body cut short", length_bytes(10) + "{\"a\"", FrameErrorKind::Truncated, 8},
      {"oversized length read no further", length_bytes(1'048'577) + "{}", FrameErrorKind::TooLarge,
       4},
      {"empty body", length_bytes(0), FrameErrorKind::BadJson, 4},
      {"array", framed("[1]"), FrameErrorKind::BadJson, 7},
      {"string", framed("\"x\""), FrameErrorKind::BadJson, 7},
      {"number", framed("7"), FrameErrorKind::BadJson, 5},
      {"data after the object", framed("{}x"), FrameErrorKind::BadJson, 7},
      {"not JSON", framed("{a}"), FrameErrorKind::BadJson, 7},
  };
  for (const auto& c : cases) {
    // Runs each case byte by byte and in one piece, since the outcome must not depend on how the
    // bytes arrive.
    for (size_t chunk : {size_t{1}, size_t{1} << 20}) {
      MemoryStream stream(c.bytes, chunk);
      auto read = browser::frame::read(stream);
      if (c.error) {
        ASSERT_FALSE(read) << c.name;
        EXPECT_EQ(read.error().kind, *c.error) << c.name;
      } else {
        ASSERT_TRUE(read) << c.name;
        EXPECT_FALSE(*read) << c.name;
      }
      EXPECT_EQ(stream.pos_, c.consumed) << c.name;
    }
  }
  MemoryStream big(length_bytes(1'048'577));
  EXPECT_EQ(browser::frame::read(big).error(), (FrameError{FrameErrorKind::TooLarge, 1'048'577}));
  MemoryStream broken(framed("{}"));
  broken.fail_reads_ = true;
  EXPECT_EQ(browser::frame::read(broken).error().kind, FrameErrorKind::Io);
}

TEST(Frames, ReadsObjectsOneAfterAnotherWithWhiteSpaceAroundThem) {
  MemoryStream stream(framed("  {\"type\":\"stop\"}\n") + framed(R"({"id":7,"ok":true})"), 2);
  auto first = browser::frame::read(stream);
  // There are two layers to check: the outer one tells a failure, the inner one the end of the
  // stream.
  ASSERT_TRUE(first && *first);
  EXPECT_EQ(**first, Value({{"type", "stop"}}));
  auto second = browser::frame::read(stream);
  ASSERT_TRUE(second && *second);
  EXPECT_EQ((**second)["id"], 7);
  auto end = browser::frame::read(stream);
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
}

}  // namespace
