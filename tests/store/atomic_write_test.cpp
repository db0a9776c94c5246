/*
 * Exercises atomic file replacement against a real temporary folder, judging each call by what is
 * left on disk: content, mode bits, link count and the sorted list of names. Most tests open the
 * folder first and pass its descriptor to write_atomic_at with a bare entry name; the last one
 * goes through write_atomic with a whole path. A failed call has to report an errno value and
 * whether the rename had already happened, and several tests then check that the old file survived
 * and no temporary stayed behind. Some tests change process-wide state (umask, file size limit,
 * signal handling) and must put it back before they end.
 */
#include "store/atomic_write.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/unique_fd.hpp"
#include "support/temp_dir.hpp"

using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

store::UniqueFd open_folder(const std::filesystem::path& dir) {
  return store::UniqueFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Sorted because directory_iterator gives no fixed order. Dot files are listed too, so a leftover
// temporary such as .bridge.json.42 would show up in the comparison.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A failed stat is recorded without stopping the test, and the caller then gets the zeroed struct.
struct stat stat_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st;
}

// Sets the umask for one scope.
class Umask {
 public:
  // umask can only be read by setting it, so the one call both installs the new mask and yields
  // the one to restore.
  explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
  ~Umask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

}  // namespace

TEST(AtomicWrite, ReplacesTheFileInOneStep) {
  TempDir dir;
  write_file(dir / "a.json", "old");
  // A reader that opened the old file keeps reading the old content: the new one is a new file
  // renamed over it, never the old file overwritten in place.
  store::UniqueFd reader(::open((dir / "a.json").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(reader.valid());
  store::UniqueFd folder = open_folder(dir.path());
  ASSERT_TRUE(store::write_atomic_at(folder.get(), "a.json", "new content"));
  EXPECT_EQ(read_file(dir / "a.json"), "new content");
  char buffer[16] = {};
  // The buffer is larger than the old content on purpose: had the file been overwritten in place,
  // pread would return the 11 bytes of "new content" instead of 3.
  EXPECT_EQ(::pread(reader.get(), buffer, sizeof buffer, 0), 3);
  EXPECT_EQ(std::string(buffer, 3), "old");
  EXPECT_EQ(stat_of(dir / "a.json").st_mode & 0777, 0600u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.json"});
}

TEST(AtomicWrite, WritesInTheOpenFolderWhereverItMoved) {
  TempDir dir;
  std::filesystem::create_directory(dir / "before");
  store::UniqueFd folder = open_folder(dir / "before");
  // A descriptor refers to the directory itself and not to its path, so the rename does not
  // invalidate it.
  std::filesystem::rename(dir / "before", dir / "after");
  ASSERT_TRUE(store::write_atomic_at(folder.get(), "x", "bytes"));
  EXPECT_EQ(read_file(dir / "after" / "x"), "bytes");
  EXPECT_FALSE(std::filesystem::exists(dir / "before"));
}

TEST(AtomicWrite, NamedTemporaryFile) {
  TempDir dir;
  store::UniqueFd folder = open_folder(dir.path());
  ASSERT_TRUE(store::write_atomic_at(folder.get(), "bridge.json", "{}",
                                     {.temporary_name = ".bridge.json.42"}));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"bridge.json"});

  // A temporary name that is taken belongs to someone else: refused, and left alone.
  write_file(dir / ".bridge.json.42", "theirs");
  auto r = store::write_atomic_at(folder.get(), "bridge.json", "mine",
                                  {.temporary_name = ".bridge.json.42"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().error, EEXIST);
  EXPECT_FALSE(r.error().renamed);
  EXPECT_EQ(read_file(dir / ".bridge.json.42"), "theirs");
  EXPECT_EQ(read_file(dir / "bridge.json"), "{}");
}

TEST(AtomicWrite, KeepingAnExistingFile) {
  TempDir dir;
  store::UniqueFd folder = open_folder(dir.path());
  const store::AtomicWriteOptions keep{.temporary_name = "id.tmp", .keep_existing = true};
  ASSERT_TRUE(store::write_atomic_at(folder.get(), "id.blob", "first", keep));
  EXPECT_EQ(read_file(dir / "id.blob"), "first");
  // A temporary name left as a second hard link to the same file would make this count 2.
  EXPECT_EQ(stat_of(dir / "id.blob").st_nlink, 1u);  // the temporary link is gone
  EXPECT_EQ(stat_of(dir / "id.blob").st_mode & 0777, 0600u);

  auto again = store::write_atomic_at(folder.get(), "id.blob", "second", keep);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().error, EEXIST);
  EXPECT_FALSE(again.error().renamed);
  EXPECT_EQ(read_file(dir / "id.blob"), "first");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"id.blob"});
}

