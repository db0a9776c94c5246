#pragma once
// Lexicon fixes: every whole-word occurrence of what the transcription tends to write replaced by
// what the user wants written, keeping a spoken possessive, and never inside a web or e-mail
// address or a backtick code span.

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dictation/pipeline/routines.hpp"
#include "dictation/pipeline/tokenizer.hpp"
#include "dictation/pipeline/word_sets.hpp"

namespace dictation::pipeline {

// `fixes` are (heard, write) pairs in lexicon order; the longest heard form wins, then the earlier.
std::string apply_fixes(std::string_view text,
                        std::span<const std::pair<std::string, std::string>> fixes);

// The fixes made ready once for every text of a dictation: their heard words, longest first, and
// looked up by the first word.
class Fixes {
 public:
  explicit Fixes(std::span<const std::pair<std::string, std::string>> fixes);
  Fixes(const Fixes&) = delete;
  Fixes& operator=(const Fixes&) = delete;

  // What apply_fixes gives for the text with these fixes, taking its index from (or into)
  // `indexes`.
  std::string apply(std::string_view text, Indexes& indexes) const;

 private:
  std::vector<FixPattern> patterns_;
  // Keyed by views into patterns_, whose strings stay where they are once built.
  WordMap<std::vector<size_t>> by_first_;
};

}  // namespace dictation::pipeline
