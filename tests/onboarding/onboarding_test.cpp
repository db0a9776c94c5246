// The first-run introduction over a real history and the fake model service: skip and the plan
// without answers, the four answers and their line checks, the model plan and its checks, and the
// routes' bodies.

#include "onboarding/onboarding.hpp"

#include "helpers/helpers_fixture.hpp"
#include "helpers/setup_call.hpp"
#include "onboarding/routes.hpp"
#include "support/route_harness.hpp"

namespace onboarding_test {
namespace {

namespace json = models::json;
using helpers_test::reply;
using onboarding::OnboardingProfile;
using onboarding::OnboardingStatus;
using onboarding::PlanStatus;

// The tail sticks to the last word and adds none: words(3, "?") is "w w w?", three words in 6
// bytes.
std::string words(size_t n, std::string_view tail = "") {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += i ? " w" : "w";
  return out + std::string(tail);
}

std::string line(std::string text) {
  return json::dump(json::Value{{"text", std::move(text)}});
}

class Onboarding : public helpers_test::HelpersFixture {
 protected:
  // Tests call this freely in mid-interview: a new object carries on from the saved profile,
  // because progress is kept in the history and not in the object.
  onboarding::Onboarding make(onboarding::Onboarding::ConnectedApps apps = {}) {
    return onboarding::Onboarding(service(), std::move(apps));
  }
  OnboardingProfile stored() const { return history->onboarding(); }
  // Answers until the profile holds n answers, with questions from the fake.
  OnboardingProfile answered(size_t n) {
    // Two replies suffice for up to three answers, since the third is met with a fixed question
    // and no model call.
    openai.script("/v1/responses",
                  {reply(line("Nice. What result helps?")), reply(line("And what else?"))});
    auto o = make();
    OnboardingProfile p = stored();
    for (size_t i = 0; i < n; ++i) {
      // Each answer must name the revision the previous one returned; an old one is refused with
      // 409.
      auto next = o.answer(p.revision, "answer " + std::to_string(i));
      EXPECT_TRUE(next) << next.error().message;
      p = *next;
    }
    return p;
  }
};

TEST_F(Onboarding, SkipThenPlanMakesTheTwoFixedHelpersWithoutAModel) {
  auto o = make();
  // The default profile has revision 1 and a skip raises it to 2, so the same call made again is
  // out of date and gets 409.
  auto skipped = o.skip(1);
  ASSERT_TRUE(skipped) << skipped.error().message;
  EXPECT_EQ(skipped->status, OnboardingStatus::skipped);
  EXPECT_EQ(skipped->revision, 2u);
  EXPECT_FALSE(skipped->question);
  EXPECT_EQ(skipped->messages, OnboardingProfile::default_profile().messages);
  auto again = o.skip(1);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().status, 409);
  EXPECT_EQ(again.error().message, onboarding::kIntroductionChanged);

  // With no answers given, the two helpers and their lines are fixed text. The plan raises the
  // revision once more, to 3.
  auto planned = o.plan(2);
  ASSERT_TRUE(planned) << planned.error().message;
  EXPECT_EQ(planned->plan_status, PlanStatus::ready);
  EXPECT_EQ(planned->revision, 3u);
  const auto made = history->helpers();
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0].name, "Scout");
  EXPECT_EQ(made[1].name, "Draft");
  EXPECT_EQ(made[1].welcome_messages,
            std::vector<std::string>{"I can help turn your ideas into a useful first draft."});
  EXPECT_EQ(planned->helper_ids, (std::vector<std::string>{made[0].id, made[1].id}));
  EXPECT_EQ(planned->why_lines[0].text, "Meet Scout, your research helper.");
  EXPECT_EQ(planned->why_lines[1].text, "Meet Draft, your writing helper.");
  EXPECT_EQ(planned->aim_line, "Choose a helper whenever you have something to work on.");
  EXPECT_EQ(openai.request_count(), 0u);

  // A ready plan comes back unchanged, whatever the revision.
  EXPECT_EQ(o.plan(1), *planned);
  EXPECT_EQ(history->helpers().size(), 2u);
}

