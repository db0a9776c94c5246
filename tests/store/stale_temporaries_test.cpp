/*
 * Checks which directory entries the cleanup of temporaries deletes and which it must leave. The
 * first test fills one folder from a table, cleans it once and compares what remains; the second
 * passes paths that are not folders. The last one forks a real writer that a signal ends partway,
 * so the name the writer makes is tested against the one the cleaner accepts.
 */
#include "store/stale_temporaries.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/atomic_write.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

TEST(StaleTemporaries, OnlyRegularFilesOfTheWritersOwnNameGo) {
  TempDir dir;
  const fs::path folder = dir / "store";
  fs::create_directory(folder);
  write_file(dir / "outside", "the target of a link");
  // A row is removed only if it is a regular file named .tmp plus exactly six ASCII letters or
  // digits. The non-ASCII row also has six bytes after .tmp (two for the accented letter, then
  // k2Mz), so a length check alone would not keep it.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    bool removed;
  } cases[] = {
      {".tmpQ7xk2M", [](auto& p) { write_file(p, "a copy left by a killed write"); }, true},
      {".tmpABCDEF", [](auto& p) { write_file(p, ""); }, true},
      {".tmp012345", [](auto& p) { write_file(p, "x"); }, true},
      {".tmpLink01", [&](auto& p) { fs::create_symlink(dir / "outside", p); }, false},
      {".tmpGone01", [&](auto& p) { fs::create_symlink(dir / "nowhere", p); }, false},
      {".tmpFold01",
       [](auto& p) {
         fs::create_directory(p);
         // This inner name has the matching form too, so a cleanup that descended into folders
         // would delete it.
         write_file(p / ".tmpInside", "below the folder");
       },
       false},
      {".tmpFifo01", [](auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false},
      {".tmpQ7xk2", [](auto& p) { write_file(p, "five letters"); }, false},
      {".tmpQ7xk2Mz", [](auto& p) { write_file(p, "seven letters"); }, false},
      {".tmpQ7-k2M", [](auto& p) { write_file(p, "a sign"); }, false},
      {".tmp\xc3\xa9k2Mz", [](auto& p) { write_file(p, "a letter beyond ASCII"); }, false},
      {".TMPQ7xk2M", [](auto& p) { write_file(p, "another case"); }, false},
      {"tmpQ7xk2Mx", [](auto& p) { write_file(p, "no dot"); }, false},
      {"x.tmpQ7xk2M", [](auto& p) { write_file(p, "a prefix"); }, false},
      {".tmpQ7xk2M.json", [](auto& p) { write_file(p, "a suffix"); }, false},
      {"tasks.json", [](auto& p) { write_file(p, "{}"); }, false},
  };
  for (const Case& c : cases) c.make(folder / c.name);

  store::remove_stale_temporaries(folder);
  // symlink_status examines the entry itself. Following the link would make .tmpGone01, whose
  // target does not exist, look removed while it is still there.
  for (const Case& c : cases)
    EXPECT_EQ(!fs::exists(fs::symlink_status(folder / c.name)), c.removed) << c.name;
  EXPECT_EQ(read_file(dir / "outside"), "the target of a link");
  EXPECT_EQ(read_file(folder / ".tmpFold01" / ".tmpInside"), "below the folder");
}

TEST(StaleTemporaries, AFolderThatIsMissingOrNotAFolderIsLeftAlone) {
  TempDir dir;
  store::remove_stale_temporaries(dir / "missing");
  EXPECT_FALSE(fs::exists(dir / "missing"));
  // The file's own name has the temporary form, yet as the folder argument it must survive.
  write_file(dir / ".tmpQ7xk2M", "a file, not a folder");
  store::remove_stale_temporaries(dir / ".tmpQ7xk2M");
  EXPECT_EQ(read_file(dir / ".tmpQ7xk2M"), "a file, not a folder");
}

// A writer killed between creating its temporary and renaming it leaves a file of exactly the
// form the cleaner removes.
TEST(StaleTemporaries, WhatAKilledWriterLeavesIsRemoved) {
  TempDir dir;
  write_file(dir / "a.json", "old");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The file size limit kills the writer in the middle of its write (SIGXFSZ left at its
    // default), before its rename and before it could remove its temporary.
    const struct rlimit no_core = {0, 0};
    // The text is 20 bytes: once four are stored, a further write starts at the limit and raises
    // the signal.
    const struct rlimit small = {4, RLIM_INFINITY};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::signal(SIGXFSZ, SIG_DFL);
    ::setrlimit(RLIMIT_FSIZE, &small);
    (void)store::write_atomic(dir / "a.json", "more than four bytes");
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;

  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename() != "a.json") left.push_back(e.path().filename().string());
  // Fatal, because left[0] is read below.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(store::is_temporary_name(left[0])) << left[0];

  store::remove_stale_temporaries(dir.path());
  EXPECT_FALSE(fs::exists(dir / left[0]));
  EXPECT_EQ(read_file(dir / "a.json"), "old");
}

}  // namespace
