/*
 * Drives single browser steps against a fake Chrome and checks what stands between a model's
 * request and a command in the user's browser. A step first needs the offer, then the user's
 * consent to Chrome, then a lease for the site where the site is known, and for some actions a
 * confirmed door. The fixture holds the lease and door state, the fake Chrome and the session, and
 * hands the same ones to the registry and the steps, so what a test grants is what the step finds.
 * The last tests go through the registry instead, to see how answers and follow-ups change
 * consent.
 */
#include "agents/browser_tool/browser_tool.hpp"

#include <gtest/gtest.h>

#include <future>

#include "agents/job/job_settings_store.hpp"
#include "agents/upload/upload.hpp"
#include "browser/action.hpp"
#include "oneway/door/decision.hpp"
#include "oneway/oneway.hpp"
#include "support/eventually.hpp"
#include "support/fake_chrome.hpp"
#include "support/turn_fixture.hpp"

namespace {

using models::AppError;
using models::json::Sorted;
using models::json::Value;
using testing_support::FakeChrome;

// Door senses where nobody touches anything: only the app decides.
struct StillHands final : oneway::door::Senses {
  bool control_only() override { return false; }
  bool escape() override { return false; }
  std::optional<platform::Point> pointer() override { return std::nullopt; }
};

constexpr std::string_view kUntrusted = browser::kUntrustedNote;

class BrowserStep : public testing_support::TurnFixture {
 protected:
  // The registry gets a copy of the fake's bridge, while the tests set and read consent on the
  // fake's own one. Copies share their state: a follow-up handled by the registry clears the
  // consent that the test then reads through chrome.bridge.
  void SetUp() override {
    TurnFixture::SetUp();
    one_way->set_senses(std::make_shared<StillHands>());
    tool::TaskServices services;
    services.one_way = one_way;
    services.browser = std::make_shared<const browser::BrowserBridge>(chrome.bridge);
    make_registry(std::move(services));
    make_task();
  }

  // Calls the browser tool directly, with no model or turn around it. With offered false the
  // optional bridge stays empty, which is how a step looks when the turn never had Chrome to give.
  models::Result<agents::upload::Outcome> step(std::string_view arguments, bool offered = true) {
    std::optional<browser::BrowserBridge> offer;
    if (offered) offer = chrome.bridge;
    const agents::browser_tool::Step s{record, offer, session, agents->services(), nullptr, {}};
    return agents::browser_tool::run_action(s, Value::parse(arguments));
  }
  // A refusal meant for the model, such as an unknown action, also arrives here as output with a
  // failure text; an error result does not. Failed checks are recorded with EXPECT and an empty
  // object is returned, because ASSERT can't be used in a function that returns a value.
  Sorted output(std::string_view arguments) {
    auto outcome = step(arguments);
    EXPECT_TRUE(outcome) << (outcome ? "" : outcome.error().message);
    if (!outcome) return Sorted();
    auto* value = std::get_if<Sorted>(&*outcome);
    EXPECT_TRUE(value) << arguments;
    return value ? *value : Sorted();
  }
  // Counterpart of output() for steps that must stop and ask. A step that ran or was refused
  // instead holds the other alternative, so the check fails and a blank question comes back.
  models::PendingQuestion question(std::string_view arguments) {
    auto outcome = step(arguments);
    EXPECT_TRUE(outcome) << (outcome ? "" : outcome.error().message);
    if (!outcome) return {};
    auto* q = std::get_if<models::PendingQuestion>(&*outcome);
    EXPECT_TRUE(q) << arguments;
    return q ? *q : models::PendingQuestion{};
  }
  std::string id() const { return record->snapshot().id; }
  void allow_chrome() { chrome.bridge.set_consent(id(), true); }
  // Grants the lease straight away, without the question a user would answer, and only for the
  // current task and this host. Consent to Chrome is separate and must be given with
  // allow_chrome().
  void lease(std::string host) {
    auto granted = one_way->leases().grant(
        id(), oneway::lease::Planned{oneway::lease::LeaseKind::Chrome, host, host, "q"}, 15,
        models::now_ms());
    ASSERT_TRUE(granted);
  }
  // Pages of these tabs, as the extension lists them.
  static Value listing(std::vector<std::pair<uint32_t, std::string>> tabs) {
    Value list = Value::array();
    for (auto& [tab, url] : tabs) list.push_back(Value{{"tabId", tab}, {"url", url}});
    return Value{{"ok", true}, {"data", {{"tabs", list}}}};
  }
  // Waits for the task's door, then gives the app's answer to it.
  void at_the_door(oneway::door::Action action, std::string& verb, std::string& caption) {
    // The step has to be running on another thread by now, since it blocks until its door is
    // answered. Polling is needed because that thread may not have reached the door yet. The verb
    // and caption are copied before act(), which lets the step go on and the door disappear.
    ASSERT_TRUE(testing_support::eventually([&] { return !one_way->doors().views().empty(); }));
    const Sorted door = one_way->doors().views().front();
    verb = door["verb"];
    caption = door["caption"];
    one_way->doors().act(door["id"].get<std::string>(), action, "confirm");
  }

