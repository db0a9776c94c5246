// The look routes over the router: their bodies are read strictly, the screen is read through the
// installed platform, and the Never Show list goes to the task registry as a whole or not at all.

#include "look/api/routes.hpp"

#include <gtest/gtest.h>

#include <string>

#include "agents/registry/registry.hpp"
#include "models/ids.hpp"
#include "models/json.hpp"
#include "platform/sim/png_image.hpp"
#include "support/desktop_scenes.hpp"
#include "support/route_harness.hpp"
#include "support/sim_scenes.hpp"
#include "support/turn_fixture.hpp"

namespace {

using namespace desktop_testing;
namespace json = models::json;

class LookRoutes : public testing_support::TurnFixture {
 protected:
  void SetUp() override {
    TurnFixture::SetUp();
    // The routes and the test hold the same registry, so never_show() shows what a post has
    // stored. It is built from the base fixture's agents, which is why the base SetUp runs first.
    registry = std::make_shared<agents::Agents>(*agents);
    // Optional because it can be built only once the registry exists.
    harness.emplace(app::AppState{.agents = registry}, look::api::routes());
  }
  void TearDown() override {
    // The installed platform outlives a test object, so it is taken out here; otherwise a later
    // test would read this one's screen. For a test that installed none this changes nothing.
    platform::install(nullptr);
    TurnFixture::TearDown();
  }

  json::Value body_of(const http::Response& r) {
    // With false as the last argument, a body that is not JSON gives a discarded value instead of
    // an exception, and the comparison that follows fails.
    return json::Value::parse(r.body, nullptr, false);
  }

  std::shared_ptr<agents::Agents> registry;
  std::optional<testing_support::RouteHarness> harness;
};

TEST_F(LookRoutes, NeverShowReplacesTheRegistrysListWholeOrNotAtAll) {
  struct Case {
    const char* name;
    std::string body;
    uint16_t status;
    std::string answer;
    std::vector<std::string> list;
  };
  // One name more than the limit of 100. The names are alike and still count one by one.
  std::string hundred_and_one = "{\"neverShow\":[";
  for (int i = 0; i < 101; ++i) hundred_and_one += std::string(i ? "," : "") + "\"App\"";
  hundred_and_one += "]}";
  // The cases share one registry and depend on their order: the two refusals expect the list that
  // the first case stored. In "a bad name", Mail is valid but must not be stored, because the
  // second name is blank. Names are trimmed before they are kept. The array form gives the members
  // by position, without their names.
  const Case cases[] = {
      {"two names",
       R"({"neverShow":[" Slack ","Notes"]})",
       200,
       R"({"apps":2})",
       {"Slack", "Notes"}},
      {"101 names",
       hundred_and_one,
       400,
       R"({"error":"Never Show holds up to 100 apps."})",
       {"Slack", "Notes"}},
      {"a bad name",
       R"({"neverShow":["Mail","\t"]})",
       400,
       R"({"error":"A Never Show app name is invalid."})",
       {"Slack", "Notes"}},
      {"an empty list", R"({"neverShow":[]})", 200, R"({"apps":0})", {}},
      {"an array form", R"([["Mail"]])", 200, R"({"apps":1})", {"Mail"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = harness->post("/look/never-show", c.body);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.answer);
    EXPECT_EQ(registry->never_show(), c.list);
  }
}

TEST_F(LookRoutes, BodiesAreReadStrictly) {
  struct Case {
    const char* path;
    std::string body;
    std::vector<std::string> named;
  };
  // The last column lists words that must appear in the refusal. An unknown member is answered
  // with the names that are accepted, and an unknown scope with its two choices, so a caller can
  // correct the body from the message.
  const Case cases[] = {
      {"/look/read", R"({"question":"hi","extra":1})", {"extra", "question", "neverShow", "force"}},
      {"/look/veil", R"({"bounds":{"x":0,"y":0,"width":1,"height":1}})", {"image"}},
      {"/look/veil", R"({"image":"x"})", {"bounds"}},
      {"/look/veil",
       R"({"image":"x","bounds":{"x":0,"y":0,"width":1,"height":1},"scope":"all"})",
       {"window", "display"}},
      {"/look/veil", R"({"image":"x","bounds":{"x":0,"y":0,"width":1},"scope":null})", {"height"}},
      {"/look/never-show", R"({})", {"neverShow"}},
      {"/look/never-show", R"({"neverShow":[],"more":true})", {"more"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto reply = harness->post(c.path, c.body);
    EXPECT_EQ(reply.status, 422);
    for (const auto& name : c.named) EXPECT_NE(reply.body.find(name), std::string::npos) << name;
  }
}

TEST_F(LookRoutes, ReadAndVeilTheInstalledScreen) {
  // One app in front with one text in its window. The lambda is there because node() takes no
  // value: it makes the node, sets the value and hands it over in place.
  Scene s = desk(
      {desktop_testing::app(501, "Mail",
                            {window(11, {100, 80, 800, 600},
                                    node("w", "AXWindow", {100, 80, 800, 600}, {[] {
                                           Node n = node("t", "AXStaticText", {110, 100, 600, 20});
                                           n.value = platform::ax::Value(
                                               "Your verification code is 482913, do not "
                                               "share it with anyone.");
                                           return n;
                                         }()}))},
                            true)});
  // From here until TearDown the routes read this screen.
  platform::install(std::make_shared<platform::sim::SimulatedMac>(s));

  auto read = harness->post("/look/read", R"({"question":"what does the email say"})");
  ASSERT_EQ(read.status, 200) << read.body;
  const auto answer = body_of(read);
  EXPECT_EQ(answer["lane"], "read");
  EXPECT_EQ(answer["app"], "Mail");
  // The digits alone are replaced; the sentence around them stays readable, and the count of
  // masked codes below tells that something was hidden.
  EXPECT_EQ(answer["text"],
            "Your verification code is [code hidden], do not share it with anyone.");
  EXPECT_EQ(answer["masked"], json::Value::parse(R"({"cards":0,"ibans":0,"codes":1})"));

  // The picture is a tenth of the display's size, 144 x 90 pixels for 1440 x 900 points, so the
  // veil must scale window bounds to pixels. The width in the answer is the picture's.
  const std::string png = models::base64::encode(
      *platform::sim::encode_png(platform::sim::solid(144, 90, 200, 200, 200)));
  auto veil = harness->post(
      "/look/veil",
      R"({"image":"data:image/png;base64,)" + png +
          R"(","bounds":{"x":0,"y":0,"width":1440,"height":900},"neverShow":["Mail"]})");
  ASSERT_EQ(veil.status, 200) << veil.body;
  const auto veiled = body_of(veil);
  // Mail is both the front app and on the list sent with this request, so its one window is
  // veiled. The list comes from the body here; nothing was posted to the registry.
  EXPECT_EQ(veiled["frontHidden"], true);
  EXPECT_EQ(veiled["veiled"], 1);
  EXPECT_EQ(veiled["ocr"], "skipped");
  EXPECT_EQ(veiled["width"], 144);

  // Both the picture type and the width are wrong. The message names the bounds, so they are
  // checked before the picture.
  auto bad = harness->post(
      "/look/veil",
      R"({"image":"data:image/gif;base64,R0lG","bounds":{"x":0,"y":0,"width":0,"height":9}})");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, R"({"error":"The display bounds are invalid."})");
}

}  // namespace
