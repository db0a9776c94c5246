#pragma once
// Why the desktop app's picture of the user's screen may be out of date, and the reader of the
// baseline requests that the desktop app writes to the watcher mode's standard input.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "models/codec.hpp"
#include "models/json.hpp"

namespace desktop::screen_context {

enum class Reason { scroll, pointer, keyboard, window, page, unavailable };

constexpr models::json::EnumTable<Reason, 6> spellings(Reason) {
  return {{{Reason::scroll, "scroll"},
           {Reason::pointer, "pointer"},
           {Reason::keyboard, "keyboard"},
           {Reason::window, "window"},
           {Reason::page, "page"},
           {Reason::unavailable, "unavailable"}}};
}

// "scroll", "pointer", "keyboard", "window", "page", "unavailable".
std::string_view reason_name(Reason r);

struct Event {
  std::optional<std::pair<int32_t, int32_t>> point;  // global display points, rounded
  Reason reason = Reason::window;

  bool operator==(const Event&) const = default;
};

// The point as [x, y], or null.
models::json::Sorted point_json(const Event& e);

// Collects the bytes of one input line (at most 256) and reads it at its newline.
class ParentInput {
 public:
  static constexpr size_t kMaxLine = 256;

  // The id of a baseline request when this byte completes one, else none. A line longer than
  // 256 bytes is dropped whole; a line that is not a baseline request is ignored.
  std::optional<uint64_t> push(uint8_t byte);

 private:
  std::string line_;
  bool overflowed_ = false;
};

// The id of a baseline request line {"type":"screen-context-baseline","id":N}, N from 1 to
// 9,007,199,254,740,990; none for any other text.
std::optional<uint64_t> baseline_request_id(std::string_view line);

}  // namespace desktop::screen_context
