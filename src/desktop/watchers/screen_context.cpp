/*
 * Reads baseline requests byte by byte from a line-based input and gives screen-context values
 * their JSON form. `ParentInput` gathers a line, and at its newline `baseline_request_id` checks
 * it strictly and yields the id or nothing.
 */
#include "desktop/watchers/screen_context.hpp"

#include "models/codec.hpp"

namespace desktop::screen_context {

namespace {

namespace json = models::json;

// Ids stay below 2^53 - 1 so that the desktop app's JSON numbers hold them exactly.
constexpr uint64_t kIdLimit = (uint64_t{1} << 53) - 1;

struct BaselineRequest {
  std::string type;
  uint64_t id = 0;
};

constexpr auto fields(json::Of<BaselineRequest>) {
  using R = BaselineRequest;
  std::tuple members{
      json::required("type", &R::type),
      json::required("id", &R::id),
  };
  // One extra key is enough for the whole line to be ignored.
  return json::record<R>(json::UnknownKeys::refuse, members);
}

}  // namespace

std::string_view reason_name(Reason r) {
  return json::spelling(r);
}

models::json::Sorted point_json(const Event& e) {
  if (!e.point) return nullptr;
  return models::json::Sorted::array({e.point->first, e.point->second});
}

std::optional<uint64_t> baseline_request_id(std::string_view line) {
  auto value = json::parse(line);
  if (!value) return std::nullopt;
  auto read = json::read<BaselineRequest>(*value);
  if (!read || read->type != "screen-context-baseline") return std::nullopt;
  // The limit itself is refused too.
  if (read->id < 1 || read->id >= kIdLimit) return std::nullopt;
  return read->id;
}

std::optional<uint64_t> ParentInput::push(uint8_t byte) {
  if (byte != '\n') {
    // A line of exactly 256 bytes is still read; byte 257 sets the flag, and the rest is discarded
    // up to the newline.
    if (line_.size() >= kMaxLine || overflowed_)
      overflowed_ = true;
    else
      line_.push_back(static_cast<char>(byte));
    return std::nullopt;
  }
  std::optional<uint64_t> id;
  if (!overflowed_) id = baseline_request_id(line_);
  // Both are reset even after a bad line, so the next one starts clean.
  line_.clear();
  overflowed_ = false;
  return id;
}

}  // namespace desktop::screen_context
