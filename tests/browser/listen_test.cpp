/*
 * Checks the server's side of the bridge: the files it puts in the data folder and the way it
 * greets hosts. Starting a listener makes a private folder with a socket and a rendezvous file,
 * which holds the secret and the socket path a host needs to connect; closing the bridge removes
 * both files. Failures to set up are recorded in the bridge's error and leave it not listening.
 * The greeting tests connect a FakeExtension over the real socket, send a hello and look at the
 * reply, then at the commands, the stop and the shutdown that travel over the same connection.
 */
#include "browser/listen.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "browser/host.hpp"
#include "cancellation/cancellation.hpp"
#include "models/json.hpp"
#include "support/eventually.hpp"
#include "support/fake_extension.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Uses lstat so that a link is seen as a link and not as its target. The result still holds the
// file type, so callers mask it with 0777 to compare permissions.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode;
}

// Succeeds only while something listens; a socket file left without a listener refuses the
// connection.
bool can_connect(const fs::path& socket_path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The structure was zeroed, so the copied path ends in a zero as long as it is shorter than
  // sun_path.
  std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.native().size());
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// The set-up as it writes the rendezvous file itself, and as the start-up runs it, with the file
// made ahead: both leave the same files.
struct BridgeSetUp {
  const char* name;
  // A plain function pointer is enough, since the lambdas below capture nothing.
  void (*run)(const fs::path& data_dir, const browser::BrowserBridge& bridge);
};
const BridgeSetUp kSetUps[] = {
    {"written in the set-up",
     [](const fs::path& data_dir, const browser::BrowserBridge& bridge) {
       browser::listen::start(data_dir, bridge);
     }},
    {"made ahead",
     [](const fs::path& data_dir, const browser::BrowserBridge& bridge) {
       browser::listen::start(data_dir, bridge, browser::listen::prepare(data_dir));
     }},
};

TEST(BridgeListener, WritesPrivateSocketAndRendezvousAndCloseRemovesThem) {
  for (const BridgeSetUp& set_up : kSetUps) {
    SCOPED_TRACE(set_up.name);
    TempDir tmp;
    fs::path dir = tmp / "browser";
    // Leftovers of an earlier run of this process id are replaced.
    fs::create_directory(dir);
    testing_support::write_file(dir / "bridge.json", "old");
    testing_support::write_file(dir / "bridge.sock", "old");
    testing_support::write_file(dir / (".bridge.json." + std::to_string(::getpid())), "old");
    // Opens the folder to everyone first, so the 0700 checked below shows that start tightens a
    // folder that already exists.
    fs::permissions(dir, fs::perms::all);

    browser::BrowserBridge bridge;
    set_up.run(tmp.path(), bridge);
    EXPECT_EQ(bridge.error(), std::nullopt);
    EXPECT_TRUE(bridge.listening());

    EXPECT_EQ(mode_of(dir) & 0777, 0700u);
    // A plain file stood here before, so this also shows that it was replaced by a real socket.
    EXPECT_TRUE(S_ISSOCK(mode_of(dir / "bridge.sock")));
    EXPECT_EQ(mode_of(dir / "bridge.sock") & 0777, 0600u);
    EXPECT_EQ(mode_of(dir / "bridge.json") & 0777, 0600u);
    // The temporary was renamed into place, which is why its name is gone.
    EXPECT_FALSE(fs::exists(dir / (".bridge.json." + std::to_string(::getpid()))));
    EXPECT_TRUE(can_connect(dir / "bridge.sock"));

    std::string text = testing_support::read_file(dir / "bridge.json");
    EXPECT_FALSE(text.ends_with("\n"));
    auto value = models::json::parse(text);
    ASSERT_TRUE(value);
    // Iteration gives the members in the order they were written, so this checks the file's layout
    // as well as its contents.
    std::vector<std::string> keys;
    for (auto& [k, v] : value->items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"pid", "protocol", "secret", "socket"}));
    EXPECT_EQ((*value)["pid"], ::getpid());
    EXPECT_EQ((*value)["protocol"], 1);
    EXPECT_EQ((*value)["socket"], (dir / "bridge.sock").string());
    std::string secret = (*value)["secret"];
    // The secret is 64 lower-case hexadecimal digits; the connecting side turns down a file with
    // 63.
    EXPECT_EQ(secret.size(), 64u);
    EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);

    bridge.close();
    EXPECT_FALSE(bridge.listening());
    // Both files go with the listener, so a host that comes later finds no rendezvous to follow.
    EXPECT_FALSE(fs::exists(dir / "bridge.sock"));
    EXPECT_FALSE(fs::exists(dir / "bridge.json"));
    bridge.close();  // a second close is harmless
  }
}

