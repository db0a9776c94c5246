// The transport of a tool-server session: the JSON-RPC messages of a reply, the event-stream
// reader, and requests, notifications and the session's end against a fake server on 127.0.0.1.

#include "connectors/mcp/session.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_mcp_server.hpp"
#include "support/model_client_fixture.hpp"

namespace {

using models::AppError;
using models::json::Value;
using testing_support::ScriptedAnswer;

// Tests the transport layer from the smallest part upwards: first the matching of one JSON-RPC
// message to its request, then the event-stream reader that finds such messages in chunks of text,
// then whole sessions over HTTP. A session is made from a snapshot of the configured server and
// numbers its requests from 1. It takes the session id from the reply to initialize and sends it
// with what follows, up to the DELETE of close. A request without a usable reply leaves its id in
// in_flight, which tells the caller what the server may still be working on.
constexpr std::string_view kId = "0b7c1c9e-3f7a-4c55-9a51-2a4f3c1d9e10";

Value parse(std::string_view text) {
  auto v = models::json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Value();
}

TEST(RpcResult, MatchesOnlyTheResponseToItsRequest) {
  // The request waiting is number 3. A method without an id is a notification and gives no result
  // and no error; a method with an id is the server asking something of the client, which is
  // refused even when the id is 3. The id must be the number itself: "3", -3 and 3.5 do not match.
  // A result must be an object, so [] and null fail. The text of a remote error, "secret detail",
  // does not reach the returned error.
  struct Case {
    std::string_view message;
    std::string_view error;  // empty: a result, or none for a notification
    bool result = false;
  } cases[] = {
      {R"({"jsonrpc":"2.0","id":3,"result":{"a":1}})", "", true},
      {R"({"jsonrpc":"2.0","method":"notifications/progress"})", ""},
      {R"({"jsonrpc":"2.0","id":3,"method":"sampling/createMessage"})", mcp::kClientCapability},
      {R"({"jsonrpc":"2.0","id":"3","result":{}})", mcp::kMismatch},
      {R"({"jsonrpc":"2.0","id":4,"result":{}})", mcp::kMismatch},
      {R"({"jsonrpc":"2.0","id":-3,"result":{}})", mcp::kMismatch},
      {R"({"jsonrpc":"2.0","id":3.5,"result":{}})", mcp::kMismatch},
      {R"({"jsonrpc":"2.0"})", mcp::kMismatch},
      {R"({"jsonrpc":"2.0","id":3,"error":{"code":-1,"message":"secret detail"}})",
       mcp::kRemoteError},
      {R"({"jsonrpc":"2.0","id":3,"result":[]})", mcp::kNoResult},
      {R"({"jsonrpc":"2.0","id":3,"result":null})", mcp::kNoResult},
      {R"({"jsonrpc":"1.0","id":3,"result":{}})", mcp::kBadVersion},
      {R"([{"jsonrpc":"2.0","id":3,"result":{}}])", mcp::kBadVersion},
  };
  for (const auto& c : cases) {
    auto got = mcp::rpc_result(parse(c.message), 3);
    if (!c.error.empty()) {
      ASSERT_FALSE(got) << c.message;
      EXPECT_EQ(got.error(), AppError::unavailable(c.error)) << c.message;
    } else {
      ASSERT_TRUE(got) << c.message;
      // Success has two forms: a result, or an empty optional that means keep reading.
      EXPECT_EQ(got->has_value(), c.result) << c.message;
    }
  }
}

TEST(EventStream, ReadsTheResponseAcrossChunksAndLineEnds) {
  const std::string response = R"({"jsonrpc":"2.0","id":2,"result":{"ok":true}})";
  const std::string note = R"({"jsonrpc":"2.0","method":"notifications/message"})";
  // Lines may end in a line feed, a carriage return or both, and the space after "data:" may be
  // missing. In the third case the notification and the comment line are passed over; then the
  // response line ends with the "\r" of one chunk and the "\r" of the next forms the blank line
  // that ends the event, so the reader must keep its state between chunks.
  struct Case {
    std::vector<std::string> chunks;
  } cases[] = {
      {{"data: " + response + "\n\n"}},
      {{"event: message\r\nid: 7\r\n", "data: " + response + "\r\n\r\n"}},
      {{"data: " + note + "\n\n", ": comment\n", "data:" + response + "\r", "\r"}},
      // One event split over two data lines is joined with a line feed.
      {{"data: {\"jsonrpc\":\"2.0\",\n", "data: \"id\":2,\"result\":{\"ok\":true}}\n\n"}},
  };
  for (const auto& c : cases) {
    // A new reader for each case, since it holds on to unfinished lines and events.
    mcp::Sse sse;
    std::optional<Value> got;
    for (const auto& chunk : c.chunks) {
      auto pushed = sse.push(chunk, 2);
      ASSERT_TRUE(pushed) << pushed.error().message;
      // The outer value tells whether the stream is still good, the inner one whether the response
      // has come; chunks before it give an empty inner value.
      if (*pushed) got = **pushed;
    }
    ASSERT_TRUE(got) << c.chunks.front();
    EXPECT_EQ(*got, (Value{{"ok", true}}));
  }
  mcp::Sse broken;
  EXPECT_EQ(broken.push("data: {nope\n\n", 2).error(), AppError::unavailable(mcp::kEventNotJson));
  mcp::Sse asks;
  EXPECT_EQ(
      asks.push("data: {\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"roots/list\"}\n\n", 2).error(),
      AppError::unavailable(mcp::kClientCapability));
  // An event with empty data and an event without a data line are both skipped; neither is parsed
  // as JSON, which would fail.
  mcp::Sse empty;
  auto nothing = empty.push("data:\n\nevent: x\n\n", 2);
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);
}

