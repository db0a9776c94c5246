// The runtime's API as the composition root merges it: which routes exist, in which order, and
// that each fragment arrives with its records.

#include "main/routes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "provider/openai.hpp"
#include "receipt/ledger.hpp"
#include "support/route_harness.hpp"

namespace {

using testing_support::request;

// Without an argument the harness serves the real table. A test that needs the table for its own
// calculations passes a copy, so both sides work from the same routes. The provider has an empty
// key and no hosted sign-in, which decides the answer of the hosted-call route below.
testing_support::RouteHarness runtime_api(app::Routes routes = main_entry::routes()) {
  // One ledger for the state and the model client, as the start-up shares the process-wide one.
  auto ledger = std::make_shared<receipt::Ledger>(models::now_ms());
  return testing_support::RouteHarness(
      {.provider = std::make_shared<const provider::OpenAi>(
           *provider::OpenAi::with_base_url("", std::string(provider::kOpenAiBaseUrl), ledger)),
       .ledger = ledger},
      std::move(routes));
}

// The real table holds no route twice; a repeat of one, also under other parameter names, stops
// the start-up, while the same path with another method joins it.
TEST(RuntimeRoutes, EachMethodAndPathIsRegisteredOnce) {
  // The unchanged table has to build first. Each case below adds a single route to it, so a
  // refusal there can only come from the addition.
  auto router = main_entry::api_router(testing_support::route_state(), main_entry::routes());
  ASSERT_TRUE(router) << router.error();
  EXPECT_EQ(router.value()->duplicates(), std::vector<std::string>{});

  // Returns a copy of the table's entry, which stays valid after the table made for the loop is
  // gone and can be changed without touching later tables.
  auto route_of = [](std::string_view method, std::string_view pattern) {
    for (app::Route& route : main_entry::routes())
      if (route.method == method && route.pattern == pattern) return route;
    // The lambda returns a route, and a fatal assertion may only be used where the function
    // returns void. This records the failure and lets an empty route go back.
    ADD_FAILURE() << "no route " << method << " " << pattern;
    return app::Route{};
  };
  // Only the parameter's name differs, and a name plays no part in which paths match, so this is a
  // repeat of "/agents/{id}/cancel". The refusal quotes the pattern of the route added last, with
  // {task}.
  app::Route renamed = route_of("POST", "/agents/{id}/cancel");
  renamed.pattern = "/agents/{task}/cancel";
  // The pattern stays "/health" and only the method changes, so the pair is new and the table must
  // still build.
  app::Route other_method = route_of("GET", "/health");
  other_method.method = "DELETE";
  struct Case {
    app::Route planted;
    std::optional<std::string> refusal;
  };
  // A case without a refusal is one where the table is expected to build.
  const std::vector<Case> cases{
      {route_of("GET", "/health"), "The route GET /health is registered twice."},
      {route_of("POST", "/oneway/settings"),
       "The route POST /oneway/settings is registered twice."},
      {renamed, "The route POST /agents/{task}/cancel is registered twice."},
      {other_method, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.planted.method + " " + c.planted.pattern);
    // A new table for each case, or the routes planted earlier would still be in it and the first
    // of them would cause every later refusal. The planted route goes last, so it is the second of
    // its pair.
    app::Routes routes = main_entry::routes();
    routes.push_back(c.planted);
    auto built = main_entry::api_router(testing_support::route_state(), std::move(routes));
    if (c.refusal) {
      ASSERT_FALSE(built);
      EXPECT_EQ(built.error(), *c.refusal);
    } else {
      ASSERT_TRUE(built) << built.error();
    }
  }
}

// A known path answers a method it has not registered with 405 and its own methods in `Allow`;
// a path beside the table's is 404. Both have an empty body, whatever the path.
TEST(RuntimeRoutes, EveryPathRefusesTheMethodsItDoesNotAnswer) {
  // The expected answers are worked out from the table itself, so a route added later is covered
  // here without a change to this test.
  const app::Routes routes = main_entry::routes();
  auto api = runtime_api();
  for (const testing_support::TablePath& path : testing_support::table_paths(routes)) {
    for (const std::string& method : testing_support::kTriedMethods) {
      // A method the path does answer would reach its handler, which is not what this test is
      // about.
      if (path.answers(method)) continue;
      SCOPED_TRACE(method + " " + path.path);
      auto reply = api.send(request(method, path.path));
      EXPECT_EQ(reply.status, 405);
      EXPECT_EQ(reply.header("allow"), path.allow());
      EXPECT_EQ(reply.body, "");
    }
  }
  // A known path without a GET would answer 405, so a 404 shows that no pattern matched at all.
  for (const std::string& path : testing_support::near_misses(routes)) {
    auto reply = api.send(request("GET", path));
    EXPECT_EQ(reply.status, 404) << path;
    EXPECT_EQ(reply.body, "") << path;
  }
}

// The features register a path's GET before its POST, and `Allow` lists them so.
TEST(RuntimeRoutes, APathListsItsMethodsInTheOrderOfRegistration) {
  // None of these paths registers PUT or DELETE, so each request ends in the 405 that carries the
  // header. HEAD has no entry of its own in the list of routes: it comes with GET and stands right
  // after it.
  auto api = runtime_api();
  struct Case {
    const char* method;
    const char* target;
  } cases[] = {
      {"PUT", "/receipt/settings"},
      {"DELETE", "/dictation/preferences"},
      {"PUT", "/agents"},
      {"PUT", "/jobs/answer-style"},
  };
  for (const auto& c : cases) {
    auto reply = api.send(request(c.method, c.target));
    EXPECT_EQ(reply.status, 405) << c.target;
    EXPECT_EQ(reply.header("allow"), "GET,HEAD,POST") << c.target;
  }
}

// Where a literal segment and a parameter both match a path, the literal's route answers; where
// the literal leads nowhere, the parameter's does. The table's paths are derived so, and the
// router agrees, with the agent-folder setting's literal beside "/agents/{id}".
TEST(RuntimeRoutes, ALiteralSegmentWinsOverAParameterWhereBothMatch) {
  app::Routes routes = main_entry::routes();
  const auto paths = testing_support::table_paths(routes);
  auto api = runtime_api(routes);
  // In the last two cases the literal matches one segment but has nothing registered below it.
  // "/agents/work-folder" has no "/cancel" of its own, so the match goes back to
  // "/agents/{id}/cancel" with "work-folder" as the id. In the same way "settings" becomes the id
  // in "/desktop/drive/{id}/resume". A router that stayed with the literal would answer 404.
  struct Case {
    const char* path;
    const char* pattern;
    const char* allow;
  } cases[] = {
      {"/agents/work-folder", "/agents/work-folder", "POST"},
      {"/agents/x", "/agents/{id}", "GET,HEAD"},
      {"/agents/work-folder/cancel", "/agents/{id}/cancel", "POST"},
      {"/desktop/drive/settings/resume", "/desktop/drive/{id}/resume", "POST"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto derived =
        std::find_if(paths.begin(), paths.end(),
                     [&](const testing_support::TablePath& p) { return p.path == c.path; });
    // Has to stop the test on failure, since the next lines read through the iterator.
    ASSERT_NE(derived, paths.end());
    EXPECT_EQ(derived->pattern, c.pattern);
    EXPECT_EQ(derived->allow(), c.allow);
    // PUT is registered on none of these patterns, so the 405 reveals which one was reached
    // without running a handler. "/agents/work-folder" answers with POST alone, where
    // "/agents/{id}" would have answered with GET,HEAD.
    auto reply = api.send(request("PUT", c.path));
    EXPECT_EQ(reply.status, 405);
    EXPECT_EQ(reply.header("allow"), c.allow);
  }
}

// What every route refuses before its handler: a JSON route a body of another content type
// (415), and a path parameter that does not decode to UTF-8 (400).
TEST(RuntimeRoutes, EveryRouteRefusesWhatItCannotRead) {
  const app::Routes routes = main_entry::routes();
  auto api = runtime_api();
  for (const testing_support::TablePath& path : testing_support::table_paths(routes)) {
    for (const auto& [method, body] : path.routes) {
      // Only routes that read a JSON record ask for the content type here; those with a raw body
      // or none are passed over.
      if (body != app::BodyKind::json) continue;
      // Two requests for each route: one without the header, shown as "-" in the trace, and one
      // with the wrong type.
      for (std::optional<std::string> type : {std::optional<std::string>{}, {"text/plain"}}) {
        SCOPED_TRACE(method + " " + path.path + " " + type.value_or("-"));
        auto r = request(method, path.path);
        if (type) r.headers.emplace_back("content-type", *type);
        // The body is valid JSON, so only the content type is left to object to.
        r.body = "{}";
        auto reply = api.send(r);
        EXPECT_EQ(reply.status, 415);
        EXPECT_EQ(reply.body, "Expected request with `Content-Type: application/json`");
      }
    }
  }
  // This walks the routes and not the sampled paths, because the expected message needs the
  // parameter's name from the pattern.
  for (const app::Route& route : routes) {
    const size_t open = route.pattern.find('{');
    if (open == std::string::npos) continue;
    // Takes the text between the first pair of braces. In "/agents/{id}/cancel" the opening brace
    // is at 8 and the closing one at 11, so two characters are taken from position 9: "id". Where
    // a pattern has two parameters, the message is expected to name the first.
    const std::string name =
        route.pattern.substr(open + 1, route.pattern.find('}', open) - open - 1);
    SCOPED_TRACE(route.method + " " + route.pattern);
    // "%FF" decodes to the byte 0xFF, which never occurs in UTF-8.
    auto r = request(route.method, testing_support::sample_path(route.pattern, "%FF"));
    // With the right type and a JSON object as the body, a JSON route has no earlier reason to
    // answer 415.
    r.headers.emplace_back("content-type", "application/json");
    r.body = "{}";
    auto reply = api.send(r);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, "Invalid URL: the path parameter `" + name + "` is not valid UTF-8");
  }
}

TEST(RuntimeRoutes, TheRuntimeApiAnswersOnlyWhatIsBuilt) {
  auto api = runtime_api();
  // The false leaves out what the guard asks for. Health is the one route that answers anyway; the
  // rest of the API gives 401 to such a request, as a later test checks.
  EXPECT_EQ(api.send(request("GET", "/health", false)).status, 200);
  EXPECT_EQ(api.send(request("GET", "/no-such-feature")).status, 404);
  auto empty = api.send(request("POST", "/no-such-feature/1/run"));
  EXPECT_EQ(empty.status, 404);
  EXPECT_EQ(empty.body, "");
}

// A missing route would answer 404, so a 400 or 422 shows both that the path is registered and
// that its body is read. Text that breaks off is 400, while complete JSON that does not fit the
// record is 422.
TEST(RuntimeRoutes, TheTaskRoutesAreMergedWithTheirRecords) {
  auto api = runtime_api();
  struct Case {
    std::string target;
    std::string body;
    uint16_t status;
  };
  // The two cancel cases show the difference: {"turnId":1} parses but holds a number where it does
  // not fit, and {"turnId": ends before its value. Other cases leave out a member, as the empty
  // object for run-to-finish does, give a number as a string, or add a member "x" that the record
  // does not have.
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
}

TEST(RuntimeRoutes, TheOneWayRoutesAreMergedWithTheirRecords) {
  auto api = runtime_api();
  struct Case {
    std::string target;
    std::string body;
    uint16_t status;
  };
  // A member given twice is refused even when both values are the same, so neither the first nor
  // the last silently wins. As in the task routes, a number written as a string is not converted:
  // "15" is 422.
  const std::vector<Case> cases{
      {"/oneway/doors/x", R"({"typed":"confirm"})", 422},
      {"/oneway/doors/x", R"({"action":"confirm","extra":1})", 422},
      {"/oneway/settings", R"({"leaseMinutes":"15"})", 422},
      {"/oneway/settings", R"({"leaseMinutes":5,"leaseMinutes":5})", 422},
      {"/oneway/settings", R"({"leaseMinutes":)", 400},
  };
  for (const auto& c : cases) EXPECT_EQ(api.post(c.target, c.body).status, c.status) << c.target;
}

TEST(RuntimeRoutes, TheHostedCallRoutesAreMergedWithTheirRecords) {
  auto api = runtime_api();
  // This body fits the record, so the answer comes from the handler: a JSON error object, unlike
  // the plain text of a body refused earlier. The harness's provider is not hosted, which is what
  // the handler refuses.
  auto reply = api.post("/realtime/hosted-call", R"({"ticket":"hosted_x","sdp":"v=0"})");
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body,
            R"({"error":"Live voice through Tarvik needs a Tarvik sign-in without an own key."})");
  // Without "sdp" the record is incomplete, and the request ends before the handler's own check.
  EXPECT_EQ(api.post("/realtime/hosted-call", R"({"ticket":"hosted_x"})").status, 422);
}

