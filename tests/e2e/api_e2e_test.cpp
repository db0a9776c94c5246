#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/fake_model_service.hpp"
#include "support/runtime_fixture.hpp"

namespace {

using namespace e2e;
using testing_support::Connection;
using testing_support::exchange;
using testing_support::request_text;

class Api : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { runtime = new Runtime(); }
  static void TearDownTestSuite() {
    delete runtime;
    runtime = nullptr;
  }
  static uint16_t port() { return runtime->port; }
  static Runtime* runtime;
};
Runtime* Api::runtime = nullptr;

void expect_local_headers(const testing_support::HttpReply& r) {
  EXPECT_EQ(r.header("cache-control"), "no-store");
  EXPECT_EQ(r.header("x-content-type-options"), "nosniff");
}

TEST_F(Api, GuardAndRouteRulesSeenFromOutside) {
  struct Case {
    std::string request;
    int status;
    std::optional<std::string> allow;
  } cases[] = {
      {request_text("GET", "/health"), 200, {}},
      {request_text("GET", "/health?x=1"), 200, {}},
      {request_text("HEAD", "/health"), 401, {}},
      {request_text("OPTIONS", "/health"), 401, {}},
      {request_text("POST", "/health"), 401, {}},
      {request_text("POST", "/health", {bearer()}), 405, "GET,HEAD"},
      {request_text("OPTIONS", "/health", {bearer()}), 405, "GET,HEAD"},
      {request_text("GET", "/health/"), 401, {}},
      {request_text("GET", "/health/", {bearer()}), 404, {}},
      {request_text("GET", "/agents"), 401, {}},
      {request_text("GET", "/agents", {bearer()}), 200, {}},
      {request_text("POST", "/agents"), 401, {}},
      {request_text("PUT", "/agents", {bearer()}), 405, "GET,HEAD,POST"},
      {request_text("POST", "/agents/x", {bearer()}), 405, "GET,HEAD"},
      {request_text("GET", "/agents/x/artifacts/y"), 401, {}},
      {request_text("POST", "/agents/x/artifacts/y", {bearer()}), 405, "GET,HEAD"},
      {request_text("GET", "/agents/x/artifacts", {bearer()}), 404, {}},
      {request_text("GET", "/agents/x/cancel", {bearer()}), 405, "POST"},
      {request_text("GET", "/agents/x/followup", {bearer()}), 405, "POST"},
      {request_text("PUT", "/agents/x/answer", {bearer()}), 405, "POST"},
      {request_text("POST", "/agents/x/answer"), 401, {}},
      {request_text("POST", "/agents//cancel", {bearer()}), 404, {}},
      {request_text("GET", "/agents/x/retry", {bearer()}), 405, "POST"},
      {request_text("GET", "/agents/x/brief", {bearer()}), 405, "POST"},
      {request_text("PUT", "/agents/x/run-to-finish", {bearer()}), 405, "POST"},
      {request_text("GET", "/agents/x/hand-off", {bearer()}), 405, "POST"},
      {request_text("GET", "/jobs/hand-off", {bearer()}), 405, "POST"},
      {request_text("POST", "/jobs/hand-off"), 401, {}},
      {request_text("PUT", "/jobs/settings", {bearer()}), 405, "GET,HEAD,POST"},
      {request_text("POST", "/jobs/usage", {bearer()}), 405, "GET,HEAD"},
      {request_text("GET", "/jobs/usage"), 401, {}},
      {request_text("DELETE", "/jobs/answer-style", {bearer()}), 405, "GET,HEAD,POST"},
      {request_text("POST", "/desktop/drive", {bearer()}), 405, "GET,HEAD"},
      {request_text("GET", "/desktop/drive"), 401, {}},
      {request_text("GET", "/desktop/drive/settings", {bearer()}), 405, "POST"},
      {request_text("GET", "/desktop/drive/x/resume", {bearer()}), 405, "POST"},
      {request_text("PUT", "/desktop/drive/x/stop", {bearer()}), 405, "POST"},
      {request_text("POST", "/desktop/drive//stop", {bearer()}), 404, {}},
      {request_text("GET", "/desktop/takeover/stop", {bearer()}), 405, "POST"},
      {request_text("POST", "/desktop/takeover/stop"), 401, {}},
      {request_text("GET", "/oneway"), 401, {}},
      {request_text("POST", "/oneway", {bearer()}), 405, "GET,HEAD"},
      {request_text("GET", "/oneway/doors/x", {bearer()}), 405, "POST"},
      {request_text("GET", "/oneway/leases/x/revoke", {bearer()}), 405, "POST"},
      {request_text("PUT", "/oneway/settings", {bearer()}), 405, "POST"},
      {request_text("POST", "/oneway/leases//revoke", {bearer()}), 404, {}},
      {request_text("POST", "/dictation/transcribe"), 401, {}},
      {request_text("GET", "/dictation/transcribe", {bearer()}), 405, "POST"},
      {request_text("POST", "/dictation/target"), 401, {}},
      {request_text("GET", "/dictation/target", {bearer()}), 405, "POST"},
      {request_text("PUT", "/dictation/insert", {bearer()}), 405, "POST"},
      {request_text("HEAD", "/dictation/paste-last", {bearer()}), 405, "POST"},
      {request_text("PUT", "/dictation/preferences", {bearer()}), 405, "GET,HEAD,POST"},
      {request_text("GET", "/dictation/cancel", {bearer()}), 405, "POST"},
      {request_text("DELETE", "/dictation/history", {bearer()}), 405, "GET,HEAD"},
      {request_text("GET", "/dictation/history/clear", {bearer()}), 405, "POST"},
      {request_text("GET", "/dictation/warm", {bearer()}), 405, "POST"},
      {request_text("POST", "/dictation/keyboard", {bearer()}), 405, "GET,HEAD"},
      {request_text("GET", "/dictation/keyboard"), 401, {}},
      {request_text("POST", "/dictation/lexicon", {bearer()}), 405, "GET,HEAD"},
      {request_text("POST", "/dictation/lexicon/export", {bearer()}), 405, "GET,HEAD"},
      {request_text("GET", "/dictation/lexicon/try", {bearer()}), 405, "POST"},
      {request_text("GET", "/dictation/lexicon/words/add", {bearer()}), 405, "POST"},
      {request_text("POST", "/dictation/lexicon/words", {bearer()}), 404, {}},
      {request_text("GET", "/dictation/lexicon/phrases/remove", {bearer()}), 405, "POST"},
      {request_text("GET", "/dictation/edit", {bearer()}), 405, "POST"},
      {request_text("POST", "/dictation/edit"), 401, {}},
      {request_text("GET", "/dictation/learn/check", {bearer()}), 405, "POST"},
      {request_text("PUT", "/dictation/learn/accept", {bearer()}), 405, "POST"},
      {request_text("GET", "/dictation/learn/decline", {bearer()}), 405, "POST"},
      {request_text("GET", "/dictation/sessions", {bearer()}), 405, "POST"},
      {request_text("GET", "/dictation/sessions/x/finish", {bearer()}), 405, "POST"},
      {request_text("GET", "/dictation/sessions//finish", {bearer()}), 404, {}},
      {request_text("POST", "/dictation/recovery", {bearer()}), 405, "GET,HEAD"},
      {request_text("GET", "/dictation/recovery/x/discard", {bearer()}), 405, "POST"},
      {request_text("GET", "/nothing", {"Authorization: bearer " + kToken}), 401, {}},
      {request_text("GET", "/nothing", {"Authorization: Bearer  " + kToken}), 401, {}},
      {request_text("GET", "/nothing", {"Authorization: Bearer " + kToken + " "}), 401, {}},
      {request_text("GET", "/nothing", {"Authorization: Bearer " + kToken + "\xc3\xa9"}), 401, {}},
      {request_text("GET", "/nothing", {bearer(), "Authorization: Bearer wrong"}), 404, {}},
      {request_text("GET", "/nothing", {"Authorization: Bearer wrong", bearer()}), 401, {}},
  };
  for (const auto& c : cases) {
    bool head = c.request.starts_with("HEAD");
    auto reply = exchange(port(), c.request, head);
    ASSERT_TRUE(reply) << c.request;
    EXPECT_EQ(reply->status, c.status) << c.request;
    expect_local_headers(*reply);
    if (c.allow) {
      EXPECT_EQ(reply->header("allow"), c.allow) << c.request;
    }
    if (c.status == 401 && !head) {
      EXPECT_EQ(reply->body, R"({"error":"Unauthorized local ostrel request."})");
    }
    if (c.status == 404 || c.status == 405) {
      EXPECT_EQ(reply->body, "");
    }
    EXPECT_EQ(reply->header("access-control-allow-origin"), std::nullopt);
  }
}

