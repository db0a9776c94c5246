// Helper routing against the fake model service: what passes without a model call, the
// creation call of a described helper, the routing call's exact request and every way its
// decision is applied.

#include "helpers/routing.hpp"

#include "helpers/reply.hpp"
#include "helpers/setup_call.hpp"
#include "helpers_fixture.hpp"
#include "models/text.hpp"

namespace helpers_test {
namespace {

using models::StartAgent;
using models::TaskMode;

// The question and the helper named "Other" are there to be ignored: when the request describes
// the helper, only the welcome messages and starter prompts are taken from this reply.
constexpr const char* kCreated =
    R"({"welcomeMessages":["I plan trips."],"starterPrompts":["Plan Rome"],"question":"x","helper":{"name":"Other","role":"r","description":"d"}})";

StartAgent request(TaskMode mode, std::string prompt = "Plan my trip.") {
  StartAgent r;
  r.prompt = std::move(prompt);
  r.mode = mode;
  return r;
}

class Routing : public HelpersFixture {
 protected:
  // The request is taken by value, so a test can pass the same one again after it has been routed.
  models::Result<StartAgent> route(StartAgent r) { return helpers::route(service(), std::move(r)); }
};

// A request that already names its mode is settled from history alone, and a request that breaks a
// rule is refused before the model is asked, even when its mode is Auto.
TEST_F(Routing, ARequestWithItsOwnModeNeedsNoModelCall) {
  const auto h = add(stored_helper());
  const auto archived = add(stored_helper("Old", true));
  auto plain = route(request(TaskMode::Chat));
  ASSERT_TRUE(plain);
  // The whole request is compared: without a helper to look up, it passes through unchanged.
  EXPECT_EQ(*plain, request(TaskMode::Chat));

  StartAgent named = request(TaskMode::Deep);
  named.helper_id = h.slug;
  auto routed = route(named);
  ASSERT_TRUE(routed);
  // The request named the helper by slug; routing replaces that with the id, so later steps see
  // one form.
  EXPECT_EQ(routed->helper_id, h.id);
  EXPECT_EQ(routed->mode, TaskMode::Deep);

  struct Case {
    const char* name;
    StartAgent request;
    uint16_t status;
    std::string message;
  };
  StartAgent to_archived = request(TaskMode::Auto);
  to_archived.helper_id = archived.id;
  StartAgent both = request(TaskMode::Auto);
  both.helper_id = h.id;
  both.new_helper = helpers::NewHelper{"Ada", "Writer", "Writes."};
  StartAgent control_in_chat = request(TaskMode::Chat);
  // Screen access is on as well, so the refusal can only come from asking for control in chat
  // mode.
  control_in_chat.allow_control = control_in_chat.allow_screen = true;
  StartAgent bad_brief = request(TaskMode::Auto);
  bad_brief.new_helper = helpers::NewHelper{std::string(61, 'n'), "Writer", "Writes."};
  // The statuses tell the cases apart: 409 for a helper whose state forbids the task, 400 for a
  // request that contradicts itself or exceeds a limit.
  const Case cases[] = {
      {"an archived helper", to_archived, 409, std::string(helpers::kHelperArchived)},
      {"a helper and a brief", both, 400, "Choose an existing helper or create one, not both."},
      {"control in chat", control_in_chat, 400,
       "Computer control is available only in agent mode."},
      {"a brief over its limits", bad_brief, 400,
       "A helper needs a name (up to 60 characters), role (160), and description (2,000 bytes)."},
  };
  for (const auto& c : cases) {
    auto refused = route(c.request);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().status, c.status) << c.name;
    EXPECT_EQ(refused.error().message, c.message) << c.name;
  }
  // Three of the four refused requests were in Auto mode, so this shows that the checks run ahead
  // of the routing call.
  EXPECT_EQ(openai.request_count(), 0u);
}

TEST_F(Routing, TheRoutingCallSendsTheSummaryTheRosterAndTheFormat) {
  const auto h = add(stored_helper());
  // The archived helper is stored but must not appear in the roster checked below, so the model is
  // not offered it.
  add(stored_helper("Old", true));
  openai.script("/v1/responses",
                reply(R"({"mode":"deep","helperId":")" + h.slug +
                      R"(","newHelper":null,"welcomeMessages":[],"starterPrompts":[]})"));
  StartAgent r = request(TaskMode::Auto);
  r.allow_screen = r.allow_control = true;
  auto routed = route(r);
  ASSERT_TRUE(routed) << routed.error().message;
  EXPECT_EQ(routed->mode, TaskMode::Deep);
  EXPECT_EQ(routed->helper_id, h.id);
  // Control survives only in agent mode. The model chose deep, so control is withdrawn while
  // screen access stays.
  EXPECT_FALSE(routed->allow_control);
  EXPECT_TRUE(routed->allow_screen);

