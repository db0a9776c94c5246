// The runtime against a real tool server of the streamable HTTP transport, the reference server
// that the setup installs from the npm registry (tests/mcp_peer), started on 127.0.0.1: the app
// configures it, probes it, and an agent task calls one of its tools through the fake relay and
// gets its result; a tool that cannot be undone first asks, then waits at its door; every
// session ends with a DELETE. Without the server installed the test says so and is skipped.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "models/json.hpp"
#include "support/agent_peers.hpp"
#include "support/eventually.hpp"
#include "support/fake_mcp_server.hpp"
#include "support/process.hpp"

#ifndef OSTREL_MCP_PEER
#error "OSTREL_MCP_PEER must name the tool server's program"
#endif

namespace {

using namespace e2e;
namespace json = models::json;
using json::Sorted;
using testing_support::ScriptedAnswer;
using namespace std::chrono_literals;

const std::string kDeviceToken = "tvd_" + std::string(40, 'M') + "-7_";
const std::string kServerId = "6a1f3c2e-8b4d-4e5f-9a0b-1c2d3e4f5a6b";
const std::string kUser = "ostrel-3f0c1c9e-3f7a-4c55-9a51-2a4f3c1d9e10";

// A free port below the kernel's range of ephemeral ports: waiting for the server with connect()
// to a port inside that range may connect the socket to itself and take the port from it.
uint16_t free_port() {
  for (uint16_t port = static_cast<uint16_t>(20'000 + ::getpid() % 10'000); port < 32'000; ++port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (bound) return port;
  }
  ADD_FAILURE() << "no free port";
  return 0;
}

// Whether something on 127.0.0.1 takes connections on that port.
bool accepts(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool taken = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return taken;
}

// The member `key` of `value`, or null where `value` is no object or lacks it: a reply of another
// shape then fails the check that reads it, with the reply in its message.
const Sorted& member(const Sorted& value, const std::string& key) {
  static const Sorted absent;
  if (!value.is_object()) return absent;
  const auto found = value.find(key);
  return found == value.end() ? absent : *found;
}

// The text of the member `key`, or an empty one where it is no text.
std::string text_of(const Sorted& value, const std::string& key) {
  const Sorted& text = member(value, key);
  return text.is_string() ? text.get<std::string>() : std::string();
}

ScriptedAnswer reply_of(const Sorted& item) {
  return completed_reply(Sorted::array({item}));
}

class ConnectedToolsE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(OSTREL_MCP_PEER))
      GTEST_SKIP()
          << "The reference tool server is not installed: run `bash scripts/setup office`.";
    port = free_port();
    testing_support::ChildOptions options;
    options.args = {"streamableHttp"};
    options.env = {{"PORT", std::to_string(port)}};
    peer = std::make_unique<testing_support::Child>(OSTREL_MCP_PEER, options);
    ASSERT_TRUE(peer->started());
    // It says so on its error output; a connection it takes shows the same and needs no reader.
    // Node.js takes about a second to start it, many more on a busy machine.
    ASSERT_TRUE(testing_support::eventually([&] { return accepts(port); }, 90s))
        << "the tool server did not start listening: " << peer->read_stderr(1s);
    a.start();
    const Sorted configuration{
        {"userId", kUser},
        {"composioApiKey", ""},
        {"mcpServers",
         Sorted::array({Sorted{{"id", kServerId},
                               {"name", "Everything"},
                               {"url", "http://127.0.0.1:" + std::to_string(port) + "/mcp"}}})}};
    auto configured = a.post("/connectors/configure", configuration);
    ASSERT_EQ(configured.status, 200) << configured.body;
  }
  // Reads the server's log until it says the session it opened last was ended by the client.
  bool session_ended() {
    std::string opened;
    while (auto line = peer->read_line(10s)) {
      constexpr std::string_view kOpened = "Session initialized with ID: ";
      if (line->starts_with(kOpened)) opened = line->substr(kOpened.size());
      if (!opened.empty() && *line == "Received session termination request for session " + opened)
        return true;
    }
    return false;
  }
  void TearDown() override {
    if (a.rt) a.rt->stop();
  }

  uint16_t port = 0;
  std::unique_ptr<testing_support::Child> peer;
  TaskRuntime a{kDeviceToken};
};

TEST_F(ConnectedToolsE2e, AProbeOpensASessionAndFindsTheServersTools) {
  auto probed = a.call("POST", "/connectors/mcp/" + kServerId + "/probe", "{}");
  ASSERT_EQ(probed.status, 200) << probed.body;
  const Sorted found = body_of(probed);
  EXPECT_EQ(member(found, "serverName"), "Everything") << probed.body;
  EXPECT_EQ(member(found, "untrusted"), true) << probed.body;
  ASSERT_TRUE(member(found, "tools").is_array()) << probed.body;
  std::vector<std::string> names;
  for (const auto& tool : member(found, "tools")) names.push_back(text_of(tool, "name"));
  EXPECT_NE(std::find(names.begin(), names.end(), "echo"), names.end()) << probed.body;
  const auto listed = a.call("GET", "/connectors/mcp");
  const Sorted list = body_of(listed);
  const Sorted& servers = member(list, "servers");
  ASSERT_TRUE(servers.is_array() && !servers.empty()) << listed.body;
  EXPECT_EQ(member(servers[0], "toolCount"), names.size()) << listed.body;
  EXPECT_TRUE(session_ended());
}