  std::shared_ptr<oneway::OneWay> one_way = std::make_shared<oneway::OneWay>();
  FakeChrome chrome;
  // Empty until a step first works with Chrome, and then kept across the steps of a test. Letting
  // go of the last one is what tells Chrome that the task is idle.
  std::optional<browser::BrowserSession> session;
};

TEST_F(BrowserStep, OfferedOnlyToAgentTurnsOfTasksThatMayUseChrome) {
  const tool::Table table = main_entry::tools();
  struct Case {
    std::string name;
    models::TaskMode mode;
    std::optional<bool> consent;
    bool routine;
    bool offered;
  };
  // Consent has three states here. Unset still offers the tool, so that the first step can ask;
  // only a clear no withholds it. Chat mode and a routine's run withhold it even though consent is
  // unset in both.
  const std::vector<Case> cases = {
      {"never asked", models::TaskMode::Agent, std::nullopt, false, true},
      {"allowed", models::TaskMode::Agent, true, false, true},
      {"declined", models::TaskMode::Agent, false, false, false},
      {"chat", models::TaskMode::Chat, std::nullopt, false, false},
      {"a routine's run", models::TaskMode::Agent, std::nullopt, true, false},
  };
  for (const auto& c : cases) {
    if (c.routine) {
      // The cases share one record, so the routine id is set for this case alone and taken off
      // again at the end of the loop body. Left in place, it would also withhold the tool in the
      // checks that follow the loop.
      ASSERT_TRUE(record->change([](models::AgentTask& t) { t.routine_id = "r1"; }));
    }
    chrome.bridge.set_consent(id(), c.consent);
    testing_support::ToolView view(*agents, record, request(c.mode),
                                   {Sorted{{"role", "user"}, {"content", "hi"}}});
    table.add_context(view.turn, view.input);
    bool listed = false;
    for (const auto& entry : table.entries(view.turn))
      listed |= entry.value("name", "") == "browser";
    EXPECT_EQ(listed, c.offered) << c.name;
    // The view starts with one user message, so a told model has two: the Chrome context as a
    // developer message in front, then the user's "hi". An input still of size one means that no
    // context was added.
    const bool told = view.input.size() == 2 && view.input.front()["role"] == "developer" &&
                      view.input.front()["content"] == agents::browser_tool::kChromeContext;
    EXPECT_EQ(told, c.offered) << c.name;
    if (c.routine) {
      ASSERT_TRUE(record->change([](models::AgentTask& t) { t.routine_id.reset(); }));
    }
  }
  // Nothing is offered while Chrome is not connected.
  chrome.bridge.disconnect();
  // Consent is set to yes on purpose, so that the lost connection is the sole reason left for
  // adding no context.
  chrome.bridge.set_consent(id(), true);
  testing_support::ToolView view(*agents, record, request());
  table.add_context(view.turn, view.input);
  EXPECT_TRUE(view.input.empty());
}

TEST_F(BrowserStep, WithoutTheOfferOrWithBadArgumentsNothingIsAsked) {
  // Without the offer the call ends in an error, while an unknown action gives a failure text that
  // the model can read and act on. In neither case does Chrome get a command or the user a
  // question.
  auto refused = step(R"({"action":"tabs"})", false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), AppError::forbidden("Chrome isn't available for this task."));
  EXPECT_EQ(output(R"({"action":"hover"})"), tool::failure("Unknown browser action."));
  EXPECT_TRUE(chrome.commands().empty());
  EXPECT_EQ(record->snapshot().pending_question, std::nullopt);
}

