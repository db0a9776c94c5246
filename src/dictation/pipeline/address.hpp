#pragma once
// Telling web and e-mail addresses apart from ordinary words, so that later stages leave them
// alone and a model clean-up cannot slip in one that was never said.

#include <string_view>

namespace dictation::pipeline {

// True for a whitespace-free chunk that reads as a URL, an e-mail address or a domain name with a
// common top-level label. Quotes, brackets and trailing sentence punctuation around it are ignored.
bool looks_like_address(std::string_view chunk);

}  // namespace dictation::pipeline
