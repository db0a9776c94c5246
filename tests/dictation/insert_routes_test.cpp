// The target, insert and paste-last routes through the router, without a socket, on a simulated
// Mac: what a capture answers, how an insertion is placed and marked in the history, what the
// body reader refuses before the worker sees anything, and paste-last's own rules.

#include <gtest/gtest.h>

// Before any header that declares the namespace `app`, which the scene builder `app` would meet.
#include "dictation_target/target_scenes.hpp"

#include "dictation/routes/insert_routes.hpp"
#include "dictation/routes/routes.hpp"
#include "dictation/target/messages.hpp"
#include "dictation/target/native_adapter.hpp"
#include "service_fixture.hpp"
#include "support/fake_clock.hpp"
#include "support/route_harness.hpp"

namespace {

using namespace target_testing;
using dictation::history::Method;
using dictation_test::kWallNow;
using testing_support::FakeClock;
namespace json = models::json;
namespace target = dictation::target;

// Falls back to a marker followed by the whole body when the reply has no "error" member, so a
// failed comparison prints what came back instead of an empty string.
std::string error_of(const http::Response& r) {
  return json::Sorted::parse(r.body).value("error", "(no error) " + r.body);
}

// The log operations by which the runtime changes the desktop.
bool writes_to_desktop(const std::string& line) {
  // Each log line is a JSON object; one without an "op" yields the empty string and so counts as
  // no write. An operation that changes the desktop but is absent from this list would slip past
  // the tests that loop over the log, so a new one has to be added here.
  const std::string op = json::Value::parse(line).value("op", "");
  return op == "set" || op == "field" || op == "paste" || op == "key" || op == "pasteboard-clear" ||
         op == "pasteboard-write";
}

// A test calls start() before any other helper: until then the Mac pointer is null and both the
// service and the router are empty. Requests sent through the router and direct calls on service()
// then act on the same dictation service, which is how a test can prepare the history or the last
// text and see the routes use it.
class InsertRoutes : public testing_support::SimulatedMacTest {
 protected:
  void start(Scene scene, bool desktop_input = true) {
    // The simulated Mac is put in place before the service is built, and the router comes last
    // because its state is taken from that service.
    mac = &use(std::move(scene));
    api.emplace(desktop_input, clock);
    harness.emplace(app::AppState{.dictation = api->d}, dictation::routes::routes());
  }

  dictation::Dictation& service() { return *api->d; }

  http::Response post(std::string path, std::string body) const {
    return harness->post(std::move(path), std::move(body));
  }

  // The ticket id of a capture that must succeed.
  std::string capture(std::string body = "{}") {
    // EXPECT is used because GoogleTest's ASSERT macros need a function returning void. A refused
    // capture therefore fails the test but still returns, with an empty id, and the requests that
    // follow fail too.
    auto reply = post("/dictation/target", std::move(body));
    EXPECT_EQ(reply.status, 200) << reply.body;
    return json::Sorted::parse(reply.body).value("targetId", "");
  }

  http::Response insert(const std::string& id, std::string text = "hello there",
                        std::string extra = "") {
    // The extra text is spliced in raw: the closing brace is cut off the dumped object, the extra
    // is appended and the brace is put back. With extra `,"finishMs":5` the body ends in
    // `"text":"one","finishMs":5}`. The extra must therefore start with a comma, or be empty.
    json::Sorted body{{"targetId", id}, {"text", std::move(text)}};
    std::string dumped = json::dump(body);
    dumped.pop_back();
    return post("/dictation/insert", dumped + extra + "}");
  }

  std::string add_entry(std::string text = "hello there") {
    dictation::history::NewEntry added;
    added.original = text;
    added.text = text;
    // The entry starts with neither a method nor a finish time, so a value found there later can
    // only come from a mark made by the insert route.
    auto id = service().history().add(added, dictation::prefs::Retention::month, true, kWallNow);
    EXPECT_TRUE(id);
    return id.value_or("");
  }

  // Fetches the history anew at each call, so a test sees the marks made since its last look. It
  // suits tests with exactly one entry.
  dictation::history::Entry entry() { return api->history().at(0); }