TEST_F(Onboarding, APlanWithoutAnswersIntroducesTheFirstActiveHelpers) {
  // Gone is stored first but must be passed over, and Cy comes last and must be left out, as the
  // plan introduces two helpers.
  add(helpers_test::stored_helper("Gone", true));
  auto a = add(helpers_test::stored_helper("Ann"));
  auto b = add(helpers_test::stored_helper("Bo"));
  ASSERT_TRUE(history->update_helper(
      [&] {
        auto changed = b;
        // "Meet Bo, your" and 23 words of role: 26 words, one over.
        changed.role = words(23);
        changed.revision = 2;
        return changed;
      }(),
      1));
  add(helpers_test::stored_helper("Cy"));
  auto o = make();
  ASSERT_TRUE(o.skip(1));
  auto planned = o.plan(2);
  ASSERT_TRUE(planned) << planned.error().message;
  // Still the four added above: with helpers to introduce, the plan makes none of its own.
  EXPECT_EQ(history->helpers().size(), 4u);
  EXPECT_EQ(planned->helper_ids, (std::vector<std::string>{a.id, b.id}));
  // The line is built from name and role. Bo's would have 26 words, so the general sentence below
  // takes its place.
  EXPECT_EQ(planned->why_lines[0].text, "Meet Ann, your drafts letters.");
  EXPECT_EQ(planned->why_lines[1].text, "Your helper is ready in the sidebar.");
}

TEST_F(Onboarding, APlanWhileWaitingIs409) {
  // The revision is right here; the plan is refused because the interview is neither finished nor
  // skipped.
  auto refused = make().plan(1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 409);
  EXPECT_EQ(refused.error().message, onboarding::kIntroductionChanged);
}

TEST_F(Onboarding, FourAnswersEndInTheModelsClosingLine) {
  OnboardingProfile p = answered(2);
  EXPECT_EQ(p.question, "And what else?");
  const auto bodies = sent();
  ASSERT_EQ(bodies.size(), 2u);
  // The content is a string that itself holds JSON, so it is parsed a second time.
  const json::Value input = json::Value::parse(bodies[1]["input"][0]["content"].get<std::string>());
  // The second request already counts the answer it carries: opening question, first answer,
  // second question and second answer make 4 messages.
  EXPECT_EQ(input["answeredCount"], 2);
  EXPECT_EQ(input["messages"].size(), 4u);
  EXPECT_TRUE(bodies[0]["instructions"].get<std::string>().starts_with(
      "You are Tarvik in a four-question first-run introduction."));

  // The third answer gets the fixed check-in question, even with every permit taken.
  std::vector<models::Permit> held;
  // With all permits held a model call could not get one, so a successful answer shows that none
  // was needed.
  for (size_t i = 0; i < helpers::kSetupPermits; ++i) held.push_back(*permits->try_acquire());
  auto o = make();
  auto third = o.answer(p.revision, "  third  ");
  ASSERT_TRUE(third) << third.error().message;
  EXPECT_EQ(third->question, onboarding::kCheckInQuestion);
  // Index 5 is the third answer: the opening line is at 0 and the answers are at 1, 3 and 5. It is
  // saved without its outer blanks.
  EXPECT_EQ(third->messages[5].text, "third");
  EXPECT_EQ(openai.request_count(), 2u);
  // The fourth answer does need the model, so the permits go back first.
  held.clear();

  openai.script("/v1/responses", reply(line("  Thanks, I'll prepare your space. ")));
  auto fourth = o.answer(third->revision, "Check in.");
  ASSERT_TRUE(fourth) << fourth.error().message;
  EXPECT_EQ(fourth->status, OnboardingStatus::completed);
  // The opening line and four pairs of answer and reply: 1 + 2 x 4 = 9.
  EXPECT_EQ(fourth->messages.size(), 9u);
  EXPECT_FALSE(fourth->question);
  EXPECT_EQ(fourth->messages.back().text, "Thanks, I'll prepare your space.");
  EXPECT_TRUE(sent().back()["instructions"].get<std::string>().starts_with(
      "The user has answered all four first-run questions"));
  EXPECT_EQ(stored(), *fourth);
}

