/*
 * Mixes a 128-bit key and the input into four 64-bit words, then folds them into one. Each
 * eight-byte block is xored into `v3` before its `c` rounds and into `v0` after them. A last block
 * carries the leftover bytes and the length, and `d` rounds finish.
 */
#include "models/siphash.hpp"

#include <cstddef>

namespace models {

namespace {

uint64_t rotl(uint64_t x, int b) {
  return (x << b) | (x >> (64 - b));
}

void sip_round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
  v0 += v1;
  v1 = rotl(v1, 13);
  v1 ^= v0;
  v0 = rotl(v0, 32);
  v2 += v3;
  v3 = rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = rotl(v1, 17);
  v1 ^= v2;
  v2 = rotl(v2, 32);
}

// Assembled byte by byte, the value is the same on machines of either byte order, and `p` needs no
// alignment.
uint64_t get_le(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

uint64_t siphash(uint64_t k0, uint64_t k1, std::string_view bytes, int c, int d) {
  uint64_t v0 = 0x736f6d6570736575ULL ^ k0;
  uint64_t v1 = 0x646f72616e646f6dULL ^ k1;
  uint64_t v2 = 0x6c7967656e657261ULL ^ k0;
  uint64_t v3 = 0x7465646279746573ULL ^ k1;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  const size_t whole = n - n % 8;
  for (size_t i = 0; i < whole; i += 8) {
    const uint64_t m = get_le(p + i);
    v3 ^= m;
    for (int r = 0; r < c; ++r) sip_round(v0, v1, v2, v3);
    v0 ^= m;
  }
  // At most seven bytes are left over, so they never reach the top byte, which holds the length
  // modulo 256: 13 bytes leave five, in bits 0 to 39.
  uint64_t last = static_cast<uint64_t>(n & 0xff) << 56;
  for (size_t i = whole; i < n; ++i) last |= static_cast<uint64_t>(p[i]) << (8 * (i - whole));
  v3 ^= last;
  for (int r = 0; r < c; ++r) sip_round(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xff;
  for (int r = 0; r < d; ++r) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace models