  void set_copy_only() {
    dictation::prefs::PreferencesPatch patch;
    patch.insertion = dictation::prefs::Insertion::copyOnly;
    api->set(patch);
  }

  // Moves the worker's clock past the pasteboard restore and waits until the worker handled it.
  void let_restore_run() {
    // Advancing the clock alone does not show that the worker has acted. The context request goes
    // through the same worker, and its answer is dropped because only the round trip matters.
    clock->advance(target::platform::kRestoreDelay);
    (void)service().targets().context("none");
  }

  std::vector<PasteboardItem> pasteboard() const { return *mac->pasteboard().items(); }

  // Shared with the service, so that advancing it here moves the time by which the worker expires
  // tickets and restores the pasteboard.
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  platform::sim::SimulatedMac* mac = nullptr;
  // Declared after the desktop's handle, so the worker goes first.
  std::optional<dictation_test::Service> api;
  // Members are destroyed in reverse order, so the router goes before the service it sends
  // requests to.
  std::optional<testing_support::RouteHarness> harness;
};

TEST_F(InsertRoutes, ACaptureAnswersItsTicketForThePurposeTheBodyNames) {
  Scene s = dictation_desk();
  // Offset 5 and length 3 in "Dear Ann," cover "Ann". Without a selection on the desktop the edit
  // case would also answer false, and the three purposes could not be told apart.
  focused_node(s, kTextEdit).selection = platform::TextRange{5, 3};  // "Ann"
  start(std::move(s));
  struct Case {
    std::string body;
    bool has_selection;  // only an edit keeps the selected text
  } cases[] = {{"{}", false}, {R"({"purpose":"dictate"})", false}, {R"({"purpose":"edit"})", true}};
  // The empty body must answer like an explicit "dictate", which makes that the default purpose.
  for (const auto& c : cases) {
    auto reply = post("/dictation/target", c.body);
    ASSERT_EQ(reply.status, 200) << c.body << reply.body;
    const std::string id = json::Sorted::parse(reply.body)["targetId"];
    EXPECT_EQ(id.size(), 36u);
    // The whole body is compared, so an added field would fail here; in particular the reply says
    // that there is a selection but does not carry its text. The expiry is 25 minutes: 25 * 60 *
    // 1000 = 1,500,000 ms.
    EXPECT_EQ(reply.body, R"({"app":"com.apple.TextEdit","category":"documents",)"
                          R"("expiresInMs":1500000,"hasSelection":)" +
                              std::string(c.has_selection ? "true" : "false") + R"(,"targetId":")" +
                              id + R"(","tier":"direct"})")
        << c.body;
  }
}

