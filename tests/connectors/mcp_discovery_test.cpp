// Discovery of a server's tools and calls of one of them, each on a session of its own against a
// fake server: the handshake, the catalog and its limits, the projection of results, the time
// limit of the whole work, cancellation, the notice of a request given up on, and the DELETE.

#include "connectors/mcp/discovery.hpp"

#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "connectors/schema/arguments.hpp"
#include "support/fake_mcp_server.hpp"

namespace {

using models::AppError;
using models::json::Value;
using testing_support::FakeMcpServer;
using testing_support::ScriptedAnswer;
using namespace std::chrono_literals;

// Runs discovery and tool calls from start to end against a scripted server and checks both what
// the caller gets and what went over the wire. Tests queue answers in the order the session will
// ask for them, start mcp::probe or mcp::run_call, then read the requests the server recorded.
// JSON-RPC ids count up from 1 in each session, so initialize is 1, the first catalog page 2 and,
// after one page, the call 3; scripted answers must carry the same ids. Tests that race a second
// thread wait on the number of requests received to know how far the session has come.
constexpr std::string_view kId = "0b7c1c9e-3f7a-4c55-9a51-2a4f3c1d9e10";

Value parse(std::string_view text) {
  auto v = models::json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Value();
}

// Each test gets a new fixture object, so neither recorded requests nor tool counts carry over
// from one test to the next.
class Discovery : public ::testing::Test {
 protected:
  void SetUp() override { make_manager({}); }
  // Replaces the manager as a whole, so a test that needs other limits calls it again after SetUp.
  // The new manager starts without servers and must be configured again here. The ASSERT lines
  // return from this helper, not from the test that called it.
  void make_manager(mcp::Limits limits) {
    auto made = mcp::McpManager::create(nullptr, limits);
    ASSERT_TRUE(made);
    manager = std::move(*made);
    ASSERT_TRUE(
        manager->configure({mcp::McpServerConfig{std::string(kId), "Docs", server.url(), ""}}));
  }
  std::vector<std::string> methods() const { return methods_of(server); }
  // Gives one name for each request in the order received. A DELETE is named by its HTTP method,
  // since it carries no JSON-RPC message; another body that does not parse shows up as "?" instead
  // of ending the test.
  static std::vector<std::string> methods_of(const FakeMcpServer& peer) {
    std::vector<std::string> out;
    for (const auto& r : peer.requests()) {
      auto v = models::json::parse(r.body);
      out.push_back(r.method == "DELETE" ? "DELETE" : v ? (*v)["method"].get<std::string>() : "?");
    }
    return out;
  }

