#pragma once
// The secret words of a whole conversation, and whether a later text mentions one.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace secrets {

// The secret words of a conversation (oldest first): sorted, without duplicates or stop words.
std::vector<std::string> secret_words_of(const std::vector<std::string>& messages);
// Whether a text mentions any word of the list (lower-cased word match).
bool mentions_any(std::string_view text, const std::vector<std::string>& words);
// Whether the text holds back: it or one of the two messages before it is a secret entry, or it
// mentions a secret word of the first `count` messages.
bool held_back_after(std::string_view text, const std::vector<std::string>& messages, size_t count);

}  // namespace secrets