TEST_F(Onboarding, LinesOutsideTheirLimitsAreRefusedAndNothingIsSaved) {
  struct Case {
    const char* name;
    size_t answered;  // before the answer under test
    std::string text;
    bool accepted;
  };
  // A question needs exactly one question mark and at most 35 words; the closing line after the
  // fourth answer may not ask anything but may run to 70 words. Bytes are counted before trimming:
  // 11 blanks, 689 letters and the mark make 701, which is refused although 690 would remain.
  const std::vector<Case> cases{
      {"two question marks", 0, "Why? How?", false},
      {"no question mark", 0, "Tell me more.", false},
      {"35 words and one question", 0, words(35, "?"), true},
      {"36 words", 0, words(36, "?"), false},
      {"701 bytes even if 690 trimmed", 0, std::string(11, ' ') + std::string(689, 'a') + "?",
       false},
      {"a closing line with a question", 3, "Thanks. Ready?", false},
      {"a closing line of 70 words", 3, words(70), true},
  };
  for (const auto& c : cases) {
    // An accepted case saves its answer, so each case starts from a new history.
    fresh_history();
    OnboardingProfile p = answered(c.answered);
    openai.script("/v1/responses", reply(line(c.text)));
    auto next = make().answer(p.revision, "my answer");
    EXPECT_EQ(next.has_value(), c.accepted) << c.name;
    if (!c.accepted) {
      EXPECT_EQ(next.error().status, 503) << c.name;
      EXPECT_EQ(next.error().message,
                "The introduction did not return a short valid reply. Your answer has not been "
                "saved; try again.")
          << c.name;
      // A refused reply leaves revision, messages and question as they were, so the same answer
      // can be sent again.
      EXPECT_EQ(stored(), p) << c.name;
    }
  }
}