TEST_F(Api, TheTaskRoutesRefuseWhatIsNotTheirRecord) {
  const std::string json_type = "Content-Type: application/json";
  const std::string not_found = R"({"error":"Background task not found."})";
  struct Case {
    std::string method;
    std::string target;
    std::optional<std::string> body;
    bool json;
    int status;
    std::string starts;  // the start of the answer's body
  } cases[] = {
      {"POST", "/agents", R"({"mode":"agent"})", true, 422,
       "Failed to deserialize the JSON body into the target type"},
      {"POST", "/agents", R"({"prompt":"x","title":"y"})", true, 422,
       "Failed to deserialize the JSON body into the target type"},
      {"POST", "/agents", R"({"prompt":)", true, 400, "Failed to parse the request body as JSON"},
      {"POST", "/agents", R"({"prompt":"x"})", false, 415,
       "Expected request with `Content-Type: application/json`"},
      {"POST", "/agents/x/followup", R"({"prompt":"x","allowScreen":false})", true, 422,
       "Failed to deserialize the JSON body into the target type"},
      {"POST", "/agents/x/followup", "{}", false, 415,
       "Expected request with `Content-Type: application/json`"},
      {"POST", "/agents/x/answer", R"({"answer":"yes"})", true, 422,
       "Failed to deserialize the JSON body into the target type"},
      {"POST", "/agents/x/answer", "[", true, 400, "Failed to parse the request body as JSON"},
      {"POST", "/agents/x/cancel", R"({"turnId":5})", true, 422,
       "Failed to deserialize the JSON body into the target type"},
      {"POST", "/agents/x/cancel", "{}", false, 415,
       "Expected request with `Content-Type: application/json`"},
      {"POST", "/agents/x/cancel", R"({"turnId":null})", true, 404, not_found},
      {"POST", "/oneway/doors/x", R"({"action":"confirm","typed":1})", true, 422,
       "Failed to deserialize the JSON body into the target type"},
      {"POST", "/oneway/doors/x", R"({"action":)", true, 400,
       "Failed to parse the request body as JSON"},
      {"POST", "/oneway/doors/x", R"({"action":"cancel"})", false, 415,
       "Expected request with `Content-Type: application/json`"},
      {"POST", "/oneway/doors/x", R"({"action":"cancel"})", true, 409,
       R"({"error":"That step is no longer waiting."})"},
      {"POST", "/oneway/settings", R"({"removeCaution":[]})", true, 422,
       "Failed to deserialize the JSON body into the target type"},
      {"POST", "/oneway/settings", "{}", false, 415,
       "Expected request with `Content-Type: application/json`"},
      {"POST", "/oneway/settings", R"({"leaseMinutes":45})", true, 400,
       R"({"error":"Choose 5, 15, 30, 60 or 120 minutes)"},
      {"POST",
       "/oneway/leases/x/revoke",
       {},
       false,
       404,
       R"({"error":"That access already ended."})"},
      {"GET", "/agents/x", {}, false, 404, not_found},
      {"GET", "/agents/work-folder", {}, false, 404, not_found},
      {"GET", "/agents/x/artifacts/y", {}, false, 404, not_found},
      {"POST", "/agents/x/retry", R"({"allowControl":false})", true, 422,
       "Failed to deserialize the JSON body into the target type"},
      {"POST", "/agents/x/retry", R"({"allowScreen":false,"allowControl":false})", true, 404,
       not_found},
      {"POST", "/agents/x/brief", "{}", false, 415,
       "Expected request with `Content-Type: application/json`"},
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
      {"POST", "/jobs/settings", "{}", false, 415,
       "Expected request with `Content-Type: application/json`"},
      {"POST", "/jobs/answer-style", R"({"answerNote":null})", true, 422,
       "Failed to deserialize the JSON body into the target type"},
      {"POST", "/jobs/answer-style", "[", true, 400, "Failed to parse the request body as JSON"},
      {"GET", "/jobs/usage", {}, false, 200, R"({"total":)"},
      {"GET", "/desktop/drive", {}, false, 200, R"({"drives":[],"pauseOnInput":true})"},
      {"POST", "/desktop/drive/settings", R"({"pauseOnInput":false,"x":1})", true, 422,
       "Failed to deserialize the JSON body into the target type"},
      {"POST", "/desktop/drive/settings", R"({"pauseOnInput":)", true, 400,
       "Failed to parse the request body as JSON"},
      {"POST", "/desktop/drive/settings", R"({"pauseOnInput":true})", false, 415,
       "Expected request with `Content-Type: application/json`"},
      {"POST", "/desktop/drive/settings", R"({"pauseOnInput":true})", true, 200,
       R"({"pauseOnInput":true})"},
      {"POST", "/desktop/drive/x/resume", R"({"x":1})", true, 422,
       "Failed to deserialize the JSON body into the target type"},
      {"POST", "/desktop/drive/x/resume", "{}", true, 404, not_found},
      {"POST", "/desktop/drive/a%20b/stop", "{}", true, 400, R"({"error":"Invalid job."})"},
      {"POST", "/desktop/drive/x/stop", "{}", false, 415,
       "Expected request with `Content-Type: application/json`"},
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
    EXPECT_TRUE(reply->body.starts_with(c.starts)) << c.target << ": " << reply->body;
    expect_local_headers(*reply);
  }

  std::string huge(12 * 1024 * 1024 + 1, ' ');
  for (const std::string target :
       {"/agents", "/jobs/hand-off", "/desktop/drive/settings", "/oneway/settings"}) {
    auto over = exchange(port(), request_text("POST", target, {bearer(), json_type}, huge));
    ASSERT_TRUE(over) << target;
    EXPECT_EQ(over->status, 413) << target;
  }
}