// Every method and path pair of the local API, as the desktop app and the extension call them:
// the root routes first, then each feature's fragment.
const std::vector<std::pair<std::string, std::string>> kApi = {
    {"GET", "/health"},
    {"POST", "/connectors/configure"},
    {"GET", "/connectors/catalog"},
    {"GET", "/connectors/accounts"},
    {"POST", "/connectors/{slug}/connect"},
    {"POST", "/connectors/accounts/{id}/refresh"},
    {"POST", "/connectors/accounts/{id}/disconnect"},
    {"GET", "/connectors/mcp"},
    {"POST", "/connectors/mcp/{id}/probe"},
    {"POST", "/realtime/client-secret"},
    {"GET", "/agents"},
    {"POST", "/agents"},
    {"GET", "/agents/{id}"},
    {"GET", "/agents/{id}/artifacts/{artifact_id}"},
    {"GET", "/helpers/{id}/artifacts"},
    {"GET", "/helpers/{id}/artifacts/{artifact_id}"},
    {"POST", "/desktop/takeover/stop"},
    {"POST", "/desktop/snap"},
    {"POST", "/agents/{id}/cancel"},
    {"POST", "/agents/{id}/followup"},
    {"POST", "/agents/{id}/answer"},
    {"GET", "/helpers"},
    {"POST", "/helpers"},
    {"GET", "/helpers/{id}/memory"},
    {"POST", "/helpers/{id}/memory"},
    {"POST", "/helpers/{id}/update"},
    {"POST", "/helpers/{id}/archive"},
    {"GET", "/helpers/interviews"},
    {"POST", "/helpers/interviews"},
    {"GET", "/helpers/interviews/{id}"},
    {"POST", "/helpers/interviews/{id}/answer"},
    {"POST", "/helpers/interviews/{id}/cancel"},
    {"GET", "/onboarding/profile"},
    {"POST", "/onboarding/profile/answer"},
    {"POST", "/onboarding/profile/skip"},
    {"POST", "/onboarding/profile/plan"},
    {"POST", "/agents/work-folder"},
    {"GET", "/voice/memory"},
    {"POST", "/voice/memory/append"},
    {"POST", "/voice/memory/clear"},
    {"POST", "/voice/memory/screen"},
    {"POST", "/voice/memory/compact"},
    {"GET", "/routines"},
    {"POST", "/routines"},
    {"POST", "/routines/{id}/update"},
    {"POST", "/routines/{id}/pause"},
    {"POST", "/routines/{id}/delete"},
    {"POST", "/routines/{id}/run"},
    {"GET", "/browser/status"},
    {"POST", "/browser/disconnect"},
    {"POST", "/dictation/transcribe"},
    {"POST", "/dictation/target"},
    {"POST", "/dictation/insert"},
    {"POST", "/dictation/edit"},
    {"POST", "/dictation/paste-last"},
    {"POST", "/dictation/cancel"},
    {"POST", "/dictation/warm"},
    {"GET", "/dictation/keyboard"},
    {"GET", "/dictation/preferences"},
    {"POST", "/dictation/preferences"},
    {"GET", "/dictation/lexicon"},
    {"GET", "/dictation/lexicon/export"},
    {"POST", "/dictation/lexicon/import"},
    {"POST", "/dictation/lexicon/migrate"},
    {"POST", "/dictation/lexicon/try"},
    {"POST", "/dictation/lexicon/suppress"},
    {"POST", "/dictation/lexicon/words/add"},
    {"POST", "/dictation/lexicon/words/update"},
    {"POST", "/dictation/lexicon/words/remove"},
    {"POST", "/dictation/lexicon/fixes/add"},
    {"POST", "/dictation/lexicon/fixes/remove"},
    {"POST", "/dictation/lexicon/phrases/add"},
    {"POST", "/dictation/lexicon/phrases/update"},
    {"POST", "/dictation/lexicon/phrases/remove"},
    {"GET", "/dictation/history"},
    {"POST", "/dictation/history/delete"},
    {"POST", "/dictation/history/clear"},
    {"POST", "/dictation/learn/check"},
    {"POST", "/dictation/learn/accept"},
    {"POST", "/dictation/learn/decline"},
    {"POST", "/dictation/sessions"},
    {"POST", "/dictation/sessions/{id}/parts"},
    {"POST", "/dictation/sessions/{id}/finish"},
    {"POST", "/dictation/sessions/{id}/discard"},
    {"GET", "/dictation/recovery"},
    {"POST", "/dictation/recovery/{id}/transcribe"},
    {"POST", "/dictation/recovery/{id}/discard"},
    {"GET", "/agents/{id}/artifacts/{artifact_id}/file"},
    {"GET", "/helpers/{id}/artifacts/{artifact_id}/file"},
    {"GET", "/helpers/{id}/work-files"},
    {"POST", "/helpers/{id}/work-files/preview"},
    {"POST", "/agents/{id}/retry"},
    {"POST", "/agents/{id}/brief"},
    {"POST", "/agents/{id}/run-to-finish"},
    {"POST", "/agents/{id}/hand-off"},
    {"POST", "/jobs/hand-off"},
    {"GET", "/jobs/settings"},
    {"POST", "/jobs/settings"},
    {"GET", "/jobs/usage"},
    {"GET", "/jobs/answer-style"},
    {"POST", "/jobs/answer-style"},
    {"GET", "/desktop/drive"},
    {"POST", "/desktop/drive/settings"},
    {"POST", "/desktop/drive/{id}/resume"},
    {"POST", "/desktop/drive/{id}/stop"},
    {"GET", "/voice/languages"},
    {"POST", "/voice/languages"},
    {"POST", "/look/read"},
    {"POST", "/look/veil"},
    {"POST", "/look/never-show"},
    {"POST", "/ink/window-at"},
    {"POST", "/ink/read"},
    {"POST", "/realtime/hosted-call"},
    {"POST", "/realtime/hosted-call/end"},
    {"GET", "/receipt/status"},
    {"GET", "/receipt/month"},
    {"GET", "/receipt/day"},
    {"GET", "/receipt/export"},
    {"POST", "/receipt/forget"},
    {"GET", "/receipt/settings"},
    {"POST", "/receipt/settings"},
    {"POST", "/receipt/top-up"},
    {"POST", "/receipt/voice"},
    {"POST", "/receipt/allowance"},
    {"GET", "/receipt/jobs/{id}"},
    {"POST", "/receipt/jobs/{id}/cap"},
    {"GET", "/receipt/prices"},
    {"POST", "/real-check/scan"},
    {"POST", "/real-check/judge"},
    {"GET", "/oneway"},
    {"POST", "/oneway/doors/{id}"},
    {"POST", "/oneway/leases/{id}/revoke"},
    {"POST", "/oneway/settings"},
    {"POST", "/your-turn/probe"},
    {"POST", "/red-pen/scan"},
    {"POST", "/red-pen/check"},
    {"POST", "/red-pen/apply"},
    {"GET", "/ping-me"},
    {"POST", "/ping-me/start"},
    {"POST", "/ping-me/stop"},
    {"POST", "/ping-me/forget"},
    {"GET", "/margin/notes"},
    {"POST", "/margin/pin"},
    {"POST", "/margin/add"},
    {"POST", "/margin/remove"},
    {"POST", "/margin/check"},
    {"POST", "/whisper/poll"},
    {"POST", "/whisper/stop"},
    {"POST", "/whisper/read"},
    {"POST", "/whisper/explain"},
    {"POST", "/whisper/fixed"},
    {"GET", "/whisper/journal"},
    {"POST", "/whisper/remove"},
    {"POST", "/whisper/forget"},
    {"POST", "/whisper/snooze"},
    {"POST", "/clips/scan"},
    {"POST", "/postcards/identify"},
    {"POST", "/postcards/resolve"},
    {"POST", "/postcards/phrase"},
    {"GET", "/park"},
    {"POST", "/park/save"},
    {"POST", "/park/restore"},
    {"POST", "/park/remove"},
    {"POST", "/park/forget"},
    {"POST", "/debrief/extract"},
};

