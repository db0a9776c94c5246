// The native adapter on the simulated Mac: what a capture finds and refuses, the verified direct
// write, and the paste that gives the user's pasteboard back.

#include <gtest/gtest.h>

#include <functional>

#include "dictation/target/board.hpp"
#include "dictation/target/messages.hpp"
#include "dictation/target/native_adapter.hpp"
#include "dictation/target/targets.hpp"
#include "models/json.hpp"
#include "platform/sim/simulated_mac.hpp"
#include "support/fake_clock.hpp"
#include "target_scenes.hpp"

namespace {

using namespace target_testing;
using dictation::target::Context;
using dictation::target::InsertRequest;
using dictation::target::NativeTargets;
using dictation::target::Placed;
using dictation::target::Purpose;
using dictation::target::Tier;
using models::AppError;
using testing_support::FakeClock;
namespace target = dictation::target;
namespace json = models::json;

// Base of the tests in this file. A test prepares a scene, start loads it and builds the adapter
// on it, and the checks then read the simulated fields, pasteboard and log. Adapter and test share
// one clock, so time passes when the test advances it or the adapter sleeps on it.
class Native : public testing_support::SimulatedMacTest {
 protected:
  // Ends the adapter while the simulated Mac still exists: a restore that is still due runs as the
  // worker ends, and it writes to that Mac's pasteboard.
  ~Native() override { targets.reset(); }

  // Has to come before any other helper, since mac and targets are null until then. Tests that
  // loop over cases call it again, which replaces both the scene and the adapter.
  platform::sim::SimulatedMac& start(Scene s) {
    mac = &use(std::move(s));
    targets = std::make_unique<NativeTargets>(true, clock);
    return *mac;
  }

  // The ticket's target id is what ties the insert to the captured field. A refused capture comes
  // back as the error of the whole call, so a test that expects an insert error also relies on the
  // capture having gone through.
  models::Result<Placed> capture_and_insert(std::string text = "hello there",
                                            bool copy_only = false) {
    auto ticket = targets->capture(Purpose::dictate);
    if (!ticket) return std::unexpected(ticket.error());
    return targets->insert(InsertRequest{ticket->target_id, std::move(text), {}, {}}, copy_only);
  }

  // Moves the clock past the restore and waits until the worker has handled that moment.
  void let_restore_run() {
    // Advancing alone would leave the test racing the worker. The request after it returns once
    // the worker has answered, and by then the due restore has run.
    clock->advance(target::platform::kRestoreDelay);
    (void)targets->context("none");  // the worker runs due work before each request
  }

  // Each log line is a JSON object whose "op" names what happened. The matches keep the order of
  // the log, and an empty result is how tests show that something was not done.
  std::vector<json::Value> log_of(std::string_view op) const {
    std::vector<json::Value> out;
    for (const std::string& line : mac->log_lines()) {
      json::Value v = json::Value::parse(line);
      if (v["op"] == op) out.push_back(std::move(v));
    }
    return out;
  }

  // Types as the user's hands would, into the field with the keyboard.
  void user_types(std::u16string text) {
    // One key-down event carries the whole text. It reaches the field without passing through the
    // adapter, which is how tests change a field behind its back.
    auto& events = mac->events();
    auto e = events.create_keyboard_event(0, true);
    e->text = std::move(text);
    events.post(platform::events::TapLocation::hid, *e);
  }

