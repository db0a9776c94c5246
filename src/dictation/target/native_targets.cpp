#include "dictation/target/native_targets.hpp"

namespace dictation::target {

std::optional<Context> NativeTargets::context(std::string_view) const {
  // No capture has been made, so no ticket exists under any id.
  return std::nullopt;
}

}  // namespace dictation::target