// The merged table holds exactly the API's pairs: none missing, none beside them.
TEST(RuntimeRoutes, TheMergedTableHoldsEveryRouteOfTheApiAndNoOther) {
  // As sets, the two lists are compared by content alone. The order of registration is left to the
  // tests of the `Allow` header.
  std::set<std::pair<std::string, std::string>> table;
  for (const app::Route& route : main_entry::routes()) table.emplace(route.method, route.pattern);
  const std::set<std::pair<std::string, std::string>> api(kApi.begin(), kApi.end());
  // The set drops a repeated pair without a word, so the sizes differ exactly when kApi lists one
  // twice. A repeat would also put a method twice into the `Allow` value that the guard test below
  // builds from kApi.
  ASSERT_EQ(api.size(), kApi.size()) << "a pair is listed twice";
  // The differences are collected in both directions before anything is checked, so one run names
  // every route to add or remove.
  std::vector<std::string> missing, extra;
  for (const auto& [method, pattern] : api)
    if (!table.contains({method, pattern})) missing.push_back(method + " " + pattern);
  for (const auto& [method, pattern] : table)
    if (!api.contains({method, pattern})) extra.push_back(method + " " + pattern);
  EXPECT_EQ(missing, std::vector<std::string>{});
  EXPECT_EQ(extra, std::vector<std::string>{});
}