TEST_F(InsertRoutes, ABodyTheReaderRefusesReachesNoWorker) {
  start(dictation_desk());
  // The insert cases name a live ticket, so their refusal can only come from reading the body and
  // not from a missing ticket.
  const std::string id = capture();
  struct Case {
    std::string path;
    std::string body;
    std::optional<std::string> type;
    uint16_t status;
    std::string starts;
  } cases[] = {
      {"/dictation/target", R"({"purpose":"shout"})", "application/json", 422,
       "Failed to deserialize the JSON body into the target type: purpose: unknown variant "
       "`shout`, expected `dictate` or `edit`"},
      {"/dictation/target", R"({"purpose":"edit","purpose":"edit"})", "application/json", 422,
       "Failed to deserialize the JSON body into the target type: duplicate field `purpose`"},
      {"/dictation/target", R"({"app":"x"})", "application/json", 422,
       "Failed to deserialize the JSON body into the target type: app: unknown field `app`"},
      {"/dictation/target", "{}", std::nullopt, 415,
       "Expected request with `Content-Type: application/json`"},
      {"/dictation/target", "{", "application/json", 400,
       "Failed to parse the request body as JSON"},
      {"/dictation/insert", R"({"targetId":")" + id + R"(","text":"hi","extra":1})",
       "application/json", 422,
       "Failed to deserialize the JSON body into the target type: extra: unknown field `extra`"},
      {"/dictation/insert", R"({"targetId":")" + id + R"(","text":"hi","text":"hi"})",
       "application/json", 422,
       "Failed to deserialize the JSON body into the target type: duplicate field `text`"},
      {"/dictation/insert", R"({"targetId":")" + id + R"("})", "application/json", 422,
       "Failed to deserialize the JSON body into the target type: missing field `text`"},
      {"/dictation/insert", R"({"targetId":")" + id + R"(","text":"hi","finishMs":-1})",
       "application/json", 422, "Failed to deserialize the JSON body into the target type"},
      {"/dictation/insert", R"({"targetId":")" + id + R"(","text":"hi"})", "text/plain", 415,
       "Expected request with `Content-Type: application/json`"},
      {"/dictation/paste-last", R"({"now":true})", "application/json", 422,
       "Failed to deserialize the JSON body into the target type: now: unknown field `now`, "
       "there are no fields"},
  };
  // Three kinds of refusal are told apart: 415 for the content type, 400 for text that is not
  // JSON, and 422 for JSON of the wrong shape. Only the start of the message is compared, which
  // leaves room for further detail after it. A case without a type sends no Content-Type header.
  for (const auto& c : cases) {
    auto reply = harness->post(c.path, c.body, c.type);
    EXPECT_EQ(reply.status, c.status) << c.path << " " << c.body;
    EXPECT_TRUE(reply.body.starts_with(c.starts)) << c.path << " " << c.body << ": " << reply.body;
  }
  // Nothing was written, and the ticket still serves its one insertion.
  EXPECT_EQ(mac->value_of("body"), "Dear Ann,\n");
  // Had one of the refused insertions reached the worker, it would have spent the ticket and this
  // request would answer 409.
  auto placed = insert(id);
  EXPECT_EQ(placed.status, 200) << placed.body;
  EXPECT_EQ(mac->value_of("body"), "Dear Ann,\nhello there");
}

TEST_F(InsertRoutes, AnInsertionIsPlacedDirectlyAndMarksTheNamedEntry) {
  start(dictation_desk());
  const std::string history_id = add_entry();

  // Without a historyId the text is placed as usual and the entry stays unmarked, although its
  // text is there to be matched: marking goes by id alone.
  auto unmarked = insert(capture(), "one");
  ASSERT_EQ(unmarked.status, 200) << unmarked.body;
  EXPECT_EQ(unmarked.body, R"({"confirmed":true,"inserted":true,"method":"direct"})");
  EXPECT_EQ(mac->value_of("body"), "Dear Ann,\none");
  EXPECT_EQ(entry().method, std::nullopt);

  // Each insertion captures again, because a ticket serves a single one.
  auto marked = insert(capture(), " two", R"(,"historyId":")" + history_id + R"(","finishMs":900)");
  ASSERT_EQ(marked.status, 200) << marked.body;
  EXPECT_EQ(entry().method, Method::direct);
  EXPECT_EQ(entry().finish_ms, 900u);

  // A later mark without a figure clears the earlier one.
  auto again = insert(capture(), " three", R"(,"historyId":")" + history_id + "\"");
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(entry().method, Method::direct);
  EXPECT_EQ(entry().finish_ms, std::nullopt);
  // The pieces "one", " two" and " three" land one after another with the spaces they were sent
  // with; nothing is trimmed or added between them.
  EXPECT_EQ(mac->value_of("body"), "Dear Ann,\none two three");

  // A mark naming no entry changes nothing and does not change the reply.
  auto unknown = insert(capture(), " four", R"(,"historyId":"no-such-entry","finishMs":5)");
  EXPECT_EQ(unknown.status, 200) << unknown.body;
  EXPECT_EQ(api->history().size(), 1u);
  EXPECT_EQ(entry().finish_ms, std::nullopt);
}

TEST_F(InsertRoutes, ARefusedInsertionMarksNothingAndUsesTheTicket) {
  start(dictation_desk());
  const std::string history_id = add_entry();
  const std::string id = capture();
  // Text of nothing but spaces passes the body reader and is refused later, with 400. Unlike a
  // refusal by the reader, this one spends the ticket, so the good text sent next finds none and
  // gets 409.
  auto empty = insert(id, "   ", R"(,"historyId":")" + history_id + "\"");
  EXPECT_EQ(empty.status, 400) << empty.body;
  auto used = insert(id, "hello", R"(,"historyId":")" + history_id + "\"");
  EXPECT_EQ(used.status, 409);
  EXPECT_EQ(error_of(used), target::kMissingTicket);
  EXPECT_EQ(entry().method, std::nullopt);
  EXPECT_EQ(mac->value_of("body"), "Dear Ann,\n");
}

