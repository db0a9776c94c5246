#include "store/file_store.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

TEST(FileStore, WritesAtomicallyWithPrivateMode) {
  TempDir dir;
  auto path = dir / "store.json";
  ASSERT_TRUE(store::write_atomic(path, "{\"v\":1}"));
  ASSERT_TRUE(store::write_atomic(path, "{\"v\":2}"));
  EXPECT_EQ(read_file(path), "{\"v\":2}");
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file is left behind.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST(FileStore, FailedWriteLeavesTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  TempDir dir;
  auto sub = dir / "locked";
  std::filesystem::create_directory(sub);
  write_file(sub / "a.json", "old");
  ::chmod(sub.c_str(), 0500);
  auto r = store::write_atomic(sub / "a.json", "new");
  ::chmod(sub.c_str(), 0700);
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().renamed);
  EXPECT_EQ(read_file(sub / "a.json"), "old");
}

TEST(FileStore, MissingFolderIsAnError) {
  TempDir dir;
  EXPECT_FALSE(store::write_atomic(dir / "nope" / "a.json", "x"));
}

TEST(FileStore, BoundedReads) {
  TempDir dir;
  auto path = dir / "f";
  EXPECT_EQ(store::read_bounded(path, 10).value(), std::nullopt);
  write_file(path, std::string(10, 'x'));
  EXPECT_EQ(store::read_bounded(path, 10).value(), std::string(10, 'x'));
  write_file(path, std::string(11, 'x'));
  auto r = store::read_bounded(path, 10);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, store::ReadError::Kind::too_large);
  write_file(path, std::string(200000, 'y'));
  EXPECT_EQ(store::read_bounded(path, 200000).value()->size(), 200000u);
}

TEST(FileStore, MoveAsideKeepsTheDamagedFile) {
  TempDir dir;
  auto path = dir / "settings.json";
  write_file(path, "{broken");
  auto moved = store::move_aside(path);
  ASSERT_TRUE(moved);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(read_file(*moved), "{broken");
  EXPECT_TRUE(moved->filename().string().starts_with("settings.json.unreadable-"));
  EXPECT_FALSE(store::move_aside(path));
}

TEST(FileStore, PrivateDirs) {
  TempDir dir;
  auto d = dir / "a" / "b";
  EXPECT_EQ(store::ensure_private_dir(d), 0);
  struct stat st{};
  ASSERT_EQ(::stat(d.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}