  const auto bodies = sent();
  ASSERT_EQ(bodies.size(), 1u);
  const json::Value& body = bodies[0];
  EXPECT_EQ(body["model"], "gpt-6-luna");
  EXPECT_EQ(body["max_output_tokens"], 1800);
  EXPECT_EQ(body["store"], false);
  EXPECT_EQ(body["reasoning"], json::Value::parse(R"({"effort":"low"})"));
  EXPECT_EQ(body["text"]["format"], json::Value(helpers::route_format()));
  EXPECT_EQ(body["instructions"], helpers::with_language_rule(helpers::routing_instructions()));
  // Compared as text, so key order and spacing count too. allowControl is true because the model
  // sees the permission as requested, before the chosen mode takes it away. screenshot is false
  // even though allow_screen is on.
  EXPECT_EQ(
      body["input"][0]["content"],
      R"({"allowControl":true,"attachedPicture":false,"helperId":null,"helpers":[{"description":"Helps with letters and replies.","id":")" +
          h.id + R"(","name":"Writer","role":"Drafts letters","slug":")" + h.slug +
          R"("}],"prompt":"Plan my trip.","screenshot":false})");
  // The schema lists all five fields as required, so the model has to send null or an empty list
  // for what it does not choose. The reader is more lenient, as the shorter decisions in the test
  // below show. The mode list has no "auto", since the call exists to replace it.
  EXPECT_EQ(
      json::dump(helpers::route_format()),
      R"({"name":"helper_route","schema":{"additionalProperties":false,"properties":{"helperId":{"type":["string","null"]},"mode":{"enum":["agent","chat","deep"],"type":"string"},"newHelper":{"anyOf":[{"type":"null"},{"additionalProperties":false,"properties":{"description":{"type":"string"},"name":{"type":"string"},"role":{"type":"string"}},"required":["name","role","description"],"type":"object"}]},"starterPrompts":{"items":{"type":"string"},"type":"array"},"welcomeMessages":{"items":{"type":"string"},"type":"array"}},"required":["mode","helperId","newHelper","welcomeMessages","starterPrompts"],"type":"object"},"strict":true,"type":"json_schema"})");
}

// The total is 1250 + 66 + 1396 + 216 = 2928 characters. A change of length in one part breaks the
// sum, and the number for that part has to be updated with it.
TEST_F(Routing, TheInstructionsHaveTheirFixedParts) {
  const std::string text = helpers::routing_instructions();
  // The routing text, the lead of the shared turn rules, the rules and the picture note.
  EXPECT_EQ(models::text::char_count(text), 1250u + 66u + 1396u + 216u);
  EXPECT_TRUE(text.starts_with("Route this latest user request without doing the work. Return "));
  EXPECT_TRUE(text.ends_with("a question about it is chat or deep."));
}