// Unlike the other fixtures this one gives the manager a ledger, so that the tests can count the
// rows that requests leave behind.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = mcp::McpManager::create(ledger.handle());
    ASSERT_TRUE(made);
    manager = std::move(*made);
    ASSERT_TRUE(manager->configure(
        {mcp::McpServerConfig{std::string(kId), "Docs", server.url(), "tok-123"}}));
  }
  mcp::Session session() { return mcp::Session(*manager->snapshot(kId), *manager); }

  // Server and ledger are declared before the manager, which is therefore destroyed first, while
  // both still exist.
  testing_support::FakeMcpServer server;
  testing_support::TestLedger ledger;
  std::optional<mcp::McpManager> manager;
};

TEST_F(SessionTest, RequestsCarryTheirHeadersAndAreMetered) {
  server.script({testing_support::mcp_initialized("sess-1"), testing_support::mcp_accepted(),
                 testing_support::mcp_tools_page(2, {}), testing_support::mcp_closed()});
  auto s = session();
  // Taken before the first request, so the check below counts just the rows of this session.
  const uint64_t rows = ledger.calls();
  ASSERT_TRUE(s.request("initialize", Value{{"a", 1}}));
  EXPECT_EQ(s.session_id(), "sess-1");
  // Follows the reply to initialize, because that first request must go out without a protocol
  // version; the later tools/list carries it.
  s.set_initialized();
  ASSERT_TRUE(s.notify("notifications/initialized"));
  ASSERT_TRUE(s.request("tools/list", Value::object()));
  // Each request has had its full answer, so there is nothing left to give up on.
  EXPECT_FALSE(s.in_flight());
  s.close();

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].header("Accept"), "application/json, text/event-stream");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-123");
  EXPECT_FALSE(requests[0].header("Mcp-Session-Id"));
  EXPECT_FALSE(requests[0].header("MCP-Protocol-Version"));
  EXPECT_EQ(requests[0].body, R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"a":1}})");
  // The notification has no id and, as none were given, no params. It also uses up no number: the
  // next request is 2.
  EXPECT_EQ(requests[1].body, R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  EXPECT_EQ(requests[1].header("Mcp-Session-Id"), "sess-1");
  EXPECT_EQ(requests[2].header("MCP-Protocol-Version"), "2025-11-25");
  // Empty params are still sent as {}, unlike params that were not given.
  EXPECT_EQ(requests[2].body, R"({"id":2,"jsonrpc":"2.0","method":"tools/list","params":{}})");
  EXPECT_EQ(requests[3].method, "DELETE");
  EXPECT_EQ(requests[3].header("Mcp-Session-Id"), "sess-1");

  // Two requests, no notification and no session end, each with the host and the params' size.
  EXPECT_EQ(ledger.calls(), rows + 2);
  const auto row = ledger.last();
  EXPECT_EQ(row.trigger, receipt::Trigger::connector);
  EXPECT_EQ(row.kind, receipt::CallKind::connector);
  EXPECT_EQ(row.host, "127.0.0.1:" + std::to_string(server.service.port()));
  EXPECT_TRUE(row.ok);
  // The token is in no row.
  for (const auto& r : ledger->current_month().recent)
    EXPECT_EQ(models::json::dump(receipt::to_json(r)).find("tok-123"), std::string::npos);
}

