// The /real-check routes over the simulated Mac and the fake model service.

#include <gtest/gtest.h>

#include "models/json.hpp"
#include "real_check/real_check.hpp"
#include "receipt/ledger.hpp"
#include "scenes.hpp"
#include "support/fake_model_service.hpp"
#include "support/model_client_fixture.hpp"
#include "support/pictures.hpp"
#include "support/route_harness.hpp"
#include "support/sim_scenes.hpp"

namespace {

using models::json::Value;
using testing_support::ScriptedAnswer;

// Fixture for the route tests: the simulated Mac of its base class supplies the screen, a fake
// service answers model calls, and a test ledger records them. Tests send requests through
// harness() and then look at the reply, at what fake_ received and at the ledger's last row.
class ScamRoutes : public testing_support::SimulatedMacTest {
 protected:
  // Each call builds a new harness over the same provider, ledger and switch state, so what one
  // request records in the ledger is seen by the next, whichever harness sends it.
  testing_support::RouteHarness harness() {
    return testing_support::RouteHarness(
        {.provider = provider_, .ledger = ledger_.handle(), .real_check_switched = switched_},
        real_check::routes());
  }
  // Dereferences the parse result without a check, so it may be used just on replies whose body is
  // JSON.
  Value body(const http::Response& r) { return *models::json::parse(r.body); }

  // The extra text is pasted in before the closing brace, so it must begin with its own comma, as
  // in ,"veils":0. Width 4 and height 3 repeat the size picture_ is drawn with; change them
  // together.
  std::string judge_body(std::string extra = "") {
    return R"({"image":")" + picture_ +
           R"(","width":4,"height":3,"app":"Safari","signs":[{"kind":"alarm","text":"It says your computer is infected."}])" +
           extra + "}";
  }
  // Queues one usable model reply. The answer proper is JSON dumped to a string and placed as the
  // text of an output_text item, so it is encoded twice. Of its two signs, the one calling the
  // page safe is there to be filtered out, and the fake logo is there to be kept.
  void script_answer() {
    Value inner = {{"level", "some"},
                   {"signs", Value::array({"The page is safe to use.", "A fake logo is shown."})},
                   {"marks", Value::array()}};
    Value reply = {
        {"status", "completed"},
        {"output", Value::array({Value{
                       {"type", "message"},
                       {"content", Value::array({Value{{"type", "output_text"},
                                                       {"text", models::json::dump(inner)}}})}}})},
        {"usage", Value{{"input_tokens", 10}, {"output_tokens", 5}}}};
    fake_.script("/v1/responses", ScriptedAnswer::json(200, models::json::dump(reply)));
  }

  testing_support::FakeModelService fake_;
  testing_support::TestLedger ledger_;
  // Built from fake_ and ledger_, which must stay declared above it because members are
  // initialized in declaration order.
  std::shared_ptr<const provider::OpenAi> provider_ =
      std::make_shared<const provider::OpenAi>(testing_support::direct(fake_, ledger_));
  std::shared_ptr<real_check::page::Switched> switched_ =
      std::make_shared<real_check::page::Switched>();
  std::string picture_ = test_pictures::png_url(test_pictures::png(4, 3));
};

TEST_F(ScamRoutes, ScanReadsTheFrontPage) {
  use(scam_scenes::scam_page());
  auto h = harness();
  auto reply = h.post("/real-check/scan", "{}");
  ASSERT_EQ(reply.status, 200) << reply.body;
  Value scan = body(reply);
  EXPECT_EQ(scan["read"], true);
  EXPECT_EQ(scan["app"], "Safari");
  EXPECT_EQ(scan["title"], "Microsoft Support");
  // The web area's AXURL ends in ?id=7, while the address reported here carries no query.
  EXPECT_EQ(scan["address"], "https://microsoft-help.example/alert");
  EXPECT_EQ(scan["host"], "microsoft-help.example");
  EXPECT_EQ(scan["frame"]["width"], 1200);
  // The two frames come from different elements of the scene: x 100 is the address field's, and y
  // 60 below is the web area's.
  EXPECT_EQ(scan["addressFrame"]["x"], 100);
  EXPECT_EQ(scan["contentFrame"]["y"], 60);
  EXPECT_EQ(scan["level"], "many");
  EXPECT_EQ(scan["truncated"], false);
  std::vector<std::string> kinds;
  for (const auto& s : scan["signs"]) kinds.push_back(s["kind"]);
  // The scene holds the infected sentence twice, yet one alarm is reported. The order is fixed as
  // well: the lookalike address comes before the phone number and the alarm.
  EXPECT_EQ(kinds, (std::vector<std::string>{"lookalike", "popup-phone", "alarm"})) << reply.body;
}