// The POST pairs of the API whose body is no JSON record, by what they read instead. Every other
// POST reads a record, and no GET reads its body.
const std::vector<std::pair<std::pair<std::string, std::string>, app::BodyKind>> kNoRecord = {
    {{"POST", "/realtime/client-secret"}, app::BodyKind::raw},
    {{"POST", "/receipt/forget"}, app::BodyKind::none},
    {{"POST", "/oneway/leases/{id}/revoke"}, app::BodyKind::none},
};

// The exceptions are looked up first, then the method decides. POST "/receipt/forget" is listed
// and gives none, POST "/receipt/settings" is not and gives json, and every GET gives none. A new
// POST that reads no record has to be added to kNoRecord, or the guard test will expect json from
// it.
app::BodyKind api_body(const std::string& method, const std::string& pattern) {
  for (const auto& [pair, body] : kNoRecord)
    if (pair == std::pair{method, pattern}) return body;
  return method == "POST" ? app::BodyKind::json : app::BodyKind::none;
}

// Bodies that no record reads, with the plain-text refusal each gets before the handler runs:
// text that is not JSON, and JSON that is no record (every record is an object, or an array of
// its members).
struct Unread {
  std::string body;
  uint16_t status;
  // Only the start of the message is compared, because what follows depends on the parser's
  // position or on the record the route reads.
  std::string starts;
};
// These two strings have to stay above kUnread. Objects at namespace scope are initialised in the
// order they are written, and kUnread copies from both.
const std::string kNotJson = "Failed to parse the request body as JSON: ";
const std::string kWrongShape = "Failed to deserialize the JSON body into the target type: ";
// The empty body belongs with the text that is not JSON and gives 400. A quoted string, a number,
// true and null are complete JSON values, so they get past the parser and fail on their type with
// 422. Objects and arrays are left out, since some records could accept them.
const std::vector<Unread> kUnread = {
    {"", 400, kNotJson},
    {"{", 400, kNotJson},
    {"not json", 400, kNotJson},
    {R"("x")", 422, kWrongShape + "invalid type: "},
    {"7", 422, kWrongShape + "invalid type: "},
    {"true", 422, kWrongShape + "invalid type: "},
    {"null", 422, kWrongShape + "invalid type: "},
};