TEST_F(Api, HeadOfHealthWithTheTokenCarriesNoBody) {
  Connection c(port());
  ASSERT_TRUE(c.send(request_text("HEAD", "/health", {bearer()}) + request_text("GET", "/health")));
  auto head = c.receive(true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_NE(head->header("content-length"), "0");
  auto get = c.receive();
  ASSERT_TRUE(get);
  EXPECT_EQ(get->header("content-length"), head->header("content-length"));
  EXPECT_TRUE(get->body.starts_with(R"({"accessibilityPermission":)"));
}

TEST_F(Api, TheBodyLimitIsTwelveMebibytes) {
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
  ASSERT_TRUE(c.send("POST /anything HTTP/1.1\r\nHost: x\r\nContent-Length: 999999999\r\n\r\n"));
  auto refused = c.receive();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
}

// A task still at work when the app quits is interrupted and saved before the history goes away.
TEST(ApiShutdown, ATaskAtWorkIsSavedInterruptedWhenTheAppQuits) {
  testing_support::TempDir keep;
  const std::string data = (keep / "data").string();
  // The model service answers only after the app has quit: the task is still at work then.
  testing_support::FakeModelService openai;
  testing_support::ScriptedAnswer late = testing_support::ScriptedAnswer::json(200, "{}");
  late.before_head = std::chrono::seconds(60);
  openai.script("/v1/responses", late);
  Runtime runtime({{}, {{"OSTREL_TEST_OPENAI_BASE_URL", openai.url("/v1")}}},
                  R"(,"apiKey":"sk-e2e-test")", data);
  ASSERT_NE(runtime.port, 0);
  auto started = testing_support::exchange(
      runtime.port, request_text("POST", "/agents", {bearer(), "Content-Type: application/json"},
                                 R"({"prompt":"Sort my files.","mode":"agent"})"));
  ASSERT_TRUE(started);
  ASSERT_EQ(started->status, 202) << started->body;
  EXPECT_NE(started->body.find(R"("status":"queued")"), std::string::npos);
  ASSERT_TRUE(openai.wait_for_requests(1));

  EXPECT_EQ(runtime.stop(), 0);
  std::ifstream file(std::filesystem::path(data) / "tasks.json");
  const std::string saved((std::istreambuf_iterator<char>(file)), {});
  EXPECT_NE(saved.find(R"("status":"interrupted")"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Interrupted when the app stopped."), std::string::npos) << saved;
}

}  // namespace
