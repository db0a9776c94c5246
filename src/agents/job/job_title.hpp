#pragma once
// The short title of a job, made from the user's request: a few of its own words, without the
// polite filler of a spoken request or the "ask the helper to" of a relayed one, and different
// from the titles already in use.

#include <string>
#include <string_view>
#include <vector>

namespace agents::job {

inline constexpr size_t kMaxTitleChars = 28;
inline constexpr size_t kMaxTitleWords = 60;
inline constexpr size_t kMaxTitleWordChars = 24;

// The request's words a title may use, in order, at most 60: pieces between white space, double
// quotes, parentheses, commas and semicolons; a web address stands for its host (without "www.");
// punctuation trimmed from both ends; pieces of more than 24 characters passed over.
std::vector<std::string> title_words(std::string_view request);

// At most 28 characters, first letter in upper case, "New job" when the request has too little to
// say; a title equal to one in use (ignoring ASCII case) gets " 2", " 3", ... up to " 99".
std::string job_title(std::string_view request, const std::vector<std::string>& titles_in_use);

}  // namespace agents::job
