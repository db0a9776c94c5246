#pragma once
// The handle of the target worker, the one place where dictation reads and writes other apps'
// fields. The worker itself is not part of this runtime yet: nothing is ever captured, so no
// target id is known and every context request answers none, which finishing treats as a
// dictation without a target.

#include <optional>
#include <string_view>

#include "dictation/target/context.hpp"

namespace dictation::target {

class NativeTargets {
 public:
  // `desktop_input` is the start-up's switch for typing into other apps, read once here; the
  // worker will choose its adapter by it.
  explicit NativeTargets(bool desktop_input) : desktop_input_(desktop_input) {}

  // What the worker keeps of the target with this id; none for an id it does not know. Never
  // uses up or refreshes the target.
  std::optional<Context> context(std::string_view target_id) const;

  bool desktop_input() const { return desktop_input_; }

 private:
  bool desktop_input_ = false;
};

}  // namespace dictation::target