// A decision ends in one of three ways. A clear choice is applied, a contradictory or empty one
// becomes plain chat without a helper or control, and a choice that cannot be carried out is
// refused with an error.
TEST_F(Routing, TheDecisionIsAppliedByItsKind) {
  const auto h = add(stored_helper());
  const auto archived = add(stored_helper("Old", true));
  // When refused is set, mode, helper and control_after are not looked at; they are filled in only
  // because the struct needs them.
  struct Case {
    const char* name;
    std::string reply;
    bool control;
    TaskMode mode;
    std::optional<std::string> helper;  // "new" for a helper the routing made
    bool control_after;
    std::optional<uint16_t> refused;
  };
  const std::string brief =
      R"({"name":"Trips","role":"Plans trips","description":"Plans travel."})";
  // With both a helper and a brief, with neither, or with mode "auto", the user still gets an
  // answer: the reply's "deep" is discarded and chat is used. An unknown helper gives 404, an
  // archived one 409, and a brief without welcome messages 400, since a new helper needs an
  // introduction. The new helper case sends introMessages to show that the alias works here too.
  const std::vector<Case> cases{
      {"an existing helper by slug",
       R"({"mode":"chat","helperId":")" + h.slug + R"("})",
       true,
       TaskMode::Chat,
       h.id,
       false,
       {}},
      {"agent keeps control",
       R"({"mode":"agent","helperId":")" + h.id + R"("})",
       true,
       TaskMode::Agent,
       h.id,
       true,
       {}},
      {"a new helper",
       R"({"mode":"agent","newHelper":)" + brief +
           R"(,"introMessages":["I plan trips."],"starterPrompts":["Rome"]})",
       false,
       TaskMode::Agent,
       "new",
       false,
       {}},
      {"both a helper and a brief",
       R"({"mode":"deep","helperId":")" + h.id + R"(","newHelper":)" + brief + "}",
       true,
       TaskMode::Chat,
       std::nullopt,
       false,
       {}},
      {"neither", R"({"mode":"deep"})", true, TaskMode::Chat, std::nullopt, false, {}},
      {"mode auto",
       R"({"mode":"auto","helperId":")" + h.id + R"("})",
       true,
       TaskMode::Chat,
       std::nullopt,
       false,
       {}},
      {"an unknown helper", R"({"mode":"chat","helperId":"helper-nobody"})", false, TaskMode::Chat,
       std::nullopt, false, 404},
      {"an archived helper", R"({"mode":"chat","helperId":")" + archived.id + R"("})", false,
       TaskMode::Chat, std::nullopt, false, 409},
      {"a new helper without introduction", R"({"mode":"chat","newHelper":)" + brief + "}", false,
       TaskMode::Chat, std::nullopt, false, 400},
  };
  for (const auto& c : cases) {
    openai.script("/v1/responses", reply(c.reply));
    // The history is shared by all cases and starts with two helpers; the "new" case makes it
    // three. Counts are therefore compared with the number before the case, not with a fixed one.
    const size_t helpers_before = history->helpers().size();
    StartAgent r = request(TaskMode::Auto);
    r.allow_screen = r.allow_control = c.control;
    auto routed = route(r);
    if (c.refused) {
      ASSERT_FALSE(routed) << c.name;
      EXPECT_EQ(routed.error().status, *c.refused) << c.name;
      // A refused decision must not leave a half-made helper behind; this matters most for the
      // brief without an introduction.
      EXPECT_EQ(history->helpers().size(), helpers_before) << c.name;
      continue;
    }
    ASSERT_TRUE(routed) << c.name << ": " << routed.error().message;
    EXPECT_EQ(routed->mode, c.mode) << c.name;
    EXPECT_EQ(routed->allow_control, c.control_after) << c.name;
    // The brief is cleared once it has been dealt with, whether a helper was made from it or not,
    // so a later step cannot create the helper a second time.
    EXPECT_FALSE(routed->new_helper) << c.name;
    // An empty optional is not equal to "new", so the cases without a helper go to the else
    // branch, where the routed helper_id must be empty as well.
    if (c.helper == "new") {
      ASSERT_EQ(history->helpers().size(), helpers_before + 1) << c.name;
      const auto made = history->helpers().back();
      EXPECT_EQ(routed->helper_id, made.id);
      EXPECT_EQ(made.name, "Trips");
      EXPECT_EQ(made.welcome_messages, std::vector<std::string>{"I plan trips."});
    } else {
      EXPECT_EQ(routed->helper_id, c.helper) << c.name;
      EXPECT_EQ(history->helpers().size(), helpers_before) << c.name;
    }
  }
}

