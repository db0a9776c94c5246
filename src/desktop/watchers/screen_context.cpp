#include "desktop/watchers/screen_context.hpp"

namespace desktop::screen_context {

namespace {

namespace json = models::json;

// Ids stay below 2^53 - 1 so that the desktop app's JSON numbers hold them exactly.
constexpr uint64_t kIdLimit = (uint64_t{1} << 53) - 1;

}  // namespace

std::string_view reason_name(Reason r) {
  switch (r) {
    case Reason::scroll:
      return "scroll";
    case Reason::pointer:
      return "pointer";
    case Reason::keyboard:
      return "keyboard";
    case Reason::window:
      return "window";
    case Reason::page:
      return "page";
    case Reason::unavailable:
      return "unavailable";
  }
  return "";
}

models::json::Sorted point_json(const Event& e) {
  if (!e.point) return nullptr;
  return models::json::Sorted::array({e.point->first, e.point->second});
}

std::optional<uint64_t> baseline_request_id(std::string_view line) {
  auto value = json::parse(line);
  if (!value) return std::nullopt;
  auto read = [&]() -> json::Read<std::pair<std::string, uint64_t>> {
    auto o = JTRY(json::Object::open(*value, "", json::Unknown::refuse));
    std::string type = JTRY(o.str("type"));
    uint64_t id = JTRY(o.u64("id"));
    JTRY(o.finish());
    return std::pair{std::move(type), id};
  }();
  if (!read || read->first != "screen-context-baseline") return std::nullopt;
  if (read->second < 1 || read->second >= kIdLimit) return std::nullopt;
  return read->second;
}

std::optional<uint64_t> ParentInput::push(uint8_t byte) {
  if (byte != '\n') {
    if (line_.size() >= kMaxLine || overflowed_)
      overflowed_ = true;
    else
      line_.push_back(static_cast<char>(byte));
    return std::nullopt;
  }
  std::optional<uint64_t> id;
  if (!overflowed_) id = baseline_request_id(line_);
  line_.clear();
  overflowed_ = false;
  return id;
}

}  // namespace desktop::screen_context
