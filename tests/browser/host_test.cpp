/*
 * Runs the host's relay between a pretended Chrome and a real bridge listening in a temporary
 * folder. Frames go from the test's end of a socket pair through the relay to the bridge's socket,
 * and commands come back the same way. The relay also makes status frames of its own, which tell
 * Chrome whether the server is connected and why not. The relay and the bridge work on other
 * threads, so the tests poll for the bridge's state. The last tests call connect and the small
 * helpers directly, without a relay.
 */
#include "browser/host.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "browser/fd_stream.hpp"
#include "browser/listen.hpp"
#include "cancellation/cancellation.hpp"
#include "support/eventually.hpp"
#include "support/fake_extension.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using models::json::Sorted;
using models::json::Value;
using testing_support::TempDir;
using namespace std::chrono_literals;

// The message member is there even without a text, as null.
Value status(bool connected, std::optional<std::string> message) {
  return Value{{"connected", connected},
               {"message", message ? Value(*message) : Value(nullptr)},
               {"type", "status"}};
}

// Chrome's end of the host: the relay runs on a thread over one end of a socket pair, the test
// speaks frames on the other as Chrome does.
struct Chrome {
  // The test uses the first descriptor as Chrome, the relay the second.
  int fds[2] = {-1, -1};
  std::jthread relay;
  std::atomic<bool> returned{false};

  // The short default retry lets tests that wait for another attempt finish quickly.
  Chrome(const fs::path& bridge_dir, std::chrono::milliseconds retry = 50ms) {
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    relay = std::jthread([this, bridge_dir, retry] {
      // A socket carries both directions, so the one descriptor serves as the host's input and its
      // output.
      browser::host::relay(fds[1], fds[1], retry, browser::extension_origin(), bridge_dir);
      returned = true;
    });
  }
  ~Chrome() {
    ::shutdown(fds[0], SHUT_RDWR);
    // Assigning an empty jthread joins the old one. The shutdown before it ends the relay's input
    // so that the join can finish, and the descriptors may be closed only afterwards, because the
    // relay still uses them until then.
    relay = {};
    ::close(fds[0]);
    ::close(fds[1]);
  }
  bool send(const Value& frame) {
    // The stream is a short-lived view of a descriptor that this struct goes on using and closes
    // itself.
    browser::FdStream stream(fds[0], true);
    return browser::frame::write(stream, frame).has_value();
  }
  std::optional<Value> receive(std::chrono::milliseconds within = 10s) {
    browser::FdStream stream(fds[0], true);
    stream.set_deadline(browser::FdStream::Clock::now() + within);
    auto read = browser::frame::read(stream);
    // A failed read, the deadline and the orderly end all give nullopt, so a test that expects a
    // frame fails on its comparison in each case.
    if (!read || !*read) return std::nullopt;
    return std::move(**read);
  }
  // Chrome closes the host's standard input.
  void close_input() { ::shutdown(fds[0], SHUT_WR); }
  // The relay ended, and nothing followed what Chrome read (the process's exit ends its
  // output, as here).
  bool ended() {
    if (!testing_support::eventually([&] { return returned.load(); })) return false;
    ::shutdown(fds[1], SHUT_WR);
    // This struct still holds the relay's descriptor open, so the relay's return alone would not
    // end the stream; shutting down its writing side does. A leftover frame is read here before
    // the end and makes the result false, which also shows that nothing extra was sent.
    browser::FdStream stream(fds[0], true);
    stream.set_deadline(browser::FdStream::Clock::now() + 10s);
    auto read = browser::frame::read(stream);
    return read && !*read;
  }
};

struct Listening {
  TempDir tmp;
  browser::BrowserBridge bridge;
  // start puts its files in this folder under the data folder. tmp is declared before it because
  // the path is built from it, and before the bridge so that the folder outlasts it.
  fs::path dir = tmp / "browser";
  // Without a manifest path the hello is accepted with no set-up on disk, which most tests here
  // rely on.
  explicit Listening(std::optional<fs::path> manifest = std::nullopt) {
    browser::listen::start(tmp.path(), bridge,
                           browser::ListenOptions{browser::extension_origin(), manifest});
  }
  ~Listening() { bridge.close(); }
};