  // Members are destroyed in reverse order, so the manager goes before the server it points to.
  FakeMcpServer server;
  std::optional<mcp::McpManager> manager;
};

TEST_F(Discovery, AProbeReadsEveryPageAndCountsTheTools) {
  Value annotated = testing_support::mcp_tool("read");
  // Of these extra members readOnlyHint alone is expected in the projected tool; both titles are
  // dropped.
  annotated["annotations"] = Value{{"readOnlyHint", true}, {"title", "Read"}};
  annotated["title"] = "Read a page";
  // The first page hands out the cursor "c1", which makes the probe ask again; the second page has
  // none, which ends the catalog. Their ids 2 and 3 follow the 1 of initialize.
  server.script({testing_support::mcp_initialized(), testing_support::mcp_accepted(),
                 testing_support::mcp_tools_page(2, {testing_support::mcp_tool("echo")}, "c1"),
                 testing_support::mcp_tools_page(3, {annotated}, std::nullopt, true),
                 testing_support::mcp_closed()});
  // The record is named "Docs" and asked for as "docs": a server can be named without regard to
  // case, and the answer still gives the configured id and name.
  auto found = mcp::probe(*manager, "docs");
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ((*found)["serverId"], kId);
  EXPECT_EQ((*found)["serverName"], "Docs");
  EXPECT_EQ((*found)["protocolVersion"], "2025-11-25");
  EXPECT_EQ((*found)["untrusted"], true);
  ASSERT_EQ((*found)["tools"].size(), 2u);
  // Comparing the dumped text also fixes the order of keys: the tool's own members come out
  // sorted, while the schema keeps the server's order of type, properties, required.
  EXPECT_EQ(
      (*found)["tools"][1].dump(),
      R"({"description":"Echoes text.","inputSchema":{"type":"object","properties":{"text":{"type":"string"}},"required":["text"]},"name":"read","readOnlyHint":true})");
  // The probe also stores the count in the manager, where the public list picks it up.
  EXPECT_EQ(manager->public_list()["servers"][0]["toolCount"], 2);

  EXPECT_EQ(methods(), (std::vector<std::string>{"initialize", "notifications/initialized",
                                                 "tools/list", "tools/list", "DELETE"}));
  const auto messages = server.messages();
  EXPECT_EQ(
      messages[0]["params"].dump(),
      R"({"capabilities":{},"clientInfo":{"name":"Ostrel","version":"0.1.0"},"protocolVersion":"2025-11-25"})");
  // Message 3 is the second tools/list: the list of messages starts at 0 with initialize and has
  // the notification at 1. The cursor goes back exactly as it was given.
  EXPECT_EQ(messages[3]["params"], (Value{{"cursor", "c1"}}));
}

TEST_F(Discovery, HandshakesAndCatalogsThatFail) {
  const auto init = [] { return testing_support::mcp_initialized(); };
  const auto ok = [] { return testing_support::mcp_accepted(); };
  // The id is fixed at 2 because this is the first page; the case with a repeated cursor builds
  // its second page by hand with id 3.
  const auto page = [](std::vector<Value> tools, std::optional<std::string> next = std::nullopt) {
    return testing_support::mcp_tools_page(2, std::move(tools), std::move(next));
  };
  // Changes a single member of an otherwise good tool, so that member alone can cause the refusal.
  const auto tool_with = [](std::string_view member, Value value) {
    Value t = testing_support::mcp_tool("t");
    t[std::string(member)] = std::move(value);
    return t;
  };
  // The protocol version is the expected one here, so the case turns on the tools capability being
  // true instead of an object.
  ScriptedAnswer no_tools = ScriptedAnswer::json(
      200,
      R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-11-25","capabilities":{"tools":true}}})");
  // The cases follow the course of a session: handshake first, then notification, then catalog. A
  // schema type of ["object"] is refused although it lists object. The schema with 32'768
  // characters in "d" encodes to 32'792 bytes, since keys, quotes and braces add 24. An empty next
  // cursor is an error and does not mean the end, which is shown by leaving the cursor out. The
  // repeated cursor is noticed when page two hands out "c" again, the value that led to it.
  struct Case {
    std::vector<ScriptedAnswer> answers;
    std::string_view error;
  } cases[] = {
      {{testing_support::mcp_initialized("s", "2025-06-18")}, mcp::kNoNegotiation},
      {{no_tools}, mcp::kNoTools},
      {{init(), ScriptedAnswer::json(200, "{}")}, mcp::kNotAcknowledged},
      {{init(), ok(), page({testing_support::mcp_tool("a"), testing_support::mcp_tool("a")})},
       mcp::kDuplicateNames},
      {{init(), ok(), page({tool_with("name", "")})}, mcp::kBadToolName},
      {{init(), ok(), page({tool_with("inputSchema", Value{{"type", Value::array({"object"})}})})},
       mcp::kSchemaNotObject},
      {{init(), ok(),
        page({tool_with("inputSchema",
                        Value{{"type", "object"}, {"d", std::string(32'768, 'x')}})})},
       mcp::kSchemaTooLarge},
      {{init(), ok(), page({tool_with("description", std::string(8'193, 'x'))})},
       mcp::kDescriptionTooLarge},
      {{init(), ok(), page({}, "")}, mcp::kBadCursor},
      {{init(), ok(), page({}, "c"), testing_support::mcp_tools_page(3, {}, "c")},
       mcp::kRepeatedCursor},
      {{init(), ok(),
        ScriptedAnswer::json(200, R"({"jsonrpc":"2.0","id":2,"result":{"tools":{}}})")},
       mcp::kCatalogInvalid},
  };
  for (auto& c : cases) {
    // The answers are moved out, which is why the loop takes its cases by non-const reference.
    server.script(std::move(c.answers));
    auto found = mcp::probe(*manager, kId);
    ASSERT_FALSE(found) << c.error;
    EXPECT_EQ(found.error(), AppError::unavailable(c.error));
  }
  // A null count after all the failures shows that no refused catalog left a partial count behind.
  EXPECT_TRUE(manager->public_list()["servers"][0]["toolCount"].is_null());
}

TEST_F(Discovery, CatalogLimitsOfToolsAndPages) {
  std::vector<Value> many;
  // Names t0 to t255 are distinct, so the duplicate check cannot hide the limit under test. These
  // 256 tools must still be accepted.
  for (int i = 0; i < 256; ++i)
    many.push_back(testing_support::mcp_tool("t" + std::to_string(i), ""));
  server.script({testing_support::mcp_initialized(), testing_support::mcp_accepted(),
                 testing_support::mcp_tools_page(2, many), testing_support::mcp_closed()});
  EXPECT_TRUE(mcp::probe(*manager, kId));

  // The 257th tool takes the same catalog over the limit.
  many.push_back(testing_support::mcp_tool("t256", ""));
  server.script({testing_support::mcp_initialized(), testing_support::mcp_accepted(),
                 testing_support::mcp_tools_page(2, many), testing_support::mcp_closed()});
  EXPECT_EQ(mcp::probe(*manager, kId).error(), AppError::unavailable(mcp::kTooManyTools));

  // Twenty pages end well when the last has no cursor; a cursor on the twentieth fails.
  for (bool last_has_cursor : {false, true}) {
    // Twenty pages with one tool each stay far below the tool limit, so the page limit is what
    // decides.
    std::vector<ScriptedAnswer> answers{testing_support::mcp_initialized(),
                                        testing_support::mcp_accepted()};
    for (int p = 1; p <= 20; ++p) {
      // Pages 1 to 19 have a cursor in both rounds; page 20 has one only in the second round,
      // where it asks for a page 21.
      const bool more = p < 20 || last_has_cursor;
      // Page p answers request p + 1, because initialize used id 1; page 20 therefore has id 21.
      // The numbered cursors and tool names avoid the errors for repeated cursors and duplicate
      // names.
      answers.push_back(testing_support::mcp_tools_page(
          static_cast<uint64_t>(p + 1), {testing_support::mcp_tool("p" + std::to_string(p))},
          more ? std::optional<std::string>("c" + std::to_string(p)) : std::nullopt));
    }
    answers.push_back(testing_support::mcp_closed());
    server.script(std::move(answers));
    auto found = mcp::probe(*manager, kId);
    if (last_has_cursor) {
      EXPECT_EQ(found.error(), AppError::unavailable(mcp::kTooManyPages));
    } else {
      EXPECT_TRUE(found) << found.error().message;
    }
  }
}

TEST_F(Discovery, AReconfigurationDuringDiscoveryRecordsNothing) {
  ScriptedAnswer slow = testing_support::mcp_tools_page(2, {testing_support::mcp_tool("echo")});
  // The delay keeps the catalog request open long enough for the other thread to replace the
  // settings.
  slow.before_head = 1'000ms;
  server.script({testing_support::mcp_initialized(), testing_support::mcp_accepted(), slow,
                 testing_support::mcp_closed()});
  std::jthread reconfigure([&] {
    // The third request is tools/list, so the settings change after the handshake and before the
    // catalog arrives.
    server.service.wait_for_requests(3);
    // The record is equal to the old one. Configuring still starts a new generation, and the probe
    // is tied to the generation it began with, not to the record's contents.
    ASSERT_TRUE(
        manager->configure({mcp::McpServerConfig{std::string(kId), "Docs", server.url(), ""}}));
  });
  EXPECT_EQ(mcp::probe(*manager, kId).error(), AppError::cancelled());
  // Joined by hand so that the new configuration is surely complete before the list is read; the
  // jthread would otherwise join only at the end of the scope.
  reconfigure.join();
  // The new configuration has no count yet. Had the old probe recorded its single tool, a 1 would
  // stand here.
  EXPECT_TRUE(manager->public_list()["servers"][0]["toolCount"].is_null());
}

TEST_F(Discovery, TheWholeDiscoveryHasItsTimeLimitAndTheSessionStillEnds) {
  // The limit of the whole work is the shortest of the three times: it runs out at 1.5 seconds,
  // before the 4 seconds of one request and the 5 seconds of the answer. The error must therefore
  // be the one for the whole discovery.
  make_manager({.request = 4'000ms, .whole = 1'500ms});
  ScriptedAnswer slow = testing_support::mcp_tools_page(2, {});
  slow.before_head = 5'000ms;
  server.script({testing_support::mcp_initialized(), testing_support::mcp_accepted(), slow,
                 testing_support::mcp_closed()});
  EXPECT_EQ(mcp::probe(*manager, kId).error(), AppError::unavailable(mcp::kDiscoveryTimedOut));
  // The fourth request is the DELETE. Waiting for it keeps the next check from depending on
  // whether it has arrived by the time the probe returns.
  server.service.wait_for_requests(4);
  EXPECT_EQ(methods().back(), "DELETE");
}

TEST(ProjectResult, TextBlocksErrorFlagAndStructuredContent) {
  // A text block keeps its type and text and loses other members such as annotations. Blocks of
  // another type, and even the bare number 7, are counted as omitted; in the first case one image
  // between two texts gives 1. A text block without its text is an error, not an omission. A
  // missing isError reads as false, but "yes" is refused, and structuredContent may be left out
  // but not be null.
  struct Case {
    std::string_view result;
    std::string_view projected;  // empty: the error below
    std::string_view error = {};
  } cases[] = {
      {R"({"content":[{"type":"text","text":"a","annotations":{}},{"type":"image","data":"x"},{"type":"text","text":"b"}]})",
       R"({"content":[{"text":"a","type":"text"},{"text":"b","type":"text"}],"isError":false,"omittedContentBlocks":1,"untrusted":true})"},
      {R"({"content":[],"isError":true})",
       R"({"content":[],"isError":true,"omittedContentBlocks":0,"untrusted":true})"},
      {R"({"content":[7],"structuredContent":{"z":1}})",
       R"({"content":[],"isError":false,"omittedContentBlocks":1,"structuredContent":{"z":1},"untrusted":true})"},
      {R"({"content":[],"structuredContent":null})", "", mcp::kBadStructured},
      {R"({"content":[],"isError":"yes"})", "", mcp::kBadErrorFlag},
      {R"({"content":[{"type":"text"}]})", "", mcp::kBadText},
      {R"({"content":{}})", "", mcp::kNoContent},
  };
  for (const auto& c : cases) {
    auto got = mcp::project_result(parse(c.result));
    if (c.projected.empty()) {
      ASSERT_FALSE(got) << c.result;
      EXPECT_EQ(got.error(), AppError::unavailable(c.error));
    } else {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(got->dump(), c.projected);
    }
  }
  // The text alone is 262'144 bytes, and the JSON around it comes on top, so the result is too
  // large although its shape is right.
  Value big{
      {"content", Value::array({Value{{"type", "text"}, {"text", std::string(262'144, 'x')}}})}};
  EXPECT_EQ(mcp::project_result(big).error(), AppError::unavailable(mcp::kResultTooLarge));
}

// Adds scripts for run_call, which does the handshake and reads the catalog again before it sends
// the call, so these answers have to come first.
class Calls : public Discovery {
 protected:
  // Uses up ids 1 and 2, so the answer a test appends for the call must have id 3.
  std::vector<ScriptedAnswer> session_until_call() {
    return {testing_support::mcp_initialized(), testing_support::mcp_accepted(),
            testing_support::mcp_tools_page(2, {testing_support::mcp_tool("echo")})};
  }
  // The session until the call, a result that comes only after 5 seconds, and the answers to the
  // notice that the call was given up on and to the session's end.
  void script_late_result() {
    auto answers = session_until_call();
    ScriptedAnswer late = testing_support::mcp_text_result(3, "late");
    // Longer than the limits of 1 and 1.5 seconds that the tests set, so the call is given up on
    // before its result comes.
    late.before_head = 5'000ms;
    answers.push_back(late);
    answers.push_back(testing_support::mcp_accepted());
    answers.push_back(testing_support::mcp_closed());
    server.script(std::move(answers));
  }
};

TEST_F(Calls, ACallOfAnAdvertisedToolGivesItsTexts) {
  auto answers = session_until_call();
  answers.push_back(testing_support::mcp_text_result(3, "hello"));
  answers.push_back(testing_support::mcp_closed());
  server.script(std::move(answers));
  auto got = mcp::run_call(*manager, kId, "echo", Value{{"text", "hello"}}, {});
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ((*got)["content"][0]["text"], "hello");
  const auto messages = server.messages();
  // Five requests but four messages: the closing DELETE is a request without a JSON-RPC message.
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(
      messages[3].dump(),
      R"({"id":3,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{"text":"hello"},"name":"echo"}})");
  EXPECT_EQ(methods().back(), "DELETE");
}

TEST_F(Calls, AWholeCallGoesOverOneConnection) {
  // Answers as event streams that end right after their response, as tool servers send them.
  auto events = [](uint64_t id, Value result) {
    // The blank line made by the two line feeds ends the event; without it the response would not
    // be complete.
    return ScriptedAnswer::events({"data: " + testing_support::rpc_response(id, result) + "\n\n"});
  };
  ScriptedAnswer hello = events(1, Value{{"protocolVersion", "2025-11-25"},
                                         {"capabilities", Value{{"tools", Value::object()}}}});
  // This handshake is built by hand, so the session id has to be added to its headers here.
  hello.headers.emplace_back("Mcp-Session-Id", "sess-1");
  server.script(
      {hello, testing_support::mcp_accepted(),
       testing_support::mcp_tools_page(2, {testing_support::mcp_tool("echo")}, std::nullopt, true),
       events(3, Value{{"content", Value::array({Value{{"type", "text"}, {"text", "hi"}}})}}),
       testing_support::mcp_closed()});
  auto got = mcp::run_call(*manager, kId, "echo", Value{{"text", "hi"}}, {});
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ((*got)["content"][0]["text"], "hi");
  EXPECT_EQ(methods(), (std::vector<std::string>{"initialize", "notifications/initialized",
                                                 "tools/list", "tools/call", "DELETE"}));
  // All five requests, the DELETE included, share one connection. An event stream that has given
  // its response must thus leave the connection fit for the next request.
  EXPECT_EQ(server.service.connection_count(), 1u);
}

TEST_F(Calls, RefusedBeforeTheCallIsSent) {
  // Both cases can be decided only once the catalog is known, so the session runs up to tools/list
  // and then ends without a call. "Echo" differs from "echo" by case, which matters for tools
  // though not for server names. The number 1 does not fit the schema's string type.
  struct Case {
    std::string name;
    Value arguments;
    AppError error;
  } cases[] = {
      {"Echo", Value{{"text", "x"}}, AppError::bad_request(mcp::kNotAdvertised)},
      {"echo", Value{{"text", 1}}, AppError::bad_request(connectors::kNoMatch)},
  };
  for (auto& c : cases) {
    auto answers = session_until_call();
    answers.push_back(testing_support::mcp_closed());
    server.script(std::move(answers));
    EXPECT_EQ(mcp::run_call(*manager, kId, c.name, c.arguments, {}).error(), c.error) << c.name;
  }
  // Arguments that are no object, or too large, never reach the server.
  const size_t before = server.requests().size();
  // An array is refused with the same error as arguments that are too large.
  EXPECT_EQ(mcp::run_call(*manager, kId, "echo", Value::array(), {}).error(),
            AppError::bad_request(mcp::kArgumentsTooLarge));
  // The text {"text":""} takes 11 bytes, so 65'525 letters make exactly 65'536. This value is not
  // sent; it proves the sum, so that the next one, a letter longer, is known to be 65'537 bytes.
  Value exact{{"text", std::string(65'536 - 11, 'x')}};
  ASSERT_EQ(exact.dump().size(), 65'536u);
  Value over{{"text", std::string(65'536 - 10, 'x')}};
  EXPECT_EQ(mcp::run_call(*manager, kId, "echo", over, {}).error(),
            AppError::bad_request(mcp::kArgumentsTooLarge));
  EXPECT_EQ(server.requests().size(), before);
  EXPECT_EQ(mcp::run_call(*manager, "nobody", "echo", Value::object(), {}).error(),
            AppError::bad_request(mcp::kNotConfigured));
}

TEST_F(Calls, ACallGivenUpOnIsNamedToTheServerThenTheSessionEnds) {
  // One request may take 1 second and the result needs 5, so the limit of the single request ends
  // the call.
  make_manager({.request = 1'000ms});
  script_late_result();
  EXPECT_EQ(mcp::run_call(*manager, kId, "echo", Value{{"text", "x"}}, {}).error(),
            AppError::unavailable(mcp::kRequestFailed));
  // Six requests: initialize, its notification, tools/list, tools/call, the notice and the DELETE.
  // The notice and the DELETE follow the failure, so the test waits for them.
  server.service.wait_for_requests(6);
  const auto messages = server.messages();
  ASSERT_EQ(messages.size(), 5u);
  // The notice is a notification and has no id of its own; requestId 3 names the call given up on.
  EXPECT_EQ(
      messages[4].dump(),
      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"reason":"Client cancelled request","requestId":3}})");
  EXPECT_EQ(methods().back(), "DELETE");
}

TEST_F(Calls, TheWholeCallHasItsTimeLimit) {
  // The whole call ends at 1.5 seconds, well before the 5 seconds of a single request, so the
  // error is the time-out of the call and not a failed request.
  make_manager({.request = 5'000ms, .whole = 1'500ms});
  script_late_result();
  EXPECT_EQ(mcp::run_call(*manager, kId, "echo", Value{{"text", "x"}}, {}).error(),
            AppError::unavailable(mcp::kCallTimedOut));
  server.service.wait_for_requests(6);
  EXPECT_EQ(server.messages().back()["method"], "notifications/cancelled");
}

TEST_F(Calls, ACancelledTaskStopsTheCallAndTheServerIsTold) {
  script_late_result();
  std::stop_source cancel;
  // Declared after the stop source, so the thread is joined before the source is destroyed. It
  // waits for the fourth request, the call itself; a stop any earlier would leave no call to tell
  // the server about.
  std::jthread canceller([&] {
    server.service.wait_for_requests(4);
    cancel.request_stop();
  });
  EXPECT_EQ(mcp::run_call(*manager, kId, "echo", Value{{"text", "x"}}, cancel.get_token()).error(),
            AppError::cancelled());
  server.service.wait_for_requests(6);
  EXPECT_EQ(server.messages().back()["params"]["requestId"], 3);
  EXPECT_EQ(methods().back(), "DELETE");
}

// A call refused for its credentials may still have reached the tool: the server is told that
// the call was given up on, with the same headers as the DELETE that follows.
TEST_F(Calls, ACallRefusedForItsTokenIsNamedToTheServerThenTheSessionEnds) {
  for (const int status : {401, 403}) {
    SCOPED_TRACE(status);
    // A new server for each status starts with no requests, so the counts and indexes below hold
    // in both rounds.
    FakeMcpServer peer;
    ASSERT_TRUE(
        manager->configure({mcp::McpServerConfig{std::string(kId), "Docs", peer.url(), "tok-1"}}));
    // Calls the fixture's script for the session but plays it on the new server, to which the
    // manager now points.
    auto answers = session_until_call();
    answers.push_back(ScriptedAnswer::json(status, "{}"));
    answers.push_back(testing_support::mcp_accepted());
    answers.push_back(testing_support::mcp_closed());
    peer.script(std::move(answers));
    EXPECT_EQ(mcp::run_call(*manager, kId, "echo", Value{{"text", "x"}}, {}).error(),
              AppError::forbidden(mcp::kAuthRejected));
    peer.service.wait_for_requests(6);
    EXPECT_EQ(methods_of(peer),
              (std::vector<std::string>{"initialize", "notifications/initialized", "tools/list",
                                        "tools/call", "notifications/cancelled", "DELETE"}));
    const auto messages = peer.messages();
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(
        messages[4].dump(),
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"reason":"Client cancelled request","requestId":3}})");
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[4].header("Authorization"), "Bearer tok-1");
    // Request 4 is the notice and request 5 the DELETE. They are compared with each other, so a
    // header missing from just one of them fails the test.
    EXPECT_EQ(requests[4].header("Authorization"), requests[5].header("Authorization"));
    EXPECT_EQ(requests[4].header("Mcp-Session-Id"), requests[5].header("Mcp-Session-Id"));
  }
}

TEST_F(Calls, AResultOfReplacedSettingsIsDropped) {
  auto answers = session_until_call();
  ScriptedAnswer slow = testing_support::mcp_text_result(3, "done");
  // The result does arrive, one second late, which leaves time to replace the settings while the
  // call is open.
  slow.before_head = 1'000ms;
  answers.push_back(slow);
  // The call gets its answer, so no notice is scripted between the result and the DELETE.
  answers.push_back(testing_support::mcp_closed());
  server.script(std::move(answers));
  std::jthread reconfigure([&] {
    server.service.wait_for_requests(4);
    ASSERT_TRUE(
        manager->configure({mcp::McpServerConfig{std::string(kId), "Docs", server.url(), ""}}));
  });
  // The tool has run and answered, yet the caller gets cancelled, because the result belongs to a
  // generation that is no longer current.
  EXPECT_EQ(mcp::run_call(*manager, kId, "echo", Value{{"text", "x"}}, {}).error(),
            AppError::cancelled());
}

}  // namespace
