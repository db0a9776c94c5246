#pragma once
// Where the spaces of a text are, up to 64 bytes at a time, for the journal's search: found for a
// whole stretch at once, where the tokens end no longer waits on reading each token in turn. Two
// ways of finding them give the same bits: the portable one reads 8 bytes at a step, and where
// the processor has SSE2 another compares 16 at once.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace error_whisper::journal::spaces {

// Every function here returns bit i set where `data[from + i]` is a space, for i below `count`
// (1 to 64), with `from` below `readable` and at least 16 bytes readable from `data`. The
// stretch may run past the readable bytes (only the first `count` bits are kept), and a read
// that would run past them is moved back to end with them, its bits shifted into place; one
// wholly past them shifts all its bits out. Every call makes the same reads, so that how long
// the text is costs no guess.

// Eight bytes at a step: the top bit of each byte that was a space, found exactly (the quicker
// test for a zero byte can also mark the byte after one), and gathered into 8 bits with one
// multiplication.
inline uint64_t portable(const char* data, size_t readable, size_t from, size_t count) {
  constexpr uint64_t kOnes = 0x0101010101010101u, kLow7 = kOnes * 0x7F;
  uint64_t bits = 0;
  for (size_t i = 0; i < 64; i += 8) {
    const size_t at = from + i, read = std::min(at, readable - 8);
    uint64_t word = 0;
    std::memcpy(&word, data + read, 8);
    if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
    const uint64_t x = word ^ (kOnes * ' ');
    const uint64_t space = ~(((x & kLow7) + kLow7) | x | kLow7);
    bits |= ((space * 0x0002040810204081u) >> 56 >> (at - read)) << i;
  }
  return bits & (~uint64_t{0} >> (64 - count));
}

#if defined(__SSE2__)
// Sixteen bytes at a step, compared with a space at once.
inline uint64_t sse2(const char* data, size_t readable, size_t from, size_t count) {
  const __m128i spaces = _mm_set1_epi8(' ');
  uint64_t bits = 0;
  for (size_t i = 0; i < 64; i += 16) {
    const size_t at = from + i, read = std::min(at, readable - 16);
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + read));
    const auto found = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, spaces)));
    bits |= (uint64_t{found} >> (at - read)) << i;
  }
  return bits & (~uint64_t{0} >> (64 - count));
}
#endif

// The quicker of the two that this build has.
inline uint64_t in(const char* data, size_t readable, size_t from, size_t count) {
#if defined(__SSE2__)
  return sse2(data, readable, from, count);
#else
  return portable(data, readable, from, count);
#endif
}

}  // namespace error_whisper::journal::spaces