TEST(HostRelay, RelaysBothWaysAndEndsOnTheShutdown) {
  Listening l;
  Chrome chrome(l.dir);
  ASSERT_TRUE(chrome.send(Value{{"type", "hello"}, {"version", std::string(40, 'v')}}));
  EXPECT_EQ(chrome.receive(), status(true, std::nullopt));
  ASSERT_TRUE(testing_support::eventually([&] { return l.bridge.connected(); }));
  // The version sent has 40 characters, of which the first 32 are kept.
  EXPECT_EQ(l.bridge.status().extension_version, std::string(32, 'v'));

  agents::Cancellation cancellation;
  std::optional<models::Result<Sorted>> output;
  // The call blocks until its result arrives, so it needs a thread of its own while this one
  // answers as Chrome. output may be read only after the join.
  std::jthread call([&] { output = l.bridge.call(Sorted{{"action", "tabs"}}, 10s, cancellation); });
  auto command = chrome.receive();
  ASSERT_TRUE(command);
  EXPECT_EQ((*command)["type"], "command");
  // Frames of other types are not passed to the server; a result is.
  chrome.send(Value{{"type", "hello"}});
  // This frame carries the id of the waiting call, so its type alone keeps it from being taken as
  // the answer.
  chrome.send(Value{{"type", "status"}, {"id", (*command)["id"]}});
  chrome.send(Value{{"type", "result"}, {"id", (*command)["id"]}, {"ok", true}, {"data", 5}});
  call.join();
  ASSERT_TRUE(output && *output);
  EXPECT_EQ((**output)["page"], 5);

  // A shutdown from the server ends the relay for good, after its message was passed on as a
  // status; a connection that is merely lost is tried again.
  EXPECT_TRUE(l.bridge.disconnect());
  EXPECT_EQ(chrome.receive(), status(false, "Chrome was disconnected in Ostrel."));
  EXPECT_TRUE(chrome.ended());
}

