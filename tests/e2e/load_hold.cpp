// An audit library of the dynamic loader for the end-to-end tests (LD_AUDIT): when the process
// maps libcurl, it marks the moment with the file "held" in the folder that
// OSTREL_TEST_HOLD_DIR names, then holds the loader there, with the loader's own locks held as
// they are while it maps any library, until every writer of the FIFO "release" in that folder
// has closed it. Without the variable it does nothing. It runs inside the loader, so it uses
// the C library alone.

#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// `dir` + "/" + `name`, cut to fit.
void join(char (&out)[4096], const char* dir, const char* name) {
  out[0] = '\0';
  std::strncat(out, dir, sizeof out - 1);
  std::strncat(out, "/", sizeof out - 1 - std::strlen(out));
  std::strncat(out, name, sizeof out - 1 - std::strlen(out));
}

}  // namespace

extern "C" unsigned int la_version(unsigned int) {
  return LAV_CURRENT;
}

extern "C" unsigned int la_objopen(struct link_map* map, Lmid_t, uintptr_t*) {
  const char* dir = std::getenv("OSTREL_TEST_HOLD_DIR");
  if (!dir || !map->l_name || !std::strstr(map->l_name, "libcurl.so")) return 0;
  char path[4096];
  join(path, dir, "held");
  const int marker = ::open(path, O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  if (marker >= 0) ::close(marker);
  join(path, dir, "release");
  const int gate = ::open(path, O_RDONLY | O_CLOEXEC);
  if (gate >= 0) {
    char byte;
    while (::read(gate, &byte, 1) > 0) {
    }
    ::close(gate);
  }
  return 0;
}
