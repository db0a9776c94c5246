#pragma once
// The captured field: what the capture read of it and the accessibility elements that name it.

#include <cstdint>
#include <optional>
#include <string>

#include "dictation/target/context.hpp"
#include "platform/accessibility.hpp"
#include "platform/geometry.hpp"

namespace dictation::target::platform {

// The field state read: the selected range, the number of characters and the value, each only
// when it could be read.
struct FieldState {
  std::optional<::platform::TextRange> range;  // UTF-16 units
  std::optional<uint64_t> count;
  std::optional<std::string> value;

  bool operator==(const FieldState&) const = default;
};

struct Snapshot {
  std::optional<::platform::Rect> frame;  // in screen points
  FieldState reading;                     // taken at capture
  std::string role;
  // The field's text; present only when it will be written directly (the direct tier).
  std::optional<std::string> value;
  ::platform::TextRange range;  // the selection, meaningful only with `value`
  ::platform::ax::Element application;
  ::platform::ax::Element element;
  int32_t pid = 0;
  bool terminal = false;
  Context context;
};

}  // namespace dictation::target::platform