TEST_F(SessionTest, RepliesThatAreRefused) {
  const std::string ok = R"({"jsonrpc":"2.0","id":1,"result":{}})";
  const auto json_as = [&](std::string type) { return ScriptedAnswer::text(200, type, ok); };
  // Built by hand to have status 200 and a good body but no content type, so the missing header
  // alone causes the refusal.
  ScriptedAnswer untyped;
  untyped.status = 200;
  untyped.pieces = {ok};
  ScriptedAnswer accepted = testing_support::mcp_accepted();
  const auto status = [](int s) { return ScriptedAnswer::json(s, "{}"); };
  // Spaces after a JSON value are allowed, so the reply stays valid at exactly kReplyBytes; with
  // one space more, only its size can be the reason for the refusal.
  std::string padded = ok;
  padded.resize(mcp::kReplyBytes, ' ');
  // The content type is matched without regard to case and may have parameters, but
  // application/json-seq is another type. A 202 answers a notification, not a request, and fails
  // here for its missing type. A lone notification is refused as a JSON body; in an event stream
  // it is passed over, and the error is that the stream ended. Status 401 and 403 become 403, the
  // other failures 503.
  struct Case {
    ScriptedAnswer answer;
    std::string_view error;  // empty: the result
    uint16_t code = 503;
  } cases[] = {
      {json_as("Application/JSON; charset=utf-8"), ""},
      {json_as("application/json-seq"), mcp::kContentType},
      {untyped, mcp::kContentType},
      {accepted, mcp::kContentType},
      {ScriptedAnswer::json(200, padded), ""},
      {ScriptedAnswer::json(200, padded + " "), mcp::kTooLarge},
      {ScriptedAnswer::json(200, "not json"), mcp::kNotJson},
      {ScriptedAnswer::json(200, R"({"jsonrpc":"2.0","method":"note"})"), mcp::kGotNotification},
      {ScriptedAnswer::events({"data: {\"jsonrpc\":\"2.0\",\"method\":\"n\"}\n\n"}),
       mcp::kStreamEnded},
      {status(302), mcp::kRedirect},
      {status(401), mcp::kAuthRejected, 403},
      {status(403), mcp::kAuthRejected, 403},
      {status(404), mcp::kNotFound},
      {status(500), mcp::kHttpError},
  };
  for (auto& c : cases) {
    server.script({c.answer});
    // A new session starts at id 1 again, the id that the scripted replies carry.
    auto s = session();
    auto got = s.request("ping", Value::object());
    if (c.error.empty()) {
      EXPECT_TRUE(got) << got.error().message;
    } else {
      ASSERT_FALSE(got) << c.error;
      EXPECT_EQ(got.error().message, c.error);
      EXPECT_EQ(got.error().status, c.code) << c.error;
    }
  }
}

TEST_F(SessionTest, TheSessionHeaderOfTheHandshake) {
  // A session id may have 1'024 characters but not 1'025, and a space in it is refused at any
  // length.
  struct Case {
    std::string value;
    bool accepted;
  } cases[] = {{std::string(1'024, 'a'), true}, {std::string(1'025, 'a'), false}, {"a b", false}};
  for (const auto& c : cases) {
    server.script({testing_support::mcp_initialized(c.value)});
    auto s = session();
    auto got = s.request("initialize", Value::object());
    EXPECT_EQ(got.has_value(), c.accepted) << c.value.size();
    if (!c.accepted) {
      EXPECT_EQ(got.error(), AppError::unavailable(mcp::kBadSessionHeader));
      // Refused before its body: the server may still be working on it.
      EXPECT_EQ(s.in_flight(), 1u);
    }
  }
}

TEST_F(SessionTest, NotificationsAreTakenOnlyWith202) {
  // The second answer is a success in HTTP terms and has a JSON body, yet it does not count as
  // taking the notification.
  server.script({testing_support::mcp_accepted(), ScriptedAnswer::json(200, "{}")});
  auto s = session();
  EXPECT_TRUE(s.notify("notifications/initialized"));
  EXPECT_EQ(s.notify("notifications/initialized").error(),
            AppError::unavailable(mcp::kNotAcknowledged));
}

TEST_F(SessionTest, AServerThatIsNotThere) {
  // Nothing is expected to listen on port 1, so the connection itself fails. The session below
  // must be made after this, as it works from a snapshot of the settings.
  ASSERT_TRUE(manager->configure(
      {mcp::McpServerConfig{std::string(kId), "Docs", "http://127.0.0.1:1/mcp", ""}}));
  auto s = session();
  const uint64_t rows = ledger.calls();
  EXPECT_EQ(s.request("initialize", Value::object()).error(),
            AppError::unavailable(mcp::kRequestFailed));
  // The id stays in flight although no connection was made: a failed request is treated as one
  // that the server may have received.
  EXPECT_EQ(s.in_flight(), 1u);
  // The same failure has another error for a notification than for a request.
  EXPECT_EQ(s.notify("x").error(), AppError::unavailable(mcp::kUnreachable));
  // No reply, no row; no session id, no DELETE.
  EXPECT_EQ(ledger.calls(), rows);
  s.close();
}

TEST(EncodedLength, OfTheCompactText) {
  // The text {"a":1} has 7 bytes, without any spaces.
  EXPECT_EQ(*mcp::encoded_len(Value{{"a", 1}}), 7u);
  // The byte 0xff cannot occur in UTF-8, so the string has no JSON form; the caller gets an error
  // value instead of a length.
  EXPECT_EQ(mcp::encoded_len(Value(std::string("\xff"))).error(),
            AppError::bad_request(mcp::kInvalidJson));
}

}  // namespace
