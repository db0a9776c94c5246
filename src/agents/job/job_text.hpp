#pragma once
// The text tests every kept job text passes: the shortener, the plain form, the secret screening
// (in secrets/, seen here under the job's own names) and whether a brief rule may stay.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/question.hpp"
#include "secrets/screening.hpp"
#include "secrets/secret_words.hpp"
#include "secrets/tokens.hpp"

namespace agents::job {

using secrets::filter_secrets;
using secrets::FilteredText;
using secrets::plain_words;
using secrets::secret_words_of;

// At most `limit` characters: control characters and runs of white space become single blanks;
// a longer text is cut (at a blank in its second half when there is one) and ends with "…".
std::string bounded(std::string_view text, size_t limit);

// Whether a brief rule may stay: not a secret entry, no secret word of the conversation, not
// equal (plain and lower-cased, without a trailing "…") to one of `exact`, and found in none of
// `containing`.
bool keeps_rule(std::string_view rule, const std::vector<std::string>& words,
                const std::vector<std::string>& exact, const std::vector<std::string>& containing);

// A stored message that has a hand-off row appended to the user's text: the user's part and the
// row (from "Passed along from our conversation" on); none without the row's marker.
std::optional<std::pair<std::string, std::string>> split_legacy_row(std::string_view text);

// A question as the conversation keeps it: its prompt, then a line "Options: " with the option
// labels parted by "; " when it has options.
std::string question_with_options(const models::PendingQuestion& question);

}  // namespace agents::job
