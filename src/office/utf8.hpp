#pragma once
// Bytes that should be UTF-8 text, made into valid UTF-8.

#include <string>
#include <string_view>

namespace office {

// Whether the bytes are well-formed UTF-8. Runs of ASCII, most of any XML part, go eight bytes at
// a time.
bool valid_utf8(std::string_view bytes);

// Each maximal ill-formed subsequence (as Unicode defines it) becomes one U+FFFD; everything else
// is copied.
std::string lossy_utf8(std::string_view bytes);

// Unicode White_Space; ASCII is answered without a property lookup.
bool is_space(char32_t c);

// White space removed from the start, the end, or both ends of UTF-8 text. The end is searched
// from the back, so a long text with a short tail costs its tail.
std::string_view trim_space_start(std::string_view s);
std::string_view trim_space_end(std::string_view s);
std::string_view trim_space(std::string_view s);

}  // namespace office