TEST(HostRelay, AFrameHalfSentHoldsUpNothingAndFramesKeepTheirOrder) {
  Listening l;
  Chrome chrome(l.dir);
  chrome.send(Value{{"type", "hello"}});
  ASSERT_EQ(chrome.receive(), status(true, std::nullopt));
  ASSERT_TRUE(testing_support::eventually([&] { return l.bridge.connected(); }));

  // Chrome sends the length and half the body of a result, then waits.
  auto cut = browser::frame::encode(Value{{"type", "stop"}});
  ASSERT_TRUE(cut);
  // The body is 15 bytes, so 4 + 7 = 11 of the frame's 19 bytes go out now.
  const size_t half = 4 + (cut->size() - 4) / 2;
  ASSERT_EQ(::send(chrome.fds[0], cut->data(), half, MSG_NOSIGNAL), static_cast<ssize_t>(half));

  // Meanwhile the server's commands still reach Chrome, one after the other.
  agents::Cancellation cancellation;
  constexpr int kCalls = 3;
  // Sized ahead, so each thread writes its own element and the vector does not move while they
  // run.
  std::vector<std::optional<models::Result<Sorted>>> outputs(kCalls);
  // Declared after outputs and cancellation: if an assertion returns early, the threads are joined
  // before what they use is destroyed.
  std::vector<std::jthread> calls;
  std::vector<Value> commands;
  for (int i = 0; i < kCalls; ++i) {
    calls.emplace_back([&, i] {
      outputs[i] = l.bridge.call(Sorted{{"action", "tabs"}, {"n", i}}, 10s, cancellation);
    });
    // Taking each command before the next call starts ties commands[i] to call i.
    auto command = chrome.receive();
    ASSERT_TRUE(command) << i;
    commands.push_back(*command);
  }
  // The rest of the cut frame, then the answers back to back: the stop is read whole, and each
  // result goes to its own call.
  std::vector<std::byte> burst(cut->begin() + static_cast<long>(half), cut->end());
  for (const Value& command : commands) {
    // The answer sends the command back as its data, so the n in each page shows which call the
    // result reached.
    auto answer = browser::frame::encode(Value{
        {"type", "result"}, {"id", command["id"]}, {"ok", true}, {"data", command["command"]}});
    ASSERT_TRUE(answer);
    burst.insert(burst.end(), answer->begin(), answer->end());
  }
  ASSERT_EQ(::send(chrome.fds[0], burst.data(), burst.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(burst.size()));
  // Destroying the threads joins them, after which outputs can be read.
  calls.clear();
  for (int i = 0; i < kCalls; ++i) {
    ASSERT_TRUE(outputs[i] && *outputs[i]) << i;
    EXPECT_EQ((**outputs[i])["page"]["n"], i) << i;
  }
  // The server is still connected here; the end of Chrome's input is enough to end the relay.
  chrome.close_input();
  EXPECT_TRUE(chrome.ended());
}

TEST(HostRelay, WithoutAServerItSaysSoOnceAndEndsWhenChromeGoes) {
  TempDir nothing;
  Chrome chrome(nothing.path());
  chrome.send(Value{{"type", "ping"}});  // a first frame of another type: version "unknown"
  EXPECT_EQ(chrome.receive(), status(false, "Open Ostrel to let its helpers work in Chrome."));
  // Attempts go on every 50 ms with the same message, which is not sent again.
  chrome.send(Value{{"type", "result"}, {"id", 1}});  // dropped while waiting
  // ended also fails on a frame that was not read, so it proves that the status was not repeated
  // by the later attempts.
  chrome.close_input();
  EXPECT_TRUE(chrome.ended());
}

TEST(HostRelay, ALostConnectionIsReportedAndTriedAgain) {
  Listening l;
  Chrome chrome(l.dir);
  chrome.send(Value{{"type", "hello"}, {"version", "1"}});
  EXPECT_EQ(chrome.receive(), status(true, std::nullopt));
  // Connection ids start at 1 for a new bridge, so id 2 below can only be a second registration.
  ASSERT_TRUE(testing_support::eventually([&] { return l.bridge.is_current(1); }));
  l.bridge.unregister(1);  // the server drops it without a shutdown
  EXPECT_EQ(chrome.receive(), status(false, "Open Ostrel to let its helpers work in Chrome."));
  EXPECT_EQ(chrome.receive(), status(true, std::nullopt));
  EXPECT_TRUE(testing_support::eventually([&] { return l.bridge.is_current(2); }));
  chrome.close_input();
  EXPECT_TRUE(chrome.ended());
}

TEST(HostRelay, BusyIsRetriedWithoutRepeatingItself) {
  Listening l;
  // Held by pointer so that the test can drop this connection midway and free the place for the
  // relay.
  auto first = std::make_unique<testing_support::FakeExtension>(l.dir);
  ASSERT_TRUE(first->greet(first->hello()));
  Chrome chrome(l.dir);
  chrome.send(Value{{"type", "hello"}});
  EXPECT_EQ(chrome.receive(),
            status(false, "Ostrel is already connected to another Chrome profile."));
  first.reset();
  // The next frame is the connection itself: the busy replies in between sent nothing.
  EXPECT_EQ(chrome.receive(), status(true, std::nullopt));
}

TEST(HostRelay, NotSetUpEndsTheHost) {
  TempDir elsewhere;
  // The manifest path names a file that does not exist, so the server refuses the hello. The relay
  // marks the status with setup and ends instead of trying again.
  Listening l(elsewhere / "missing.json");
  Chrome chrome(l.dir);
  chrome.send(Value{{"type", "hello"}});
  EXPECT_EQ(chrome.receive(),
            (Value{{"connected", false},
                   {"message",
                    "Chrome isn't set up in Ostrel. Open Ostrel Settings → Integrations → Chrome."},
                   {"setup", true},
                   {"type", "status"}}));
  EXPECT_TRUE(chrome.ended());
}

TEST(HostConnect, TheRendezvousFileMustBePrivateAndRight) {
  const std::string secret(64, 'a');
  struct Case {
    std::string name;
    std::function<void(const fs::path& dir)> make;
    std::string message;
  };
  const std::string not_private(browser::host::kNotPrivate);
  const std::string open(browser::host::kOpenOstrel);
  // Gives back a function that writes the text and then sets the mode outright, so the process's
  // umask has no say in the result.
  auto file = [&](std::string text, mode_t mode) {
    return [text, mode](const fs::path& dir) {
      testing_support::write_file(dir / "bridge.json", text);
      ::chmod((dir / "bridge.json").c_str(), mode);
    };
  };
  // Built as text, not through the JSON type, so that a case can write the protocol as 1.0 and
  // have it reach the file in that form.
  auto body = [&](const fs::path& dir, std::string protocol, std::string key) {
    return R"({"protocol":)" + protocol + R"(,"secret":")" + key + R"(","socket":")" +
           (dir / "bridge.sock").string() + R"("})";
  };
  // There are two answers: a file with the wrong mode, size or kind is not private, even when its
  // contents are right, and everything else reads as the app not being open. That includes a
  // correct file whose socket nobody listens on.
  const std::vector<Case> cases = {
      {"missing", [](const fs::path&) {}, open},
      {"group readable", [&](const fs::path& d) { file(body(d, "1", secret), 0640)(d); },
       not_private},
      {"too large", [&](const fs::path& d) { file(std::string(4097, ' '), 0600)(d); }, not_private},
      {"a link to a private file",
       [&](const fs::path& d) {
         // The target would pass by itself, so the link is the one reason for the refusal.
         testing_support::write_file(d / "real.json", body(d, "1", secret));
         ::chmod((d / "real.json").c_str(), 0600);
         fs::create_symlink(d / "real.json", d / "bridge.json");
       },
       not_private},
      {"protocol 2", [&](const fs::path& d) { file(body(d, "2", secret), 0600)(d); }, open},
      {"protocol 1.0", [&](const fs::path& d) { file(body(d, "1.0", secret), 0600)(d); }, open},
      {"63 digits", [&](const fs::path& d) { file(body(d, "1", secret.substr(1)), 0600)(d); },
       open},
      {"another socket",
       [&](const fs::path& d) {
         // The socket must be the one in the bridge folder itself; another path is refused
         // although the rest of the file is right.
         file(R"({"protocol":1,"secret":")" + secret + R"(","socket":"/tmp/other.sock"})", 0600)(d);
       },
       open},
      {"not JSON", [&](const fs::path& d) { file("{", 0600)(d); }, open},
      {"right, but nobody listens", [&](const fs::path& d) { file(body(d, "1", secret), 0600)(d); },
       open},
  };
  for (const auto& c : cases) {
    TempDir dir;
    c.make(dir.path());
    auto connected = browser::host::connect(dir.path(), browser::extension_origin(), "1");
    ASSERT_FALSE(connected) << c.name;
    EXPECT_EQ(connected.error(), (browser::host::ConnectFailure{false, c.message})) << c.name;
  }
}

