#pragma once
// What the target worker keeps of a captured field for the text pipeline and for voice edit.

#include <optional>
#include <string>

#include "dictation/apps/category.hpp"
#include "dictation/pipeline/surroundings.hpp"

namespace dictation::target {

struct Context {
  std::optional<std::string> app{};  // the bundle identifier
  // The last 400 characters before the selection; none when they are empty or only white space.
  std::optional<std::string> before_cursor{};
  std::optional<std::string> selection{};  // the selected text, kept for voice edit only
  // None when the text around the selection could not be read.
  std::optional<pipeline::Surroundings> surroundings{};
  bool paste = false;  // the text will be pasted, not written directly
  apps::Category category = apps::Category::other;

  bool operator==(const Context&) const = default;
};

}  // namespace dictation::target
