/*
 * Exercises the router from token check to handler answer, without a network: requests are built
 * in memory and handed to `route`, which returns the response. Most tests share one table of small
 * routes whose replies show which route answered and with what parameters. The steps are also
 * checked apart, as `check_head` and `decide` judge a request from its head and `answer` then runs
 * the chosen route. The functions for path segments and content types are called directly at the
 * end.
 */
#include "app/router.hpp"

#include <gtest/gtest.h>

#include "app/guard.hpp"
#include "app/root_records.hpp"
#include "support/route_harness.hpp"

namespace {

using testing_support::request;
const std::string& kToken = testing_support::kLocalToken;

// Echoes which route answered and the decoded parameters.
app::Handler echo(std::string name) {
  return [name](app::AppState&, const app::Incoming& incoming) -> models::Result<http::Response> {
    std::string text = name;
    for (auto& [k, v] : incoming.params.values) text += " " + k + "=" + v;
    return http::Response::text(200, text);
  };
}

// Test routes that stand in for features, so the rules every route shares can be checked
// without a feature.
app::Router test_router() {
  app::Routes routes;
  routes.push_back(app::get("/health", echo("health")));
  routes.push_back(app::get("/agents", echo("list")));
  routes.push_back(app::post_json<app::EmptyRequest>(
      "/agents", [](app::AppState&, const app::Incoming&, app::EmptyRequest) {
        return models::Result<http::Response>(http::Response::text(200, "start"));
      }));
  routes.push_back(app::get("/agents/{id}", echo("one")));
  routes.push_back(app::post_json<app::EmptyRequest>(
      "/agents/{id}/cancel", [](app::AppState&, const app::Incoming& incoming, app::EmptyRequest) {
        return models::Result<http::Response>(
            http::Response::text(200, "cancel " + std::string(incoming.param("id"))));
      }));
  // Shares its shape with "/agents/{id}", which is registered earlier; that the literal still wins
  // shows that precedence does not come from the order of registration.
  routes.push_back(app::post_json<app::WorkFolderRequest>(
      "/agents/work-folder", [](app::AppState&, const app::Incoming&, app::WorkFolderRequest r) {
        return models::Result<http::Response>(http::Response::text(200, "folder " + r.path));
      }));
  routes.push_back(app::get("/agents/{id}/artifacts/{artifact_id}", echo("artifact")));
  // Answers with the length of the body, which lets the limit test see that a large body arrived
  // whole.
  routes.push_back(app::post_raw("/raw", [](app::AppState&, const app::Incoming& incoming) {
    return models::Result<http::Response>(
        http::Response::text(200, std::to_string(incoming.request.body.size())));
  }));
  // Registered as quick, which `decide` reports as `may_block` being false; the handler gets the
  // state as const.
  routes.push_back(
      app::quick_get("/quick/{id}", [](const app::AppState&, const app::Incoming& incoming) {
        return models::Result<http::Response>(
            http::Response::text(200, "quick " + std::string(incoming.param("id"))));
      }));
  // The one route whose handler returns an error in place of a response.
  routes.push_back(app::get("/fails", [](app::AppState&, const app::Incoming&) {
    return models::Result<http::Response>(
        std::unexpected(models::AppError::unavailable("The store is away.")));
  }));
  return app::Router(testing_support::route_state(), std::move(routes));
}

// Called on successes and refusals alike, since these two headers must not depend on how far a
// request got.
void expect_local_headers(const http::Response& r) {
  EXPECT_EQ(r.header("cache-control"), "no-store");
  EXPECT_EQ(r.header("x-content-type-options"), "nosniff");
}

// The request is made without its usual token, so the given value is the only authorization
// header. The lower-case name also shows that header names match in either case.
http::Request with_auth(std::string method, std::string target, std::string value) {
  auto r = request(std::move(method), std::move(target), false);
  r.headers.emplace_back("authorization", std::move(value));
  return r;
}

// The path leads nowhere on purpose: 404 means the guard let the request through to routing, 401
// that it did not. The scheme is matched by case and with exactly one space, and the token by its
// full length, so a token that is cut, altered or extended by a single byte fails.
TEST(Guard, AcceptsOnlyTheExactBearerToken) {
  auto router = test_router();
  struct Case {
    std::string value;
    int status;
  } cases[] = {
      {"Bearer " + kToken, 404},
      {"bearer " + kToken, 401},
      {"Bearer  " + kToken, 401},
      {"Bearer " + kToken + " ", 401},
      {"Bearer " + kToken.substr(1), 401},
      {"Bearer " + kToken.substr(0, kToken.size() - 1) + "y", 401},
      {"Bearer " + kToken + "\x7f", 401},
      {"Bearer " + kToken + "\xc3\xa9", 401},
      {"Bearer\t" + kToken, 401},
      {kToken, 401},
      {"", 401},
  };
  for (const auto& c : cases) {
    auto r = router.route(with_auth("GET", "/nothing-here", c.value));
    EXPECT_EQ(r.status, c.status) << c.value;
    expect_local_headers(r);
    if (c.status == 401) {
      EXPECT_EQ(r.body, R"({"error":"Unauthorized local ostrel request."})");
      EXPECT_EQ(r.header("content-type"), "application/json");
    }
  }
  // No header at all is answered like a wrong one.
  EXPECT_EQ(router.route(request("GET", "/nothing-here", false)).status, 401);
}

// Later headers neither rescue a bad first one nor spoil a good one.
TEST(Guard, JudgesTheFirstAuthorizationHeader) {
  auto router = test_router();
  auto good_first = with_auth("GET", "/agents", "Bearer " + kToken);
  good_first.headers.emplace_back("Authorization", "Bearer wrong");
  EXPECT_EQ(router.route(good_first).status, 200);
  auto bad_first = with_auth("GET", "/agents", "Bearer wrong");
  bad_first.headers.emplace_back("Authorization", "Bearer " + kToken);
  EXPECT_EQ(router.route(bad_first).status, 401);
}

// The exemption is for that method and that path together: HEAD on the same path needs a token
// although it is answered from the same route, and "/health/" is a different path. A query string
// does not end the exemption. With a token, the same requests get the router's ordinary 404, 405
// or 200.
TEST(Guard, OnlyGetHealthPassesWithoutAToken) {
  auto router = test_router();
  struct Case {
    const char* method;
    const char* target;
    bool token;
    int status;
  } cases[] = {
      {"GET", "/health", false, 200},    {"GET", "/health?x=1", false, 200},
      {"HEAD", "/health", false, 401},   {"OPTIONS", "/health", false, 401},
      {"POST", "/health", false, 401},   {"GET", "/health/", false, 401},
      {"GET", "/health/", true, 404},    {"POST", "/health", true, 405},
      {"OPTIONS", "/health", true, 405}, {"HEAD", "/health", true, 200},
  };
  for (const auto& c : cases) {
    auto r = router.route(request(c.method, c.target, c.token));
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target << " " << c.token;
    expect_local_headers(r);
  }
}

// Segments are split before they are decoded, so "%2F" ends up as a slash inside one parameter and
// does not start a new segment. A parameter does not match an empty segment, hence the 404 for
// "/agents/" and "/agents//artifacts/2".
TEST(Router, LiteralSegmentsWinAndParametersArriveDecoded) {
  auto router = test_router();
  struct Case {
    const char* method;
    const char* target;
    int status;
    // Null where the text of the answer is not checked.
    const char* body;
  } cases[] = {
      {"GET", "/agents", 200, "list"},
      {"GET", "/agents/abc", 200, "one id=abc"},
      {"GET", "/agents/a%20b%2Fc", 200, "one id=a b/c"},
      {"GET", "/agents/caf%C3%A9", 200, "one id=caf\xc3\xa9"},
      {"GET", "/agents/1/artifacts/2", 200, "artifact id=1 artifact_id=2"},
      {"GET", "/agents/", 404, ""},
      {"GET", "/agents//artifacts/2", 404, ""},
      {"GET", "/Agents", 404, ""},
      {"GET", "/agents/abc/", 404, ""},
      {"GET", "/agents/%FF", 400, nullptr},
      {"GET", "/agents/work-folder", 405, ""},
      {"GET", "/agents/x/cancel", 405, ""},
  };
  for (const auto& c : cases) {
    auto r = router.route(request(c.method, c.target));
    // The 405 for GET on "/agents/work-folder" shows that a matching literal path is not given up
    // for "/agents/{id}" just because it lacks the method.
    EXPECT_EQ(r.status, c.status) << c.target;
    if (c.body) {
      EXPECT_EQ(r.body, c.body) << c.target;
    }
  }
  // A literal that leads nowhere falls back to the parameter.
  auto cancel = request("POST", "/agents/work-folder/cancel");
  // The route takes JSON, so without this header the answer would be 415 before the handler could
  // echo its parameter.
  cancel.headers.emplace_back("content-type", "application/json");
  cancel.body = "{}";
  EXPECT_EQ(router.route(cancel).body, "cancel work-folder");
}

// HEAD is listed wherever GET is registered, although no route names it. The list covers the
// routes of the matched path only: "/agents/7" leaves out the POST that "/agents" has.
TEST(Router, NotAllowedListsThePathsMethods) {
  auto router = test_router();
  struct Case {
    const char* method;
    const char* target;
    const char* allow;
  } cases[] = {
      {"POST", "/health", "GET,HEAD"},
      {"GET", "/agents/work-folder", "POST"},
      {"DELETE", "/agents", "GET,HEAD,POST"},
      {"OPTIONS", "/agents/7", "GET,HEAD"},
  };
  for (const auto& c : cases) {
    auto r = router.route(request(c.method, c.target));
    EXPECT_EQ(r.status, 405) << c.target;
    EXPECT_EQ(r.header("allow"), c.allow) << c.target;
    EXPECT_EQ(r.body, "");
    expect_local_headers(r);
  }
}

// A route with the method and path shape of an earlier one could never answer: the router lists
// it for the composition root to refuse, and the first keeps answering.
TEST(Router, ARouteRegisteredTwiceIsListed) {
  app::Routes routes;
  routes.push_back(app::get("/a", echo("first")));
  routes.push_back(app::get("/b/{id}", echo("param")));
  routes.push_back(app::get("/a", echo("again")));
  routes.push_back(app::post_raw("/a", echo("post")));
  routes.push_back(app::get("/b/{key}", echo("renamed")));
  routes.push_back(app::get("/b/c", echo("literal")));
  app::Router router(testing_support::route_state(), std::move(routes));
  // Parameter names do not count towards the shape, so "/b/{key}" repeats "/b/{id}" and is listed
  // under its own spelling. The POST on "/a" differs by method and "/b/c" by its literal, so
  // neither is listed.
  EXPECT_EQ(router.duplicates(), (std::vector<std::string>{"GET /a", "GET /b/{key}"}));
  EXPECT_EQ(router.route(request("GET", "/a")).body, "first");
  EXPECT_EQ(router.route(request("GET", "/b/x")).body, "param id=x");
  EXPECT_EQ(router.route(request("GET", "/b/c")).body, "literal");
  // The repeated GET does not show up twice in the header.
  EXPECT_EQ(router.route(request("PUT", "/a")).header("allow"), "GET,HEAD,POST");
  EXPECT_EQ(test_router().duplicates(), std::vector<std::string>{});
}

TEST(Router, HeadAnswersLikeGetWithoutTheBody) {
  auto router = test_router();
  auto get = router.route(request("GET", "/agents/9"));
  auto head = router.route(request("HEAD", "/agents/9"));
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  // The length is that of the body GET would send, here 8 for "one id=9", although HEAD sends
  // none.
  EXPECT_EQ(head.header("content-length"), std::to_string(get.body.size()));
}

// The checks run in a fixed order and each has its status: 415 for the content type, 400 for text
// that is not JSON, 422 for JSON that does not fit the record. A case with a wrong type and a good
// body therefore gets 415.
TEST(Router, JsonBodiesAreCheckedBeforeTheHandler) {
  auto router = test_router();
  struct Case {
    // Empty means that no content type header is sent at all.
    std::optional<std::string> type;
    std::string body;
    int status;
    std::string text;  // prefix of the answer
  } cases[] = {
      {std::nullopt, "{}", 415, "Expected request with `Content-Type: application/json`"},
      {"text/plain", "{}", 415, "Expected request with `Content-Type: application/json`"},
      {"application/jsonx", "{}", 415, "Expected"},
      {"application/+json", "{}", 415, "Expected"},
      {"application/json", "{}", 422,
       "Failed to deserialize the JSON body into the target type: missing field `path`"},
      {"application/json", R"({"path":"/w"})", 200, "folder /w"},
      {"Application/JSON; charset=utf-8", R"(["/w"])", 200, "folder /w"},
      {"application/vnd.ostrel+json", R"({"path":"/w"})", 200, "folder /w"},
      {"application/json", "", 400, "Failed to parse the request body as JSON: "},
      {"application/json", "{", 400, "Failed to parse the request body as JSON: "},
      {"application/json", std::string(R"({"path":"/w"})") + '\0' + "garbage", 400,
       "Failed to parse the request body as JSON: "},
      {"application/json", R"({"path":"/a","path":"/b"})", 422,
       "Failed to deserialize the JSON body into the target type: duplicate field `path`"},
      {"application/json", R"({"path":1})", 422,
       "Failed to deserialize the JSON body into the target type: path: invalid type"},
      {"application/json", R"({"path":"/a","x":1})", 422,
       "Failed to deserialize the JSON body into the target type: x: unknown field `x`"},
  };
  for (const auto& c : cases) {
    auto r = request("POST", "/agents/work-folder");
    // Added only when the case has one, as a missing header and an unsuitable one are separate
    // cases.
    if (c.type) r.headers.emplace_back("Content-Type", *c.type);
    r.body = c.body;
    auto reply = router.route(r);
    EXPECT_EQ(reply.status, c.status) << c.body << " " << c.type.value_or("-");
    // Compared as a prefix, because some expected texts stop where the parser's own details begin.
    // The case with a NUL byte needs the whole body to be parsed: stopping at the NUL would accept
    // the valid object in front of it.
    EXPECT_TRUE(reply.body.starts_with(c.text)) << reply.body;
    if (c.status != 200) {
      EXPECT_EQ(reply.header("content-type"), "text/plain; charset=utf-8");
    }
    expect_local_headers(reply);
  }
}

TEST(Router, TheBodyLimitCoversEveryRoute) {
  auto router = test_router();
  auto raw = request("POST", "/raw");
  // Exactly the limit is still accepted; the one byte pushed on afterwards makes the difference
  // between 200 and 413.
  raw.body.assign(app::kBodyLimit, 'a');
  EXPECT_EQ(router.route(raw).body, std::to_string(app::kBodyLimit));
  raw.body.push_back('a');
  auto refused = router.route(raw);
  EXPECT_EQ(refused.status, 413);
  EXPECT_EQ(refused.body, "Failed to buffer the request body: length limit exceeded");
  expect_local_headers(refused);
}

// An answer here means that the request can be refused without its body, which none of these
// requests has. The order shows as well: the token comes first, then the path, the method and the
// content type.
TEST(Router, CheckHeadDecidesWhatTheHeadAloneTells) {
  auto router = test_router();
  EXPECT_EQ(router.check_head(request("GET", "/agents", false))->status, 401);
  EXPECT_EQ(router.check_head(request("GET", "/none"))->status, 404);
  EXPECT_EQ(router.check_head(request("PUT", "/agents"))->status, 405);
  EXPECT_EQ(router.check_head(request("POST", "/agents"))->status, 415);
  auto json = request("POST", "/agents");
  json.headers.emplace_back("content-type", "application/json");
  // No answer means that nothing in the head speaks against the request, so the body has to be
  // read.
  EXPECT_EQ(router.check_head(json), std::nullopt);
  expect_local_headers(*router.check_head(request("GET", "/none")));
}

// The server asks `decide` once, from the head, and has the chosen route answer the whole
// request: the same answer as routing it afresh, its parameters read off the path.
TEST(Router, TheRouteDecidedFromTheHeadAnswersTheRequest) {
  // The second case goes through the literal "work-folder", which has no artifacts below it, and
  // so falls back to the parameter. "/quick/%FF" is not decided by the head although it ends in
  // 400: its parameter is decoded only when the route answers.
  auto router = test_router();
  struct Case {
    const char* method;
    const char* target;
    bool decided_by_head;  // answered before the body
    bool may_block;
    int status;
  } cases[] = {
      {"GET", "/agents/a%20b/artifacts/c%2Fd?x=1", false, true, 200},
      {"GET", "/agents/work-folder/artifacts/x", false, true, 200},
      {"GET", "/quick/x%41", false, false, 200},
      {"HEAD", "/quick/x", false, false, 200},
      {"GET", "/quick/%FF", false, false, 400},
      {"GET", "/health", false, true, 200},
      {"GET", "/none", true, true, 404},
      {"PUT", "/quick/x", true, true, 405},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    auto r = request(c.method, c.target);
    auto decided = router.decide(r);
    // Asserted, because the next line uses the chosen route whenever there is no early answer.
    ASSERT_EQ(decided.answer.has_value(), c.decided_by_head);
    http::Response reply = decided.answer ? *decided.answer : router.answer(r, decided.route);
    EXPECT_EQ(reply.status, c.status);
    expect_local_headers(reply);
    // Without a chosen route there is nothing more to compare, so `may_block` is not checked in
    // the 404 and 405 cases.
    if (c.decided_by_head) continue;
    EXPECT_EQ(decided.may_block, c.may_block);
    // Routing the same request again from the start must give the same body and headers, so the
    // two ways of answering cannot drift apart.
    http::Response routed = router.route(r);
    EXPECT_EQ(reply.body, routed.body);
    EXPECT_EQ(reply.headers, routed.headers);
  }
  EXPECT_EQ(router.route(request("GET", "/quick/x%41")).body, "quick xA");
  EXPECT_EQ(router.route(request("GET", "/agents/a%20b/artifacts/c%2Fd")).body,
            "artifact id=a b artifact_id=c/d");
}

// The handler's `unavailable` error becomes status 503, with its message as the "error" field of a
// JSON body.
TEST(Router, HandlerErrorsAreAppErrorAnswers) {
  auto router = test_router();
  auto r = router.route(request("GET", "/fails"));
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.body, R"({"error":"The store is away."})");
  expect_local_headers(r);
}

