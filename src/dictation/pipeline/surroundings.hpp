#pragma once
// The characters around the insertion point of the target field, from which the final assembly
// decides capitals, the final period and the spaces before and after the inserted text.

#include <optional>
#include <string_view>

namespace dictation::pipeline {

struct Surroundings {
  std::optional<char32_t> before_last;      // last character before the selection
  std::optional<char32_t> before_visible;   // same, trailing white space skipped
  std::optional<char32_t> after_first;      // first character after the selection
  std::optional<char32_t> after_visible;    // same, leading white space skipped
  std::optional<char32_t> selection_first;  // first character of the selected text

  // From the field text before the selection, the selected text and the text after it.
  static Surroundings around_selection(std::string_view before, std::string_view selection,
                                       std::string_view after);

  bool operator==(const Surroundings&) const = default;
};

}  // namespace dictation::pipeline