TEST(HostHelpers, MessagesStatusFramesAndArguments) {
  // A message is cut to 200 characters. One that is not text, or a frame that is not an object,
  // gives the fallback.
  EXPECT_EQ(browser::host::message_of(Value{{"message", std::string(250, 'm')}}, "x"),
            std::string(200, 'm'));
  EXPECT_EQ(browser::host::message_of(Value{{"message", 3}}, "fallback"), "fallback");
  EXPECT_EQ(browser::host::message_of(Value::array(), "fallback"), "fallback");

  // status_frame keeps the last status here and gives nothing for an immediate repeat. The first
  // status is sent again at the end because a different one came between.
  std::optional<Value> last;
  EXPECT_EQ(browser::host::status_frame(last, false, "a"), status(false, "a"));
  EXPECT_EQ(browser::host::status_frame(last, false, "a"), std::nullopt);
  EXPECT_EQ(browser::host::status_frame(last, true, std::nullopt), status(true, std::nullopt));
  EXPECT_EQ(browser::host::status_frame(last, false, "a"), status(false, "a"));

  using browser::host::origin_argument;
  using V = std::vector<std::string>;
  // The scheme with both slashes is all that is looked for; what follows it is not checked here.
  EXPECT_EQ(origin_argument(V{"chrome-extension://"}), "chrome-extension://");
  EXPECT_EQ(origin_argument(V{"chrome-extension:/abc/"}), std::nullopt);

  ::setenv("HOME", "/home/someone", 1);
  ::setenv("OSTREL_BROWSER_BRIDGE_DIR", "relative", 1);
  // A relative folder in the variable is passed over in favour of the one under HOME. An absolute
  // one wins, and an empty one counts as not set, which leaves nothing once HOME is gone too.
  EXPECT_EQ(browser::host::default_bridge_dir(),
            fs::path("/home/someone/Library/Application Support/OstrelDesktop/runtime/browser"));
  ::setenv("OSTREL_BROWSER_BRIDGE_DIR", "/data/browser", 1);
  EXPECT_EQ(browser::host::default_bridge_dir(), fs::path("/data/browser"));
  ::setenv("OSTREL_BROWSER_BRIDGE_DIR", "", 1);
  ::unsetenv("HOME");
  EXPECT_EQ(browser::host::default_bridge_dir(), std::nullopt);
}

}  // namespace