TEST_F(BrowserStep, TheFirstStepAsksForChromeAndASiteForItsLease) {
  // An unknown tab's site is not looked up before Chrome use is allowed.
  auto plain = question(R"({"action":"read","tabId":4})");
  EXPECT_EQ(plain.purpose, models::QuestionPurpose::BrowserUse);
  EXPECT_EQ(plain.prompt, models::PendingQuestion::browser_use("t").prompt);
  EXPECT_TRUE(chrome.commands().empty());

  // Here the host can be taken from the URL in the arguments, so no lookup is needed and one
  // question covers both Chrome itself and the site's lease. The path is dropped: /inbox appears
  // neither in the prompt nor in the scope.
  auto site = question(R"({"action":"open","url":"https://mail.example.com/inbox"})");
  EXPECT_EQ(site.purpose, models::QuestionPurpose::BrowserUse);
  EXPECT_EQ(site.prompt,
            "May I work on mail.example.com in your Chrome for the next 15 minutes? I'll stay "
            "inside a separate tab group labelled Ostrel, and you can stop me from that page at "
            "any time.");
  // Asking leaves a plan behind that is tied to the question's id, so that a later answer can be
  // matched to the lease it is about.
  auto planned = one_way->leases().take_plan(id());
  ASSERT_TRUE(planned);
  EXPECT_EQ(planned->scope, "mail.example.com");
  EXPECT_EQ(planned->question, site.id);
  EXPECT_EQ(event_texts().back(), "Asking to work in your Chrome.");

  // With Chrome allowed, the lease question is a plain clarification.
  allow_chrome();
  EXPECT_EQ(question(R"({"action":"open","url":"https://mail.example.com/"})").purpose,
            models::QuestionPurpose::Clarify);
  // A declined site is refused without asking.
  one_way->leases().decline(id(), oneway::lease::LeaseKind::Chrome, "mail.example.com");
  EXPECT_EQ(output(R"({"action":"open","url":"https://mail.example.com/"})"),
            tool::failure("The user hasn't allowed mail.example.com in Chrome for this request. "
                          "Continue without it and say what is left for them."));
  // Declined Chrome altogether.
  chrome.bridge.set_consent(id(), false);
  EXPECT_EQ(output(R"({"action":"tabs"})"), tool::failure(agents::browser_tool::kChromeDeclined));
}

TEST_F(BrowserStep, AnAllowedStepRunsWithItsCaptionAndIsRemembered) {
  allow_chrome();
  // Tabs never need a lease.
  chrome.set_handler([](const Sorted&) { return listing({{4, "https://shop.example/cart"}}); });
  EXPECT_EQ(output(R"({"action":"tabs"})")["ok"], true);
  EXPECT_EQ(event_texts().back(), "Chrome: checking the Ostrel tab group.");
  ASSERT_TRUE(session);

  lease("shop.example");
  // The reply's URL and outline are what the step remembers. From the line for e5 it keeps the
  // label "Place order", and from the URL the host of tab 4; the checks at the end read both back
  // through the one-way state.
  chrome.set_handler([](const Sorted&) {
    return Value{{"ok", true},
                 {"data",
                  {{"tabId", 4},
                   {"url", "https://shop.example/cart"},
                   {"outline", "e5 button \"Place order\"\ne6 textbox \"Coupon\""}}}};
  });
  const Sorted read = output(R"({"action":"read","tabId":4})");
  EXPECT_EQ(read["note"], kUntrusted);
  // The arguments named no mode, so "outline" is the default that the step fills in before
  // sending.
  EXPECT_EQ(chrome.commands().back(),
            (Sorted{{"action", "read"}, {"mode", "outline"}, {"tabId", 4}}));
  EXPECT_EQ(event_texts().back(), "Chrome: reading the page.");
  EXPECT_EQ(one_way->page_host(id(), 4), "shop.example");
  EXPECT_EQ(one_way->element(id(), 4, "e5")->label, "Place order");
}

TEST_F(BrowserStep, AClickThatBuysWaitsAtADoorAndANoStopsIt) {
  allow_chrome();
  lease("shop.example");
  chrome.set_handler([](const Sorted&) {
    return Value{{"ok", true},
                 {"data",
                  {{"tabId", 4},
                   {"url", "https://shop.example/"},
                   {"outline", "e5 button \"Place order\""}}}};
  });
  // This read comes first because it is how the step learns that e5 is labelled "Place order". The
  // click itself carries just a tab and a ref, and nothing in those says that it buys something.
  output(R"({"action":"read","tabId":4})");
  const size_t sent = chrome.commands().size();

  std::string verb, caption;
  // The step blocks at its door, so it runs on its own thread while this one gives the answer.
  // Calling get() before the door is answered would leave both waiting.
  auto said_no = std::async(std::launch::async,
                            [&] { return output(R"({"action":"click","tabId":4,"ref":"e5"})"); });
  at_the_door(oneway::door::Action::Cancel, verb, caption);
  EXPECT_EQ(verb, "buy");
  EXPECT_EQ(said_no.get(),
            tool::failure(oneway::door::model_text(oneway::door::Decision::Cancelled)));
  EXPECT_EQ(chrome.commands().size(), sent);  // the click never ran

  // The same click meets a door again: the earlier no settled that one step, and did not block the
  // button or let later clicks through.
  auto confirmed = std::async(std::launch::async,
                              [&] { return output(R"({"action":"click","tabId":4,"ref":"e5"})"); });
  at_the_door(oneway::door::Action::Confirm, verb, caption);
  EXPECT_EQ(confirmed.get()["ok"], true);
  EXPECT_EQ(chrome.commands().back(), (Sorted{{"action", "click"}, {"ref", "e5"}, {"tabId", 4}}));
}

TEST_F(BrowserStep, TypingOnACautionedSiteWaitsAtADoor) {
  allow_chrome();
  lease("forum.example");
  ASSERT_TRUE(one_way->caution("forum.example"));
  chrome.set_handler([](const Sorted& command) -> std::optional<Value> {
    // No page of tab 2 has been read, so its site can only come from a tab listing. Without this
    // reply the host would stay unknown and could not be matched with the cautioned one.
    if (command["action"] == "tabs") return listing({{2, "https://forum.example/t/1"}});
    return Value{{"ok", true}};
  });
  std::string verb, caption;
  auto typed = std::async(std::launch::async, [&] {
    return output(R"({"action":"type","tabId":2,"ref":"e1","text":"hello"})");
  });
  at_the_door(oneway::door::Action::Cancel, verb, caption);
  EXPECT_NE(caption.find("forum.example"), std::string::npos) << caption;
  EXPECT_EQ(typed.get()["ok"], false);
}

TEST_F(BrowserStep, AStepThatCannotBeUndoneWaitsEvenWhereTheSiteCannotBeRead) {
  allow_chrome();
  // The listing does not show the tab: its site stays unknown, and no lease is asked for.
  chrome.set_handler([](const Sorted& command) -> std::optional<Value> {
    if (command["action"] == "tabs") return listing({});
    return Value{{"ok", true}};
  });
  std::string verb, caption;
  auto submitted = std::async(std::launch::async, [&] {
    // The submit flag is what makes this typing wait. With the site unknown there is neither a
    // caution nor a lease to hold it back, yet it may not run until the door is confirmed.
    return output(R"({"action":"type","tabId":9,"ref":"e1","text":"yes","submit":true})");
  });
  at_the_door(oneway::door::Action::Confirm, verb, caption);
  EXPECT_EQ(submitted.get()["ok"], true);
  EXPECT_EQ(chrome.commands().back()["action"], "type");
}

TEST_F(BrowserStep, ACancelWhileChromeWorksEndsTheStep) {
  allow_chrome();
  chrome.set_handler([](const Sorted&) { return std::optional<Value>(); });  // never answers
  auto running = std::async(std::launch::async, [&] { return step(R"({"action":"tabs"})"); });
  // Waits until the command has gone out, so that the cancel meets a step that is waiting for
  // Chrome and not one that hasn't started.
  ASSERT_TRUE(testing_support::eventually([&] { return !chrome.commands().empty(); }));
  record->cancel();
  auto outcome = running.get();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), AppError::cancelled());
  // The step can return before Chrome hears of the cancel, hence the polling. The message is found
  // among the others, apart from the commands.
  EXPECT_TRUE(testing_support::eventually([&] {
    auto others = chrome.others();
    return !others.empty() && others.front()["type"] == "cancel";
  }));
}

TEST_F(BrowserStep, StopInChromeCancelsTheTaskAndTheLastSessionSaysIdle) {
  allow_chrome();
  output(R"({"action":"tabs"})");
  ASSERT_TRUE(session);
  chrome.stop_pressed();
  // Read without polling, so the task must already be cancelled when stop_pressed() returns.
  EXPECT_EQ(record->snapshot().status, models::TaskStatus::Cancelled);
  session.reset();
  EXPECT_TRUE(testing_support::eventually([&] {
    auto others = chrome.others();
    return !others.empty() && others.back() == Sorted{{"type", "idle"}};
  }));
}

TEST_F(BrowserStep, AFollowUpForgetsTheChromeConsent) {
  allow_chrome();
  // The registry finds the task in the history, stopped.
  record->cancel();
  // A new registry has no live tasks of its own and must load this one from the history. It is
  // given the same one-way state and bridge, so consent is still yes when the follow-up arrives
  // and has to be cleared by it.
  tool::TaskServices services;
  services.one_way = one_way;
  services.browser = std::make_shared<const browser::BrowserBridge>(chrome.bridge);
  make_registry(std::move(services));
  models::FollowupAgent followup;
  followup.prompt = "Now the other site.";
  auto continued = agents->continue_task(id(), followup, std::nullopt, std::nullopt);
  ASSERT_TRUE(continued) << continued.error().message;
  EXPECT_EQ(chrome.bridge.consent(id()), std::nullopt);
}

TEST_F(BrowserStep, AnAnswerToTheChromeQuestionIsTheTasksConsent) {
  for (const auto& [reply, consent] :
       std::vector<std::pair<std::string, bool>>{{"Allow.", true}, {"Not now", false}}) {
    // A fresh task per reply, so the yes of the first round can't stand in for the answer of the
    // second.
    make_task();
    auto asked = question(R"({"action":"tabs"})");
    // The question came from a direct step, outside any turn, so the task was never put on hold.
    // The test builds that state by hand: status, pending question and the assistant's turn, saved
    // before the registry is replaced.
    models::AgentTask waiting = record->snapshot();
    waiting.status = models::TaskStatus::Waiting;
    waiting.pending_question = asked;
    waiting.push_turn(models::Role::Assistant, asked.prompt);
    auto saved = history->update(waiting);
    ASSERT_TRUE(saved) << saved.error().message;
    // The registry finds the waiting task in the history.
    tool::TaskServices services;
    services.one_way = one_way;
    services.browser = std::make_shared<const browser::BrowserBridge>(chrome.bridge);
    make_registry(std::move(services));
    models::AnswerAgent answer;
    // An answer names both the turn and the question it belongs to, so both ids are copied from
    // the saved task.
    answer.turn_id = waiting.turn_id;
    answer.question_id = asked.id;
    answer.answer = reply;
    auto continued = agents->answer(id(), answer);
    ASSERT_TRUE(continued) << continued.error().message;
    EXPECT_EQ(chrome.bridge.consent(id()), consent) << reply;
  }
}

TEST_F(BrowserStep, AnAlwaysForAnUploadIsRememberedInTheJobSettings) {
  auto consents = std::make_shared<agents::upload::UploadConsents>();
  auto settings =
      std::make_shared<agents::job::JobSettingsStore>(agents::job::JobSettingsStore::memory());
  const std::string origin = "https://files.example";
  // Planning notes which origin the coming answer is about; the answer itself only carries the
  // reply's text and the ids.
  consents->plan(id(), origin);
  models::AgentTask waiting = record->snapshot();
  auto asked = agents::upload::upload_question(waiting.turn_id, origin, {});
  ASSERT_TRUE(asked);
  waiting.status = models::TaskStatus::Waiting;
  waiting.pending_question = *asked;
  waiting.push_turn(models::Role::Assistant, asked->prompt);
  ASSERT_TRUE(history->update(waiting));
  tool::TaskServices services;
  services.one_way = one_way;
  services.browser = std::make_shared<const browser::BrowserBridge>(chrome.bridge);
  services.upload_consents = consents;
  services.job_settings = settings;
  make_registry(std::move(services));

  models::AnswerAgent answer;
  answer.turn_id = waiting.turn_id;
  answer.question_id = asked->id;
  answer.answer = "Always for this site";
  auto continued = agents->answer(id(), answer);
  ASSERT_TRUE(continued) << continued.error().message;
  // The origin lands in the settings, which outlast this task, and the check below then allows the
  // upload by way of that stored entry.
  EXPECT_EQ(settings->get().upload_sites, std::vector<std::string>{origin});
  EXPECT_EQ(consents->check(id(), origin, agents::upload::upload_allowed(*settings, origin)),
            agents::upload::UploadDecision::Allowed);
}

}  // namespace
