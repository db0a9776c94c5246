#pragma once
// The audio hardware's object properties: devices, streams and the processes that use audio.
// Properties are read by address (selector, scope, element) as raw bytes, the way the hardware
// layer hands them out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::audio {

constexpr uint32_t fourcc(std::string_view code) {
  return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
         (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

inline constexpr uint32_t kSystemObject = 1;
inline constexpr uint32_t kScopeGlobal = fourcc("glob");
inline constexpr uint32_t kScopeInput = fourcc("inpt");
inline constexpr uint32_t kScopeOutput = fourcc("outp");
inline constexpr uint32_t kElementMain = 0;

struct Address {
  uint32_t selector = 0;
  uint32_t scope = kScopeGlobal;
  uint32_t element = kElementMain;
};

class Audio {
 public:
  virtual ~Audio() = default;
  // The size in bytes of a property; none when the object has no such property.
  virtual std::optional<uint32_t> property_data_size(uint32_t object, Address address) = 0;
  // At most `size` bytes of the property; none on an error.
  virtual std::optional<std::vector<uint8_t>> property_data(uint32_t object, Address address,
                                                            uint32_t size) = 0;
  // A text property (bundle identifiers); none when absent or not text.
  virtual std::optional<std::string> property_string(uint32_t object, Address address) = 0;
};

}  // namespace platform::audio
