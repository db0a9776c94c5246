// The client of the connected-app service against a fake service on 127.0.0.1: what a request
// carries, how each reply and failure is worded, the metering, the generation checks, and the
// reader of account objects.

#include "connectors/client.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "support/fake_mcp_server.hpp"
#include "support/model_client_fixture.hpp"

namespace {

using connectors::Connectors;
using models::AppError;
using models::json::Value;
using testing_support::ScriptedAnswer;
using namespace std::chrono_literals;

// configure refuses a user id in another form, so the fixture needs this full one even though the
// fake service does not depend on it.
constexpr std::string_view kUser = "ostrel-3f0c1c9e-3f7a-4c55-9a51-2a4f3c1d9e10";

// A failed parse marks the test as failed but returns a null value, so the caller can go on
// without dereferencing an empty result.
Value parse(std::string_view text) {
  auto v = models::json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Value();
}

class ClientTest : public ::testing::Test {
 protected:
  // The fake's address is plain HTTP on loopback, which with_base_url accepts, and the test's own
  // ledger is handed in so that rows can be counted.
  void SetUp() override {
    auto made = Connectors::with_base_url(service.base_url(), {.ledger = ledger.handle()});
    ASSERT_TRUE(made);
    c = *made;
    configure("ak_secret_key");
  }
  // Takes a new snapshot after each change, because a request made with one from before the change
  // is refused. Calling it again with another key therefore also moves the fixture on to the new
  // generation.
  void configure(std::string key) {
    connectors::ConnectorConfiguration k;
    k.userId = std::string(kUser);
    k.composioApiKey = std::move(key);
    ASSERT_TRUE(c->configure(k));
    snapshot = *c->snapshot();
  }
  models::Result<Value> get(std::string path, connectors::Query query = {}) {
    return connectors::request(
        *c, snapshot, {.method = "GET", .path = std::move(path), .query = std::move(query)});
  }

