#pragma once
// The user's standing preference for how replies read: shorter or fuller answers, yes or no first,
// plain words and a short note of their own. Every model request of a turn ends its instructions
// with the text this style asks for.

#include <memory>
#include <string>
#include <string_view>

#include "models/app_error.hpp"
#include "models/codec.hpp"

namespace agents::answer_style {

inline constexpr size_t kMaxNoteChars = 120;

enum class AnswerLength { brief, normal, thorough };

constexpr models::json::EnumTable<AnswerLength, 3> spellings(AnswerLength) {
  return {{{AnswerLength::brief, "brief"},
           {AnswerLength::normal, "normal"},
           {AnswerLength::thorough, "thorough"}}};
}

struct AnswerStyle {
  AnswerLength answer_length = AnswerLength::normal;
  bool answer_yes_no_first = false;
  bool answer_plain_words = false;
  std::string answer_note;

  // The style with its note tidied, or 400 "Keep your note to 120 characters." when the tidied
  // note is longer.
  models::Result<AnswerStyle> checked() const;
  // The text appended to a turn's model instructions; empty when the style asks for nothing.
  std::string instruction() const;

  static models::json::Read<AnswerStyle> from_json(const models::json::Value& v,
                                                   const std::string& path = {});
  models::json::Value to_json() const;

  bool operator==(const AnswerStyle&) const = default;
};

// Every member may be missing and then takes its default; a member with another name refuses the
// record; the note must be a string. All four are always written.
constexpr auto fields(models::json::Of<AnswerStyle>) {
  namespace json = models::json;
  using R = AnswerStyle;
  std::tuple members{
      json::defaulted("answerLength", &R::answer_length),
      json::defaulted("answerYesNoFirst", &R::answer_yes_no_first),
      json::defaulted("answerPlainWords", &R::answer_plain_words),
      json::defaulted("answerNote", &R::answer_note),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// The note as one line: control characters and line or paragraph separators become spaces, runs
// of white space one space, none at either end.
std::string tidy_note(std::string_view note);

// The one answer style of the runtime process, kept in memory only: nothing is stored until the
// first successful `set`. Copies share the one value; readers see the whole old or the whole new
// style.
class AnswerStyleStore {
 public:
  AnswerStyleStore();

  // Checks the style and, when it passes, makes it the stored style; the style as stored, or the
  // refusal with nothing changed.
  models::Result<AnswerStyle> set(const AnswerStyle& style);
  // A copy of the stored style, or the default while none is stored.
  AnswerStyle current() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace agents::answer_style
