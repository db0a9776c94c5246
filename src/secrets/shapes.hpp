#pragma once
// Whether one blank-free piece of a text looks like a secret value by its shape alone.

#include <cstddef>
#include <string_view>

namespace secrets {

// Whether one blank-free piece looks like a secret value.
bool secret_shaped(std::string_view piece);
// Whether a piece looks like a generated key or token.
bool token_shaped(std::string_view piece);
// The digits of a piece that is a number (a date gives 0; anything but digits and '-' gives 0).
size_t number_digits(std::string_view piece);

}  // namespace secrets