TEST_F(Onboarding, AnswersAreCheckedBeforeAnyModelCall) {
  auto o = make();
  for (std::string bad : {std::string(" \n\t "), std::string(12001, 'a')}) {
    auto refused = o.answer(1, bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Provide an answer between 1 and 12,000 bytes.");
  }
  // A good answer is refused as well when its revision is not the stored 1. None of the three
  // refusals reached the model.
  EXPECT_EQ(o.answer(2, "x").error().status, 409);
  EXPECT_EQ(openai.request_count(), 0u);
  openai.script("/v1/responses", reply(line("Which part?")));
  // With its blanks the answer has 1 + 11,998 + 1 bytes, exactly the limit of 12,000; the saved
  // text is without them.
  auto accepted = o.answer(1, " " + std::string(11998, 'a') + " ");
  ASSERT_TRUE(accepted) << accepted.error().message;
  EXPECT_EQ(accepted->messages[1].text, std::string(11998, 'a'));
}

// Starts from a profile with one answer that was then skipped. That one answer is what sends
// plan() to the model instead of to the fixed helpers.
class ModelPlan : public Onboarding {
 protected:
  void SetUp() override {
    Onboarding::SetUp();
    profile = answered(1);
    auto skipped = make().skip(profile.revision);
    ASSERT_TRUE(skipped);
    profile = *skipped;
  }
  static std::string starter(std::string name, std::string why = "Meet her.") {
    return json::dump(json::Value{{"name", std::move(name)},
                                  {"role", "Plans trips"},
                                  {"description", "Plans travel."},
                                  {"introMessages", {"I plan trips."}},
                                  {"starterPrompts", {"Plan Rome"}},
                                  {"revealLine", std::move(why)}});
  }
  // The helpers are JSON text already, so they are joined with commas and not dumped again; the
  // aim line still needs quoting and escaping.
  static std::string plan(std::vector<std::string> starters, std::string aim = " Travel more. ") {
    std::string list;
    for (auto& s : starters) list += (list.empty() ? "" : ",") + s;
    return R"({"helpers":[)" + list + R"(],"goalLine":)" + json::dump(json::Value(aim)) + "}";
  }
  OnboardingProfile profile;
};

TEST_F(ModelPlan, CreatesThePlannedHelpersWithTheProfile) {
  const auto existing = add(helpers_test::stored_helper("Ann"));
  openai.script("/v1/responses",
                reply(plan({starter("Trips", "  Meet Trips, your planner. "), starter("Pack")})));
  auto planned = make().plan(profile.revision);
  ASSERT_TRUE(planned) << planned.error().message;
  const auto made = history->helpers();
  ASSERT_EQ(made.size(), 3u);
  // Ann is at index 0, so the new helpers are 1 and 2, and the profile lists just those.
  EXPECT_EQ(planned->helper_ids, (std::vector<std::string>{made[1].id, made[2].id}));
  EXPECT_EQ(planned->why_lines[0].text, "Meet Trips, your planner.");
  EXPECT_EQ(planned->aim_line, "Travel more.");
  EXPECT_EQ(made[1].starter_prompts, std::vector<std::string>{"Plan Rome"});

  const json::Value input =
      json::Value::parse(sent().back()["input"][0]["content"].get<std::string>());
  EXPECT_EQ(input["status"], "skipped");
  // Without a connected-apps callback both lists are sent empty.
  EXPECT_EQ(input["connectedIntegrations"], json::Value::array());
  EXPECT_EQ(input["availableIntegrations"], json::Value::array());
  EXPECT_EQ(input["existingHelpers"][0]["id"], existing.id);
  // Opening question, answer and next question; the skip adds no message.
  EXPECT_EQ(input["interview"].size(), 3u);
  EXPECT_TRUE(sent().back()["instructions"].get<std::string>().starts_with(
      "Prepare persistent starter helpers for Tarvik"));
}

TEST_F(ModelPlan, CopiesTheConnectedAppsListsUnchanged) {
  openai.script("/v1/responses", reply(plan({starter("Trips")})));
  auto o = make([] {
    return std::optional(json::Value::parse(
        R"({"configured":true,"connectedIntegrations":[{"kind":"app","slug":"gmail","name":"Gmail","status":"active-at-last-refresh"}],"servers":[]})"));
  });
  ASSERT_TRUE(o.plan(profile.revision));
  const json::Value input =
      json::Value::parse(sent().back()["input"][0]["content"].get<std::string>());
  EXPECT_EQ(input["connectedIntegrations"][0]["slug"], "gmail");
  // The callback's JSON has no such member, so null is sent, unlike the empty list sent when there
  // is no callback.
  EXPECT_EQ(input["availableIntegrations"], nullptr);
}

TEST_F(ModelPlan, PlansOutsideTheirLimitsStoreNothing) {
  constexpr const char* kIncomplete =
      "The starter plan was incomplete. Your answers are saved; try preparing your helpers again.";
  constexpr const char* kIntroductions =
      "The starter plan returned invalid helper introductions. Try again.";
  struct Case {
    const char* name;
    std::string reply;
    uint16_t status;
    std::string message;
  };
  // Too few or too many helpers, or a long aim line, make the plan incomplete; a repeated name or
  // a why line too long in words or in bytes is an invalid introduction. Names are compared
  // without regard to case and outer blanks, so "Trips" equals "trips ". The name of 61 characters
  // breaks the general rules for a helper and gives 400, not 503.
  const std::vector<Case> cases{
      {"no helper", plan({}), 503, kIncomplete},
      {"four helpers", plan({starter("A"), starter("B"), starter("C"), starter("D")}), 503,
       kIncomplete},
      {"an aim of 26 words", plan({starter("A")}, words(26)), 503, kIncomplete},
      {"names alike but for case and a blank", plan({starter("Trips"), starter("trips ")}), 503,
       kIntroductions},
      {"a why line of 26 words", plan({starter("A", words(26))}), 503, kIntroductions},
      {"a why line of 501 bytes", plan({starter("A", std::string(501, 'w'))}), 503, kIntroductions},
      {"a name of 61 characters", plan({starter(std::string(61, 'n'))}), 400,
       "A helper needs a name (up to 60 characters), role (160), and description (2,000 bytes)."},
      {"an extra member", R"({"helpers":[],"aimLine":"x","routines":[]})", 503,
       std::string(helpers::kSetupInvalid)},
  };
  for (const auto& c : cases) {
    openai.script("/v1/responses", reply(c.reply));
    ::testing::internal::CaptureStderr();
    auto refused = make().plan(profile.revision);
    (void)::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().status, c.status) << c.name;
    EXPECT_EQ(refused.error().message, c.message) << c.name;
    EXPECT_TRUE(history->helpers().empty()) << c.name;
    EXPECT_EQ(stored(), profile) << c.name;
  }
}