// Each pair of the API sits behind the guard and the body limit, and its path, with a sample in
// each parameter, reaches its own pattern: a literal segment wins over another pattern's
// parameter (PUT, which no path answers, shows the methods of the pattern reached). A route that
// reads a JSON record refuses in plain text a body that is not JSON or not a record; the
// harness's state lacks most services, so the refusal shows that the handler never ran.
TEST(RuntimeRoutes, EveryRouteOfTheApiIsGuardedLimitedAndReachesItsOwnPattern) {
  auto api = runtime_api();
  // The body kinds as the real table registers them, kept by pair so they can be held against what
  // api_body expects.
  std::map<std::pair<std::string, std::string>, app::BodyKind> table;
  for (const app::Route& route : main_entry::routes())
    table.emplace(std::pair{route.method, route.pattern}, route.body);
  // Builds the expected header from kApi in the order listed there. For "/agents" the GET gives
  // "GET,HEAD" and the POST after it adds ",POST". The order of a path's entries in kApi therefore
  // matters: with the POST first, the result would be "POST,GET,HEAD" and the comparison would
  // fail.
  auto allow_of = [](const std::string& pattern) {
    std::string allow;
    for (const auto& [method, listed] : kApi) {
      if (listed != pattern) continue;
      allow += (allow.empty() ? "" : ",") + method + (method == "GET" ? ",HEAD" : "");
    }
    return allow;
  };
  // One request serves all the POST routes, with its method and target replaced each time, so the
  // large body is built once. Its headers come from request() because without them the guard would
  // answer 401 before the size counted.
  http::Request oversized;
  oversized.headers = request("GET", "/").headers;
  oversized.headers.emplace_back("content-type", "application/json");
  // One byte over the limit. The spaces are not JSON either, so a 413 also shows that the size is
  // checked before the body is parsed.
  oversized.body.assign(app::kBodyLimit + 1, ' ');
  for (const auto& [method, pattern] : kApi) {
    const std::string path = testing_support::sample_path(pattern, "x");
    SCOPED_TRACE(method + " " + path);
    // GET "/health" is left out because it answers without the guard.
    if (!(method == "GET" && path == "/health")) {
      auto refused = api.send(request(method, path, false));
      EXPECT_EQ(refused.status, 401);
      EXPECT_EQ(refused.body, R"({"error":"Unauthorized local ostrel request."})");
    }
    // The limit is checked on every POST, including those that take a raw body or none.
    if (method == "POST") {
      oversized.method = method;
      oversized.target = path;
      auto too_big = api.send(oversized);
      EXPECT_EQ(too_big.status, 413);
      EXPECT_EQ(too_big.body, "Failed to buffer the request body: length limit exceeded");
    }
    const auto registered = table.find({method, pattern});
    // A pair missing from the table must end the test here, as the next line reads through the
    // iterator.
    ASSERT_NE(registered, table.end());
    // Without this check a route that stopped reading a record would only skip the refusals below,
    // and the test would still pass.
    EXPECT_EQ(registered->second, api_body(method, pattern));
    if (registered->second == app::BodyKind::json) {
      for (const Unread& c : kUnread) {
        SCOPED_TRACE(c.body);
        auto r = request(method, path);
        // Needed to reach the parser: without the header each of these bodies would get 415.
        r.headers.emplace_back("content-type", "application/json");
        r.body = c.body;
        auto refused = api.send(r);
        EXPECT_EQ(refused.status, c.status);
        EXPECT_EQ(refused.header("content-type"), "text/plain; charset=utf-8");
        EXPECT_TRUE(refused.body.starts_with(c.starts)) << refused.body;
      }
    }
    auto reached = api.send(request("PUT", path));
    EXPECT_EQ(reached.status, 405);
    // This catches a path caught by the wrong pattern. If "/agents/work-folder" ended up at
    // "/agents/{id}", the header would read "GET,HEAD" where "POST" is expected.
    EXPECT_EQ(reached.header("allow"), allow_of(pattern));
  }
}