// Two unreadable replies are not an error for the user. The request goes on as chat, loses control
// and keeps the helper it named, with the slug resolved to the id.
TEST_F(Routing, TwoUnreadableRepliesSettleAsChatWithoutControl) {
  const auto h = add(stored_helper());
  // The first reply has no object at all and the second has one that is cut off, so both kinds of
  // failure count as a used attempt.
  openai.script("/v1/responses", {reply("Sure, chat."), reply("{\"mode\":")});
  StartAgent r = request(TaskMode::Auto);
  r.helper_id = h.slug;
  r.allow_screen = r.allow_control = true;
  ::testing::internal::CaptureStderr();
  auto routed = route(r);
  // The capture is ended before the first fatal assertion, because a failure there would leave the
  // test with stderr still redirected.
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(routed);
  EXPECT_EQ(routed->mode, TaskMode::Chat);
  EXPECT_FALSE(routed->allow_control);
  EXPECT_EQ(routed->helper_id, h.id);
  // The captured text must equal the two lines exactly, which shows that there was one line for
  // each attempt, in order, and nothing else.
  EXPECT_EQ(err,
            helpers::unreadable_line(0, "Sure, chat.") + helpers::unreadable_line(1, "{\"mode\":"));
}

// A request with a brief in Auto mode takes two model calls: the first introduces the helper, the
// second picks the mode. The helper is stored between them, so it does not depend on how the
// second one ends.
TEST_F(Routing, ADescribedHelperIsCreatedFirstAndKeptWhenTheRoutingCallFails) {
  openai.script("/v1/responses",
                {reply(kCreated), reply(R"({"mode":"agent","helperId":"helper-ignored"})")});
  StartAgent r = request(TaskMode::Auto);
  r.new_helper = helpers::NewHelper{"  Trips ", "Plans trips", "Plans travel."};
  r.allow_screen = r.allow_control = true;
  auto routed = route(r);
  ASSERT_TRUE(routed) << routed.error().message;
  ASSERT_EQ(history->helpers().size(), 1u);
  const auto made = history->helpers()[0];
  EXPECT_EQ(made.name, "Trips");  // the request's brief, not the reply's
  EXPECT_EQ(made.starter_prompts, std::vector<std::string>{"Plan Rome"});
  // The routing reply named "helper-ignored", which does not exist. The helper just made takes its
  // place, so the reply's choice is neither looked up nor refused.
  EXPECT_EQ(routed->helper_id, made.id);
  EXPECT_EQ(routed->mode, TaskMode::Agent);
  EXPECT_TRUE(routed->allow_control);
  const auto bodies = sent();
  ASSERT_EQ(bodies.size(), 2u);
  // The creation call sends no output format and the routing call does, which also shows the order
  // of the two calls.
  EXPECT_FALSE(bodies[0].contains("text"));
  // The brief goes to the model with the spaces around the name still in it; they are trimmed for
  // the stored helper.
  EXPECT_EQ(bodies[0]["input"][0]["content"],
            R"({"description":"Plans travel.","name":"  Trips ","role":"Plans trips"})");
  EXPECT_TRUE(bodies[1].contains("text"));

  // The routing call refused by the service: the helper made before it stays.
  openai.script("/v1/responses",
                {reply(kCreated), ScriptedAnswer::json(500, R"({"error":{"message":"down"}})")});
  // The request still holds its brief, because route was given a copy the first time. This run
  // therefore makes a second helper before the routing call fails.
  EXPECT_FALSE(route(r));
  // One helper from each run: the same brief may be used twice, and the failed routing call does
  // not undo the creation.
  EXPECT_EQ(history->helpers().size(), 2u);
}

// Taking all the permits shows which requests need one. Auto mode has to ask the model and is
// turned away with 429, while a request that names its mode still passes.
TEST_F(Routing, ARequestThatNeedsAModelCallIs429WhenThePermitsAreTaken) {
  std::vector<models::Permit> held;
  for (size_t i = 0; i < helpers::kSetupPermits; ++i) held.push_back(*permits->try_acquire());
  auto busy = route(request(TaskMode::Auto));
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().status, 429);
  EXPECT_EQ(busy.error().message, helpers::kSetupBusy);
  EXPECT_TRUE(route(request(TaskMode::Agent)));
  // The busy request was refused before anything was sent, and the agent request had nothing to
  // send.
  EXPECT_EQ(openai.request_count(), 0u);
}

}  // namespace
}  // namespace helpers_test
