#pragma once
// Bytes that should be UTF-8 text, made into valid UTF-8.

#include <string>
#include <string_view>

namespace office {

// Each maximal ill-formed subsequence (as Unicode defines it) becomes one U+FFFD; everything else
// is copied.
std::string lossy_utf8(std::string_view bytes);

}  // namespace office