TEST_F(InsertRoutes, ATicketExpiresAfter25Minutes) {
  start(dictation_desk());
  const std::string id = capture();
  // The lifetime is 1,500 seconds, so this stops at 1,499, the last whole second at which the
  // ticket is still good.
  clock->advance(std::chrono::seconds(target::kTicketLifetimeSeconds - 1));
  // A request that prunes, so the worker has looked at the ticket at 1,499 seconds and kept it.
  (void)service().targets().context("none");
  clock->advance(std::chrono::seconds(1));
  // At exactly 1,500 seconds the ticket has already expired; the limit itself is outside the
  // lifetime.
  auto late = insert(id);
  EXPECT_EQ(late.status, 409);
  EXPECT_EQ(error_of(late), target::kExpiredTicket);
  // The expiry is reported once. That attempt removes the ticket, and a second one is answered as
  // if the id had never been issued.
  EXPECT_EQ(error_of(insert(id)), target::kMissingTicket);
  EXPECT_EQ(mac->value_of("body"), "Dear Ann,\n");
}

TEST_F(InsertRoutes, APasteMarksItsEntryAndLeavesWhatTheUserCopiedMeanwhile) {
  start(dictation_desk(kTerminal));
  const std::string history_id = add_entry();
  // The terminal's field takes no direct write, so the text goes through the pasteboard, which
  // starts the delayed restore that the rest of the test is about.
  auto reply = insert(capture(), "ls", R"(,"historyId":")" + history_id + "\"");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, R"({"confirmed":true,"inserted":true,"method":"paste"})");
  EXPECT_EQ(mac->value_of("shell"), "$ ls");
  EXPECT_EQ(entry().method, Method::paste);

  // Stands for the user copying something between the paste and the restore. The restore must
  // notice the change and stand back, or it would wipe out what the user has just copied.
  PasteboardItem copied{{{platform::kPlainTextType, "copied meanwhile"}}};
  mac->pasteboard().clear_contents();
  ASSERT_TRUE(mac->pasteboard().write_objects({copied}));
  let_restore_run();
  // Exactly the user's item is left: neither the pasted "ls" nor the contents from before the
  // paste have come back.
  EXPECT_EQ(pasteboard(), std::vector<PasteboardItem>{copied});
}

TEST_F(InsertRoutes, WithTypingIntoOtherAppsOffNothingIsTyped) {
  start(dictation_desk(), false);
  // Gives paste-last something to paste. Without it a refusal might be due to the missing text,
  // which is a 404, rather than to the switch.
  service().remember_last("hello there", false, {});
  auto captured = post("/dictation/target", "{}");
  EXPECT_EQ(captured.status, 403);
  EXPECT_EQ(error_of(captured), target::kTypingOff);
  // A well-formed id that was never issued. With the switch off no capture hands out a ticket, so
  // an insertion answers 409 for the missing ticket and not 403.
  auto inserted = insert("0b5e3f9c-6a55-4b4e-9d61-1f2a3b4c5d6e");
  EXPECT_EQ(inserted.status, 409);
  EXPECT_EQ(error_of(inserted), target::kMissingTicket);
  auto pasted = post("/dictation/paste-last", "{}");
  EXPECT_EQ(pasted.status, 403);
  EXPECT_EQ(error_of(pasted), target::kTypingOff);
  for (const std::string& line : mac->log_lines()) EXPECT_FALSE(writes_to_desktop(line)) << line;
  EXPECT_EQ(mac->value_of("body"), "Dear Ann,\n");
}

TEST_F(InsertRoutes, PasteLastNeedsARecentText) {
  start(dictation_desk());
  auto reply = post("/dictation/paste-last", "{}");
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.body, R"({"error":"There are no recent words to paste yet."})");
  for (const std::string& line : mac->log_lines()) EXPECT_FALSE(writes_to_desktop(line)) << line;
}