// Made ahead, the rendezvous file has no name until the set-up: a start-up that stops before it
// leaves nothing of the bridge in the data folder.
TEST(BridgeListener, ARendezvousMadeAheadLeavesNothingBehindUntilTheSetUp) {
  TempDir tmp;
  {
    // The inner scope ends the prepared file's life before the set-up, as a start-up that stops
    // early would. The folder must be empty both while it is held and after it is let go.
    browser::listen::Prepared prepared = browser::listen::prepare(tmp.path());
    ASSERT_TRUE(prepared.secret);
    EXPECT_TRUE(prepared.file.valid());  // the test folder can hold a file without a name
    EXPECT_TRUE(fs::is_empty(tmp.path()));
  }
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(BridgeListener, ALongDataFolderIsTheBridgesErrorOnly) {
  TempDir tmp;
  // The socket path must stay under 104 bytes: "<data>/browser/bridge.sock".
  std::string data = tmp.path().string() + "/";
  size_t fixed = std::string("/browser/bridge.sock").size();
  // The end of the path takes 20 bytes, so the data folder is filled up to 84. The temporary
  // folder's own path has to be shorter than that, or the subtraction would wrap.
  data += std::string(104 - fixed - data.size(), 'd');
  ASSERT_EQ((fs::path(data) / "browser" / "bridge.sock").native().size(), 104u);
  fs::create_directory(data);
  browser::BrowserBridge bridge;
  browser::listen::start(data, bridge);
  // The failure is recorded on the bridge and start returns normally, so the rest of a start-up
  // can go on.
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
  // The link's target is an ordinary folder of this user, so the refusal is about the link itself.
  // Nothing may be written through it either.
  fs::create_directory_symlink(tmp / "elsewhere", tmp / "browser");
  browser::BrowserBridge bridge;
  browser::listen::start(tmp.path(), bridge);
  EXPECT_EQ(bridge.error(), "The Chrome bridge folder is not owned by this user.");
  EXPECT_TRUE(fs::is_empty(tmp / "elsewhere"));
}

TEST(BridgeListener, FolderFailuresAreRecorded) {
  TempDir tmp;
  // What stands in the folder's place and is no folder at all cannot become the folder.
  testing_support::write_file(tmp / "browser", "a file");
  browser::BrowserBridge bridge;
  browser::listen::start(tmp.path(), bridge);
  EXPECT_EQ(bridge.error(), "Could not create the Chrome bridge folder.");
  EXPECT_FALSE(bridge.listening());

  TempDir dangling;
  // The target does not exist, and start must not create it by way of the link.
  fs::create_symlink(dangling / "nowhere", dangling / "browser");
  browser::BrowserBridge to_nowhere;
  browser::listen::start(dangling.path(), to_nowhere);
  EXPECT_EQ(to_nowhere.error(), "Could not create the Chrome bridge folder.");
  EXPECT_FALSE(fs::exists(dangling / "nowhere"));

  // A real folder of another user is there, but not ours.
  if (::geteuid() == 0) {
    // Only root may give a folder to another user, so this part is skipped for ordinary users.
    TempDir other;
    fs::create_directory(other / "browser");
    ASSERT_EQ(::chown((other / "browser").c_str(), 65534, 65534), 0);
    browser::BrowserBridge not_ours;
    browser::listen::start(other.path(), not_ours);
    EXPECT_EQ(not_ours.error(), "The Chrome bridge folder is not owned by this user.");
  }

  browser::BrowserBridge under_a_file;
  // One parent in this path is the plain file made above, so the folder cannot be created beneath
  // it.
  browser::listen::start(tmp / "browser" / "data", under_a_file);
  EXPECT_EQ(under_a_file.error(), "Could not create the Chrome bridge folder.");

  // Missing parents are made, each private.
  browser::BrowserBridge nested;
  browser::listen::start(tmp / "no" / "such", nested);
  EXPECT_EQ(nested.error(), std::nullopt);
  EXPECT_EQ(mode_of(tmp / "no") & 0777, 0700u);
  nested.close();
}

// The process id of a child that has exited and been reaped: a process that is gone.
pid_t gone_process() {
  const pid_t child = ::fork();
  // Uses _exit so that the child leaves without running the test program's exit handlers or
  // flushing its copied output buffers.
  if (child == 0) ::_exit(0);
  EXPECT_GT(child, 0);
  int status = 0;
  // Until it is reaped, an exited child still holds its process id and would look alive to a check
  // by id.
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  return child;
}

TEST(BridgeListener, TemporariesOfProcessesThatAreGoneAreRemoved) {
  TempDir tmp;
  const fs::path dir = tmp / "browser";
  fs::create_directory(dir);
  // The names carry a process id, and the clean-up goes by whether that process still exists.
  const auto temporary = [&](auto pid) { return dir / (".bridge.json." + std::to_string(pid)); };
  const pid_t gone = gone_process();
  const pid_t also_gone = gone_process();
  testing_support::write_file(temporary(gone), "killed while starting");
  // A runtime still running may be writing its own.
  testing_support::write_file(temporary(::getppid()), "still being written");
  // Only files of that name: never a link, nor names of another form.
  fs::create_symlink(tmp / "elsewhere", temporary(also_gone));
  // Each name misses the form in its own way: a letter after the digits, no digits, zero, a number
  // beyond a 32-bit process id, and no leading dot.
  const char* const others[] = {".bridge.json.12x", ".bridge.json.", ".bridge.json.0",
                                ".bridge.json.99999999999", "bridge.json.1"};
  for (const char* other : others) testing_support::write_file(dir / other, "not a temporary");

  browser::BrowserBridge bridge;
  browser::listen::start(tmp.path(), bridge);
  EXPECT_EQ(bridge.error(), std::nullopt);
  EXPECT_FALSE(fs::exists(temporary(gone)));
  EXPECT_TRUE(fs::exists(temporary(::getppid())));
  EXPECT_TRUE(fs::is_symlink(temporary(also_gone)));
  for (const char* other : others) EXPECT_TRUE(fs::exists(dir / other)) << other;
  bridge.close();
}

TEST(BridgeListener, RendezvousWriteFailureIsRecordedAndLeavesNoTemporaryFile) {
  for (const BridgeSetUp& set_up : kSetUps) {
    SCOPED_TRACE(set_up.name);
    TempDir tmp;
    // A folder where the rendezvous file belongs makes the final rename fail.
    fs::create_directories(tmp / "browser" / "bridge.json" / "inside");
    browser::BrowserBridge bridge;
    set_up.run(tmp.path(), bridge);
    EXPECT_EQ(bridge.error(), "Could not write the Chrome bridge rendezvous file.");
    EXPECT_FALSE(bridge.listening());
    EXPECT_FALSE(fs::exists(tmp / "browser" / (".bridge.json." + std::to_string(::getpid()))));
  }
}

TEST(BridgeHost, RecognisesTheThreeArgumentForms) {
  using browser::host::origin_argument;
  using V = std::vector<std::string>;
  // The forms are the origin alone, --browser-host with a value taken as it stands, and the origin
  // followed by --parent-window. The number of arguments has to match too: a further one, or the
  // option without its value, gives nothing.
  EXPECT_EQ(origin_argument(V{"chrome-extension://abc/"}), "chrome-extension://abc/");
  EXPECT_EQ(origin_argument(V{"--browser-host", "anything"}), "anything");
  EXPECT_EQ(origin_argument(V{"chrome-extension://abc/", "--parent-window=0"}),
            "chrome-extension://abc/");
  EXPECT_EQ(origin_argument(V{}), std::nullopt);
  EXPECT_EQ(origin_argument(V{"--browser-host"}), std::nullopt);
  EXPECT_EQ(origin_argument(V{"chrome-extension://abc/", "x"}), std::nullopt);
  EXPECT_EQ(origin_argument(V{"chrome-extension://a/", "--parent-window=1", "x"}), std::nullopt);
}

// A listener in a temporary data folder, closed (and its threads joined) at the end.
struct Listening {
  // The members are destroyed in reverse order, so the folder stays until the bridge has been
  // closed and destroyed.
  TempDir tmp;
  browser::BrowserBridge bridge;
  fs::path dir = tmp / "browser";
  explicit Listening(std::optional<fs::path> manifest = std::nullopt) {
    browser::listen::start(tmp.path(), bridge,
                           browser::ListenOptions{browser::extension_origin(), manifest});
    EXPECT_EQ(bridge.error(), std::nullopt);
  }
  ~Listening() { bridge.close(); }
};

using testing_support::FakeExtension;
using Value = models::json::Value;

TEST(BridgeHello, AWelcomedHostCarriesCommandsBothWays) {
  Listening l;
  FakeExtension host(l.dir);
  ASSERT_TRUE(host.connected());
  EXPECT_EQ(host.greet(host.hello("1.4.0")), Value::parse(R"({"protocol":1,"type":"welcome"})"));
  ASSERT_TRUE(testing_support::eventually([&] { return l.bridge.connected(); }));
  EXPECT_EQ(l.bridge.status().extension_version, "1.4.0");
  EXPECT_TRUE(l.bridge.status().listening);

  agents::Cancellation cancellation;
  std::optional<Value> command;
  // The call below blocks this thread until it is answered, so the extension's side runs on
  // another. command is read after the join.
  std::jthread extension([&] { command = host.answer_next(Value{{"tabs", Value::array()}}); });
  auto output = l.bridge.call(models::json::Sorted{{"action", "tabs"}}, std::chrono::seconds(10),
                              cancellation);
  extension.join();
  ASSERT_TRUE(output);
  EXPECT_EQ((*output)["ok"], true);
  EXPECT_EQ((*output)["page"], models::json::Sorted({{"tabs", models::json::Sorted::array()}}));
  ASSERT_TRUE(command);
  // Compares the whole text, so the order of the members and the first call id of 1 are checked
  // too.
  EXPECT_EQ(models::json::dump(*command),
            R"({"command":{"action":"tabs"},"id":1,"type":"command"})");

  // A stop from the extension reaches the Chrome users.
  std::atomic<int> stops{0};
  // The counter is atomic because the callback runs on a thread of the bridge. The session has to
  // stay in a variable, since dropping it would end it before the stop arrives.
  auto session = l.bridge.open_session([&] { ++stops; });
  host.send(Value{{"type", "stop"}});
  EXPECT_TRUE(testing_support::eventually([&] { return stops.load() == 1; }));
}

TEST(BridgeHello, HellosThatFailTheirTestsAreUnauthorized) {
  Listening l;
  // This connection is made just to read the secret from the rendezvous file and is dropped at the
  // end of the statement.
  const std::string secret = FakeExtension(l.dir).secret();
  std::string wrong_last = secret;
  // Changes only the last digit and always to a different one: a final 0 becomes 1, anything else
  // becomes 0. The length stays right, so the comparison has to reach the end to notice.
  wrong_last.back() = wrong_last.back() == '0' ? '1' : '0';
  // The protocol must be the integer 1, so 1.0 and the text "1" are refused, and the type is
  // compared with its case.
  const std::vector<std::pair<std::string, Value>> changes = {
      {"type", "Hello"},        {"protocol", 2},  {"protocol", 1.0},
      {"protocol", "1"},        {"protocol", -1}, {"secret", wrong_last},
      {"secret", secret + "0"}, {"secret", 7},    {"origin", "chrome-extension://other/"},
  };
  for (const auto& [member, value] : changes) {
    FakeExtension host(l.dir);
    // Each attempt is a correct hello with one member changed, on a fresh connection, so the
    // refusal can only come from that member.
    Value hello = host.hello();
    hello[member] = value;
    EXPECT_EQ(host.greet(hello), Value({{"type", "unauthorized"}})) << member << "=" << value;
    EXPECT_TRUE(host.ended()) << member;
  }
  EXPECT_FALSE(l.bridge.connected());
}

TEST(BridgeHello, TheExtensionVersionIsCleanedAndCut) {
  // Spaces, brackets and commas are dropped while letters, digits and dots stay, and the rest is
  // cut to 32 characters. "unknown" stands only for a version that was not sent.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, "unknown"},
      {"1.2 [beta] (x)", "1.2betax"},
      {std::string(40, '7'), std::string(32, '7')},
      {"[,]", ""},  // a version of other signs only leaves nothing, not "unknown"
  };
  for (const auto& [given, kept] : cases) {
    // A new listener for each case, because a bridge holds one connection at a time.
    Listening l;
    FakeExtension host(l.dir);
    ASSERT_EQ(host.greet(host.hello(given)), Value::parse(R"({"protocol":1,"type":"welcome"})"));
    ASSERT_TRUE(testing_support::eventually([&] { return l.bridge.connected(); }));
    EXPECT_EQ(l.bridge.status().extension_version, kept);
  }
}

