#include "store/file_store.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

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
  struct stat st {};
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

// Opening a FIFO waits for a writer, and a device or a socket holds no store: what is not a regular
// file is refused at once, as a read error, and left as it is.
TEST(FileStore, BoundedReadsRefuseWhatIsNotARegularFile) {
  using namespace std::chrono_literals;
  TempDir dir;
  auto fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto socket_path = dir / "socket";
  ASSERT_LT(socket_path.native().size(), sizeof(sockaddr_un::sun_path));
  int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::filesystem::create_directory(dir / "folder");

  std::vector<std::filesystem::path> refused = {fifo, socket_path, dir / "folder"};
  for (const char* device : {"/dev/null", "/dev/zero"})
    if (std::filesystem::is_character_file(device)) refused.emplace_back(device);
  for (const auto& path : refused) {
    auto reading = std::async(std::launch::async, [&] { return store::read_bounded(path, 10); });
    if (reading.wait_for(10s) != std::future_status::ready) {
      // Waiting for a writer of the FIFO: be that writer so the test can end, then fail.
      int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) ::close(writer);
      ADD_FAILURE() << path << " held the read";
    }
    auto r = reading.get();
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().kind, store::ReadError::Kind::io) << path;
  }
  ::close(sock);
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));

  // A link to a regular file is read as the file.
  write_file(dir / "real", "bytes");
  std::filesystem::create_symlink(dir / "real", dir / "link");
  EXPECT_EQ(store::read_bounded(dir / "link", 10).value(), "bytes");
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

namespace {

std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// Damage again and again keeps one copy of a file aside: the newest. What is not a copy of that
// file (another file's, another name, a folder) stays.
TEST(FileStore, OnlyTheNewestCopySetAsideIsKept) {
  TempDir dir;
  for (const char* name : {"a.json.unreadable-1", "a.json.unreadable-2", "b.json.unreadable-1"})
    write_file(dir / name, "older");
  // Not copies of either file.
  write_file(dir / "a.json.unreadable-2x", "not a copy");
  write_file(dir / "c.json.unreadable-1", "another file's");
  std::filesystem::create_directory(dir / "a.json.unreadable-3");

  write_file(dir / "a.json", "{broken");
  auto moved = store::move_aside(dir / "a.json");
  ASSERT_TRUE(moved);
  write_file(dir / "b.json", "lossy");
  auto copied = store::copy_aside(dir / "b.json", 100);
  ASSERT_TRUE(copied && *copied);
  std::vector<std::string> expected = {
      "a.json.unreadable-2x", "a.json.unreadable-3",      "b.json",
      "c.json.unreadable-1",  moved->filename().string(), copied->value().filename().string()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir.path()), expected);
  EXPECT_EQ(read_file(*moved), "{broken");
  EXPECT_EQ(read_file(**copied), "lossy");

  // A store that forgets removes them all.
  EXPECT_EQ(store::remove_set_aside(dir / "a.json"), 0);
  EXPECT_EQ(store::remove_set_aside(dir / "b.json"), 0);
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"a.json.unreadable-2x", "a.json.unreadable-3", "b.json",
                                      "c.json.unreadable-1"}));
  EXPECT_EQ(store::remove_set_aside(dir / "missing" / "a.json"), 0);
}

// A link is moved aside as the link it is; its target, and the target's mode, stay.
TEST(FileStore, MoveAsideOfALinkLeavesItsTarget) {
  TempDir dir;
  write_file(dir / "target", "bytes");
  ::chmod((dir / "target").c_str(), 0644);
  std::filesystem::create_symlink(dir / "target", dir / "settings.json");
  auto moved = store::move_aside(dir / "settings.json");
  ASSERT_TRUE(moved);
  EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(*moved)));
  EXPECT_EQ(std::filesystem::status(dir / "target").permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0644));
}

// Through links, a link that leads nowhere is no missing file but a read error, as a loop or a
// link to a folder is; only a path with nothing there is missing.
TEST(FileStore, ReadsThroughLinksNeverTakeALinkForAMissingFile) {
  TempDir dir;
  write_file(dir / "real", "bytes");
  std::filesystem::create_directory(dir / "folder");
  std::filesystem::create_symlink(dir / "real", dir / "to-real");
  std::filesystem::create_symlink(dir / "gone", dir / "to-nothing");
  std::filesystem::create_symlink(dir / "loop", dir / "loop");
  std::filesystem::create_symlink(dir / "folder", dir / "to-folder");
  EXPECT_EQ(store::read_linked_bounded(dir / "to-real", 10).value(), "bytes");
  EXPECT_EQ(store::read_linked_bounded(dir / "nothing", 10).value(), std::nullopt);
  for (const char* name : {"to-nothing", "loop", "to-folder"}) {
    auto r = store::read_linked_bounded(dir / name, 10);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().kind, store::ReadError::Kind::io) << name;
  }
  EXPECT_EQ(store::read_linked_bounded(dir / "to-real", 4).error().kind,
            store::ReadError::Kind::too_large);
}

TEST(FileStore, PrivateDirs) {
  TempDir dir;
  auto d = dir / "a" / "b";
  EXPECT_EQ(store::ensure_private_dir(d), 0);
  struct stat st {};
  ASSERT_EQ(::stat(d.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}