// The routes whose body is the empty record refuse one that carries anything, before their
// handler runs: an object with a member, or an array with an element.
TEST(RuntimeRoutes, TheRoutesOfTheEmptyRecordRefuseABodyThatCarriesAnything) {
  auto api = runtime_api();
  // Listed by hand and sent as POST. "/helpers/interviews" also has a GET, which this test leaves
  // alone.
  const std::vector<std::string> empty_record = {
      "/connectors/{slug}/connect",
      "/connectors/accounts/{id}/refresh",
      "/connectors/accounts/{id}/disconnect",
      "/connectors/mcp/{id}/probe",
      "/desktop/takeover/stop",
      "/helpers/interviews",
      "/voice/memory/clear",
      "/voice/memory/compact",
      "/routines/{id}/delete",
      "/routines/{id}/run",
      "/browser/disconnect",
  };
  // The member counts by being there, whatever its value, so null is refused just as 1 is. The
  // array fails on its length instead: the empty record has no members, so only an array of no
  // elements could stand for it.
  const std::vector<std::pair<std::string, std::string>> carried = {
      {R"({"x":1})", "x: unknown field `x`"},
      {R"({"x":null})", "x: unknown field `x`"},
      {"[1]", "invalid length 1, expected struct EmptyRequest with 0 elements"},
  };
  for (const std::string& pattern : empty_record) {
    for (const auto& [body, reason] : carried) {
      SCOPED_TRACE(pattern + " " + body);
      auto refused = api.post(testing_support::sample_path(pattern, "x"), body);
      EXPECT_EQ(refused.status, 422);
      EXPECT_EQ(refused.header("content-type"), "text/plain; charset=utf-8");
      // The whole message is compared here, not just its start, since all these routes read the
      // same record and so give the same reason.
      EXPECT_EQ(refused.body, kWrongShape + reason);
    }
  }
}

}  // namespace
