// The /red-pen routes over the simulated Mac and the fake model service.

#include <gtest/gtest.h>

#include <chrono>

#include "models/json.hpp"
#include "red_pen/red_pen.hpp"
#include "scenes.hpp"
#include "support/fake_model_service.hpp"
#include "support/model_client_fixture.hpp"
#include "support/model_replies.hpp"
#include "support/pictures.hpp"
#include "support/route_harness.hpp"
#include "support/sim_scenes.hpp"

namespace {

using models::json::Value;
using testing_support::ScriptedAnswer;
using testing_support::replies::answer_body;

// Runs the routes against a simulated Mac and a scripted model service, so a test sees both the
// reply and what was sent to the model. Each test starts from a fresh draft scene.
class RedPenRoutes : public testing_support::SimulatedMacTest {
 protected:
  void SetUp() override { use(red_pen_scenes::draft()); }
  testing_support::RouteHarness harness() {
    return testing_support::RouteHarness({.provider = provider_, .ledger = ledger_.handle()},
                                         red_pen::routes());
  }
  Value body(const http::Response& r) { return *models::json::parse(r.body); }

  // Members are initialised in the order they are declared, so the service and the ledger must
  // stay above the provider, whose initialiser uses both.
  testing_support::FakeModelService fake_;
  testing_support::TestLedger ledger_;
  std::shared_ptr<const provider::OpenAi> provider_ =
      std::make_shared<const provider::OpenAi>(testing_support::direct(fake_, ledger_));
  std::string picture_ = test_pictures::png_url(test_pictures::png(40, 30));
};

TEST_F(RedPenRoutes, ScanFindsTheDraftMaskedAndThePointedWindow) {
  auto h = harness();
  // x 1000 falls in Calendar's window, which spans 950 to 1350, so Calendar is the pointed window
  // while the field still comes from Mail in front.
  auto reply = h.post("/red-pen/scan", R"({"pointer":{"x":1000,"y":300}})");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(
      reply.body,
      R"({"front":{"app":"Mail","frame":{"x":0.0,"y":0.0,"width":900.0,"height":700.0},"pid":701},)"
      R"("pointed":{"app":"Calendar","frame":{"x":950.0,"y":0.0,"width":400.0,"height":700.0},"pid":702},)"
      R"("field":{"text":"Dear Ann, see you Tuesdy. Card [card number hidden]","role":"AXTextArea",)"
      R"("frame":{"x":10.0,"y":100.0,"width":880.0,"height":500.0},"truncated":false},)"
      R"("private":false,"accessibility":true})");
  // The pointer over the front window itself points at nothing; a Never Show app in front hides
  // the draft.
  EXPECT_FALSE(body(h.post("/red-pen/scan", R"({"pointer":[100,100]})")).contains("pointed"));
  // Names match without regard to case. With Mail hidden, Calendar is not reported as pointed
  // either, though it is not on the list.
  Value hidden = body(h.post("/red-pen/scan", R"({"neverShow":["mail"],"pointer":[1000,300]})"));
  EXPECT_EQ(hidden["private"], true);
  EXPECT_FALSE(hidden.contains("field"));
  EXPECT_FALSE(hidden.contains("pointed"));
  EXPECT_EQ(body(h.post("/red-pen/scan", R"({"neverShow":["  "]})"))["error"],
            "A Never Show app name is invalid.");
  Value many = Value::array();
  for (int i = 0; i < 101; ++i) many.push_back("x");
  EXPECT_EQ(body(h.post("/red-pen/scan", models::json::dump(Value{{"neverShow", many}})))["error"],
            "Never Show holds up to 100 apps.");
  EXPECT_EQ(h.post("/red-pen/scan", R"({"other":1})").status, 422);
}

TEST_F(RedPenRoutes, CheckSendsHintsAndTidiesTheIssues) {
  // The model's answer is JSON carried as text inside the reply, so it is dumped to a string
  // before it is wrapped.
  Value inner = {{"issues", Value::array({Value{{"kind", "typo"},
                                                {"quote", "Tuesdy"},
                                                {"replacement", "Tuesday"},
                                                {"reason", "Spelling."},
                                                {"x", 1},
                                                {"y", 1},
                                                {"width", 10},
                                                {"height", 5}}})}};
  fake_.script("/v1/responses", ScriptedAnswer::json(200, answer_body(models::json::dump(inner))));
  auto h = harness();
  // The misspelt word appears twice in the field, yet it is sent as one hint, with the guesses
  // from the scene's spelling table.
  Value request = {{"draft", Value{{"image", picture_}, {"width", 40}, {"height", 30}}},
                   {"app", "Mail"},
                   {"field", "Dear Ann, see you Tuesdy. Tuesdy!"}};
  auto answer = h.post("/red-pen/check", models::json::dump(request));
  ASSERT_EQ(answer.status, 200) << answer.body;
  // The 10 by 5 box fits the 40 by 30 picture and is kept. inField is true even though the quote
  // occurs twice, so it does not promise that a fix can be placed: applying an ambiguous quote
  // fails.
  EXPECT_EQ(
      answer.body,
      R"({"issues":[{"kind":"typo","quote":"Tuesdy","replacement":"Tuesday","reason":"Spelling.","box":{"x":1.0,"y":1.0,"width":10.0,"height":5.0},"inField":true}]})");
  auto sent = fake_.requests();
  ASSERT_EQ(sent.size(), 1u);
  Value body_sent = *models::json::parse(sent[0].body);
  const std::string text = body_sent["input"][0]["content"][0]["text"];
  EXPECT_NE(text.find(R"("spellingHints":[{"guesses":["Tuesday","Tuesdays"],"word":"Tuesdy"}])"),
            std::string::npos)
      << text;
  EXPECT_EQ(body_sent["text"]["format"]["name"], "red_pen_issues");
  EXPECT_EQ(ledger_.calls(), 1u);

  // A body without a draft is turned away with 422, while rules one character too long get a
  // message of their own.
  EXPECT_EQ(h.post("/red-pen/check", R"({"app":"Mail"})").status, 422);
  Value long_rules = request;
  long_rules["rules"] = std::string(1201, 'r');
  EXPECT_EQ(body(h.post("/red-pen/check", models::json::dump(long_rules)))["error"],
            red_pen::kRulesTooLong);
  // Still one request: neither refused check reached the model.
  EXPECT_EQ(fake_.request_count(), 1u);
}

TEST_F(RedPenRoutes, ASlowSpellCheckerDoesNotHoldTheCheck) {
  auto scene = red_pen_scenes::draft();
  // The spell checker takes 3,000 ms, so a reply in under 2,900 ms shows that the check went ahead
  // without waiting for it.
  scene.spelling_delay_ms = 3'000;
  use(std::move(scene));
  Value inner = {{"issues", Value::array()}};
  fake_.script("/v1/responses", ScriptedAnswer::json(200, answer_body(models::json::dump(inner))));
  auto h = harness();
  Value request = {{"draft", Value{{"image", picture_}, {"width", 40}, {"height", 30}}},
                   {"field", "see you Tuesdy"}};
  const auto start = std::chrono::steady_clock::now();
  auto answer = h.post("/red-pen/check", models::json::dump(request));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(answer.body, R"({"issues":[]})");
  EXPECT_LT(took, std::chrono::milliseconds(2'900));
  auto sent = fake_.requests();
  ASSERT_EQ(sent.size(), 1u);
  const std::string details =
      (*models::json::parse(sent[0].body))["input"][0]["content"][0]["text"];
  // Hints that come too late leave no key at all, not an empty list.
  EXPECT_EQ(details.find("spellingHints"), std::string::npos) << details;
}

TEST_F(RedPenRoutes, ApplyChangesTheFieldAndRefusesPasswordFields) {
  auto h = harness();
  // The point lies in the draft's frame (x 10 to 890, y 100 to 600), and the pid is Mail's.
  auto applied = h.post("/red-pen/apply",
                        R"({"x":100,"y":200,"pid":701,"quote":"Tuesdy","replacement":"Tuesday"})");
  ASSERT_EQ(applied.status, 200) << applied.body;
  EXPECT_EQ(applied.body, R"({"applied":true,"method":"selection"})");
  // Scanning again shows that the edit reached the simulated app and not just the reply. The cases
  // below work on this changed text.
  EXPECT_EQ(body(h.post("/red-pen/scan", "{}"))["field"]["text"],
            "Dear Ann, see you Tuesday. Card [card number hidden]");

  // The point (50, 50) is in the password field. Process 702 is Calendar, while the point sent
  // with it is over Mail's draft. The last point is over Calendar, which has no text field; with
  // no pid given, the fix still lands in the focused draft, the one field that holds "Ann".
  const struct {
    const char* request;
    const char* outcome;
  } cases[] = {
      {R"({"x":50,"y":50,"quote":"secret","replacement":"x"})",
       R"({"applied":false,"reason":"secure"})"},
      {R"({"x":100,"y":200,"pid":702,"quote":"Ann","replacement":"Anne"})",
       R"({"applied":false,"reason":"other-app"})"},
      {R"({"x":100,"y":200,"quote":"Bob","replacement":"Anne"})",
       R"({"applied":false,"reason":"not-found"})"},
      {R"({"x":1000,"y":300,"quote":"Ann","replacement":"Anne"})",
       R"({"applied":true,"method":"selection"})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(h.post("/red-pen/apply", c.request).body, c.outcome) << c.request;

  EXPECT_EQ(
      body(h.post("/red-pen/apply", R"({"x":1e6,"y":0,"quote":"a","replacement":"b"})"))["error"],
      red_pen::kBadPlace);
  EXPECT_EQ(h.post("/red-pen/apply", R"({"x":1,"y":0,"quote":"a"})").status, 422);
}

}  // namespace
