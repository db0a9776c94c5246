#pragma once
// SipHash: a keyed 64-bit hash of bytes, for fingerprints that must not be guessable from outside
// (the pinned notes' check signature, the lesson checks' digest).

#include <cstdint>
#include <string_view>

namespace models {

// SipHash with `c` compression and `d` finalisation rounds under the key (k0, k1).
uint64_t siphash(uint64_t k0, uint64_t k1, std::string_view bytes, int c, int d);

}  // namespace models
