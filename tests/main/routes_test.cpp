// The runtime's API as the composition root merges it: which routes exist, in which order, and
// that each fragment arrives with its records.

#include "main/routes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "provider/openai.hpp"
#include "receipt/ledger.hpp"
#include "support/route_harness.hpp"

namespace {

using testing_support::request;

testing_support::RouteHarness runtime_api() {
  // One ledger for the state and the model client, as the start-up shares the process-wide one.
  auto ledger = std::make_shared<receipt::Ledger>(models::now_ms());
  return testing_support::RouteHarness(
      {.provider = std::make_shared<const provider::OpenAi>(
           *provider::OpenAi::with_base_url("", std::string(provider::kOpenAiBaseUrl), ledger)),
       .ledger = ledger},
      main_entry::routes());
}

TEST(RuntimeRoutes, TheRootRoutesThenEachFragmentInItsPlace) {
  std::vector<std::string> order;
  for (const app::Route& route : main_entry::routes())
    order.push_back(route.method + " " + route.pattern);
  const std::vector<std::string> expected = {
      "GET /health",
      "POST /realtime/client-secret",
      "GET /agents",
      "POST /agents",
      "GET /agents/{id}",
      "GET /agents/{id}/artifacts/{artifact_id}",
      "POST /desktop/takeover/stop",
      "POST /desktop/snap",
      "POST /agents/{id}/cancel",
      "POST /agents/{id}/followup",
      "POST /agents/{id}/answer",
      "POST /dictation/transcribe",
      "POST /dictation/target",
      "POST /dictation/insert",
      "POST /dictation/edit",
      "POST /dictation/paste-last",
      "POST /dictation/cancel",
      "POST /dictation/warm",
      "GET /dictation/keyboard",
      "GET /dictation/preferences",
      "POST /dictation/preferences",
      "GET /dictation/lexicon",
      "GET /dictation/lexicon/export",
      "POST /dictation/lexicon/import",
      "POST /dictation/lexicon/migrate",
      "POST /dictation/lexicon/try",
      "POST /dictation/lexicon/suppress",
      "POST /dictation/lexicon/words/add",
      "POST /dictation/lexicon/words/update",
      "POST /dictation/lexicon/words/remove",
      "POST /dictation/lexicon/fixes/add",
      "POST /dictation/lexicon/fixes/remove",
      "POST /dictation/lexicon/phrases/add",
      "POST /dictation/lexicon/phrases/update",
      "POST /dictation/lexicon/phrases/remove",
      "GET /dictation/history",
      "POST /dictation/history/delete",
      "POST /dictation/history/clear",
      "POST /dictation/learn/check",
      "POST /dictation/learn/accept",
      "POST /dictation/learn/decline",
      "POST /dictation/sessions",
      "POST /dictation/sessions/{id}/parts",
      "POST /dictation/sessions/{id}/finish",
      "POST /dictation/sessions/{id}/discard",
      "GET /dictation/recovery",
      "POST /dictation/recovery/{id}/transcribe",
      "POST /dictation/recovery/{id}/discard",
      "POST /agents/{id}/retry",
      "POST /agents/{id}/brief",
      "POST /agents/{id}/run-to-finish",
      "POST /agents/{id}/hand-off",
      "POST /jobs/hand-off",
      "GET /jobs/settings",
      "POST /jobs/settings",
      "GET /jobs/usage",
      "GET /jobs/answer-style",
      "POST /jobs/answer-style",
      "GET /desktop/drive",
      "POST /desktop/drive/settings",
      "POST /desktop/drive/{id}/resume",
      "POST /desktop/drive/{id}/stop",
      "POST /realtime/hosted-call",
      "POST /realtime/hosted-call/end",
      "GET /receipt/status",
      "GET /receipt/month",
      "GET /receipt/day",
      "GET /receipt/export",
      "POST /receipt/forget",
      "GET /receipt/settings",
      "POST /receipt/settings",
      "POST /receipt/top-up",
      "POST /receipt/voice",
      "POST /receipt/allowance",
      "GET /receipt/jobs/{id}",
      "POST /receipt/jobs/{id}/cap",
      "GET /receipt/prices",
      "GET /oneway",
      "POST /oneway/doors/{id}",
      "POST /oneway/leases/{id}/revoke",
      "POST /oneway/settings",
  };
  EXPECT_EQ(order, expected);
  // The order of registration is the order a path's methods are listed in.
  auto put = runtime_api().send(request("PUT", "/receipt/settings"));
  EXPECT_EQ(put.status, 405);
  EXPECT_EQ(put.header("allow"), "GET,HEAD,POST");
  auto del = runtime_api().send(request("DELETE", "/dictation/preferences"));
  EXPECT_EQ(del.status, 405);
  EXPECT_EQ(del.header("allow"), "GET,HEAD,POST");
  auto agents = runtime_api().send(request("PUT", "/agents"));
  EXPECT_EQ(agents.status, 405);
  EXPECT_EQ(agents.header("allow"), "GET,HEAD,POST");
}

TEST(RuntimeRoutes, TheRuntimeApiAnswersOnlyWhatIsBuilt) {
  auto api = runtime_api();
  EXPECT_EQ(api.send(request("GET", "/health", false)).status, 200);
  EXPECT_EQ(api.send(request("GET", "/routines")).status, 404);
  auto empty = api.send(request("POST", "/routines/1/run"));
  EXPECT_EQ(empty.status, 404);
  EXPECT_EQ(empty.body, "");
}

TEST(RuntimeRoutes, TheTaskRoutesAreMergedWithTheirRecords) {
  auto api = runtime_api();
  struct Case {
    std::string target;
    std::string body;
    uint16_t status;
  };
  const std::vector<Case> cases{
      {"/agents", R"({"mode":"agent"})", 422},
      {"/agents/x/followup", R"({"prompt":"x","allowScreen":false})", 422},
      {"/agents/x/answer", R"({"turnId":"t","questionId":"q","answer":"a"})", 422},
      {"/agents/x/cancel", R"({"turnId":1})", 422},
      {"/agents/x/cancel", R"({"turnId":)", 400},
      {"/agents/x/retry", R"({"allowControl":false})", 422},
      {"/agents/x/brief", R"({"goal":"g","title":"t"})", 422},
      {"/agents/x/run-to-finish", "{}", 422},
      {"/agents/x/hand-off", R"({"packet":{"plan":"p"}})", 422},
      {"/jobs/hand-off", R"({"agent":{"prompt":"x"}})", 422},
      {"/jobs/settings", R"({"segmentSteps":"5"})", 422},
      {"/jobs/answer-style", R"({"answerLength":"short"})", 422},
      {"/jobs/answer-style", "{", 400},
      {"/desktop/drive/settings", R"({"pauseOnInput":false,"x":1})", 422},
      {"/desktop/drive/settings", R"({"pauseOnInput":)", 400},
      {"/desktop/drive/x/resume", R"({"x":1})", 422},
      {"/desktop/drive/x/stop", R"({"x":1})", 422},
      {"/desktop/takeover/stop", R"({"x":1})", 422},
  };
  for (const auto& c : cases) EXPECT_EQ(api.post(c.target, c.body).status, c.status) << c.target;
  EXPECT_EQ(api.post("/agents", R"({"prompt":"x"})", std::nullopt).status, 415);
  EXPECT_EQ(api.post("/jobs/settings", "{}", std::nullopt).status, 415);
  auto put = api.send(request("PUT", "/jobs/answer-style"));
  EXPECT_EQ(put.status, 405);
  EXPECT_EQ(put.header("allow"), "GET,HEAD,POST");
  EXPECT_EQ(api.post("/desktop/drive/settings", R"({"pauseOnInput":true})", std::nullopt).status,
            415);
  EXPECT_EQ(api.post("/desktop/takeover/stop", "{}", std::nullopt).status, 415);
}

TEST(RuntimeRoutes, TheOneWayRoutesAreMergedWithTheirRecords) {
  auto api = runtime_api();
  struct Case {
    std::string target;
    std::string body;
    uint16_t status;
  };
  const std::vector<Case> cases{
      {"/oneway/doors/x", R"({"typed":"confirm"})", 422},
      {"/oneway/doors/x", R"({"action":"confirm","extra":1})", 422},
      {"/oneway/settings", R"({"leaseMinutes":"15"})", 422},
      {"/oneway/settings", R"({"leaseMinutes":5,"leaseMinutes":5})", 422},
      {"/oneway/settings", R"({"leaseMinutes":)", 400},
  };
  for (const auto& c : cases) EXPECT_EQ(api.post(c.target, c.body).status, c.status) << c.target;
  EXPECT_EQ(api.post("/oneway/settings", "{}", std::nullopt).status, 415);
  EXPECT_EQ(api.send(request("GET", "/oneway/settings")).header("allow"), "POST");
}

TEST(RuntimeRoutes, TheHostedCallRoutesAreMergedWithTheirRecords) {
  auto api = runtime_api();
  auto reply = api.post("/realtime/hosted-call", R"({"ticket":"hosted_x","sdp":"v=0"})");
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body,
            R"({"error":"Live voice through Tarvik needs a Tarvik sign-in without an own key."})");
  EXPECT_EQ(api.post("/realtime/hosted-call", R"({"ticket":"hosted_x"})").status, 422);
  EXPECT_EQ(api.post("/realtime/hosted-call/end", R"({"callId":"x"})", std::nullopt).status, 415);
}

}  // namespace
