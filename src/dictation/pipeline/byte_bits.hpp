#pragma once
// The classes of 64 bytes of a text at once, one bit per byte, for the word index: where its word
// and gap runs end is read off these bits rather than found by a test per byte, whose outcome at
// the end of every run no processor guesses. Two ways of finding them give the same bits: the
// portable one looks each byte up in a table, and where the processor has SSE2 another compares
// 16 bytes at once.

#include <array>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dictation::pipeline::byte_bits {

// Bit i stands for byte i of the 64.
struct Bits {
  uint64_t word = 0;   // an ASCII word byte: a letter, a digit or the apostrophe
  uint64_t upper = 0;  // an ASCII upper-case letter
  uint64_t high = 0;   // 0x80 or above: part of a character that is not ASCII
  uint64_t punct = 0;  // one of , . : ; ! ?

  bool operator==(const Bits&) const = default;
};

namespace detail {

enum : uint8_t { kWord = 1, kUpper = 2, kHigh = 4, kPunct = 8 };

constexpr auto kFlags = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0x80; c < 256; ++c) t[c] = kHigh;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = kWord;
  for (int c = '0'; c <= '9'; ++c) t[c] = kWord;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = kWord | kUpper;
  t['\''] = kWord;
  for (char c : {',', '.', ':', ';', '!', '?'}) t[static_cast<unsigned char>(c)] = kPunct;
  return t;
}();

}  // namespace detail

// The bits of the 64 bytes at `p`, all of them readable.
inline Bits portable(const unsigned char* p) {
  Bits b;
  for (unsigned i = 0; i < 64; ++i) {
    const uint64_t f = detail::kFlags[p[i]];
    b.word |= (f & 1) << i;
    b.upper |= ((f >> 1) & 1) << i;
    b.high |= ((f >> 2) & 1) << i;
    b.punct |= ((f >> 3) & 1) << i;
  }
  return b;
}

#if defined(__SSE2__)
// Sixteen bytes at a step. A byte is in a range [lo, lo + n) when, moved by 128 - lo, it compares
// below -128 + n as a signed byte.
inline Bits sse2(const unsigned char* p) {
  const auto in_range = [](__m128i v, char lo, int n) {
    const __m128i moved = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(128 - lo)));
    return _mm_cmplt_epi8(moved, _mm_set1_epi8(static_cast<char>(-128 + n)));
  };
  const auto is = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  const auto mask = [](__m128i v) {
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(v)));
  };
  Bits b;
  for (unsigned i = 0; i < 64; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i upper = in_range(v, 'A', 26);
    const __m128i word = _mm_or_si128(_mm_or_si128(in_range(v, 'a', 26), in_range(v, '0', 10)),
                                      _mm_or_si128(upper, is(v, '\'')));
    const __m128i punct = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(is(v, ','), is(v, '.')), _mm_or_si128(is(v, ':'), is(v, ';'))),
        _mm_or_si128(is(v, '!'), is(v, '?')));
    b.word |= mask(word) << i;
    b.upper |= mask(upper) << i;
    b.high |= mask(v) << i;
    b.punct |= mask(punct) << i;
  }
  return b;
}
#endif

// The quicker of the two that this build has.
inline Bits of(const unsigned char* p) {
#if defined(__SSE2__)
  return sse2(p);
#else
  return portable(p);
#endif
}

}  // namespace dictation::pipeline::byte_bits