  // Returns a snapshot by value, so a test can hold on to it while the pasteboard changes.
  std::vector<PasteboardItem> pasteboard() const { return *mac->pasteboard().items(); }

  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  // Not owned; set by start.
  platform::sim::SimulatedMac* mac = nullptr;
  std::unique_ptr<NativeTargets> targets;
};

TEST_F(Native, ACapturedTextAreaGivesADirectTicketAndItsContext) {
  start(dictation_desk());
  auto ticket = targets->capture(Purpose::dictate);
  ASSERT_TRUE(ticket) << ticket.error().message;
  json::Sorted reply = json::write<json::Sorted>(*ticket);
  // The id is taken out so that the rest can be compared as one fixed text, with its members in
  // alphabetical order; it is put to use in the context call below. The 1500000 ms in that text
  // are 25 minutes.
  reply.erase("targetId");
  EXPECT_EQ(reply.dump(),
            R"({"app":"com.apple.TextEdit","category":"documents","expiresInMs":1500000,)"
            R"("hasSelection":false,"tier":"direct"})");
  auto context = targets->context(ticket->target_id);
  ASSERT_TRUE(context);
  EXPECT_EQ(context->before_cursor, "Dear Ann,\n");
  EXPECT_FALSE(context->selection);
  EXPECT_FALSE(context->paste);
  ASSERT_TRUE(context->surroundings);
  // The text before the cursor ends in a line break, which is not visible, so the last visible
  // character is the comma before it.
  EXPECT_EQ(context->surroundings->before_visible, U',');
}

TEST_F(Native, TheTextBeforeTheCursorKeepsItsLast400Characters) {
  struct Case {
    std::string value;
    std::optional<std::string> before;
  };
  // The first value fits exactly. The second has 401 characters and loses the leading b, which
  // shows that the end nearest the cursor is kept. The third is all spaces and counts as no text
  // at all, not as 400 blanks.
  for (const Case& c : {Case{std::string(400, 'a'), std::string(400, 'a')},
                        Case{"b" + std::string(400, 'a'), std::string(400, 'a')},
                        Case{std::string(400, ' '), std::nullopt}}) {
    Scene s = dictation_desk();
    focused_node(s, kTextEdit).value = platform::ax::Value(c.value);
    start(std::move(s));
    auto ticket = targets->capture(Purpose::dictate);
    ASSERT_TRUE(ticket);
    EXPECT_EQ(targets->context(ticket->target_id)->before_cursor, c.before) << c.value.size();
  }
}

// One reason to refuse a capture: change turns the ordinary desk into the refused scene, and error
// is the exact answer expected, kind and sentence.
struct Refusal {
  const char* name;
  std::function<void(Scene&)> change;
  AppError error;
};

class CaptureRefusals : public Native, public ::testing::WithParamInterface<Refusal> {};

TEST_P(CaptureRefusals, AreAnsweredWithTheirSentence) {
  Scene s = dictation_desk();
  // The scene is changed before start, which moves it into the simulated Mac; edits after that
  // would not reach the adapter.
  GetParam().change(s);
  start(std::move(s));
  auto ticket = targets->capture(Purpose::dictate);
  ASSERT_FALSE(ticket) << GetParam().name;
  EXPECT_EQ(ticket.error(), GetParam().error) << GetParam().name;
}

// Process 700 holds secure input. With a path, a process of that number is there to be looked up;
// without one the process list stays as it was and the holder has no name.
void secure_input_held_by(Scene& s, std::optional<std::string> path) {
  s.secure_input = {true, 700};
  if (path) s.processes = {platform::sim::Process{700, 1, "holder", *path}};
}

// Where the holder of secure input can be looked up, its name goes into the sentence: the path
// ending in MacOS/Vault gives Vault, and /usr/local/bin/vaultd gives vaultd. With no process to
// look up, the general sentence is the answer.
INSTANTIATE_TEST_SUITE_P(
    Native, CaptureRefusals,
    ::testing::Values(
        Refusal{"no permission", [](Scene& s) { s.permissions.accessibility = false; },
                AppError::forbidden(target::kNoPermission)},
        Refusal{"secure input in an app",
                [](Scene& s) {
                  secure_input_held_by(s, "/Applications/Vault.app/Contents/MacOS/Vault");
                },
                AppError::forbidden("Dictation cannot insert while secure input is on in Vault. "
                                    "Your text is still available.")},
        Refusal{"secure input in a tool",
                [](Scene& s) { secure_input_held_by(s, "/usr/local/bin/vaultd"); },
                AppError::forbidden("Dictation cannot insert while secure input is on in vaultd. "
                                    "Your text is still available.")},
        Refusal{"secure input, holder unknown",
                [](Scene& s) { secure_input_held_by(s, std::nullopt); },
                AppError::forbidden(target::kSecureInput)},
        Refusal{"password field",
                [](Scene& s) { focused_node(s, kTextEdit).subrole = "AXSecureTextField"; },
                AppError::forbidden(target::kSecureField)},
        Refusal{"protected content",
                [](Scene& s) {
                  // The subrole stays ordinary here, so this attribute alone has to be enough for
                  // the refusal.
                  focused_node(s, kTextEdit).attributes = {{"AXProtectedContent", true}};
                },
                AppError::forbidden(target::kSecureField)},
        Refusal{"password field in a terminal",
                [](Scene& s) {
                  // Replaces the whole scene with a terminal desk. A terminal normally gets a
                  // paste ticket, so this shows that the password check wins over the choice of
                  // tier.
                  s = dictation_desk(kTerminal);
                  focused_node(s, kTerminal).subrole = "AXSecureTextField";
                },
                AppError::forbidden(target::kSecureField)},
        Refusal{"web area without editing hints",
                [](Scene& s) {
                  Node& n = focused_node(s, kTextEdit);
                  n.role = "AXWebArea";
                  n.value = platform::ax::Value(platform::ax::List{});  // no text
                  n.settable = {};
                },
                AppError::unavailable(target::kUnsupportedField)},
        Refusal{"no focused field", [](Scene& s) { focused_node(s, kTextEdit).focused = false; },
                AppError::unavailable(target::kUnsupportedField)},
        Refusal{"the panel has the keyboard and nothing is frontmost",
                [](Scene& s) {
                  // Leaves no app frontmost: the loop takes the mark from every app but the
                  // desktop app, and the line on apps[2] takes it from that one. The other two
                  // also lose their windows, so there is no field to fall back on and the panel's
                  // hold on the keyboard becomes the answer.
                  for (App& a : s.apps) a.frontmost = a.pid == kDesktopApp;
                  s.apps[0].windows.clear();
                  s.apps[1].windows.clear();
                  s.apps[2].frontmost = false;
                  s.apps[2].key_focus = true;
                },
                AppError::conflict(target::kPanelHadKeyboard)}));

// A scene whose field can take a paste but no direct write. The pid picks the app of the scene,
// and surroundings says whether the context should still describe the text around the cursor.
struct PasteTierCase {
  const char* name;
  std::function<void(Scene&)> change;
  int32_t pid;
  bool surroundings;
};

class PasteTier : public Native, public ::testing::WithParamInterface<PasteTierCase> {};

TEST_P(PasteTier, FieldsThatCannotBeWrittenDirectlyArePasted) {
  const PasteTierCase& c = GetParam();
  Scene s = dictation_desk(c.pid);
  c.change(s);
  start(std::move(s));
  auto ticket = targets->capture(Purpose::dictate);
  ASSERT_TRUE(ticket) << c.name << ": " << ticket.error().message;
  EXPECT_EQ(ticket->tier, Tier::paste) << c.name;
  auto context = targets->context(ticket->target_id);
  EXPECT_TRUE(context->paste);
  // The text before the cursor is withheld from every pasted field, even where the surroundings
  // are known. Among these cases only the terminal gives no surroundings either.
  EXPECT_FALSE(context->before_cursor) << c.name;
  EXPECT_EQ(context->surroundings.has_value(), c.surroundings) << c.name;
}

// Each case rules out the direct write for its own reason: the app, the role, a disabled field,
// selected text that cannot be set although the value can, and a selection that does not fit the
// text.
INSTANTIATE_TEST_SUITE_P(
    Native, PasteTier,
    ::testing::Values(
        PasteTierCase{"terminal", [](Scene&) {}, kTerminal, false},
        PasteTierCase{"search field",
                      [](Scene& s) { focused_node(s, kTextEdit).role = "AXSearchField"; },
                      kTextEdit, true},
        PasteTierCase{"disabled",
                      [](Scene& s) {
                        focused_node(s, kTextEdit).attributes = {{"AXEnabled", false}};
                      },
                      kTextEdit, true},
        PasteTierCase{"selected text not settable",
                      [](Scene& s) { focused_node(s, kTextEdit).settable = {"AXValue"}; },
                      kTextEdit, true},
        PasteTierCase{"selection past the text",
                      [](Scene& s) {
                        // The range starts at 8 and covers 5 characters, so it ends at 13, while
                        // "Dear Ann,\n" has only 10. A selection like that cannot be relied on for
                        // a direct write.
                        focused_node(s, kTextEdit).attributes = {
                            {"AXSelectedTextRange", platform::TextRange{8, 5}}};
                      },
                      kTextEdit, true}));

// The counterpart of the refused panel case: TextEdit is still frontmost with its field, so the
// capture passes over the panel and even gets the direct tier.
TEST_F(Native, ThePanelOfTheDesktopAppGivesWayToTheFrontmostField) {
  Scene s = dictation_desk(kTextEdit);
  s.apps[2].key_focus = true;  // the dictation panel holds the keyboard on a button
  start(std::move(s));
  auto ticket = targets->capture(Purpose::dictate);
  ASSERT_TRUE(ticket) << ticket.error().message;
  EXPECT_EQ(ticket->app, "com.apple.TextEdit");
  EXPECT_EQ(ticket->tier, Tier::direct);
}

TEST_F(Native, AWebAreaInChromeIsSwitchedOnForTheNextCapture) {
  Scene s = dictation_desk();
  // The bundle id is what sets this scene apart from the refused web area above.
  s.apps[0].bundle_id = "com.google.Chrome";
  Node& page = focused_node(s, kTextEdit);
  page.role = "AXWebArea";
  page.value = platform::ax::Value(platform::ax::List{});
  page.settable = {};
  start(std::move(s));
  // This capture still fails, as the page shows no text yet. What it leaves behind is the
  // attribute switched on, so that a later capture can find a field.
  EXPECT_EQ(targets->capture(Purpose::dictate).error(),
            AppError::unavailable(target::kUnsupportedField));
  auto sets = log_of("set");
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0]["attribute"], "AXEnhancedUserInterface");
  EXPECT_EQ(sets[0]["result"], "changed");
  (void)targets->capture(Purpose::dictate);
  EXPECT_EQ(log_of("set").size(), 1u);  // already on
}

