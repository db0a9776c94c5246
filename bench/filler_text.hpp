#pragma once
// Filler text for the records the benchmarks and their fixtures write: the seed repeated, word
// by word, to the length asked for.

#include <cstddef>
#include <string>
#include <string_view>

namespace bench_text {

inline std::string words(size_t bytes, std::string_view seed) {
  std::string out;
  while (out.size() < bytes) {
    out += seed;
    out += ' ';
  }
  out.resize(bytes);
  return out;
}

}  // namespace bench_text
