// POST /dictation/edit through the router: the selection captured for the ticket on the simulated
// Mac goes to the fake model service, the rewrite comes back checked and is kept in the history;
// the refusals, the busy guard, the time limit and a cancel in flight change nothing.

#include <gtest/gtest.h>

#include "desk_fixture.hpp"
#include "dictation/routes/edit_route.hpp"

namespace {

using namespace dictation_test;
using dictation::target::Purpose;
using testing_support::ScriptedAnswer;
namespace json = models::json;

// Adds the voice edit steps to the desk: capture a ticket, script the model's answer, post the
// edit and read what the model was sent. `capture` has to come first, because it starts the
// service that the other steps use.
class Edit : public DeskTest {
 public:
  // The desk with the app in front and `selected` UTF-16 units of its field selected from the
  // start; a ticket captured for `purpose`.
  std::string capture(int32_t pid = kTextEditPid, int64_t selected = 8,
                      Purpose purpose = Purpose::edit) {
    Scene s = writing_desk(pid);
    // The selection goes into the scene before `start` takes it over. The default of 8 units from
    // offset 0 covers "Dear Ann" in the note "Dear Ann,\n".
    field_of(s, pid).selection = platform::TextRange{0, selected};
    start(std::move(s));
    auto ticket = d->targets().capture(purpose);
    EXPECT_TRUE(ticket) << ticket.error().message;
    // A failed capture is already recorded as a failure above. The empty id lets the test run on
    // without reading a ticket that is not there.
    return ticket ? ticket->target_id : "";
  }

  // `wait` holds back the start of the answer, which lets a test make the model slower than the
  // time allowed for the call.
  void model_says(std::string text, std::chrono::milliseconds wait = {}) {
    auto answer = ScriptedAnswer::json(200, cleaned_answer(text));
    answer.before_head = wait;
    fake.script(kResponses, answer);
  }

  // The default instruction has a blank at each end, so tests that expect "make it formal" also
  // check that it is trimmed.
  http::Response edit(const std::string& target_id,
                      const std::string& instruction = " make it formal ") const {
    return post("/dictation/edit",
                json::dump(json::Sorted{{"targetId", target_id}, {"instruction", instruction}}));
  }

  // The content of the first input item is itself JSON in a string, so the body is parsed twice.
  // `at(0)` reads the first request the fake received and throws if there was none.
  json::Sorted sent_input() const {
    auto body = json::Sorted::parse(fake.requests().at(0).body);
    return json::Sorted::parse(std::string(body["input"][0]["content"]));
  }
};

TEST_F(Edit, TheSelectionIsRewrittenAndKeptAsAnEdit) {
  const std::string id = capture();  // "Dear Ann"
  model_says("Dear Ms. Ann");
  auto reply = edit(id);
  ASSERT_EQ(reply.status, 200) << reply.body;
  auto entries = history();
  ASSERT_EQ(entries.size(), 1u);
  // The whole body is compared as text, which fixes the alphabetical order of its members as well
  // as their values.
  EXPECT_EQ(reply.body, R"({"historyId":")" + entries[0].id +
                            R"(","replacesSelection":true,"text":"Dear Ms. Ann"})");
  EXPECT_EQ(entries[0].kind, dictation::history::Kind::edit);
  EXPECT_EQ(entries[0].original, "make it formal");
  EXPECT_EQ(entries[0].text, "Dear Ms. Ann");
  EXPECT_EQ(entries[0].duration_ms, 0u);
  EXPECT_EQ(sent_input(),
            (json::Sorted{{"instruction", "make it formal"}, {"selection", "Dear Ann"}}));
  EXPECT_EQ(edit_timeouts, std::vector<std::chrono::milliseconds>{dictation::kEditTimeLimit});
  // The other app is left alone: the insert route places the text later.
  EXPECT_EQ(mac->value_of("body"), "Dear Ann,\n");
}

TEST_F(Edit, WithoutASelectionNewTextGoesAtTheCursorAndPrivateKeepsNothing) {
  // A selection of length zero is just a cursor. The ticket is captured for dictation here, and
  // the edit route accepts it all the same.
  const std::string id = capture(kTextEditPid, 0, Purpose::dictate);
  dictation::prefs::PreferencesPatch patch;
  patch.private_mode = true;
  set(patch);
  model_says("Best wishes, Kim");
  auto reply = edit(id, "write a sign-off");
  ASSERT_EQ(reply.status, 200) << reply.body;
  // In private mode the reply has no historyId member at all, rather than an empty one.
  EXPECT_EQ(reply.body, R"({"replacesSelection":false,"text":"Best wishes, Kim"})");
  EXPECT_EQ(sent_input()["selection"], "");
  EXPECT_TRUE(history().empty());
}