TEST_F(ScamRoutes, ScanRefusals) {
  use(scam_scenes::scam_page(false));
  auto h = harness();
  // The whole body is compared, so this also proves that app, title and address are left out, not
  // sent as null, when accessibility is missing.
  EXPECT_EQ(
      h.post("/real-check/scan", "{}").body,
      R"({"read":false,"reason":"accessibility","signs":[],"level":"none","truncated":false})");
  use(scam_scenes::scam_page());
  // A never-show name is compared trimmed and without regard to case, so "  SAFARI " hides Safari.
  // It must be the whole name: "Saf" below hides nothing.
  Value hidden = body(h.post("/real-check/scan", R"({"neverShow":["  SAFARI "]})"));
  EXPECT_EQ(hidden["reason"], "never-show");
  EXPECT_EQ(hidden["app"], "Safari");
  EXPECT_EQ(body(h.post("/real-check/scan", R"({"neverShow":["Saf"]})"))["read"], true);

  // Both limits at their edge: 100 names of 120 characters pass. One more name is refused, even an
  // empty one.
  std::vector<std::string> hundred(100, std::string(120, 'a'));
  Value list = Value::array();
  for (auto& n : hundred) list.push_back(n);
  EXPECT_EQ(h.post("/real-check/scan", models::json::dump(Value{{"neverShow", list}})).status, 200);
  list.push_back("");
  EXPECT_EQ(
      body(h.post("/real-check/scan", models::json::dump(Value{{"neverShow", list}})))["error"],
      real_check::kBadNeverShow);
  // The \t is a JSON escape here, so the decoded name holds a real tab. The second name is one
  // character over the 120 allowed.
  for (const std::string& bad : {std::string(R"({"neverShow":["a\tb"]})"),
                                 R"({"neverShow":[")" + std::string(121, 'a') + R"("]})"})
    EXPECT_EQ(h.post("/real-check/scan", bad).status, 400) << bad;
  // An unknown key gives 422, while a known key with a bad value gives 400.
  EXPECT_EQ(h.post("/real-check/scan", R"({"other":1})").status, 422);
}

TEST_F(ScamRoutes, JudgeAsksOnceAndFilters) {
  script_answer();
  auto h = harness();
  auto reply = h.post("/real-check/judge", judge_body(R"(,"veils":0)"));
  ASSERT_EQ(reply.status, 200) << reply.body;
  // The sign sent in the request comes first and is marked not strong. The model's kept sentence
  // follows as kind "seen", and its claim that the page is safe is gone.
  EXPECT_EQ(
      reply.body,
      R"({"level":"some","signs":[{"kind":"alarm","text":"It says your computer is infected.","strong":false},{"kind":"seen","text":"A fake logo is shown.","strong":false}],"marks":[]})");
  auto sent = fake_.requests();
  ASSERT_EQ(sent.size(), 1u);
  Value request = *models::json::parse(sent[0].body);
  EXPECT_EQ(request["text"]["format"]["name"], "scam_warning_signs");
  EXPECT_EQ(request["input"][0]["content"][1]["image_url"], picture_);
  // A count of 0 is recorded as 0, which differs from a row with no count at all, as the budget
  // test below expects when none was sent.
  EXPECT_EQ(ledger_.last().veils, 0u);

  // Validation comes first: no call, no note.
  const std::string too_long = R"({"image":")" + picture_ + R"(","width":4,"height":3,"app":")" +
                               std::string(121, 'a') + R"(","veils":2})";
  EXPECT_EQ(body(h.post("/real-check/judge", too_long))["error"], real_check::kDetailsTooLong);
  // Nine signs of a valid kind, put in place of the single accepted one, are refused as a list.
  Value nine = Value::array();
  for (int i = 0; i < 9; ++i) nine.push_back(Value{{"kind", "alarm"}, {"text", "x"}});
  Value with_nine = *models::json::parse(judge_body());
  with_nine["signs"] = nine;
  EXPECT_EQ(body(h.post("/real-check/judge", models::json::dump(with_nine)))["error"],
            real_check::kBadSigns);
  EXPECT_EQ(
      body(h.post("/real-check/judge", R"({"image":"x","width":4,"height":3})")).contains("error"),
      true);
  // A missing image is 422, unlike the picture above that is present but unusable, which gets an
  // error message.
  EXPECT_EQ(h.post("/real-check/judge", R"({"width":4,"height":3})").status, 422);
  // Still the one request from the first judge call. The too-long request above carried "veils":2,
  // so the empty note below shows that a refused request leaves none behind.
  EXPECT_EQ(fake_.request_count(), 1u);
  EXPECT_FALSE(ledger_->take_veil_note());
}

TEST_F(ScamRoutes, AVeilNoteIsNotLeftByACallTheBudgetRefused) {
  auto h = harness();
  // A budget of 100 cents that pauses when reached, against 500 cents spent, makes the gate
  // refuse. The row is stamped with the present time so that it counts toward the current month.
  ASSERT_TRUE(ledger_->update_settings(100, std::nullopt, true));
  receipt::Row spent;
  spent.at = models::now_ms();
  spent.cents = 500;
  ledger_->record(spent);
  auto refused = h.post("/real-check/judge", judge_body(R"(,"veils":3)"));
  EXPECT_EQ(refused.status, 402) << refused.body;
  EXPECT_EQ(fake_.request_count(), 0u);

  // Raising the budget to 100,000 cents lets the next call through. That call sends no veil count,
  // so a 3 in its row could come just from the refused one.
  ASSERT_TRUE(ledger_->update_settings(100'000, std::nullopt, true));
  script_answer();
  ASSERT_EQ(h.post("/real-check/judge", judge_body()).status, 200);
  EXPECT_FALSE(ledger_.last().veils);
}

TEST_F(ScamRoutes, JudgeUnusableAnswer) {
  // The HTTP call itself succeeds with 200; it is the "incomplete" status with no output that
  // turns into a 503.
  fake_.script("/v1/responses",
               ScriptedAnswer::json(200, R"({"status":"incomplete","output":[]})"));
  auto h = harness();
  auto reply = h.post("/real-check/judge", judge_body());
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(body(reply)["error"], real_check::kUnusable);
}

}  // namespace