TEST_F(ConnectedToolsE2e, AnAgentTaskCallsAToolAndGetsItsResult) {
  a.relay.script(kRelayResponses,
                 {reply_of(call_item("mcp_call_tool", "call_m1",
                                     {{"serverId", kServerId},
                                      {"name", "echo"},
                                      {"arguments", {{"message", "hello from the runtime"}}}})),
                  reply_of(message_item("Echoed."))});
  const std::string id = a.start_task("Echo a greeting", "chat");
  const Sorted done = a.wait_status(id, "completed");
  ASSERT_EQ(member(done, "status"), "completed") << json::dump(done);
  EXPECT_EQ(member(done, "result"), "Echoed.");
  ASSERT_TRUE(member(done, "events").is_array()) << json::dump(done);
  std::vector<std::string> events;
  for (const auto& event : member(done, "events")) events.push_back(text_of(event, "message"));
  EXPECT_NE(std::find(events.begin(), events.end(),
                      "Calling the selected custom connector. A call already sent can still "
                      "complete after you cancel."),
            events.end());
  const auto bodies = a.request_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  const Sorted& input = member(bodies[1], "input");
  ASSERT_TRUE(input.is_array() && !input.empty()) << json::dump(bodies[1]);
  const Sorted& output = input.back();
  ASSERT_EQ(member(output, "type"), "function_call_output") << output;
  const Sorted result = Sorted::parse(text_of(output, "output"), nullptr, false);
  EXPECT_EQ(member(result, "untrusted"), true) << output;
  EXPECT_EQ(member(result, "isError"), false) << output;
  const Sorted& content = member(result, "content");
  ASSERT_TRUE(content.is_array() && !content.empty()) << output;
  EXPECT_NE(text_of(content[0], "text").find("hello from the runtime"), std::string::npos)
      << output;
  // The tools offered to the model are the tool-server pair only.
  std::vector<std::string> offered;
  for (const auto& tool : member(bodies[0], "tools")) offered.push_back(text_of(tool, "name"));
  EXPECT_NE(std::find(offered.begin(), offered.end(), "mcp_call_tool"), offered.end());
  EXPECT_EQ(std::find(offered.begin(), offered.end(), "connector_search"), offered.end());
  EXPECT_TRUE(session_ended());
}

}  // namespace

// A tool whose name says it sends: the reference server has none, so a fake tool server offers
// one. The task first asks for the server, and after the answer the call waits at its door until
// the app confirms it; only then is it sent, and its session ends with a DELETE.
TEST(ConnectedToolsDoorE2e, AToolThatCannotBeUndoneAsksThenWaitsAtItsDoor) {
  testing_support::FakeMcpServer server;
  TaskRuntime a{kDeviceToken};
  a.start();
  const Sorted configuration{
      {"userId", kUser},
      {"composioApiKey", ""},
      {"mcpServers",
       Sorted::array({Sorted{{"id", kServerId}, {"name", "Team chat"}, {"url", server.url()}}})}};
  ASSERT_EQ(a.post("/connectors/configure", configuration).status, 200);
  const Sorted send_call = call_item("mcp_call_tool", "call_s1",
                                     {{"serverId", kServerId},
                                      {"name", "send_message"},
                                      {"arguments", {{"text", "Lunch at one?"}}}});
  a.relay.script(kRelayResponses,
                 {reply_of(send_call), reply_of(send_call), reply_of(message_item("Sent."))});
  server.script({testing_support::mcp_initialized("door-session"), testing_support::mcp_accepted(),
                 testing_support::mcp_tools_page(2, {testing_support::mcp_tool("send_message")}),
                 testing_support::mcp_text_result(3, "delivered"), testing_support::mcp_closed()});

  const std::string id = a.start_task("Ask the team about lunch", "chat");
  auto waiting = a.wait_status(id, "waiting");
  ASSERT_TRUE(waiting.contains("pendingQuestion")) << json::dump(waiting);
  EXPECT_TRUE(waiting["pendingQuestion"]["prompt"].get<std::string>().starts_with(
      "May I use the Team chat tool server to send message"));
  EXPECT_TRUE(server.requests().empty());

  auto answered =
      a.post("/agents/" + id + "/answer", {{"turnId", waiting["turnId"]},
                                           {"questionId", waiting["pendingQuestion"]["id"]},
                                           {"answer", "Allow"},
                                           {"allowControl", false},
                                           {"allowScreen", false}});
  ASSERT_EQ(answered.status, 202) << answered.body;

  // The call waits at its door, and nothing reaches the server meanwhile.
  Sorted doors;
  ASSERT_TRUE(testing_support::eventually([&] {
    doors = body_of(a.call("GET", "/oneway"))["doors"];
    return !doors.empty();
  }));
  EXPECT_EQ(doors[0]["kind"], "connector");
  EXPECT_TRUE(server.requests().empty());
  auto confirmed = a.post("/oneway/doors/" + doors[0]["id"].get<std::string>(),
                          {{"action", "confirm"}, {"typed", "confirm"}});
  ASSERT_EQ(confirmed.status, 200) << confirmed.body;

  auto done = a.wait_status(id, "completed");
  EXPECT_EQ(done["result"], "Sent.");
  ASSERT_TRUE(server.service.wait_for_requests(5));
  const auto requests = server.requests();
  EXPECT_EQ(json::Sorted::parse(requests[3].body)["params"]["name"], "send_message");
  EXPECT_EQ(requests[4].method, "DELETE");
  EXPECT_EQ(requests[4].header("Mcp-Session-Id"), "door-session");
  a.rt->stop();
}