TEST_F(Edit, RefusalsReachNeitherTheModelNorTheHistory) {
  struct Case {
    const char* name;
    std::function<std::string(Edit&)> arrange;  // gives the ticket id
    std::string instruction;
    uint16_t status;
    std::string_view error;
  } cases[] = {
      {"voice edit off",
       [](Edit& t) {
         // The ticket is captured before the preference changes, because `capture` starts the
         // service whose preferences `set` updates.
         auto id = t.capture();
         dictation::prefs::PreferencesPatch patch;
         patch.voice_edit = false;
         t.set(patch);
         return id;
       },
       "make it formal", 403, dictation::routes::kVoiceEditOff},
      {"not a change", [](Edit& t) { return t.capture(); }, "thank you", 400,
       dictation::edit::kNotAChange},
      {"no instruction", [](Edit& t) { return t.capture(); }, " \t ", 400,
       dictation::edit::kSayWhatToChange},
      {"unknown ticket",
       [](Edit& t) {
         // The capture is still needed, since it starts the service that will refuse the made-up
         // id.
         t.capture();
         return std::string("3f6d1c1e-0000-4000-8000-000000000000");
       },
       "make it formal", 409, dictation::routes::kEditTextGone},
      {"cancelled before",
       [](Edit& t) {
         auto id = t.capture();
         EXPECT_EQ(t.post("/dictation/cancel", R"({"targetId":")" + id + "\"}").status, 200);
         return id;
       },
       "make it formal", 409, dictation::edit::kCancelled},
  };
  for (auto& c : cases) {
    // The harness holds a share of the service, so both are dropped before `arrange` starts the
    // next one.
    api.reset();
    d.reset();
    const std::string id = c.arrange(*this);
    // An answer is scripted although none should be asked for. The check on the request count
    // below then shows whether an edit got through.
    model_says("unused");
    auto reply = edit(id, c.instruction);
    EXPECT_EQ(reply.status, c.status) << c.name;
    EXPECT_EQ(error_text(reply), c.error) << c.name;
    EXPECT_EQ(fake.request_count(), 0u) << c.name;
    EXPECT_TRUE(history().empty()) << c.name;
  }
}

TEST_F(Edit, BothPermitsTakenIsBusyAndTheTicketStaysUsable) {
  const std::string id = capture();
  model_says("Dear Ms. Ann");
  {
    // Both permits live only in this block. They are given back at its closing brace, so the
    // second edit with the same ticket can succeed.
    auto first = d->take_busy();
    auto second = d->take_busy();
    ASSERT_TRUE(first && second);
    auto reply = edit(id);
    EXPECT_EQ(reply.status, 429);
    EXPECT_EQ(error_text(reply), dictation::kBusy);
  }
  EXPECT_EQ(fake.request_count(), 0u);
  EXPECT_EQ(edit(id).status, 200);
}

TEST_F(Edit, AnAnswerLaterThanTheLimitChangesNothing) {
  const std::string id = capture();
  model_says("Dear Ms. Ann", std::chrono::seconds(30));
  // The call really waits 200 ms at most, while the answer would take 30 s. The fixture notes the
  // service's own limit before replacing it, so the check on `edit_timeouts` below still sees
  // kEditTimeLimit.
  edit_takes_at_most = std::chrono::milliseconds(200);
  auto reply = edit(id);
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(error_text(reply), dictation::routes::kEditTooSlow);
  EXPECT_TRUE(fake.wait_for_requests(1));
  EXPECT_EQ(edit_timeouts, std::vector<std::chrono::milliseconds>{dictation::kEditTimeLimit});
  EXPECT_TRUE(history().empty());
  // The permit came back.
  auto a = d->take_busy();
  auto b = d->take_busy();
  EXPECT_TRUE(a && b);
}

TEST_F(Edit, ACancelWhileTheModelWorksEndsItAndMarksTheEntry) {
  const std::string id = capture();
  model_says("Dear Ms. Ann");
  // The hook runs once the model's request has arrived and before the edit collects the answer, so
  // the cancel falls in the middle of the work. The caller gets 409, yet the rewrite stays in the
  // history, marked as cancelled.
  during_edit = [&] {
    EXPECT_EQ(post("/dictation/cancel", R"({"targetId":")" + id + "\"}").status, 200);
  };
  auto reply = edit(id);
  EXPECT_EQ(reply.status, 409);
  EXPECT_EQ(error_text(reply), dictation::edit::kCancelled);
  auto entries = history();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].cancelled);
}

// One pair of quotes around the whole answer is removed. Line breaks at the end are then cut only
// for the terminal, while a break inside the text stays. An answer without usable words gives 503.
TEST_F(Edit, TheAnswerIsUnwrappedAndTrimmedForATerminal) {
  struct Case {
    const char* name;
    int32_t app;
    std::string answer;
    uint16_t status;
    std::string text;  // the reply's text, or its error
  } cases[] = {
      {"quoted", kTextEditPid, "\"Dear Ms. Ann\"", 200, "Dear Ms. Ann"},
      {"quoted with breaks", kTextEditPid, "\"ls -la\n\n\"", 200, "ls -la\n\n"},
      {"terminal", kTerminalPid, "\"ls -la\n\r\n\"", 200, "ls -la"},
      {"terminal inner break", kTerminalPid, "ls -la\nls", 200, "ls -la\nls"},
      {"one quote", kTextEditPid, "\"", 503, std::string(dictation::edit::kNoUsableText)},
      {"punctuation only", kTextEditPid, "...", 503, std::string(dictation::edit::kNoUsableText)},
      {"terminal only breaks", kTerminalPid, "\"\n\n\"", 400, ""},
      {"not an answer", kTextEditPid, "", 503, std::string(dictation::edit::kNoUsableText)},
  };
  for (const auto& c : cases) {
    api.reset();
    d.reset();
    // Two units select "De" in the note or "$ " in the terminal. Neither starts with a quote, so
    // the answer's own quotes may be removed.
    const std::string id = capture(c.app, 2);
    model_says(c.answer);
    auto reply = edit(id);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    if (c.status == 200) {
      EXPECT_EQ(json::Sorted::parse(reply.body)["text"], c.text) << c.name;
    } else if (!c.text.empty()) {
      EXPECT_EQ(error_text(reply), c.text) << c.name;
    }
  }
  // A selection that starts with a quote keeps the answer's own.
  EXPECT_EQ(dictation::routes::unquoted("\"Hi\"", "  \"Hey\""), "\"Hi\"");
  // An empty pair of quotes unwraps to an empty string. In the check before it, the selection's
  // quote counts even though blanks come first.
  EXPECT_EQ(dictation::routes::unquoted("\"\"", ""), "");
}

}  // namespace
