/*
 * Sends raw HTTP requests to a live runtime and compares the status, headers and body that come
 * back. The tests of the fixture share one runtime, started once for the suite, so whatever one
 * request changes is still there for the requests after it. Two of them walk the route table from
 * main_entry::routes(), so a route added there is checked without a new entry here; tables written
 * by hand hold the exact cases. The quit test starts a runtime of its own, because it has to stop
 * it and then read the task file left on disk.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "main/routes.hpp"
#include "support/fake_model_service.hpp"
#include "support/route_harness.hpp"
#include "support/runtime_fixture.hpp"

namespace {

using namespace e2e;
using testing_support::Connection;
using testing_support::exchange;
using testing_support::request_text;

// Googletest calls the two suite functions once around all tests of the fixture, not around each
// test, so the runtime pointer has to be static. A test in this fixture must leave the runtime
// running, or the tests after it lose their server.
class Api : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { runtime = new Runtime(); }
  static void TearDownTestSuite() {
    delete runtime;
    // Cleared so that no dangling pointer remains; a repeated run of the suite assigns a new
    // runtime here.
    runtime = nullptr;
  }
  static uint16_t port() { return runtime->port; }
  static Runtime* runtime;
};
// Null until SetUpTestSuite has run, so port() may be called from inside a test but not while the
// test program's static objects are being set up.
Runtime* Api::runtime = nullptr;

// Called for refusals as well as for successes, since both headers must be on either kind of
// answer. The checks do not abort, so the caller's loop goes on to its next case after a failure.
void expect_local_headers(const testing_support::HttpReply& r) {
  EXPECT_EQ(r.header("cache-control"), "no-store");
  EXPECT_EQ(r.header("x-content-type-options"), "nosniff");
}

// The guard's and the router's rules, on a few paths by hand and on every path of the runtime's
// route table: without the token, or with a wrong one, every request but GET /health is 401; with
// it, a method a path does not answer is 405 listing the path's own, and a path beside the
// table's is 404.
TEST_F(Api, GuardAndRouteRulesSeenFromOutside) {
  // An empty `allow` means that the header is not looked at, not that it must be missing.
  struct Case {
    std::string request;
    int status;
    std::optional<std::string> allow;
  };
  // No route answers /nothing, so there a 404 proves that the guard let the request through and a
  // 401 that it did not. The variants show that the scheme's case, a second space, a trailing
  // space and extra bytes after the token all count. With two Authorization headers the first one
  // decides: right then wrong gives 404, wrong then right gives 401. A query string does not
  // change which path is matched, but a trailing slash does.
  std::vector<Case> cases = {
      {request_text("GET", "/health"), 200, {}},
      {request_text("GET", "/health?x=1"), 200, {}},
      {request_text("HEAD", "/health"), 401, {}},
      {request_text("OPTIONS", "/health"), 401, {}},
      {request_text("POST", "/health"), 401, {}},
      {request_text("POST", "/health", {bearer()}), 405, "GET,HEAD"},
      {request_text("OPTIONS", "/health", {bearer()}), 405, "GET,HEAD"},
      {request_text("GET", "/health/"), 401, {}},
      {request_text("GET", "/health/", {bearer()}), 404, {}},
      {request_text("GET", "/agents", {bearer()}), 200, {}},
      {request_text("GET", "/nothing", {"Authorization: bearer " + kToken}), 401, {}},
      {request_text("GET", "/nothing", {"Authorization: Bearer  " + kToken}), 401, {}},
      {request_text("GET", "/nothing", {"Authorization: Bearer " + kToken + " "}), 401, {}},
      {request_text("GET", "/nothing", {"Authorization: Bearer " + kToken + "\xc3\xa9"}), 401, {}},
      {request_text("GET", "/nothing", {bearer(), "Authorization: Bearer wrong"}), 404, {}},
      {request_text("GET", "/nothing", {"Authorization: Bearer wrong", bearer()}), 401, {}},
  };
  const app::Routes routes = main_entry::routes();
  const std::string wrong = "Authorization: Bearer wrong";
  for (const testing_support::TablePath& path : testing_support::table_paths(routes)) {
    for (const std::string& method : testing_support::kTriedMethods) {
      // GET /health is the one request that needs no token, so it is left out of the 401 cases;
      // HEAD /health stays in.
      if (method != "GET" || path.path != "/health") {
        cases.push_back({request_text(method, path.path), 401, {}});
        cases.push_back({request_text(method, path.path, {wrong}), 401, {}});
      }
      // With the token, only methods the path does not answer are sent. A method it does answer
      // would run the real handler and could change the shared runtime.
      if (!path.answers(method))
        cases.push_back({request_text(method, path.path, {bearer()}), 405, path.allow()});
    }
  }
  // The guard comes before the router: a path that does not exist is 401 without the token, just
  // like one that does, and becomes 404 only with it.
  for (const std::string& path : testing_support::near_misses(routes)) {
    cases.push_back({request_text("GET", path), 401, {}});
    cases.push_back({request_text("POST", path, {bearer()}), 404, {}});
  }
  for (const auto& c : cases) {
    // A reply to HEAD may announce a content length but sends no body, so exchange() must be told
    // not to wait for one.
    bool head = c.request.starts_with("HEAD");
    auto reply = exchange(port(), c.request, head);
    ASSERT_TRUE(reply) << c.request;
    EXPECT_EQ(reply->status, c.status) << c.request;
    expect_local_headers(*reply);
    if (c.allow) {
      EXPECT_EQ(reply->header("allow"), c.allow) << c.request;
    }
    // A refused HEAD is left out because it has no body to compare.
    if (c.status == 401 && !head) {
      EXPECT_EQ(reply->body, R"({"error":"Unauthorized local ostrel request."})");
    }
    // These come from the router, with an empty body. A 404 from a handler carries a JSON error
    // instead, as the task routes below show.
    if (c.status == 404 || c.status == 405) {
      EXPECT_EQ(reply->body, "");
    }
    // Without this header a browser does not let a page from another origin read the reply.
    EXPECT_EQ(reply->header("access-control-allow-origin"), std::nullopt);
  }
}

// Text that is not JSON gives 400 and JSON of the wrong shape gives 422, both before the id in the
// path is looked up. No task is called x, yet cancelling it with a turnId of 5 is 422, while null,
// which the record allows, gets as far as the lookup and is 404. A record of the right shape can
// still be refused for its values: leaseMinutes 45 is 400.
TEST_F(Api, TheTaskRoutesRefuseWhatIsNotTheirRecord) {
  const std::string json_type = "Content-Type: application/json";
  const std::string not_found = R"({"error":"Background task not found."})";
  struct Case {
    std::string method;
    std::string target;
    std::optional<std::string> body;
    // Whether to send the JSON content type. Cases without a body go without it.
    bool json;
    int status;
    std::string starts;  // the start of the answer's body
  } cases[] = {
      {"POST", "/agents", R"({"mode":"agent"})", true, 422,
       "Failed to deserialize the JSON body into the target type"},
      {"POST", "/agents", R"({"prompt":"x","title":"y"})", true, 422,
       "Failed to deserialize the JSON body into the target type"},
      {"POST", "/agents", R"({"prompt":)", true, 400, "Failed to parse the request body as JSON"},
      {"POST", "/agents/x/followup", R"({"prompt":"x","allowScreen":false})", true, 422,
       "Failed to deserialize the JSON body into the target type"},
      {"POST", "/agents/x/answer", R"({"answer":"yes"})", true, 422,
       "Failed to deserialize the JSON body into the target type"},
      {"POST", "/agents/x/answer", "[", true, 400, "Failed to parse the request body as JSON"},
      {"POST", "/agents/x/cancel", R"({"turnId":5})", true, 422,
       "Failed to deserialize the JSON body into the target type"},
      {"POST", "/agents/x/cancel", R"({"turnId":null})", true, 404, not_found},
      {"POST", "/oneway/doors/x", R"({"action":"confirm","typed":1})", true, 422,
       "Failed to deserialize the JSON body into the target type"},
      {"POST", "/oneway/doors/x", R"({"action":)", true, 400,
       "Failed to parse the request body as JSON"},
      {"POST", "/oneway/doors/x", R"({"action":"cancel"})", true, 409,
       R"({"error":"That step is no longer waiting."})"},
      {"POST", "/oneway/settings", R"({"removeCaution":[]})", true, 422,
       "Failed to deserialize the JSON body into the target type"},
      {"POST", "/oneway/settings", R"({"leaseMinutes":45})", true, 400,
       R"({"error":"Choose 5, 15, 30, 60 or 120 minutes)"},
      {"POST",
       "/oneway/leases/x/revoke",
       {},
       false,
       404,
       R"({"error":"That access already ended."})"},
      {"GET", "/agents/x", {}, false, 404, not_found},
      // The agent-folder setting's literal route wins over the task's parameter.
      {"GET", "/agents/work-folder", {}, false, 405, ""},
      {"GET", "/agents/x/artifacts/y", {}, false, 404, not_found},
      {"POST", "/agents/x/retry", R"({"allowControl":false})", true, 422,
       "Failed to deserialize the JSON body into the target type"},
      {"POST", "/agents/x/retry", R"({"allowScreen":false,"allowControl":false})", true, 404,
       not_found},
      {"POST", "/agents/x/brief", R"({"rules":[)", true, 400,
       "Failed to parse the request body as JSON"},
      {"POST", "/agents/x/run-to-finish", R"({"on":"yes"})", true, 422,
       "Failed to deserialize the JSON body into the target type"},
      {"POST", "/agents/x/hand-off",
       R"({"followup":{"prompt":"x","allowControl":false,"allowScreen":false},"packet":{"plan":"?"}})",
       true, 400, R"({"error":"A hand-off needs the agreed plan in one short line."})"},
      {"POST", "/jobs/hand-off", R"({"agent":{"prompt":"x"},"packet":{}})", true, 422,
       "Failed to deserialize the JSON body into the target type"},
      {"POST", "/jobs/settings", R"({"notNowMinutes":-1})", true, 422,
       "Failed to deserialize the JSON body into the target type"},
      {"POST", "/jobs/answer-style", R"({"answerNote":null})", true, 422,
       "Failed to deserialize the JSON body into the target type"},
      {"POST", "/jobs/answer-style", "[", true, 400, "Failed to parse the request body as JSON"},
      {"GET", "/jobs/usage", {}, false, 200, R"({"jobs":)"},
      {"GET", "/desktop/drive", {}, false, 200, R"({"drives":[],"pauseOnInput":true})"},
      {"POST", "/desktop/drive/settings", R"({"pauseOnInput":false,"x":1})", true, 422,
       "Failed to deserialize the JSON body into the target type"},
      {"POST", "/desktop/drive/settings", R"({"pauseOnInput":)", true, 400,
       "Failed to parse the request body as JSON"},
      {"POST", "/desktop/drive/settings", R"({"pauseOnInput":true})", true, 200,
       R"({"pauseOnInput":true})"},
      {"POST", "/desktop/drive/x/resume", R"({"x":1})", true, 422,
       "Failed to deserialize the JSON body into the target type"},
      {"POST", "/desktop/drive/x/resume", "{}", true, 404, not_found},
      {"POST", "/desktop/drive/a%20b/stop", "{}", true, 400, R"({"error":"Invalid job."})"},
      {"POST", "/desktop/takeover/stop", "[", true, 400,
       "Failed to parse the request body as JSON"},
      {"POST", "/desktop/takeover/stop", "{}", true, 200, R"({"stopped":0})"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> headers{bearer()};
    if (c.json) headers.push_back(json_type);
    auto reply = exchange(port(), request_text(c.method, c.target, headers, c.body));
    ASSERT_TRUE(reply) << c.target;
    EXPECT_EQ(reply->status, c.status) << c.method << " " << c.target << " " << reply->body;
    // Compares the beginning only, because some messages continue after the part given in the
    // table. An empty `starts` accepts whatever body came, as for /agents/work-folder.
    EXPECT_TRUE(reply->body.starts_with(c.starts)) << c.target << ": " << reply->body;
    expect_local_headers(*reply);
  }
}

// Every route that reads a JSON record refuses another content type, and a body over the limit,
// before its handler runs.
TEST_F(Api, EveryJsonRouteRefusesWhatItCannotRead) {
  const std::string json_type = "Content-Type: application/json";
  // One byte over the limit: 12 * 1024 * 1024 + 1 = 12,582,913 spaces.
  const std::string huge(12 * 1024 * 1024 + 1, ' ');
  for (const testing_support::TablePath& path :
       testing_support::table_paths(main_entry::routes())) {
    for (const auto& [method, body] : path.routes) {
      // Routes that do not take a JSON record have no content type to insist on, so they are
      // skipped.
      if (body != app::BodyKind::json) continue;
      SCOPED_TRACE(method + " " + path.path);
      // The body is valid JSON, so what is refused here is the missing content type and not the
      // text.
      auto untyped = exchange(port(), request_text(method, path.path, {bearer()}, "{}"));
      ASSERT_TRUE(untyped);
      EXPECT_EQ(untyped->status, 415);
      EXPECT_EQ(untyped->body, "Expected request with `Content-Type: application/json`");
      expect_local_headers(*untyped);
      // Spaces alone are not JSON either, so 413 instead of 400 shows that the size is checked
      // before the text is parsed.
      auto over = exchange(port(), request_text(method, path.path, {bearer(), json_type}, huge));
      ASSERT_TRUE(over);
      EXPECT_EQ(over->status, 413);
      expect_local_headers(*over);
    }
  }
}

TEST_F(Api, HeadOfHealthWithTheTokenCarriesNoBody) {
  Connection c(port());
  // Both requests go out in one write on one connection. If the HEAD reply did carry a body, its
  // bytes would be taken for the start of the GET reply and the second receive would go wrong.
  // HEAD needs the token here, GET does not.
  ASSERT_TRUE(c.send(request_text("HEAD", "/health", {bearer()}) + request_text("GET", "/health")));
  auto head = c.receive(true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_NE(head->header("content-length"), "0");
  auto get = c.receive();
  ASSERT_TRUE(get);
  // HEAD announces the length of the body that GET would send. This holds as long as the health
  // record keeps its size between the two requests.
  EXPECT_EQ(get->header("content-length"), head->header("content-length"));
  EXPECT_TRUE(get->body.starts_with(R"({"accessibilityPermission":)"));
}

TEST_F(Api, TheBodyLimitIsTwelveMebibytes) {
  // Exactly the limit, 12,582,912 bytes, still passes. The limit holds for a GET too, even one
  // whose path answers without needing a body.
  std::string body(12 * 1024 * 1024, ' ');
  auto fits = exchange(port(), request_text("GET", "/health", {bearer()}, body));
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->status, 200);

  body.push_back(' ');
  auto over = exchange(port(), request_text("GET", "/health", {bearer()}, body));
  ASSERT_TRUE(over);
  EXPECT_EQ(over->status, 413);
  EXPECT_EQ(over->body, "Failed to buffer the request body: length limit exceeded");
  expect_local_headers(*over);

  // Without the token the guard answers first and no body is read.
  Connection c(port());
  // Announces 999,999,999 bytes but sends none, so a reply can only come from a runtime that does
  // not wait for them. The status also shows the order: were the length checked first, this would
  // be 413.
  ASSERT_TRUE(c.send("POST /anything HTTP/1.1\r\nHost: x\r\nContent-Length: 999999999\r\n\r\n"));
  auto refused = c.receive();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
}

// A task still at work when the app quits is interrupted and saved before the history goes away.
TEST(ApiShutdown, ATaskAtWorkIsSavedInterruptedWhenTheAppQuits) {
  // Declared before the runtime, so it is destroyed after it and the data folder is still there
  // when the saved file is read.
  testing_support::TempDir keep;
  const std::string data = (keep / "data").string();
  // The model service answers only after the app has quit: the task is still at work then.
  testing_support::FakeModelService openai;
  testing_support::ScriptedAnswer late = testing_support::ScriptedAnswer::json(200, "{}");
  late.before_head = std::chrono::seconds(60);
  openai.script("/v1/responses", late);
  // The environment variable points the runtime's model requests at the fake service instead of
  // the real one.
  Runtime runtime({{}, {{"OSTREL_TEST_OPENAI_BASE_URL", openai.url("/v1")}}},
                  R"(,"apiKey":"sk-e2e-test")", data);
  ASSERT_NE(runtime.port, 0);
  auto started = testing_support::exchange(
      runtime.port, request_text("POST", "/agents", {bearer(), "Content-Type: application/json"},
                                 R"({"prompt":"Sort my files.","mode":"agent"})"));
  ASSERT_TRUE(started);
  ASSERT_EQ(started->status, 202) << started->body;
  EXPECT_NE(started->body.find(R"("status":"queued")"), std::string::npos);
  // The task has reached the model once this request arrives. Stopping earlier could catch it
  // while still queued, which is a different case.
  ASSERT_TRUE(openai.wait_for_requests(1));

  // The file is read only after stop() has returned, because the interrupted state is saved on the
  // way out.
  EXPECT_EQ(runtime.stop(), 0);
  std::ifstream file(std::filesystem::path(data) / "tasks.json");
  // The empty braces are the end-of-stream iterator, so the whole file is read. A missing file
  // gives an empty string, and both searches below then fail.
  const std::string saved((std::istreambuf_iterator<char>(file)), {});
  EXPECT_NE(saved.find(R"("status":"interrupted")"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Interrupted when the app stopped."), std::string::npos) << saved;
}

}  // namespace