TEST(AtomicWrite, ExactModeWhateverTheUmask) {
  TempDir dir;
  store::UniqueFd folder = open_folder(dir.path());
  // Set only after the folder exists, since a folder made under this mask would lack owner write.
  // Being declared last, it is also undone first, before TempDir is destroyed. The mask leaves
  // 0600 & ~0277 = 0400, so the two cases differ in the owner write bit.
  Umask mask(0277);
  struct Case {
    const char* name;
    bool exact;
    mode_t mode;
  } cases[] = {{"exact", true, 0600}, {"as the umask leaves it", false, 0400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(store::write_atomic_at(folder.get(), c.name, "x", {.exact_mode = c.exact}));
    EXPECT_EQ(stat_of(dir / c.name).st_mode & 0777, c.mode);
  }
}

TEST(AtomicWrite, AFailedStepLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  write_file(dir / "a.json", "old");
  std::filesystem::create_directory(dir / "busy");
  write_file(dir / "busy" / "inside", "");
  store::UniqueFd folder = open_folder(dir.path());

  // The write fails: the file size limit stops it (SIGXFSZ ignored, so write says EFBIG).
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
  struct rlimit limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  // Only the soft limit drops to 4 bytes. The hard limit stays, because an unprivileged process
  // could not raise it again afterwards.
  const struct rlimit small = {4, limit.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked only after the limit and the signal action are restored: a
  // failing ASSERT returns from the test at once and would leave both changed for the tests that
  // follow.
  auto too_big = store::write_atomic_at(folder.get(), "a.json", "more than four bytes");
  ::setrlimit(RLIMIT_FSIZE, &limit);
  ::sigaction(SIGXFSZ, &previous, nullptr);
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().error, EFBIG);
  EXPECT_FALSE(too_big.error().renamed);

  // The rename fails: a folder with something in it stands at the name.
  auto over_folder = store::write_atomic_at(folder.get(), "busy", "new");
  ASSERT_FALSE(over_folder);
  EXPECT_FALSE(over_folder.error().renamed);

  EXPECT_EQ(read_file(dir / "a.json"), "old");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.json", "busy"}));
}

TEST(AtomicWrite, RefusesNamesThatAreNotOneEntry) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  store::UniqueFd folder = open_folder(dir.path());
  // The explicit length 3 keeps the NUL inside the string; as a C string it would end early and
  // name the entry "a".
  const std::string names[] = {"", "sub/a", std::string("a\0b", 3)};
  for (const std::string& name : names) {
    auto r = store::write_atomic_at(folder.get(), name, "x");
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().error, EINVAL);
    // The target "ok" is valid here, so EINVAL can only come from the temporary name. The empty
    // name is swapped for "/", which gives this half a bad name in that round too.
    auto t = store::write_atomic_at(folder.get(), "ok", "x",
                                    {.temporary_name = name.empty() ? "/" : name});
    ASSERT_FALSE(t) << name;
    EXPECT_EQ(t.error().error, EINVAL);
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"sub"});
  EXPECT_TRUE(std::filesystem::is_empty(dir / "sub"));
}

TEST(AtomicWrite, ByPath) {
  TempDir dir;
  ASSERT_TRUE(store::write_atomic(dir / "s.json", "{\"v\":1}"));
  EXPECT_EQ(read_file(dir / "s.json"), "{\"v\":1}");
  // The bare "s.json" has an empty parent path, and appending "" leaves a trailing separator, so
  // that path has no file name. The last case needs the s.json written above: a regular file used
  // as a folder gives ENOTDIR rather than ENOENT.
  struct Case {
    const char* name;
    std::filesystem::path path;
    int error;
  } cases[] = {
      {"no folder", "s.json", ENOENT},
      {"no file name", dir / "sub" / "", ENOENT},
      {"a missing folder", dir / "nope" / "s.json", ENOENT},
      {"a file for a folder", dir / "s.json" / "t.json", ENOTDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = store::write_atomic(c.path, "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().error, c.error);
    EXPECT_FALSE(r.error().renamed);
  }
}