TEST(BridgeHello, ASecondProfileIsBusyAndTheFirstKeepsWorking) {
  Listening l;
  FakeExtension first(l.dir);
  // greet waits for the reply, so the first host has its place before the second one asks.
  ASSERT_TRUE(first.greet(first.hello()));
  FakeExtension second(l.dir);
  EXPECT_EQ(
      second.greet(second.hello()),
      Value::parse(
          R"({"message":"Ostrel is already connected to another Chrome profile.","type":"busy"})"));
  EXPECT_TRUE(second.ended());
  agents::Cancellation cancellation;
  // Answers on another thread while the call below waits; its result proves that the busy reply
  // did not disturb the first connection.
  std::jthread extension([&] { first.answer_next(Value("still here")); });
  auto output = l.bridge.call(models::json::Sorted{{"action", "tabs"}}, std::chrono::seconds(10),
                              cancellation);
  ASSERT_TRUE(output);
  EXPECT_EQ((*output)["page"], "still here");
}

TEST(BridgeHello, WithoutTheManifestTheHelloIsRefused) {
  TempDir home;
  ::setenv("HOME", home.path().c_str(), 1);
  // The manifest paths are worked out from HOME, which now points into the temporary folder, so
  // nothing of the real user's set-up is seen.
  const fs::path chrome = *browser::chrome_manifest_path();
  {
    Listening l(chrome);
    FakeExtension host(l.dir);
    EXPECT_EQ(
        host.greet(host.hello()),
        Value::parse(
            R"({"message":"Chrome isn't set up in Ostrel. Open Ostrel Settings → Integrations → Chrome.","type":"refused"})"));
  }
  // Another Chromium browser's manifest counts for the default Chrome path.
  const fs::path brave = browser::chromium_manifest_paths()[1];
  EXPECT_NE(brave.native().find("BraveSoftware/Brave-Browser/NativeMessagingHosts"),
            std::string::npos);
  fs::create_directories(brave.parent_path());
  // An empty object is enough: the hello goes by the file being there, not by what it says.
  testing_support::write_file(brave, "{}");
  {
    Listening l(chrome);
    FakeExtension host(l.dir);
    EXPECT_EQ(host.greet(host.hello()), Value::parse(R"({"protocol":1,"type":"welcome"})"));
  }
  // Other browsers' manifests stand in only for the default path. One exists at this point, yet a
  // different missing path still counts as not set up.
  EXPECT_FALSE(browser::setup_present(home / "elsewhere.json"));
  ::unsetenv("HOME");
  EXPECT_EQ(browser::chrome_manifest_path(), std::nullopt);
  EXPECT_TRUE(browser::chromium_manifest_paths().empty());
}

TEST(BridgeHello, AQuietHostIsClosedWithoutAReply) {
  Listening l;
  FakeExtension host(l.dir);
  const auto began = std::chrono::steady_clock::now();
  EXPECT_TRUE(host.ended(std::chrono::seconds(20)));
  // The limit for a hello is five seconds; the bound is a little lower to allow for the time
  // between the connection and the start of the clock.
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(4900));
  // A broken first frame is closed the same way, at once.
  FakeExtension broken(l.dir);
  // The length alone is over the 1 MiB body limit, so the frame is refused without a body being
  // sent.
  const uint32_t huge = 2'000'000;
  ASSERT_EQ(::write(broken.fd(), &huge, 4), 4);
  EXPECT_TRUE(broken.ended());
}

TEST(BridgeHello, HostsWaitingForTheirHelloAreFewAtATime) {
  Listening l;
  // The pointers keep the connections open, so each goes on holding its place while the extra host
  // tries.
  std::vector<std::unique_ptr<FakeExtension>> quiet;
  for (size_t i = 0; i < browser::listen::kMaxWaitingHellos; ++i) {
    quiet.push_back(std::make_unique<FakeExtension>(l.dir));
    ASSERT_TRUE(quiet.back()->connected());
  }
  // Each quiet host holds its place for five seconds; one more is closed at once, well before.
  const auto began = std::chrono::steady_clock::now();
  FakeExtension one_more(l.dir);
  EXPECT_TRUE(one_more.ended(std::chrono::seconds(20)));
  // Four seconds is below the hello limit, so this tells a host turned away at once from one that
  // merely ran out of time.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(4));
}

TEST(BridgeHello, DisconnectSendsTheShutdownThenTheEndOfTheStream) {
  Listening l;
  FakeExtension host(l.dir);
  ASSERT_TRUE(host.greet(host.hello()));
  ASSERT_TRUE(testing_support::eventually([&] { return l.bridge.connected(); }));
  EXPECT_TRUE(l.bridge.disconnect());
  // The shutdown has to be written out before the socket closes, otherwise the host would see a
  // lost connection and not learn the reason.
  EXPECT_EQ(host.receive(),
            Value::parse(R"({"message":"Chrome was disconnected in Ostrel.","type":"shutdown"})"));
  EXPECT_TRUE(host.ended());
  // And a new connection may register.
  FakeExtension again(l.dir);
  EXPECT_EQ(again.greet(again.hello()), Value::parse(R"({"protocol":1,"type":"welcome"})"));
}

TEST(BridgeHello, AHostThatGoesAwayIsUnregistered) {
  Listening l;
  {
    FakeExtension host(l.dir);
    ASSERT_TRUE(host.greet(host.hello()));
    ASSERT_TRUE(testing_support::eventually([&] { return l.bridge.connected(); }));
  }
  // The bridge learns of the closed socket on another thread, so the test polls for it.
  EXPECT_TRUE(testing_support::eventually([&] { return !l.bridge.connected(); }));
}

TEST(BridgeHello, ClosingAtShutdownTellsTheHost) {
  // Held by pointer so that the reset below runs the closing while the host is still connected.
  // The message must be on its way by the time the close is done, as the host reads it only
  // afterwards.
  auto l = std::make_unique<Listening>();
  FakeExtension host(l->dir);
  ASSERT_TRUE(host.greet(host.hello()));
  ASSERT_TRUE(testing_support::eventually([&] { return l->bridge.connected(); }));
  l.reset();
  EXPECT_EQ(host.receive(),
            Value::parse(R"({"message":"Chrome was disconnected in Ostrel.","type":"shutdown"})"));
  EXPECT_TRUE(host.ended());
}

}  // namespace
