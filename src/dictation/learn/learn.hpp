#pragma once
// Learning from the user's corrections of inserted text: finding what now stands where the
// inserted text was, and turning a small word-for-word correction into proposals for the
// lexicon (a fix from the heard word to the typed one, or a word with its capitals). Pure text
// logic; the caller filters the proposals against the lexicon.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/codec.hpp"

namespace dictation::learn {

enum class SuggestionKind { fix, word };

constexpr models::json::EnumTable<SuggestionKind, 2> spellings(SuggestionKind) {
  return {{{SuggestionKind::fix, "fix"}, {SuggestionKind::word, "word"}}};
}

struct Suggestion {
  std::string heard;  // the word as it was inserted
  std::string write;  // the word the user put in its place
  SuggestionKind kind = SuggestionKind::fix;
  bool operator==(const Suggestion&) const = default;
  // The body of the accept route.
  static models::json::Read<Suggestion> from_json(const models::json::Value& v,
                                                  const std::string& path);
};

// All three members required, unknown ones refused; the array form [heard, write, kind] too.
constexpr auto fields(models::json::Of<Suggestion>) {
  namespace json = models::json;
  std::tuple members{
      json::required("heard", &Suggestion::heard),
      json::required("write", &Suggestion::write),
      json::required("kind", &Suggestion::kind),
  };
  return json::record<Suggestion>(json::UnknownKeys::refuse, members).or_array();
}

// {heard, kind, write}.
models::json::Sorted view(const Suggestion& suggestion);
models::json::Read<Suggestion> read_suggestion(const models::json::Value& v,
                                               const std::string& path);

// Most words of either text that learning compares; a longer dictation is compared on its first
// words only, so the work stays small whatever lands in the field.
inline constexpr size_t kMaxLearnWords = 4000;
// Most words an edit may change and still teach something.
inline constexpr size_t kMaxEditSize = 2;

// The text that now stands where the inserted region (start and length in UTF-16 code units of
// `before`) was, given the field's text now; none when the text around the region changed, the
// region does not fit, or the span is not valid UTF-16.
std::optional<std::string> edited_span(std::string_view before, uint64_t start, uint64_t length,
                                       std::string_view after);

// The proposals for the correction of `inserted` into `edited`, in text order; empty when the
// edit changes nothing, or more than two words, or nothing qualifies.
std::vector<Suggestion> suggest(std::string_view inserted, std::string_view edited);

// Runs of letters, digits and the joiners ' - and U+2019; everything else separates.
std::vector<std::string_view> word_pieces(std::string_view text);
std::vector<std::string> lowercase_pieces(const std::vector<std::string_view>& pieces);

// A lower-case word that is never proposed.
bool is_common_word(std::string_view lower);

}  // namespace dictation::learn
