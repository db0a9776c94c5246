#pragma once
// The control under a screen point, read through accessibility: its role, its name, its frame on
// screen and the app that owns it. Every failed call gives an absent value; nothing here reports
// an error. Each attribute read is bounded by a half-second messaging time-out, and at most six
// elements are walked, so a busy app cannot hold a call up for long.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/desktop.hpp"
#include "platform/accessibility.hpp"

namespace oneway::native {

using Target = desktop::Target;

inline constexpr size_t kMaxChain = 6;
inline constexpr float kMessagingTimeout = 0.5f;

// None when the process may not use accessibility or nothing is found at the point. A point on
// this runtime or on the desktop app gives a target with `own` set and nothing else.
std::optional<Target> element_at(double x, double y);

std::optional<std::string> app_for_pid(int32_t pid);

std::optional<::platform::ax::Value> attribute(const ::platform::ax::Element& element,
                                               std::string_view name);
// A text value of at most 511 bytes, its white space collapsed and its ends trimmed; none when
// absent, not a text, too long or empty.
std::optional<std::string> text_attribute(const ::platform::ax::Element& element,
                                          std::string_view name);

}  // namespace oneway::native
