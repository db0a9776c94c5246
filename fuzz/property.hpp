#pragma once
// What a fuzz target does when a property it checks does not hold: it names the property on
// standard error, so that fuzz/run can tell one fault from another, and aborts, which libFuzzer and
// the replay driver both report as a failing input.

#include <cstdio>
#include <cstdlib>

namespace fuzz {

[[noreturn]] inline void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::fflush(stderr);
  std::abort();
}

inline void check(bool holds, const char* property) {
  if (!holds) fail(property);
}

}  // namespace fuzz
