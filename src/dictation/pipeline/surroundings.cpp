/*
 * Reduces the text around a selection to single characters: on each side the nearest one and the
 * nearest that is not white space, plus the first of the selection itself.
 */
#include "dictation/pipeline/surroundings.hpp"

#include "dictation/pipeline/chars.hpp"
#include "models/text.hpp"

namespace dictation::pipeline {

Surroundings Surroundings::around_selection(std::string_view before, std::string_view selection,
                                            std::string_view after) {
  Surroundings s;
  s.before_last = chars::last_char(before);
  s.before_visible = chars::last_char(chars::trim_end(before));
  s.after_first = chars::first_char(after);
  s.after_visible = chars::first_char(chars::trim_start(after));
  s.selection_first = chars::first_char(selection);
  return s;
}

}  // namespace dictation::pipeline
