// Whether a part's temporary file reaches the storage device before it is renamed into place.
// The test binary stands in for the system's fsync to see which file each flush was for.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "dictation/session/spool.hpp"
#include "session_fixture.hpp"
#include "store/atomic_write.hpp"

namespace {

std::mutex flushed_mu;
std::vector<std::string> flushed;  // the path of each flushed descriptor, as it was named then

}  // namespace

extern "C" int fsync(int fd) {
  std::string name(4096, '\0');
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), name.data(), name.size());
  if (n > 0) {
    name.resize(static_cast<size_t>(n));
    std::lock_guard lock(flushed_mu);
    flushed.push_back(name);
  }
  using Fsync = int (*)(int);
  static const auto real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
  return real ? real(fd) : 0;
}

using namespace session_testing;

TEST_F(SessionsTest, APartsTemporaryFileIsFlushedBeforeItsRename) {
  const std::string id = start();
  {
    std::lock_guard lock(flushed_mu);
    flushed.clear();
  }
  ASSERT_TRUE(sessions.add_part(id, 0, webm(), client));
  const fs::path folder = fs::canonical(spool / id);
  std::vector<std::string> seen;
  {
    std::lock_guard lock(flushed_mu);
    seen = flushed;
  }
  // Named by its temporary name when flushed, so the flush came before the rename.
  bool temporary_flushed = false;
  for (const auto& path : seen) {
    const fs::path p(path);
    if (p.parent_path() == folder && store::is_temporary_name(p.filename().string()))
      temporary_flushed = true;
  }
  EXPECT_TRUE(temporary_flushed) << ::testing::PrintToString(seen);
  EXPECT_EQ(testing_support::read_file(folder / "0000.webm"), webm());
}