TEST(Router, AHandlerReadsAParameterByNameAndAnAbsentOneAsEmpty) {
  const http::Request request = testing_support::request("GET", "/agents/1/artifacts/2");
  // The parameters are filled in by hand and differ from the "1" and "2" of the path, which shows
  // that `param` looks only at the decoded values. Names match by case, and an unknown name gives
  // an empty text, the same as an empty value would.
  const app::Incoming incoming{request, {{{"id", "a b"}, {"artifact_id", "c/d"}}}};
  EXPECT_EQ(incoming.param("id"), "a b");
  EXPECT_EQ(incoming.param("artifact_id"), "c/d");
  EXPECT_EQ(incoming.param("ID"), "");
  EXPECT_EQ(incoming.param("name"), "");
}

// Decoding a segment is more lenient than decoding a query: a broken escape is kept here, where a
// query with "%zz" is refused. In "%%41" the first "%" stays and "%41" becomes "A". Only a result
// that is not valid UTF-8 is refused, so "%00" passes as a single zero byte.
TEST(Router, PathParametersDecodeLikeTheyWereSent) {
  struct Case {
    std::string segment;
    std::optional<std::string> decoded;  // none: refused as not UTF-8
  } cases[] = {
      {"abc", "abc"},
      {"a%20b", "a b"},
      {"a+b", "a+b"},  // a path is not a form: "+" stays
      {"%2F%2f", "//"},
      {"caf%C3%A9", "caf\xc3\xa9"},
      {"%41%42", "AB"},
      // A "%" that does not start an escape of two hex digits stays as it was sent.
      {"%zz", "%zz"},
      {"%", "%"},
      {"a%", "a%"},
      {"%4", "%4"},
      {"%4g", "%4g"},
      {"%%41", "%A"},
      {"%41%", "A%"},
      {"100%25", "100%"},
      {"%00", std::string(1, '\0')},
      {"%FF", std::nullopt},
      {"%C3", std::nullopt},
      {"%C3%A", std::nullopt},  // C3 starts a character that the stray "%A" does not finish
  };
  for (const auto& c : cases)
    EXPECT_EQ(app::percent_decode_segment(c.segment), c.decoded) << c.segment;
}

// Spaces around the type and anything after ";" are ignored. The main type must be "application",
// with the subtype either "json" or ending in "+json", so "json-seq" and "text/json" do not count.
TEST(ContentType, JsonTypesOnly) {
  EXPECT_TRUE(app::is_json_content_type("application/json"));
  EXPECT_TRUE(app::is_json_content_type(" application/problem+json ;charset=utf-8"));
  EXPECT_FALSE(app::is_json_content_type("application/json-seq"));
  EXPECT_FALSE(app::is_json_content_type("text/json"));
  EXPECT_FALSE(app::is_json_content_type("json"));
}

}  // namespace
