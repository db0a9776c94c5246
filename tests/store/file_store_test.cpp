#include "store/file_store.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>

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

TEST(FileStore, PrivateDirs) {
  TempDir dir;
  auto d = dir / "a" / "b";
  EXPECT_EQ(store::ensure_private_dir(d), 0);
  struct stat st {};
  ASSERT_EQ(::stat(d.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}