TEST_F(ModelPlan, TheStoreRefusesHelpersBeyondItsLimit) {
  // 63 stored plus two planned would be 65. The first alone would still fit, yet neither is
  // stored: the plan goes in whole or not at all.
  for (int i = 0; i < 63; ++i) add(helpers_test::stored_helper("H" + std::to_string(i)));
  openai.script("/v1/responses", reply(plan({starter("Trips"), starter("Pack")})));
  auto refused = make().plan(profile.revision);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "The local helper limit is 64. No additional helper was created.");
  EXPECT_EQ(history->helpers().size(), 63u);
}

TEST_F(Onboarding, RoutesAnswerWithTheWholeProfile) {
  testing_support::RouteHarness api(
      {.history = history, .onboarding = std::make_shared<onboarding::Onboarding>(make())},
      onboarding::routes());
  auto read = api.get("/onboarding/profile");
  ASSERT_EQ(read.status, 200);
  EXPECT_EQ(read.body, json::dump(OnboardingProfile::default_profile().to_json()));
  // A missing revision or an extra member is a body of the wrong shape and gives 422; a
  // well-formed request that does not fit the profile's state gives 409.
  EXPECT_EQ(api.post("/onboarding/profile/answer", R"({"answer":"x"})").status, 422);
  EXPECT_EQ(api.post("/onboarding/profile/skip", R"({"revision":1,"x":0})").status, 422);
  EXPECT_EQ(api.post("/onboarding/profile/plan", R"({"revision":1})").status, 409);
  auto skipped = api.post("/onboarding/profile/skip", R"({"revision":1})");
  ASSERT_EQ(skipped.status, 200);
  EXPECT_EQ(json::Value::parse(skipped.body)["status"], "skipped");
  EXPECT_EQ(api.post("/onboarding/profile/skip", R"({"revision":1})").status, 409);
  auto planned = api.post("/onboarding/profile/plan", R"({"revision":2})");
  ASSERT_EQ(planned.status, 200);
  EXPECT_EQ(json::Value::parse(planned.body)["planStatus"], "ready");
  EXPECT_EQ(json::Value::parse(planned.body)["revision"], 3);
  // A ready plan is returned again, byte for byte, even for the old revision 2.
  EXPECT_EQ(api.post("/onboarding/profile/plan", R"({"revision":2})").body, planned.body);
  // Revision 3 is current; the answer is refused because the interview was skipped.
  EXPECT_EQ(api.post("/onboarding/profile/answer", R"({"revision":3,"answer":"x"})").status, 409);
}

}  // namespace
}  // namespace onboarding_test