TEST_F(InsertRoutes, PasteLastPlacesTheSameTextEachTimeAndCountsItsWords) {
  start(dictation_desk());
  service().remember_last("Hello, world.", false, {});
  // Paste-last takes no ticket from its caller and can be repeated: the second round appends the
  // same sentence directly after the first, with no separator. The word count is that of the text,
  // 2, and does not grow with the field.
  for (const char* value : {"Dear Ann,\nHello, world.", "Dear Ann,\nHello, world.Hello, world."}) {
    auto reply = post("/dictation/paste-last", "{}");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, R"({"confirmed":true,"inserted":true,"method":"direct","words":2})");
    EXPECT_EQ(mac->value_of("body"), value);
  }
  // Nothing was recorded, and the text is still offered.
  EXPECT_EQ(api->history().size(), 0u);
  EXPECT_EQ(service().last_text(), "Hello, world.");
}

TEST_F(InsertRoutes, PasteLastFromTheHistoryIsPastedWhereNoDirectWriteGoes) {
  start(dictation_desk(kTerminal));
  // No last text is remembered here, so the words must come from the history entry.
  const std::string history_id = add_entry("git status");
  auto reply = post("/dictation/paste-last", "{}");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, R"({"confirmed":true,"inserted":true,"method":"paste","words":2})");
  EXPECT_EQ(mac->value_of("shell"), "$ git status");
  // Paste-last marks no entry.
  EXPECT_EQ(entry().method, std::nullopt);
}

TEST_F(InsertRoutes, PasteLastWithCopyOnlyPastesNothingAndKeepsTheText) {
  start(dictation_desk(kTerminal));
  // The terminal can only be reached by pasting, and copy-only rules that out, so no way of
  // placing the text is left and the route answers 503.
  set_copy_only();
  service().remember_last("git status", false, {});
  auto reply = post("/dictation/paste-last", "{}");
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(error_of(reply), target::kUnsupportedField);
  EXPECT_EQ(mac->value_of("shell"), "$ ");
  EXPECT_EQ(mac->pasteboard().change_count(), 7);
  for (const std::string& line : mac->log_lines()) EXPECT_FALSE(writes_to_desktop(line)) << line;
  // The failed attempt does not use up the text, which can still be pasted elsewhere.
  EXPECT_EQ(service().last_text(), "git status");
}

// The routes hand the worker their caller's word on whether it is still there: a caller that has
// gone by the time the worker reaches its request gets nothing done for it, and the ticket it
// named stays for a caller that waits.
TEST_F(InsertRoutes, NothingIsCapturedOrTypedForACallerThatHasGone) {
  start(dictation_desk());
  // With a text to paste and a live ticket in hand, each request below would succeed for a caller
  // that waits, so the 503 can only be due to the caller having gone.
  service().remember_last("Hello, world.", false, {});
  const std::string id = capture();
  // The request is built by hand because post() has no way to set caller_gone. The Content-Type
  // header must then be added too, or the body reader would answer 415 before the worker is asked.
  auto from_gone_caller = [&](std::string path, std::string body) {
    http::Request r = testing_support::request("POST", std::move(path));
    r.headers.emplace_back("Content-Type", "application/json");
    r.body = std::move(body);
    r.caller_gone = [] { return true; };
    return harness->send(r);
  };
  const auto busy = target::kBusy;
  for (auto [path, body] : std::vector<std::pair<std::string, std::string>>{
           {"/dictation/target", "{}"},
           {"/dictation/insert", R"({"targetId":")" + id + R"(","text":"typed for nobody"})"},
           {"/dictation/paste-last", "{}"}}) {
    auto reply = from_gone_caller(path, body);
    EXPECT_EQ(reply.status, 503) << path << reply.body;
    EXPECT_EQ(error_of(reply), busy) << path;
  }
  for (const std::string& line : mac->log_lines()) EXPECT_FALSE(writes_to_desktop(line)) << line;
  EXPECT_EQ(mac->value_of("body"), "Dear Ann,\n");
  // The same ticket now places "hello there", and nothing of "typed for nobody" is in the field.
  auto placed = insert(id);
  EXPECT_EQ(placed.status, 200) << placed.body;
  EXPECT_EQ(mac->value_of("body"), "Dear Ann,\nhello there");
}

}  // namespace