  // The service and the ledger are declared before the client, so they are destroyed after the
  // fixture lets go of it.
  testing_support::FakeConnectedApps service;
  testing_support::TestLedger ledger;
  std::shared_ptr<Connectors> c;
  connectors::Snapshot snapshot;
};

TEST_F(ClientTest, ARequestCarriesTheKeyInItsHeaderAndIsMetered) {
  service.script("/tool_router/session", ScriptedAnswer::json(200, R"({"session_id":"s_1"})"));
  service.script("/connected_accounts", ScriptedAnswer::json(200, R"({"items":[]})"));
  // Rows are counted from here, so the test depends on the difference and not on what the ledger
  // held before.
  const uint64_t rows = ledger.calls();
  auto opened = connectors::request(*c, snapshot,
                                    {.method = "POST",
                                     .path = "/tool_router/session",
                                     .body = models::json::Sorted{{"b", 1}, {"a", "x y"}}});
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ((*opened)["session_id"], "s_1");
  ASSERT_TRUE(
      get("/connected_accounts", {{"user_ids", std::string(kUser)}, {"cursor", "a b&c=d"}}));

  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/v3.1/tool_router/session");
  EXPECT_EQ(requests[0].header("x-api-key"), "ak_secret_key");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  // The keys were given as b, a and arrive as a, b, because the body is a Sorted value.
  EXPECT_EQ(requests[0].body, R"({"a":"x y","b":1})");
  // Query pairs keep the order they were given in, and their values are form-encoded: the space
  // becomes +, & becomes %26 and = becomes %3D. Unencoded, "a b&c=d" would have been read as a
  // second parameter c.
  EXPECT_EQ(requests[1].target,
            "/api/v3.1/connected_accounts?user_ids=" + std::string(kUser) + "&cursor=a+b%26c%3Dd");
  EXPECT_EQ(ledger.calls(), rows + 2);
  const auto row = ledger.last();
  EXPECT_EQ(row.trigger, receipt::Trigger::connector);
  // The port is part of the recorded host, so the row says which local service was called.
  EXPECT_EQ(row.host, "127.0.0.1:" + std::to_string(service.service.port()));
  // The rows are searched as dumped JSON for the start of the key, so the check covers whatever
  // field it might have ended up in.
  for (const auto& r : ledger->current_month().recent)
    EXPECT_EQ(models::json::dump(receipt::to_json(r)).find("ak_secret"), std::string::npos);
}

// Success needs a 2xx status and either no body or valid JSON within the size limit. 401 and 403
// share one text, 404 and 429 have their own, and a redirect counts as a call that was not
// completed, just like a 500.
TEST_F(ClientTest, RepliesAndTheirWords) {
  std::string exact = R"({"a":1})";
  // Trailing blanks are valid JSON whitespace, so this reply has exactly kReplyBytes bytes and
  // still parses. One more blank crosses the limit, and that row fails for its size alone.
  exact.resize(connectors::kReplyBytes, ' ');
  ScriptedAnswer empty = ScriptedAnswer::json(200, "");
  ScriptedAnswer no_content = ScriptedAnswer::json(204, "");
  struct Case {
    ScriptedAnswer answer;
    std::string_view error;  // empty: success
  } cases[] = {
      {no_content, ""},
      {empty, ""},
      {ScriptedAnswer::json(200, exact), ""},
      {ScriptedAnswer::json(200, exact + " "), connectors::kTooLarge},
      {ScriptedAnswer::json(200, "{broken"), connectors::kInvalid},
      {ScriptedAnswer::json(401, "{}"), connectors::kRejected},
      {ScriptedAnswer::json(403, "{}"), connectors::kRejected},
      {ScriptedAnswer::json(404, "{}"), connectors::kGone},
      {ScriptedAnswer::json(429, "{}"), connectors::kLimited},
      {ScriptedAnswer::json(500, "{}"), connectors::kNotCompleted},
      {ScriptedAnswer::json(302, "{}"), connectors::kNotCompleted},
  };
  for (auto& k : cases) {
    service.script("/x", k.answer);
    auto got = get("/x");
    if (k.error.empty()) {
      EXPECT_TRUE(got) << got.error().message;
    } else {
      ASSERT_FALSE(got) << k.error;
      // The failures differ in their text and not in their kind: whatever the service answered,
      // the caller gets an unavailable error.
      EXPECT_EQ(got.error(), AppError::unavailable(k.error));
    }
  }
  // The error carries status 503 and not the one the service sent, so a 401 from the service can't
  // be mistaken for a refusal by this program.
  ASSERT_TRUE(get("/x").error().status == 503);
}

TEST_F(ClientTest, NoReplyIsAnInterruptionWithoutARow) {
  // Nothing is expected to listen on port 1, so the connection itself fails. The fixture's ledger
  // is shared with this second client so that its rows can be checked.
  auto made = Connectors::with_base_url("http://127.0.0.1:1/api/v3.1", {.ledger = ledger.handle()});
  ASSERT_TRUE(made);
  connectors::ConnectorConfiguration k;
  k.userId = std::string(kUser);
  k.composioApiKey = "ak";
  ASSERT_TRUE((*made)->configure(k));
  const uint64_t rows = ledger.calls();
  auto got = connectors::request(**made, *(*made)->snapshot(), {.method = "GET", .path = "/x"});
  EXPECT_EQ(got.error(), AppError::unavailable(connectors::kInterrupted));
  // A row stands for a call that got an answer; a connection that failed leaves the count as it
  // was.
  EXPECT_EQ(ledger.calls(), rows);
}

TEST_F(ClientTest, SettingsChangedDuringACallRefuseItsAnswer) {
  ScriptedAnswer slow = ScriptedAnswer::json(200, "{}");
  // The head is held back for a second, which leaves time to change the settings while the call is
  // under way.
  slow.before_head = 1'000ms;
  service.script("/x", slow);
  const uint64_t rows = ledger.calls();
  std::jthread change([&] {
    // Waits until the service has seen the request. A change made before that would be refused at
    // the start and would not test the check made after the answer.
    service.service.wait_for_requests(1);
    configure("ak_other_key");
  });
  auto got = get("/x");
  change.join();
  // The service answered 200 with valid JSON, yet the result is refused because the generation
  // moved on in the meantime.
  EXPECT_EQ(got.error(), connectors::changed());
  // The call happened, and the ledger shows it.
  EXPECT_EQ(ledger.calls(), rows + 1);
}

TEST_F(ClientTest, ACallThatCanBeStoppedIsDroppedAtOnce) {
  ScriptedAnswer slow = ScriptedAnswer::json(200, "{}");
  // Without a stop the answer would arrive after five seconds and the call would succeed, so a
  // cancelled error shows that the stop ended it.
  slow.before_head = 5'000ms;
  service.script("/x", slow);
  std::stop_source stop;
  std::jthread cancel([&] {
    // The stop is requested once the request has arrived, so it interrupts a call in progress and
    // not one that has yet to start.
    service.service.wait_for_requests(1);
    stop.request_stop();
  });
  auto got =
      connectors::request(*c, snapshot, {.method = "POST", .path = "/x", .stop = stop.get_token()});
  EXPECT_EQ(got.error(), AppError::cancelled());
}

TEST(AccountReader, TheServiceObjectOfOneUser) {
  const std::string user(kUser);
  // The extra text goes in just before the closing brace, so it has to start with a comma.
  const auto base = [&](std::string_view extra = "") {
    return parse(R"({"id":"ca_1","user_id":")" + user +
                 R"(","toolkit":{"slug":"gmail"},"status":"ACTIVE","is_disabled":false)" +
                 std::string(extra) + "}");
  };
  auto plain = connectors::account(base(R"(,"alias":"Work")"), user);
  ASSERT_TRUE(plain);
  // The label comes from the alias and the name from the toolkit's slug. The user id is checked
  // but not passed on.
  EXPECT_EQ(plain->to_json().dump(),
            R"({"id":"ca_1","label":"Work","name":"Gmail","status":"ACTIVE","toolkit":"gmail"})");

  // An ACTIVE account has to say whether it is disabled, while a FAILED one may leave that out. A
  // true is_disabled, on the account or in its auth_config, replaces the status with DISABLED,
  // even over EXPIRED. The slug and the status are matched with case, so "Gmail" and "active" are
  // refused.
  struct Case {
    Value object;
    std::string_view status;  // empty: refused with `error`
    // The usual refusal. The row without a user_id overrides it, because an object that can't be
    // tied to this user is forbidden and not merely malformed.
    AppError error = connectors::invalid();
    // Empty also for the aliases with 241 characters or a line break: a bad alias costs the
    // account its label, not its place.
    std::string_view label = "";
  } cases[] = {
      {parse(R"({"id":"ca_1","toolkit":{"slug":"gmail"},"status":"ACTIVE"})"), "",
       AppError::forbidden(connectors::kOtherProfile)},
      {parse(R"({"id":"ca_1","user_id":")" + user +
             R"(","toolkit":{"slug":"gmail"},"status":"ACTIVE"})"),
       ""},
      {parse(R"({"id":"ca_1","user_id":")" + user +
             R"(","toolkit":{"slug":"gmail"},"status":"FAILED"})"),
       "FAILED"},
      {parse(R"({"id":"ca_1","user_id":")" + user +
             R"(","toolkit":{"slug":"gmail"},"status":"EXPIRED","is_disabled":true})"),
       "DISABLED"},
      {base(R"(,"auth_config":{"is_disabled":true})"), "DISABLED"},
      {base(R"(,"alias":")" + std::string(241, 'a') + "\""), "ACTIVE"},
      {base(R"(,"alias":"two\nlines")"), "ACTIVE"},
      {parse(R"({"id":"ca.1","user_id":")" + user +
             R"(","toolkit":{"slug":"gmail"},"status":"FAILED"})"),
       ""},
      {parse(R"({"id":"ca_1","user_id":")" + user +
             R"(","toolkit":{"slug":"Gmail"},"status":"FAILED"})"),
       ""},
      {parse(R"({"id":"ca_1","user_id":")" + user + R"(","toolkit":"gmail","status":"FAILED"})"),
       ""},
      {parse(R"({"id":"ca_1","user_id":")" + user +
             R"(","toolkit":{"slug":"gmail"},"status":"active"})"),
       ""},
  };
  for (const auto& k : cases) {
    auto read = connectors::account(k.object, user);
    if (k.status.empty()) {
      ASSERT_FALSE(read) << k.object.dump();
      EXPECT_EQ(read.error(), k.error) << k.object.dump();
    } else {
      ASSERT_TRUE(read) << k.object.dump();
      EXPECT_EQ(read->status, k.status);
      EXPECT_EQ(read->label, k.label);
    }
  }
}

