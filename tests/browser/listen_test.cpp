#include "browser/listen.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "browser/host.hpp"
#include "models/json.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode;
}

bool can_connect(const fs::path& socket_path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.native().size());
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

TEST(BridgeListener, WritesPrivateSocketAndRendezvousAndCloseRemovesThem) {
  TempDir tmp;
  fs::path dir = tmp / "browser";
  // Leftovers of an earlier run of this process id are replaced.
  fs::create_directory(dir);
  testing_support::write_file(dir / "bridge.json", "old");
  testing_support::write_file(dir / "bridge.sock", "old");
  testing_support::write_file(dir / (".bridge.json." + std::to_string(::getpid())), "old");
  fs::permissions(dir, fs::perms::all);

  browser::BrowserBridge bridge;
  browser::listen::start(tmp.path(), bridge);
  EXPECT_EQ(bridge.error(), std::nullopt);
  EXPECT_TRUE(bridge.listening());

  EXPECT_EQ(mode_of(dir) & 0777, 0700u);
  EXPECT_TRUE(S_ISSOCK(mode_of(dir / "bridge.sock")));
  EXPECT_EQ(mode_of(dir / "bridge.sock") & 0777, 0600u);
  EXPECT_EQ(mode_of(dir / "bridge.json") & 0777, 0600u);
  EXPECT_FALSE(fs::exists(dir / (".bridge.json." + std::to_string(::getpid()))));
  EXPECT_TRUE(can_connect(dir / "bridge.sock"));

  std::string text = testing_support::read_file(dir / "bridge.json");
  EXPECT_FALSE(text.ends_with("\n"));
  auto value = models::json::parse(text);
  ASSERT_TRUE(value);
  std::vector<std::string> keys;
  for (auto& [k, v] : value->items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"pid", "protocol", "secret", "socket"}));
  EXPECT_EQ((*value)["pid"], ::getpid());
  EXPECT_EQ((*value)["protocol"], 1);
  EXPECT_EQ((*value)["socket"], (dir / "bridge.sock").string());
  std::string secret = (*value)["secret"];
  EXPECT_EQ(secret.size(), 64u);
  EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);

  bridge.close();
  EXPECT_FALSE(bridge.listening());
  EXPECT_FALSE(fs::exists(dir / "bridge.sock"));
  EXPECT_FALSE(fs::exists(dir / "bridge.json"));
  bridge.close();  // a second close is harmless
}

TEST(BridgeListener, ALongDataFolderIsTheBridgesErrorOnly) {
  TempDir tmp;
  // The socket path must stay under 104 bytes: "<data>/browser/bridge.sock".
  std::string data = tmp.path().string() + "/";
  size_t fixed = std::string("/browser/bridge.sock").size();
  data += std::string(104 - fixed - data.size(), 'd');
  ASSERT_EQ((fs::path(data) / "browser" / "bridge.sock").native().size(), 104u);
  fs::create_directory(data);
  browser::BrowserBridge bridge;
  browser::listen::start(data, bridge);
  EXPECT_EQ(bridge.error(), "The Ostrel data folder path is too long for the Chrome bridge.");
  EXPECT_FALSE(bridge.listening());

  // One byte shorter fits.
  std::string shorter = data.substr(0, data.size() - 1);
  fs::create_directory(shorter);
  browser::BrowserBridge fits;
  browser::listen::start(shorter, fits);
  EXPECT_EQ(fits.error(), std::nullopt);
  fits.close();
}

TEST(BridgeListener, NeverFollowsALinkInPlaceOfTheFolder) {
  TempDir tmp;
  fs::create_directory(tmp / "elsewhere");
  fs::create_directory_symlink(tmp / "elsewhere", tmp / "browser");
  browser::BrowserBridge bridge;
  browser::listen::start(tmp.path(), bridge);
  EXPECT_EQ(bridge.error(), "Could not inspect the Chrome bridge folder.");
  EXPECT_TRUE(fs::is_empty(tmp / "elsewhere"));
}

TEST(BridgeListener, FolderFailuresAreRecorded) {
  TempDir tmp;
  testing_support::write_file(tmp / "browser", "a file");
  browser::BrowserBridge bridge;
  browser::listen::start(tmp.path(), bridge);
  EXPECT_EQ(bridge.error(), "Could not inspect the Chrome bridge folder.");

  browser::BrowserBridge missing_parent;
  browser::listen::start(tmp / "no" / "such", missing_parent);
  EXPECT_EQ(missing_parent.error(), "Could not create the Chrome bridge folder.");
}

TEST(BridgeListener, RendezvousWriteFailureIsRecordedAndLeavesNoTemporaryFile) {
  TempDir tmp;
  // A folder where the rendezvous file belongs makes the final rename fail.
  fs::create_directories(tmp / "browser" / "bridge.json" / "inside");
  browser::BrowserBridge bridge;
  browser::listen::start(tmp.path(), bridge);
  EXPECT_EQ(bridge.error(), "Could not write the Chrome bridge rendezvous file.");
  EXPECT_FALSE(bridge.listening());
  EXPECT_FALSE(fs::exists(tmp / "browser" / (".bridge.json." + std::to_string(::getpid()))));
}

TEST(BridgeHost, RecognisesTheThreeArgumentForms) {
  using browser::host::origin_argument;
  using V = std::vector<std::string>;
  EXPECT_EQ(origin_argument(V{"chrome-extension://abc/"}), "chrome-extension://abc/");
  EXPECT_EQ(origin_argument(V{"--browser-host", "anything"}), "anything");
  EXPECT_EQ(origin_argument(V{"chrome-extension://abc/", "--parent-window=0"}),
            "chrome-extension://abc/");
  EXPECT_EQ(origin_argument(V{}), std::nullopt);
  EXPECT_EQ(origin_argument(V{"--browser-host"}), std::nullopt);
  EXPECT_EQ(origin_argument(V{"chrome-extension://abc/", "x"}), std::nullopt);
  EXPECT_EQ(origin_argument(V{"chrome-extension://a/", "--parent-window=1", "x"}), std::nullopt);
}

}  // namespace
