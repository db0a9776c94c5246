// The baseline of bench/startup.sh: the same process life as the runtime's server mode with none
// of its work. It reads the start-up line from standard input, prints a ready line and waits for
// the end of its input, so that a pair's difference is what the runtime does before it is ready.

#include <unistd.h>

#include <cstdio>

int main() {
  char buffer[4096];
  ssize_t n = 0;
  bool line = false;
  while (!line && (n = ::read(0, buffer, sizeof buffer)) > 0)
    for (ssize_t i = 0; i < n && !line; ++i) line = buffer[i] == '\n';
  if (!line) return 1;
  std::fputs("{\"port\":0,\"type\":\"ready\"}\n", stdout);
  std::fflush(stdout);
  while (::read(0, buffer, sizeof buffer) > 0) {
  }
  return 0;
}