TEST_F(Native, AnEditCaptureTakesASelectionOfUpTo16000Characters) {
  for (int64_t length : {16'000, 16'001}) {
    Scene s = dictation_desk();
    Node& n = focused_node(s, kTextEdit);
    // The text is one character longer than the limit, so both selections lie within it and only
    // their length differs.
    n.value = platform::ax::Value(std::string(16'001, 'a'));
    n.selection = platform::TextRange{0, length};
    start(std::move(s));
    auto ticket = targets->capture(Purpose::edit);
    if (length == 16'000) {
      ASSERT_TRUE(ticket);
      EXPECT_TRUE(ticket->has_selection);
      EXPECT_EQ(targets->context(ticket->target_id)->selection->size(), 16'000u);
    } else {
      // One character too many refuses the capture; the selection is not cut to fit.
      EXPECT_EQ(ticket.error(), AppError::bad_request(target::kSelectionTooLong));
    }
  }
}

TEST_F(Native, ADirectWriteReplacesTheSelectionAndIsWatched) {
  Scene s = dictation_desk();
  focused_node(s, kTextEdit).selection = platform::TextRange{5, 3};  // "Ann"
  start(std::move(s));
  // Placed reads as pasted, then confirmed: this text was written directly and then found in the
  // field.
  EXPECT_EQ(capture_and_insert("Bob"), (Placed{false, true}));
  EXPECT_EQ(mac->value_of("body"), "Dear Bob,\n");
  EXPECT_TRUE(log_of("paste").empty());
  user_types(u"by");  // the user corrects the inserted word
  // The first text is what was inserted, the second what stands there now. The typed letters
  // landed right behind "Bob" and before the comma, so the word is followed as it grows.
  EXPECT_EQ(targets->reread(), (target::Reread{"Bob", "Bobby"}));
}

TEST_F(Native, AFieldThatChangedSinceTheCaptureIsNotWrittenNorPasted) {
  start(dictation_desk());
  auto ticket = targets->capture(Purpose::dictate);
  ASSERT_TRUE(ticket);
  // Typed between capture and insert, so the field no longer matches what the capture saw.
  user_types(u"Hi");
  EXPECT_EQ(targets->insert(InsertRequest{ticket->target_id, "hello there", {}, {}}, false).error(),
            AppError::conflict(target::kTargetChanged));
  // The user's text is kept, and nothing of the insert reaches the field by either route.
  EXPECT_EQ(mac->value_of("body"), "Dear Ann,\nHi");
  EXPECT_TRUE(log_of("paste").empty());
}

TEST_F(Native, AFieldThatIgnoresTheWriteGetsAPaste) {
  Scene s = dictation_desk();
  // The write changes nothing, so the text read back is the old one. That makes the paste
  // possible: nothing was inserted that it could double.
  focused_node(s, kTextEdit).writes = platform::sim::Writes::ignore;
  start(std::move(s));
  EXPECT_EQ(capture_and_insert(), (Placed{true, true}));
  EXPECT_EQ(mac->value_of("body"), "Dear Ann,\nhello there");
}

TEST_F(Native, AFieldThatReformatsTheWriteIsNotPastedAgain) {
  Scene s = dictation_desk();
  // The field did change, but not into the expected text. Pasting on top could insert the words a
  // second time, so the answer is an error that says the result is unverified.
  focused_node(s, kTextEdit).writes = platform::sim::Writes::reformat;
  start(std::move(s));
  EXPECT_EQ(capture_and_insert().error(), AppError::unavailable(target::kUnverified));
  EXPECT_TRUE(log_of("paste").empty());
}

TEST_F(Native, APasteGivesTheUserTheirPasteboardBack) {
  Scene s = dictation_desk(kTerminal);
  // Copied before the scene is moved into the Mac, to compare with after the restore.
  std::vector<PasteboardItem> users = s.pasteboard;
  start(std::move(s));
  EXPECT_EQ(capture_and_insert(), (Placed{true, true}));
  EXPECT_EQ(mac->value_of("shell"), "$ hello there");
  auto keys = log_of("key");
  ASSERT_EQ(keys.size(), 1u);
  // Key code 9 with the command flag is Command-V, and the size check above makes sure it was
  // pressed once.
  EXPECT_EQ(keys[0]["keyCode"], 9);
  EXPECT_EQ(keys[0]["flags"], platform::events::flag::command);
  EXPECT_EQ(keys[0]["tag"], true);
  // Until the restore, the pasteboard holds the text, marked for clipboard tools to pass over.
  EXPECT_EQ(pasteboard(),
            (std::vector<PasteboardItem>{{{{platform::kPlainTextType, "hello there"},
                                           {std::string(target::paste::kTransientType), ""},
                                           {std::string(target::paste::kConcealedType), ""}}}}));
  let_restore_run();
  EXPECT_EQ(pasteboard(), users);
}

TEST_F(Native, WhatTheUserCopiedMeanwhileStays) {
  start(dictation_desk(kTerminal));
  ASSERT_TRUE(capture_and_insert());
  PasteboardItem copied{{{platform::kPlainTextType, "copied meanwhile"}}};
  // Clearing and writing again stands for a copy made by the user. When the restore falls due, the
  // pasteboard no longer holds what the paste put there, so the older contents must not replace
  // it.
  mac->pasteboard().clear_contents();
  ASSERT_TRUE(mac->pasteboard().write_objects({copied}));
  let_restore_run();
  EXPECT_EQ(pasteboard(), std::vector<PasteboardItem>{copied});
}

TEST_F(Native, TwoQuickPastesRestoreWhatWasThereBeforeTheFirst) {
  Scene s = dictation_desk(kTerminal);
  std::vector<PasteboardItem> users = s.pasteboard;
  start(std::move(s));
  ASSERT_TRUE(capture_and_insert("one"));
  // The clock has not moved past the first restore, so the pasteboard still holds "one". Saving
  // that as the user's contents would bring back "one" in the end; the contents saved before the
  // first paste have to be carried over.
  ASSERT_TRUE(capture_and_insert(" two"));
  EXPECT_EQ(mac->value_of("shell"), "$ one two");
  let_restore_run();
  EXPECT_EQ(pasteboard(), users);
}

TEST_F(Native, AnEmptyPasteboardIsEmptyAgainAfterThePaste) {
  Scene s = dictation_desk(kTerminal);
  s.pasteboard.clear();
  start(std::move(s));
  ASSERT_TRUE(capture_and_insert());
  // With nothing to put back, the restore still has work to do: the dictated text has to be
  // cleared away.
  let_restore_run();
  EXPECT_TRUE(pasteboard().empty());
}

TEST_F(Native, ARestoreStillDueWhenTheWorkerEndsIsRunThen) {
  Scene s = dictation_desk(kTerminal);
  std::vector<PasteboardItem> users = s.pasteboard;
  start(std::move(s));
  ASSERT_TRUE(capture_and_insert());
  // The clock is not advanced here. Destroying the adapter ends its worker, and the user's
  // contents are back by the time reset returns.
  targets.reset();
  EXPECT_EQ(pasteboard(), users);
}

// The app may still be reading the pasteboard for the paste when the worker ends: the user's
// contents go back when the restore is due, not before, however long ago the paste was.
class RestoreAtTheEnd : public Native, public ::testing::WithParamInterface<int> {};

TEST_P(RestoreAtTheEnd, WaitsUntilTheRestoreIsDue) {
  const std::chrono::milliseconds since_paste{GetParam()};
  Scene s = dictation_desk(kTerminal);
  std::vector<PasteboardItem> users = s.pasteboard;
  start(std::move(s));
  ASSERT_TRUE(capture_and_insert());
  // With no time slept during the insert, the moment noted next is the moment of the paste, and
  // the delay can be counted from it exactly.
  ASSERT_EQ(clock->slept(), FakeClock::duration::zero());  // the text arrived on the first look
  const auto pasted = clock->now();
  clock->advance(since_paste);

  std::optional<std::vector<PasteboardItem>> when_the_wait_ended;
  // Runs when the adapter sleeps on the clock and keeps what the pasteboard held then. If it is
  // still unset after the reset, there was no wait at all.
  clock->on_sleep([&](FakeClock::duration) { when_the_wait_ended = pasteboard(); });
  targets.reset();
  // The wait covers just the rest of the delay: 400 ms after the paste, it is kRestoreDelay less
  // 400 ms. Waiting the full delay again would overshoot this time.
  EXPECT_EQ(clock->now(), pasted + target::platform::kRestoreDelay);
  ASSERT_TRUE(when_the_wait_ended) << "restored without waiting";
  ASSERT_FALSE(when_the_wait_ended->empty());
  // While the adapter waited, the pasteboard still offered the dictated text to an app that was
  // slow to read it.
  EXPECT_EQ(when_the_wait_ended->front().entries.front().second, "hello there");
  EXPECT_EQ(pasteboard(), users);
}

// Milliseconds since the paste. They have to stay below kRestoreDelay, since a restore already due
// needs no wait and the check for one would fail.
INSTANTIATE_TEST_SUITE_P(Native, RestoreAtTheEnd, ::testing::Values(0, 400, 649));

// Contents the user has on the pasteboard before a paste, and whether they can be saved whole.
struct BoardCase {
  const char* name;
  std::vector<PasteboardItem> items;
  bool saved;
};

class Boards : public Native, public ::testing::WithParamInterface<BoardCase> {};

TEST_P(Boards, OnlyContentsThatCanBeSavedWholeArePastedOver) {
  const BoardCase& c = GetParam();
  Scene s = dictation_desk(kTerminal);
  s.pasteboard = c.items;
  start(std::move(s));
  auto placed = capture_and_insert();
  // Contents that can be saved have to come back equal, with items, types and bytes in their
  // order.
  if (c.saved) {
    EXPECT_EQ(placed, (Placed{true, true})) << c.name;
    let_restore_run();
    EXPECT_EQ(pasteboard(), c.items) << c.name;
    return;
  }
  // Contents that could not be given back stop the insert before the pasteboard is cleared or a
  // key is pressed, so the user loses nothing; 7 is the change count the pasteboard starts with.
  EXPECT_EQ(placed.error(), AppError::unavailable(target::kClipboardNotSaved)) << c.name;
  EXPECT_EQ(mac->pasteboard().change_count(), 7) << c.name;  // untouched
  EXPECT_EQ(mac->value_of("shell"), "$ ") << c.name;
  EXPECT_TRUE(log_of("key").empty()) << c.name;
}

// Many items of one type each, to test the limit on items apart from the limit on types.
std::vector<PasteboardItem> texts(size_t n) {
  return std::vector<PasteboardItem>(n, PasteboardItem{{{platform::kPlainTextType, "x"}}});
}

// A single item whose types all differ, from com.example.t0 upwards, to test the limit on types
// within one item.
PasteboardItem with_types(size_t n) {
  PasteboardItem item;
  for (size_t i = 0; i < n; ++i)
    item.entries.emplace_back("com.example.t" + std::to_string(i), "x");
  return item;
}

// The limits are inclusive: 64 items, 64 types in an item and 8 MiB pass. The size counts over all
// items together: the last case has 4 MiB in one and 4 MiB plus a byte in the other, each well
// within the limit alone. A promised type has no data to save, so it is refused, while an item
// without types is kept.
INSTANTIATE_TEST_SUITE_P(
    Native, Boards,
    ::testing::Values(
        BoardCase{"64 items", texts(64), true}, BoardCase{"65 items", texts(65), false},
        BoardCase{"64 types", {with_types(64)}, true},
        BoardCase{"65 types", {with_types(65)}, false},
        BoardCase{"an item without types", {PasteboardItem{}}, true},
        BoardCase{"promised data",
                  {PasteboardItem{{{"com.apple.pasteboard.promised-file-url", ""}}}},
                  false},
        BoardCase{"8 MiB", {PasteboardItem{{{"public.data", std::string(8 << 20, 'x')}}}}, true},
        BoardCase{"more than 8 MiB",
                  {PasteboardItem{{{"public.data", std::string(4 << 20, 'x')}}},
                   PasteboardItem{{{"public.data", std::string((4 << 20) + 1, 'x')}}}},
                  false}));

// A terminal can be reached only by a paste, so with pasting ruled out the insert is refused and
// the pasteboard is left alone.
TEST_F(Native, CopyOnlyPastesNothing) {
  start(dictation_desk(kTerminal));
  EXPECT_EQ(capture_and_insert("hello there", true).error(),
            AppError::unavailable(target::kUnsupportedField));
  EXPECT_EQ(mac->value_of("shell"), "$ ");
  EXPECT_EQ(mac->pasteboard().change_count(), 7);
}

TEST_F(Native, APanelWindowWithTheKeyboardStopsThePaste) {
  Scene s = dictation_desk(kTerminal);
  // Passes a copy, unlike the other tests, because the scene is changed and loaded again below.
  start(s);
  auto ticket = targets->capture(Purpose::dictate);
  ASSERT_TRUE(ticket);
  // The panel takes the keyboard after the capture, so only a check made at the insert can notice
  // it. A paste keystroke goes to whatever has the keyboard, and here that would be the panel.
  s.apps[2].key_focus = true;
  mac->load(s);
  EXPECT_EQ(targets->insert(InsertRequest{ticket->target_id, "hello there", {}, {}}, false).error(),
            AppError::conflict(target::kWindowHasKeyboard));
  // The refusal comes before the pasteboard is touched, so there is nothing to restore.
  EXPECT_EQ(mac->pasteboard().change_count(), 7);
  EXPECT_TRUE(log_of("key").empty());
}

TEST_F(Native, APasteThatNeverShowsIsSentUnconfirmed) {
  Scene s = dictation_desk(kTerminal);
  Node& shell = focused_node(s, kTerminal);
  shell.role = "AXGroup";  // a terminal view that reports no text, only a caret range
  shell.value.reset();
  // The caret range is all the view reports, and it gives the adapter no sign that the text
  // arrived.
  shell.attributes = {{"AXSelectedTextRange", platform::TextRange{0, 0}}};
  std::vector<PasteboardItem> users = s.pasteboard;
  start(std::move(s));
  // Pasted but not confirmed. This is still a success and not an error, since the keystroke was
  // sent.
  EXPECT_EQ(capture_and_insert(), (Placed{true, false}));
  // Not seeing the text does not lead to a second keystroke, which could insert it twice.
  EXPECT_EQ(log_of("key").size(), 1u);
  // The 1.5 s of watching took the clock past the restore.
  (void)targets->context("none");
  EXPECT_EQ(pasteboard(), users);
}

}  // namespace
