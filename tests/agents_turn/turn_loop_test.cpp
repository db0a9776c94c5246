/*
 * Runs whole agent turns against a scripted model service and checks how they end: in an answer, a
 * question or an error. A test scripts the replies, makes a task record or lets run() make one,
 * and hands the record to agents::run_turn with a request and, where needed, TurnChecks. It then
 * looks at the returned TurnEnd, the request bodies the service received and the events saved in
 * the record. The record and the fake's request count live through a whole test, so tests with
 * several cases reset the one and count from a mark in the other.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "agents/tools/tools.hpp"
#include "agents/turn/turn.hpp"
#include "agents/turn/turn_input.hpp"
#include "agents/web/reader.hpp"
#include "desktop/actions.hpp"
#include "support/eventually.hpp"
#include "support/turn_fixture.hpp"
#include "tool/tool.hpp"

namespace {

using namespace std::chrono_literals;
using namespace testing_support;
using agents::Answer;
using agents::TurnEnd;
using models::AppError;
using models::TaskMode;
using models::json::Value;

// The marks around a citation in a reply: open, the word cite, split, the address, close. The
// tidied answer keeps only a short form of the address.
constexpr std::string_view kOpen = "\xEE\x88\x80";
constexpr std::string_view kSplit = "\xEE\x88\x82";
constexpr std::string_view kClose = "\xEE\x88\x81";

class TurnLoop : public TurnFixture {
 protected:
  // Makes a task only when there is no record yet. With a record in place, mode shapes the request
  // alone and the task keeps the mode it was made with, so a test that calls make_task itself must
  // pass the same mode here.
  models::Result<TurnEnd> run(TaskMode mode = TaskMode::Agent,
                              const agents::TurnChecks& checks = {}) {
    if (!record) make_task(mode);
    return agents::run_turn(agents->run_services(), record, request(mode), checks);
  }

  // The input list of the model request with this index.
  Value input_of(size_t request) const { return bodies().at(request)["input"]; }

  // The items of a request's input from `from` on.
  std::vector<Value> tail(size_t request, size_t count) const {
    // Takes the last count items, so the list must hold at least that many. It is kept in a local
    // because input_of returns a new value on each call, and both iterators must belong to the
    // same list.
    Value input = input_of(request);
    std::vector<Value> out(input.end() - static_cast<std::ptrdiff_t>(count), input.end());
    return out;
  }
};

// Object members compared whatever their order.
models::json::Sorted sorted(const Value& v) {
  // Evens out only the order of members: arrays keep theirs, and JSON text held inside a string is
  // still compared letter by letter.
  return models::json::Sorted::parse(models::json::dump(v));
}

Value developer_note(std::string_view text) {
  return Value{{"content", text}, {"role", "developer"}};
}

// Recognises the fake's upstream failure as passing, and a reply that stopped at its allowance.
agents::TurnChecks fake_checks() {
  agents::TurnChecks checks;
  checks.hiccup = [](const AppError& e) -> std::optional<agents::second_wind::Hiccup> {
    // The fake's HTTP 500 arrives here as an AppError with status 502, so that is the status to
    // look for.
    if (e.status == 502)
      return agents::second_wind::Hiccup{agents::second_wind::HiccupKind::Unavailable};
    return std::nullopt;
  };
  checks.provider_stop = [](const Value& reply) {
    return reply.value("status", "") == "incomplete" ? 2 : 0;
  };
  // Gives the error for a reply that is still incomplete when the turn may not ask again. A reply
  // without a status counts as finished.
  checks.check_stop = [](const Value& reply) -> models::Status {
    if (reply.value("status", "") != "incomplete") return {};
    return std::unexpected(AppError::unavailable("cut at its length limit"));
  };
  return checks;
}

// The two leading blanks and the closing line break survive. Only the citation changes: its
// address loses the scheme and the last slash and is put in brackets.
TEST_F(TurnLoop, ATextReplyIsTheAnswerWithItsCitationsTidiedAndItsBlanksKept) {
  const std::string said = "  Found it " + std::string(kOpen) + "cite" + std::string(kSplit) +
                           "https://example.com/a/" + std::string(kClose) + "\n";
  fake.script("/v1/responses", text_reply(said));
  auto end = run();
  ASSERT_TRUE(end) << end.error().message;
  EXPECT_EQ(std::get<Answer>(*end).text, "  Found it (example.com/a)\n");

  auto task = record->snapshot();
  // Returning an answer does not finish the task: run_turn leaves its status at Running.
  EXPECT_EQ(task.status, models::TaskStatus::Running);
  EXPECT_EQ(task.job.segment, 1u);
  EXPECT_EQ(task.job.steps, 1u);
  EXPECT_EQ(task.job.usage.requests, 1u);
  EXPECT_EQ(event_texts(),
            (std::vector<std::string>{"Working on the task.", "Considering your request."}));
  auto body = bodies().at(0);
  EXPECT_EQ(body["input"].back()["role"], "user");
  std::vector<std::string> tools;
  // The service's own web_search is known by its type and not by a name, so the type stands in for
  // a missing name.
  for (const auto& t : body["tools"]) tools.push_back(t.value("name", t.value("type", "")));
  EXPECT_EQ(tools,
            (std::vector<std::string>{"ask_question", "job_notes", "web_read", "web_search"}));
}

TEST_F(TurnLoop, ATaskOfAStoredHelperSpeaksAsThatHelper) {
  helpers::Helper h;
  h.id = models::new_uuid();
  h.slug = "helper-" + h.id.substr(0, 8);
  h.name = "Quill";
  h.role = "Letter writer";
  h.description = "Drafts replies";
  h.created_at = h.updated_at = 1'700'000'000'000;
  h.welcome_messages = {"Hello."};
  ASSERT_TRUE(history->add_helper(h));
  // Made here because run() would make a task without the helper. The helper must already be
  // stored, since the turn builds its first input item from the stored name, role and description.
  make_task(models::TaskMode::Chat, "Draft a reply.", h.id);
  fake.script("/v1/responses", text_reply("Dear Sam,"));
  auto end = run(models::TaskMode::Chat);
  ASSERT_TRUE(end) << end.error().message;
  const Value first = bodies().at(0)["input"][0];
  EXPECT_EQ(first["role"], "developer");
  EXPECT_TRUE(first["content"].get<std::string>().starts_with(
      "You are Quill, a long-lived helper the user set up. Role: Letter writer. Purpose: "
      "Drafts replies."))
      << first;
}

// The limit is 64 times 1,024 bytes, itself included. One byte more is not cut to fit: the turn
// ends in an error.
TEST_F(TurnLoop, TheAnswerMayHold65536BytesAndNoMore) {
  struct Case {
    size_t bytes;
    bool answered;
  } cases[] = {{65'536, true}, {65'537, false}};
  for (const auto& c : cases) {
    record.reset();
    fake.script("/v1/responses", text_reply(std::string(c.bytes, 'a')));
    auto end = run();
    if (c.answered) {
      ASSERT_TRUE(end) << end.error().message;
      EXPECT_EQ(std::get<Answer>(*end).text.size(), c.bytes);
    } else {
      ASSERT_FALSE(end);
      EXPECT_EQ(end.error(), AppError::unavailable(agents::kResultTooLong));
    }
  }
}

// An empty reply gets one more try, and a reply with calls in between restores that try. Two in a
// row therefore end the turn after 2 requests, while empty, calls, empty, text reaches its answer
// after 4.
TEST_F(TurnLoop, AnEmptyReplyIsAskedAgainOnceBetweenRepliesWithCalls) {
  const auto empty = streamed_reply(Value::array());
  const auto notes = calls_reply({call_item("job_notes", "c1", "{}")});
  struct Case {
    std::string name;
    std::vector<ScriptedAnswer> replies;
    bool answered;
  } cases[] = {
      {"two in a row", {empty, empty}, false},
      {"calls in between", {empty, notes, empty, text_reply("done")}, true},
  };
  for (auto& c : cases) {
    record.reset();
    // The fake counts requests over the whole test, so this mark is also the index of the case's
    // first request: 0 in the first case, 2 in the second.
    const size_t before = fake.request_count();
    fake.script("/v1/responses", c.replies);
    auto end = run();
    if (c.answered) {
      ASSERT_TRUE(end) << c.name << ": " << end.error().message;
      EXPECT_EQ(std::get<Answer>(*end).text, "done");
    } else {
      ASSERT_FALSE(end) << c.name;
      EXPECT_EQ(end.error(), AppError::unavailable(agents::kNoFinalResult));
    }
    EXPECT_EQ(fake.request_count() - before, c.replies.size()) << c.name;
    EXPECT_EQ(sorted(tail(before + 1, 1).at(0)), sorted(developer_note(agents::kEmptyReplyNote)))
        << c.name;
    auto events = event_texts();
    // The event stands for asking again, not for emptiness: the second empty reply in a row ends
    // the turn and adds none.
    EXPECT_EQ(std::count(events.begin(), events.end(), std::string(agents::kEmptyReplyEvent)),
              c.answered ? 2 : 1)
        << c.name;
    // The empty reply counted as a step: the next request is a review.
    EXPECT_EQ(events.at(3), "Reviewing the latest tool result.") << c.name;
  }
}

// Both replies are cut, which shows the whole path: the first is dropped and asked again with
// 4,000 x 2 = 8,000 tokens, the second ends the turn with the error from check_stop. Unlike an
// empty reply, a cut one does not count as a step.
TEST_F(TurnLoop, AReplyThatRunsLongIsAskedAgainOnceWithTwiceTheRoom) {
  const auto cut = streamed_reply(Value::array({message_item("Part one")}), "", "incomplete");
  fake.script("/v1/responses", {cut, cut});
  auto end = run(TaskMode::Agent, fake_checks());
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error(), AppError::unavailable("cut at its length limit"));
  auto sent = bodies();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["max_output_tokens"], 4000);
  EXPECT_EQ(sent[1]["max_output_tokens"], 8000);
  EXPECT_EQ(sorted(sent[1]["input"].back()), sorted(developer_note(agents::kRanLongNote)));
  auto events = event_texts();
  EXPECT_NE(std::find(events.begin(), events.end(), std::string(agents::kRanLongEvent)),
            events.end());
  // The dropped reply completed no step.
  EXPECT_EQ(events.back(), "Considering your request.");
}

// The summary loses its outer blanks before the fixed prefix goes in front. Its event is the last
// one, so the answer text adds none after it.
TEST_F(TurnLoop, TheReasoningSummaryBecomesCommentary) {
  fake.script("/v1/responses",
              streamed_reply(Value::array({message_item("ok")}), "  Looking at the notes "));
  ASSERT_TRUE(run());
  auto events = record->snapshot().events;
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().message, "Public reasoning summary: Looking at the notes");
  EXPECT_EQ(events.back().type, models::TaskEventKind::Commentary);
}

// A question must be the only call in its reply, even when the other call comes first. Its
// arguments pass two gates with different messages: an unknown member or too many bytes fail as
// bad arguments, while a blank prompt gets past that and fails as an invalid question.
TEST_F(TurnLoop, AQuestionAloneEndsTheTurnAndWithOtherCallsFailsIt) {
  const std::string args = R"({"prompt":"Which folder?","options":[{"id":"a","label":"Work"}]})";
  struct Case {
    std::string name;
    std::vector<Value> calls;
    std::optional<AppError> error;
  } cases[] = {
      {"alone", {call_item("ask_question", "q", args)}, std::nullopt},
      {"with another call",
       {call_item("job_notes", "n", "{}"), call_item("ask_question", "q", args)},
       AppError::bad_request(agents::kQuestionNotAlone)},
      {"unknown member",
       {call_item("ask_question", "q", R"({"prompt":"Which?","options":[],"x":1})")},
       AppError::bad_request(agents::kBadQuestionArguments)},
      {"over 4,096 bytes",
       {call_item("ask_question", "q",
                  R"({"prompt":")" + std::string(4'100, 'p') + R"(","options":[]})")},
       AppError::bad_request(agents::kBadQuestionArguments)},
      {"blank prompt",
       {call_item("ask_question", "q", R"({"prompt":"  ","options":[]})")},
       AppError::bad_request("The clarification question is invalid.")},
  };
  for (auto& c : cases) {
    record.reset();
    fake.script("/v1/responses", calls_reply(c.calls));
    auto end = run();
    if (!c.error) {
      ASSERT_TRUE(end) << c.name << ": " << end.error().message;
      const auto& q = std::get<agents::Question>(*end).question;
      EXPECT_EQ(q.prompt, "Which folder?");
      EXPECT_EQ(q.options, (std::vector<models::QuestionOption>{{"a", "Work"}}));
      EXPECT_EQ(q.turn_id, record->snapshot().turn_id);
      EXPECT_TRUE(q.allow_freeform);
      EXPECT_EQ(q.purpose, models::QuestionPurpose::Clarify);
      EXPECT_EQ(q.id.size(), 36u);
    } else {
      ASSERT_FALSE(end) << c.name;
      EXPECT_EQ(end.error(), *c.error) << c.name;
    }
  }
}

// A call that a tool refuses does not fail the turn: the error goes back to the model as that
// call's output, and the turn goes on to the text reply. A fifth call in one reply does fail it,
// before another request is sent.
TEST_F(TurnLoop, FourCallsRunInOrderAndTheirOutputsGoBackFiveFailTheStep) {
  // Addresses the reader refuses before it looks anything up, and a timetable a task without a
  // repeat may not set.
  std::vector<Value> four{call_item("web_read", "c1", R"({"url":"http://10.1.2.3/"})"),
                          call_item("set_job_timetable", "c2", "{}"),
                          call_item("web_read", "c3", R"({"url":"http://192.168.0.1/"})"),
                          call_item("set_job_timetable", "c4", "{}")};
  fake.script("/v1/responses", {calls_reply(four), text_reply("done")});
  auto end = run();
  ASSERT_TRUE(end) << end.error().message;
  // First the four calls as the model sent them, then the four outputs in the same order, not call
  // and output in pairs.
  std::vector<Value> expected = four;
  const std::vector<std::pair<std::string, std::string_view>> outputs{
      {"c1", agents::web::kPrivateName},
      {"c2", agents::tools::kMayNotRepeat},
      {"c3", agents::web::kPrivateName},
      {"c4", agents::tools::kMayNotRepeat}};
  for (const auto& [id, message] : outputs) {
    // The output is JSON written as text inside a string, which sorted() cannot reorder, so error
    // has to stand before ok.
    expected.push_back(
        Value{{"call_id", id},
              {"output", R"({"error":")" + std::string(message) + R"(","ok":false})"},
              {"type", "function_call_output"}});
  }
  auto seen = tail(1, 8);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(sorted(seen[i]), sorted(expected[i])) << i;
  }
  EXPECT_EQ(event_texts().back(), "Reviewing the latest tool result.");

  record.reset();
  const size_t before = fake.request_count();
  auto five = four;
  five.push_back(call_item("job_notes", "c5", "{}"));
  fake.script("/v1/responses", calls_reply(five));
  end = run();
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error(), AppError::bad_request(agents::kTooManyTools));
  EXPECT_EQ(fake.request_count() - before, 1u);
}

// The errors show the order of the checks. The mode comes first: Chat and Deep get kNoDesktopTools
// although control is missing too. In Agent mode control is next, so without it even the unknown
// run_shell gets kNoControl. With control, the name itself is refused.
TEST_F(TurnLoop, ANameNoHandlerTakesIsADesktopActionThatEndsTheTurn) {
  struct Case {
    TaskMode mode;
    bool control;
    const char* tool;
    AppError error;
  } cases[] = {
      {TaskMode::Agent, false, "run_shell", AppError::forbidden(agents::kNoControl)},
      {TaskMode::Agent, true, "run_shell", AppError::bad_request(desktop::kUnknownTool)},
      {TaskMode::Agent, true, "open_terminal", AppError::bad_request(desktop::kUnknownTool)},
      {TaskMode::Agent, false, "desktop_click", AppError::forbidden(agents::kNoControl)},
      {TaskMode::Chat, false, "desktop_click", AppError::forbidden(agents::kNoDesktopTools)},
      {TaskMode::Deep, false, "open_terminal", AppError::forbidden(agents::kNoDesktopTools)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    record.reset();
    make_task(c.mode);
    const size_t before = fake.request_count();
    // The text reply would be fetched if the turn went on after the call; the count of 1 below
    // shows that it was not. It stays unused, so the next case relies on script() replacing what
    // is left.
    fake.script("/v1/responses",
                {calls_reply({call_item(c.tool, "d1", R"({"x":1,"y":2})")}), text_reply("done")});
    auto r = request(c.mode);
    r.allow_control = c.control;
    r.allow_screen = c.control;
    auto end = agents::run_turn(agents->run_services(), record, r);
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error(), c.error);
    EXPECT_EQ(fake.request_count() - before, 1u);
  }
}

// The limit is inclusive: 16,384 bytes pass and 16,385 do not. These errors end the turn, unlike a
// refusal by the tool itself, which goes back to the model.
TEST_F(TurnLoop, ArgumentsAreHeldToTheirToolsLimitAndMustBeJson) {
  // The frame with an empty text takes 8 bytes, so 16,384 asks for 16,376 letters. A size below 8
  // would wrap round.
  const auto notes_of = [](size_t bytes) {
    // {"x":"..."} of exactly `bytes` bytes
    return R"({"x":")" + std::string(bytes - 8, 'n') + R"("})";
  };
  struct Case {
    std::string name;
    Value call;
    std::optional<AppError> error;
  } cases[] = {
      {"job_notes at its limit", call_item("job_notes", "c", notes_of(16'384)), std::nullopt},
      {"job_notes over it", call_item("job_notes", "c", notes_of(16'385)),
       AppError::bad_request(tool::kArgumentsTooLong)},
      {"a lone brace", call_item("job_notes", "c", "{"),
       AppError::bad_request(tool::kMalformedArguments)},
      {"a name that is no text",
       Value{{"type", "function_call"}, {"name", 7}, {"call_id", "c"}, {"arguments", "{}"}},
       AppError::bad_request(agents::kBadToolName)},
      {"arguments that are no text",
       Value{{"type", "function_call"},
             {"name", "job_notes"},
             {"call_id", "c"},
             {"arguments", Value::object()}},
       AppError::bad_request(agents::kBadToolCall)},
  };
  for (auto& c : cases) {
    record.reset();
    fake.script("/v1/responses", {calls_reply({c.call}), text_reply("done")});
    auto end = run();
    if (!c.error) {
      EXPECT_TRUE(end) << c.name << ": " << end.error().message;
    } else {
      ASSERT_FALSE(end) << c.name;
      EXPECT_EQ(end.error(), *c.error) << c.name;
    }
  }
}

// Two failures in a row end the turn, but a good reply in between restores the retry. Failure,
// calls, failure, text thus reaches an answer with 2 retries.
TEST_F(TurnLoop, APassingFailureIsRetriedOnceBetweenSuccessfulReplies) {
  auto settings = *agents->services().job_settings;  // a copy shares the one record
  // The turn waits this long before it sends a failed request again; 0 spares the test the wait.
  settings.set_retry_pause(0ms);
  const auto upstream = ScriptedAnswer::json(500, "{}");
  const AppError failed = AppError::upstream("OpenAI returned an upstream error. Try again later.");
  struct Case {
    std::string name;
    std::vector<ScriptedAnswer> replies;
    bool answered;
    long retries;
  } cases[] = {
      {"retried then answered", {upstream, text_reply("done")}, true, 1},
      {"a second failure ends it", {upstream, upstream, text_reply("never")}, false, 1},
      {"again after a reply",
       {upstream, calls_reply({call_item("job_notes", "c", "{}")}), upstream, text_reply("done")},
       true,
       2},
  };
  for (auto& c : cases) {
    record.reset();
    fake.script("/v1/responses", c.replies);
    auto end = run(TaskMode::Agent, fake_checks());
    if (c.answered) {
      ASSERT_TRUE(end) << c.name << ": " << end.error().message;
    } else {
      ASSERT_FALSE(end) << c.name;
      EXPECT_EQ(end.error(), failed) << c.name;
    }
    auto events = event_texts();
    EXPECT_EQ(std::count(events.begin(), events.end(), std::string(agents::kSecondWindEvent)),
              c.retries)
        << c.name;
    EXPECT_EQ(record->snapshot().job.second_winds, static_cast<uint32_t>(c.retries)) << c.name;
  }
}

// A 400 makes the turn drop web_search from the tools and send again. This works without
// TurnChecks, so it is separate from the retry of passing failures.
TEST_F(TurnLoop, ARefusedRequestIsSentAgainWithoutTheServicesOwnSearchOnce) {
  const auto refused = ScriptedAnswer::json(400, "{}");
  // Four answers for two turns: the first turn takes a refusal and the text, the second takes the
  // two refusals left.
  fake.script("/v1/responses", {refused, text_reply("done"), refused, refused});
  auto end = run();
  ASSERT_TRUE(end) << end.error().message;
  const auto has_search = [](const Value& body) {
    for (const auto& t : body["tools"]) {
      if (t.value("type", "") == "web_search") return true;
    }
    return false;
  };
  auto sent = bodies();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(has_search(sent[0]));
  EXPECT_FALSE(has_search(sent[1]));

  // Without the search to drop, the refusal ends the turn.
  record.reset();
  end = run();
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().status, 502);
  EXPECT_EQ(fake.request_count(), 4u);
}

TEST_F(TurnLoop, ACancelDuringTheRetryPauseEndsTheTurnAtOnce) {
  auto settings = *agents->services().job_settings;  // a copy shares the one record
  // With a pause of an hour, the test can finish in reasonable time only if the cancel wakes the
  // turn.
  settings.set_retry_pause(std::chrono::hours(1));
  fake.script("/v1/responses", ScriptedAnswer::json(500, "{}"));
  make_task();
  // The turn needs a thread of its own: a deferred call would start only at get(), and the wait
  // for the event would be in vain.
  auto turn = std::async(std::launch::async, [&] {
    return agents::run_turn(agents->run_services(), record, request(), fake_checks());
  });
  // The saved event shows that the first request has already failed and been judged passing, so
  // the cancel cannot come too early.
  wait_for_saved(agents::kSecondWindEvent);
  record->cancel();
  auto end = turn.get();
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error(), AppError::cancelled());
  EXPECT_EQ(fake.request_count(), 1u);
}

TEST_F(TurnLoop, ACancelWhileWaitingForTheControlSlotEndsTheTurnBeforeAnyRequest) {
  // While the test holds the slot, the turn cannot get control. The cancel may land before or
  // during the wait; the outcome is the same, so the test need not watch for the wait to begin.
  auto held = agents->try_take_control();
  ASSERT_TRUE(held);
  make_task();
  auto r = request();
  r.allow_control = true;
  auto turn = std::async(std::launch::async,
                         [&] { return agents::run_turn(agents->run_services(), record, r); });
  record->cancel();
  auto end = turn.get();
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error(), AppError::cancelled());
  EXPECT_EQ(fake.request_count(), 0u);
  EXPECT_EQ(record->snapshot().status, models::TaskStatus::Cancelled);
}

// The part's working time and the hold's deadline count from before the wait for the control
// slot, the runner's own start; the wait itself is given back.
TEST_F(TurnLoop, ThePartCountsFromBeforeTheWaitForTheControlSlot) {
  auto held = agents->try_take_control();
  ASSERT_TRUE(held);
  make_task();
  using Steady = std::chrono::steady_clock;
  const Steady::time_point began = Steady::now();
  agents::TurnChecks checks;
  // Atomic because the turn reads the clock on another thread. The first reading is began itself,
  // the second began plus one hour.
  std::atomic<int> reads{0};
  // Each reading of the clock is an hour after the last, so a later start cannot pass for it.
  checks.now = [&] { return began + std::chrono::hours(reads++); };
  std::optional<Steady::time_point> first_start;
  // Keeps only the first working_start it is given and answers NotSpent, so that the turn carries
  // on to the reply.
  checks.segment_spent = [&](agents::TaskRecord&, const agents::job::Budget&, uint32_t,
                             Steady::time_point working_start, receipt::Ledger*) {
    if (!first_start) first_start = working_start;
    return models::Result<agents::long_job::Segment>(agents::long_job::NotSpent{});
  };
  fake.script("/v1/responses", text_reply("done"));
  auto r = request();
  r.allow_control = true;
  auto turn = std::async(std::launch::async, [&] {
    return agents::run_turn(agents->run_services(), record, r, checks);
  });
  // The slot may be let go only once some waiting has been counted. Otherwise the turn might get
  // it at once, and the test would show nothing about the wait.
  ASSERT_TRUE(eventually([&] { return record->cancellation()->waited() > 0ns; }));
  held.reset();
  auto end = turn.get();
  ASSERT_TRUE(end) << end.error().message;
  ASSERT_TRUE(first_start);
  EXPECT_EQ(*first_start, began + record->cancellation()->waited());
}

// A take-over is no error, unlike a cancel: the turn ends in an Answer whose text names the same
// source, escape. Control was yielded before the turn began, so no request goes out.
TEST_F(TurnLoop, ATakeOverEndsTheTurnWithTheTookBackAnswer) {
  make_task();
  record->cancellation()->yield_control("escape");
  auto end = run();
  ASSERT_TRUE(end) << end.error().message;
  EXPECT_EQ(std::get<Answer>(*end).text,
            agents::took_back_control("escape", models::AppError::cancelled()));
  EXPECT_EQ(fake.request_count(), 0u);
}

// Refusal parts, a text that is a number and a content that is no list are passed over without an
// error. Texts of several messages end up in one list: a and b from the first, c from the last.
TEST(TurnReplyReaders, TakeCallsAndTextsInOrderAndSkipWhatIsNotTheirs) {
  auto output = Value::parse(R"([
    {"type":"reasoning","summary":[]},
    {"type":"message","content":[{"type":"output_text","text":"a"},{"type":"refusal","text":"r"},
                                 {"type":"output_text","text":7},{"type":"output_text","text":"b"}]},
    {"type":"function_call","name":"x","call_id":"1","arguments":"{}"},
    {"type":"message","content":"not a list"},
    {"type":"function_call","name":"y","call_id":"2","arguments":"{}"},
    {"type":"message","content":[{"type":"output_text","text":"c"}]}
  ])");
  auto calls = agents::function_calls(output);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0]["name"], "x");
  EXPECT_EQ(calls[1]["name"], "y");
  EXPECT_EQ(agents::output_texts(output), (std::vector<std::string>{"a", "b", "c"}));
  // An output that is no list gives no calls rather than an error.
  EXPECT_TRUE(agents::function_calls(Value::object()).empty());
}

}  // namespace
