/*
 * Tests both ends of the Chrome bridge: the binary started as Chrome's native messaging host, and
 * the runtime that the host reports to. The host tests exchange framed JSON over the child's
 * standard input and output, and the first of them also follows the connection through the
 * runtime's HTTP routes. The agent test leaves the host out and puts a fake extension on the
 * bridge itself. There a second thread plays Chrome while the main thread plays the user, who
 * answers the question and confirms the door.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "browser/bridge.hpp"
#include "browser/frame.hpp"
#include "support/agent_peers.hpp"
#include "support/eventually.hpp"
#include "support/fake_extension.hpp"
#include "support/fake_model_service.hpp"
#include "support/runtime_fixture.hpp"

namespace {

using namespace e2e;
using models::json::Value;
using testing_support::request_text;

// A home folder where the Chrome integration was set up: the native host's manifest exists.
struct ChromeHome {
  testing_support::TempDir home;
  // The runtime finds this folder through HOME, so a test declares the ChromeHome before the
  // runtime, which then ends before the folder is removed.
  ChromeHome() {
    auto dir = home / "Library/Application Support/Google/Chrome/NativeMessagingHosts";
    std::filesystem::create_directories(dir);
    testing_support::write_file(dir / "com.tarvik.browser.json", "{}");
  }
};

// Chrome's side of a host process: frames on its standard input and output.
struct HostProcess {
  testing_support::Child child;
  // The bridge folder is how the host finds a runtime. Given an empty folder it has nobody to
  // connect to.
  HostProcess(const std::vector<std::string>& args, const std::filesystem::path& bridge_dir)
      : child(OSTREL_BINARY, testing_support::ChildOptions{
                                 args, {{"OSTREL_BROWSER_BRIDGE_DIR", bridge_dir.string()}}}) {}
  // False when the frame cannot be encoded or the write fails.
  bool send(const Value& frame) {
    auto bytes = browser::frame::encode(frame);
    return bytes && child.write_stdin(std::string_view(reinterpret_cast<const char*>(bytes->data()),
                                                       bytes->size()));
  }
  // Reads a four-byte length in the machine's own byte order, then that many bytes of JSON: on a
  // little-endian machine 02 00 00 00 announces a two-byte body such as {}. Either read gives up
  // after 10 seconds. A failed read or text that is not JSON gives nullopt, which never equals the
  // frame a test expects.
  std::optional<Value> receive() {
    auto head = child.read_bytes(4, 10s);
    if (!head) return std::nullopt;
    uint32_t length = 0;
    std::memcpy(&length, head->data(), 4);
    auto body = child.read_bytes(length, 10s);
    if (!body) return std::nullopt;
    auto value = models::json::parse(*body);
    return value ? std::optional(*value) : std::nullopt;
  }
};

std::optional<testing_support::HttpReply> call(const Runtime& rt, std::string_view method,
                                               std::string_view path,
                                               std::optional<std::string_view> body = {}) {
  std::vector<std::string> headers = {bearer()};
  // The JSON routes refuse a body without this type, so it goes along whenever there is one.
  if (body) headers.push_back("Content-Type: application/json");
  return testing_support::exchange(rt.port, request_text(method, path, headers, body));
}

TEST(BrowserHostMode, StartedAsChromeStartsItItRelaysAndEndsWithStatusZero) {
  ChromeHome home;
  Runtime rt(testing_support::ChildOptions{{}, {{"HOME", home.home.path().string()}}});
  ASSERT_NE(rt.port, 0);
  auto status = call(rt, "GET", "/browser/status");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->body, R"({"listening":true,"connected":false})");

  HostProcess host({browser::extension_origin(), "--parent-window=0"}, rt.bridge_dir());
  ASSERT_TRUE(host.send(Value{{"type", "hello"}, {"version", "3.1.4"}}));
  EXPECT_EQ(host.receive(), Value::parse(R"({"connected":true,"message":null,"type":"status"})"));
  std::string connected;
  // The host's status frame and the runtime's HTTP status are seen over separate channels, so the
  // second is polled. The last body is kept for the version check and for the failure message.
  EXPECT_TRUE(testing_support::eventually([&] {
    auto now = call(rt, "GET", "/browser/status");
    connected = now ? now->body : "";
    return connected.find(R"("connected":true)") != std::string::npos;
  }));
  EXPECT_NE(connected.find(R"("extensionVersion":"3.1.4")"), std::string::npos) << connected;

  // A bare number is valid JSON but not the record the route wants. The refusal must leave the
  // connection alone, which the next call proves by still finding something to disconnect.
  auto refused = call(rt, "POST", "/browser/disconnect", "7");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 422);
  auto disconnected = call(rt, "POST", "/browser/disconnect", "{}");
  ASSERT_TRUE(disconnected);
  EXPECT_EQ(disconnected->body, R"({"disconnected":true})");
  // The host passes on the reason first and then ends by itself, with its input still open.
  EXPECT_EQ(
      host.receive(),
      Value::parse(
          R"({"connected":false,"message":"Chrome was disconnected in Ostrel.","type":"status"})"));
  EXPECT_EQ(host.child.wait(10s), 0);
  // Disconnecting when nothing is connected is not an error; the answer just says false.
  auto again = call(rt, "POST", "/browser/disconnect", "{}");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, R"({"disconnected":false})");
}

// Each of the three ways Chrome may name the extension starts the host mode.
TEST(BrowserHostMode, EndsWithStatusZeroWhenChromeClosesItsInput) {
  const std::vector<std::vector<std::string>> forms{
      {browser::extension_origin()},
      {"--browser-host", browser::extension_origin()},
      {browser::extension_origin(), "--parent-window=42"},
  };
  for (const auto& args : forms) {
    SCOPED_TRACE(args.size() == 1 ? args[0] : args[0] + " " + args[1]);
    // No runtime listens in this empty folder, so the host reports that it is not connected. It
    // still keeps running until its input closes.
    testing_support::TempDir nothing;
    HostProcess host(args, nothing.path());
    ASSERT_TRUE(host.send(Value{{"type", "hello"}}));
    EXPECT_EQ(
        host.receive(),
        Value::parse(
            R"({"connected":false,"message":"Open Ostrel to let its helpers work in Chrome.","type":"status"})"));
    host.child.close_stdin();
    EXPECT_EQ(host.child.wait(10s), 0);
    EXPECT_EQ(host.child.read_stderr(1s), "");
  }
}

TEST(BrowserHostMode, AnotherExtensionIsRefused) {
  testing_support::TempDir nothing;
  HostProcess host({"chrome-extension://someoneelse/"}, nothing.path());
  // No frame is sent: the origin in the arguments is enough for the host to refuse and exit with
  // 1.
  EXPECT_EQ(host.child.wait(10s), 1);
  EXPECT_EQ(host.child.read_stderr(1s), "Ostrel runtime: This Chrome extension is not Ostrel's.\n");
}

std::string completed_with(const models::json::Sorted& item) {
  return completed_event(models::json::Sorted::array({item}));
}

// The id names the call, so that its output in the next request can be matched to it.
testing_support::ScriptedAnswer browser_call(const std::string& id,
                                             const models::json::Sorted& arguments) {
  return testing_support::ScriptedAnswer::events(
      {completed_with(call_item("browser", id, arguments))});
}

// An agent task works in Chrome through a fake extension on the bridge socket: it asks for the
// site, runs the allowed steps, and waits at a door before a click that buys.
TEST(BrowserAgentE2e, ATaskAsksOpensAndClicksThroughConsentLeaseAndDoor) {
  ChromeHome home;
  TaskRuntime a("tvd_" + std::string(40, 'A') + "-7_");
  a.options.env.emplace_back("HOME", home.home.path().string());
  const models::json::Sorted open{{"action", "open"}, {"url", "https://shop.example/cart"}};
  const models::json::Sorted click{{"action", "click"}, {"tabId", 3}, {"ref", "e5"}};
  // One reply for each model request. call_1 only raises the question about the site and sends
  // nothing to Chrome. Allowing it continues the task with a new request, so the model has to ask
  // to open the page again in call_2. Then call_3 clicks, and the message ends the task.
  a.relay.script(
      kRelayResponses,
      {browser_call("call_1", open), browser_call("call_2", open), browser_call("call_3", click),
       testing_support::ScriptedAnswer::events({completed_with(message_item("Ordered."))})});
  a.start();

  testing_support::FakeExtension extension(a.rt->bridge_dir());
  // Chrome has to be connected before the task starts, or its first browser call would find no
  // extension.
  ASSERT_TRUE(extension.greet(extension.hello()));
  std::vector<Value> commands;
  // Runs beside the main thread because the task waits for Chrome's answers while the test waits
  // for the task. It alone touches `commands` until it is joined.
  std::jthread answering([&] {
    const Value page{{"tabId", 3},
                     {"url", "https://shop.example/cart"},
                     {"outline", "e5 button \"Place order\""}};
    // Two commands reach Chrome, the allowed open and the confirmed click; both get the same page
    // as their answer.
    for (int i = 0; i < 2; ++i) {
      auto command = extension.answer_next(page);
      if (!command) return;
      commands.push_back((*command)["command"]);
    }
  });

  const std::string id = a.start_task("Order my cart", "agent");
  auto waiting = a.wait_status(id, "waiting");
  const auto question = waiting["pendingQuestion"];
  EXPECT_EQ(question["purpose"], "browserUse");
  EXPECT_NE(question["prompt"].get<std::string>().find("May I work on shop.example"),
            std::string::npos);
  auto answered = a.post("/agents/" + id + "/answer", {{"turnId", waiting["turnId"]},
                                                       {"questionId", question["id"]},
                                                       {"answer", "Allow"},
                                                       {"allowControl", false},
                                                       {"allowScreen", false}});
  ASSERT_EQ(answered.status, 202) << answered.body;

  // The click waits at its door until the user confirms in the app.
  std::string door;
  ASSERT_TRUE(testing_support::eventually(
      [&] {
        // No door yet means try again, for up to 30 seconds. The id is kept because the
        // confirmation is posted to it.
        auto doors = body_of(a.call("GET", "/oneway"))["doors"];
        if (doors.empty()) return false;
        door = doors[0]["id"];
        EXPECT_EQ(doors[0]["verb"], "buy");
        return true;
      },
      30s));
  auto confirmed = a.post("/oneway/doors/" + door, {{"action", "confirm"}, {"typed", "confirm"}});
  EXPECT_EQ(confirmed.status, 200) << confirmed.body;

  auto done = a.wait_status(id, "completed");
  EXPECT_EQ(done["result"], "Ordered.");
  // The join must come before `commands` is read, since the other thread fills it.
  answering.join();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0]["action"], "open");
  // The whole command is compared, so the tab and the ref must arrive just as the model gave them,
  // with nothing added.
  EXPECT_EQ(commands[1], Value::parse(R"({"action":"click","ref":"e5","tabId":3})"));
  auto events = event_texts(done);
  EXPECT_NE(std::find(events.begin(), events.end(), "Chrome: clicking on the page."), events.end());
  // What the model was given of the page is marked as untrusted.
  auto bodies = a.request_bodies();
  // Four requests: the start, the one after the answer, the one after the open and the one after
  // the click. The third, bodies[2], therefore ends with the output of call_2, the first to carry
  // text from the page.
  ASSERT_EQ(bodies.size(), 4u);
  const std::string said = bodies[2]["input"].back().value("output", "");
  EXPECT_NE(said.find("Untrusted page data"), std::string::npos) << said;
}

}  // namespace
