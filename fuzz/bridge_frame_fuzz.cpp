// The bridge's frame reader over any bytes, handed out in pieces of a size the input chooses:
// it never reads past a refused length, every object it accepts is written back as a frame that
// reads as the same object, and no frame it writes is over the limit.
#include <algorithm>
#include <cstring>
#include <span>

#include "browser/frame.hpp"
#include "property.hpp"

namespace {

class Bytes : public browser::frame::ByteStream {
 public:
  Bytes(std::span<const uint8_t> bytes, size_t chunk) : bytes_(bytes), chunk_(chunk) {}
  std::expected<size_t, browser::frame::StreamFailure> read_some(
      std::span<std::byte> into) override {
    const size_t n = std::min({into.size(), chunk_, bytes_.size() - pos_});
    std::memcpy(into.data(), bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  std::expected<size_t, browser::frame::StreamFailure> write_some(
      std::span<const std::byte> bytes) override {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return bytes.size();
  }
  std::span<const uint8_t> bytes_;
  size_t chunk_;
  size_t pos_ = 0;
  std::vector<std::byte> out_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Bytes stream(std::span(data + 1, size - 1), size_t{1} + data[0] % 7);
  for (;;) {
    const size_t before = stream.pos_;
    auto frame = browser::frame::read(stream);
    if (!frame) {
      if (frame.error().kind == browser::frame::FrameErrorKind::TooLarge) {
        fuzz::check(frame.error().length > browser::frame::kMaxBody, "refused lengths are long");
        fuzz::check(stream.pos_ == before + 4, "no body byte is read after a refused length");
      }
      return 0;
    }
    if (!*frame) {
      fuzz::check(stream.pos_ == stream.bytes_.size(), "the clean end comes at the end");
      return 0;
    }
    fuzz::check((*frame)->is_object(), "a frame holds an object");
    auto again = browser::frame::encode(**frame);
    fuzz::check(again.has_value(), "an accepted object can be written");
    fuzz::check(again->size() <= browser::frame::kMaxBody + 4, "written frames keep the limit");
    Bytes reread(std::span(reinterpret_cast<const uint8_t*>(again->data()), again->size()), 64);
    auto back = browser::frame::read(reread);
    fuzz::check(back && *back && **back == **frame, "a written frame reads as the same object");
  }
}
