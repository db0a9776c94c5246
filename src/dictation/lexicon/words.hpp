#pragma once
// The small text rules of the lexicon: cleaning what the user types into a word, fix or quick
// phrase, the form in which cues are compared, finding a word in a finished dictation, and the
// list routines the store's changes share.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dictation/lexicon/lexicon.hpp"
#include "models/app_error.hpp"

namespace dictation::lexicon {

// The text without surrounding white space, or none when that is empty, longer than `max`
// characters, or holds a control character (U+0000 to U+001F, U+007F to U+009F: tabs and line
// breaks included).
std::optional<std::string> clean_line(std::string_view text, size_t max);

// The lower-cased words of a cue: runs of letters, digits and the apostrophe ', everything else
// (the typographic apostrophe and hyphens included) separating them.
std::vector<std::string> cue_words(std::string_view text);
// The cue's words joined by single spaces: "Sign-off!" and "sign off" share a key.
std::string cue_key(std::string_view cue);

// A cue as stored: one clean line of 2 to 60 characters with at least one word.
models::Result<std::string> clean_cue(std::string_view cue);
// A quick phrase's text as stored: line breaks made LF, spaces and tabs trimmed from the ends, at
// most 4,000 characters, no control characters but tab and LF, not blank.
models::Result<std::string> clean_phrase_text(std::string_view text);

// The lower-cased `word` occurs in the lower-cased `text` with no letter or digit right before
// or after it.
bool has_word(std::string_view text, std::string_view word);

// Removes the suppressed entries that are the same (folded) as the text.
void unsuppress(std::vector<std::string>& suppressed, std::string_view text);
// Removes the quick phrases whose id is exactly `id`.
void drop_phrase(std::vector<Phrase>& phrases, std::string_view id);
// Each cell trimmed of white space at both ends; the number of cells stays.
std::vector<std::string> trim_cells(std::vector<std::string> cells);

}  // namespace dictation::lexicon
