#pragma once
// Where a text names a secret: a password, a code, a key, a sign-in.

#include <cstddef>
#include <vector>

#include "secrets/tokens.hpp"

namespace secrets {

struct TokenRange {
  size_t start = 0;
  size_t end = 0;  // exclusive
  bool operator==(const TokenRange&) const = default;
};
// The token ranges that name a secret (a password, a code, a key, a sign-in).
std::vector<TokenRange> secret_names(Tokens tokens);

}  // namespace secrets
