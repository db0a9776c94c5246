#pragma once
// What the target worker keeps of a captured field for the finishing of a transcript and for
// voice edit.

#include <optional>
#include <string>

#include "dictation/apps/category.hpp"
#include "dictation/pipeline/surroundings.hpp"

namespace dictation::target {

struct Context {
  std::optional<std::string> app{};            // the bundle identifier
  std::optional<std::string> before_cursor{};  // the last 400 characters before the selection
  std::optional<std::string> selection{};      // the selected text (edit captures only)
  // Absent when the text around the selection could not be read.
  std::optional<pipeline::Surroundings> surroundings{};
  bool paste = false;  // the text will have to be pasted
  apps::Category category = apps::Category::other;
};

}  // namespace dictation::target
