#pragma once
// Which spoken formatting command, if any, starts at a word of a text: the phrase tables ("new
// line", "comma", "open quote", and in code mode "snake case", "equals", "slash" and the like) and
// the rules that tell a spoken "comma", "period", "quote" or bracket from the plain word.

#include <cstddef>
#include <string_view>
#include <vector>

#include "dictation/pipeline/tokenizer.hpp"

namespace dictation::pipeline {

enum class CommandKind { none, brk, punct, opening, closing, symbol, casing, backtick };
// How a symbol stands between its neighbours.
enum class Spacing { join, space_before, spaced };
// How a case command joins the words after it.
enum class CaseStyle { camel, pascal, snake, kebab, constant, all_caps, no_space };

struct Command {
  CommandKind kind = CommandKind::none;
  std::string_view text;  // what punctuation, brackets and symbols write
  int breaks = 0;         // line breaks of a break command
  Spacing spacing = Spacing::join;
  CaseStyle style = CaseStyle::camel;
  size_t words = 0;  // the words the command's phrase takes up
};

// Recognizes commands at word positions of one text; `code` adds the code table (searched first)
// and makes "colon" always punctuation.
class Recognizer {
 public:
  Recognizer(const WordIndex& index, bool code) : ix_(index), code_(code) {}

  // The longest command whose phrase starts at word w; kind none when there is none.
  Command recognize(size_t w);

 private:
  Command special(size_t w);
  bool at_line_end(size_t w) const;
  bool is_form_of_i(size_t w) const;
  bool mid_text_period(size_t w) const;
  bool quote_closes_later(size_t w) const;
  void parens();
  bool span_ok(size_t a, size_t c) const;

  static constexpr size_t kNone = static_cast<size_t>(-1);

  const WordIndex& ix_;
  bool code_;
  bool parens_ready_ = false;
  std::vector<size_t> next_closing_;
  std::vector<size_t> prev_opening_;
  std::vector<size_t> sentence_gaps_;
};

}  // namespace dictation::pipeline