TEST_F(ClientTest, LoadingOneAccountChecksItsIdFirst) {
  const size_t before = service.requests().size();
  EXPECT_EQ(connectors::load_account(*c, snapshot, "ca.1").error(),
            AppError::bad_request(connectors::kBadAccountId));
  // The count is unchanged, so the bad id was refused before anything was sent; the id becomes
  // part of the request's path.
  EXPECT_EQ(service.requests().size(), before);
  service.script(
      "/connected_accounts/ca_1",
      ScriptedAnswer::json(
          200, testing_support::service_account("ca_2", "gmail", std::string(kUser)).dump()));
  // The reply is well formed and belongs to the right user, but it describes ca_2, so it is not
  // accepted as the answer for ca_1.
  EXPECT_EQ(connectors::load_account(*c, snapshot, "ca_1").error(), connectors::invalid());
  service.script(
      "/connected_accounts/ca_1",
      ScriptedAnswer::json(
          200, testing_support::service_account("ca_1", "gmail", std::string(kUser)).dump()));
  auto loaded = connectors::load_account(*c, snapshot, "ca_1");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->toolkit, "gmail");
  // Loading one account also puts it into the cache that onboarding_context reads, with no
  // separate store by the caller.
  EXPECT_EQ(c->onboarding_context()["connectedIntegrations"].size(), 1u);
}

}  // namespace
