/*
 * Checks how an agent task is stored and how its operations keep it within bounds. The JSON tests
 * read a full and a minimal record, write them back and compare bytes, so member order, defaults
 * and the derived passedAlong text are all fixed. The operation tests start from the minimal task
 * and add events or turns, end a request, upgrade an old record or touch the revision. Trimming
 * drops the oldest entries first, and turns go in pairs so that the conversation still opens with
 * the user.
 */
#include <gtest/gtest.h>

#include <limits>

#include "models/ids.hpp"
#include "records/task.hpp"

using agents::job::Handoff;
using models::AgentTask;
using models::Role;
using models::TaskEventKind;
using models::TaskStatus;
namespace json = models::json;

namespace {

// Bad text marks the test as failed but doesn't stop it; the test goes on with a null value.
json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << v.error().text();
  return v.value_or(json::Value());
}

// A stored task with every member set, in the exact form the writer gives.
const std::string kFullTask =
    R"({"artifacts":[{"id":"67e55044-10b1-426f-9247-bb680e5fe0c8",)"
    R"("helperId":"00000000-0000-4000-8000-000000000001","taskId":"11111111-1111-4111-8111-111111111111",)"
    R"("turnId":"22222222-2222-4222-8222-222222222222","name":"plan.md","mediaType":"text/markdown",)"
    R"("byteLength":42,"createdAt":1700000000500}],)"
    R"("id":"11111111-1111-4111-8111-111111111111","status":"waiting","prompt":"Plan a trip \"now\"",)"
    R"("mode":"agent","model":"gpt-6-luna","createdAt":1700000000000,"updatedAt":1700000000900,)"
    R"("revision":7,"turnId":"22222222-2222-4222-8222-222222222222","turns":[)"
    R"({"id":"22222222-2222-4222-8222-222222222222","role":"user","text":"Plan it",)"
    R"("at":1700000000001,"handoff":{"plan":"Rome in May","turns":[{"role":"user","text":"Cheap"},)"
    R"({"role":"assistant","text":"Sure"}],"leftOut":1},)"
    R"j("passedAlong":"Passed along from our conversation\nAgreed plan: Rome in May\n- You: Cheap\n- Tarvik: Sure\n(1 secret left out.)",)j"
    R"("captureContext":"Mail is open"},)"
    R"({"id":"33333333-3333-4333-8333-333333333333","role":"assistant","text":"May I?","at":1700000000002}],)"
    R"("helperId":"00000000-0000-4000-8000-000000000001",)"
    R"("pendingQuestion":{"id":"44444444-4444-4444-8444-444444444444","turnId":"22222222-2222-4222-8222-222222222222",)"
    R"("prompt":"May I use the mouse?","options":[{"id":"allow","label":"Allow"}],"allowFreeform":true,)"
    R"("purpose":"computerUse"},"controlConsent":true,"routineId":"r-1","driving":true,)"
    R"("allowControl":true,"allowScreen":true,"result":"","liveResponse":{"text":"Partial","summary":"Thinking"},)"
    R"("error":"Nothing yet","events":[{"at":1700000000003,"message":"Started","type":"status"},)"
    R"({"at":1700000000004,"message":"Clicked","type":"toolCall"},{"at":1700000000005,"message":"Saved","type":"fileChange"}],)"
    R"("job":{"title":"Trip","request":"Plan it","steps":2,"handoff":{"plan":"Rome in May"}}})";

// The smallest task a stored file can hold.
const std::string kMinimalTask =
    R"({"id":"t","status":"completed","prompt":"p","mode":"chat","model":"m","createdAt":5,)"
    R"("allowControl":false,"allowScreen":false,"events":[]})";

// Has no turns, an empty turn id and revision 0, so whatever a test finds there was put in by the
// operation it called.
AgentTask minimal() {
  return AgentTask::from_json(parsed(kMinimalTask)).value();
}

std::string repeat(char c, size_t n) {
  return std::string(n, c);
}

}  // namespace

TEST(TaskJson, StoredTaskRoundTripsByteForByte) {
  auto task = AgentTask::from_json(parsed(kFullTask));
  ASSERT_TRUE(task) << task.error().text();
  // Comparing the whole text, not single members, also catches a changed member order or a member
  // that appears or vanishes.
  EXPECT_EQ(json::dump(task->to_json()), kFullTask);
  // A second pass gives the same bytes again, and the derived row text was not kept as a member.
  auto again = AgentTask::from_json(parsed(json::dump(task->to_json())));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *task);
  ASSERT_TRUE(task->turns[0].handoff);
  EXPECT_EQ(task->turns[0].handoff->left_out, 1u);
  EXPECT_EQ(task->events[1].type, TaskEventKind::ToolCall);
}

TEST(TaskJson, PassedAlongIsDerivedOnEveryWrite) {
  json::Value v = parsed(kFullTask);
  // A stored passedAlong is accepted but not trusted: the writer builds it again from the
  // hand-off's plan, quoted turns and left-out count. The stale text is gone after one pass and
  // the output equals kFullTask.
  v["turns"][0]["passedAlong"] = "stale text";
  auto task = AgentTask::from_json(v);
  ASSERT_TRUE(task);
  EXPECT_EQ(json::dump(task->to_json()), kFullTask);
}

TEST(TaskJson, MissingMembersTakeTheirDefaults) {
  AgentTask task = minimal();
  EXPECT_TRUE(task.artifacts.empty());
  EXPECT_TRUE(task.turns.empty());
  EXPECT_EQ(task.updated_at, 0u);
  EXPECT_EQ(task.revision, 0u);
  EXPECT_EQ(task.turn_id, "");
  EXPECT_FALSE(task.control_consent);
  EXPECT_FALSE(task.driving);
  EXPECT_EQ(task.job, agents::job::JobState{});
  // Members with a default are written even when they were missing from the input, like updatedAt
  // as 0 and job as an empty object. Optional members without a value, such as result and error,
  // are left out rather than written as null.
  EXPECT_EQ(
      json::dump(task.to_json()),
      R"({"artifacts":[],"id":"t","status":"completed","prompt":"p","mode":"chat","model":"m",)"
      R"("createdAt":5,"updatedAt":0,"revision":0,"turnId":"","turns":[],"controlConsent":false,)"
      R"("driving":false,"allowControl":false,"allowScreen":false,"events":[],"job":{}})");

  // Null reads as none for the six optional members; unknown members are skipped.
  json::Value v = parsed(kMinimalTask);
  for (const char* key :
       {"helperId", "pendingQuestion", "routineId", "result", "liveResponse", "error"})
    v[key] = nullptr;
  // Tasks and events skip members they don't know, so a record with newer members can still be
  // read. They are not kept, however, and would be lost on the next write.
  v["futureMember"] = {{"anything", 1}};
  v["events"] = parsed(R"([{"at":1,"message":"old","extra":true}])");
  auto read = AgentTask::from_json(v);
  ASSERT_TRUE(read) << read.error().text();
  // An event stored without a type reads as a status event.
  EXPECT_EQ(read->events[0].type, TaskEventKind::Status);
  EXPECT_FALSE(read->helper_id || read->pending_question || read->result || read->error);
}

TEST(TaskJson, RefusalsFailTheWholeTask) {
  struct Case {
    const char* what;
    const char* key;
    const char* value;  // null pointer: remove the key
  };
  // One bad member fails the whole task; nothing is dropped or repaired. The null rows are members
  // that may be missing but not null, except status, which has to be there. The question and the
  // artifact summary refuse unknown keys although the task around them skips them, so adding a
  // member to either makes records that this reader refuses.
  const Case cases[] = {
      {"no events", "events", nullptr},
      {"no allowScreen", "allowScreen", nullptr},
      {"no id", "id", nullptr},
      {"no createdAt", "createdAt", nullptr},
      {"unknown status", "status", R"("paused")"},
      {"unknown mode", "mode", R"("fast")"},
      {"null status", "status", "null"},
      {"null turns", "turns", "null"},
      {"null controlConsent", "controlConsent", "null"},
      {"null job", "job", "null"},
      {"wrong type", "revision", R"("7")"},
      {"bad event kind", "events", R"([{"at":1,"message":"m","type":"note"}])"},
      {"turn without at", "turns", R"([{"id":"a","role":"user","text":"t"}])"},
      {"turn with a bad role", "turns", R"([{"id":"a","role":"system","text":"t","at":1}])"},
      {"question with an extra key", "pendingQuestion",
       R"({"id":"a","turnId":"b","prompt":"p","allowFreeform":true,"why":1})"},
      {"summary with an extra key", "artifacts",
       R"([{"id":"a","helperId":"b","taskId":"c","turnId":"d","name":"n","mediaType":"m","byteLength":1,"createdAt":1,"x":0}])"},
      {"live response without summary", "liveResponse", R"({"text":"t"})"},
      {"bad job", "job", R"({"continuation":"later"})"},
  };
  for (const auto& c : cases) {
    // Starts each row from the good record again, so a row has just its own fault.
    json::Value v = parsed(kMinimalTask);
    // A null pointer removes the key, while the text "null" stores a JSON null. The two are
    // different cases for the reader.
    if (c.value)
      v[c.key] = parsed(c.value);
    else
      v.erase(c.key);
    EXPECT_FALSE(AgentTask::from_json(v)) << c.what;
  }
  // Several required members are missing here; the first one the reader looks for is reported,
  // under the path given by the caller.
  auto error = AgentTask::from_json(parsed(R"({"id":"t"})"), "tasks[0]");
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error().text(), "tasks[0]: missing field `status`");
  // A repeated key is refused while the text is parsed, wherever it stands.
  EXPECT_FALSE(json::parse(R"({"id":"t","id":"u"})"));
}

TEST(TaskOperations, PushStatusKeepsAtMostEightyEvents) {
  AgentTask task = minimal();
  // 79 events and then the eightieth fill the list without losing any. The next one pushes out
  // "e0", so the list stays at 80 and starts with "e1".
  for (int i = 0; i < 79; ++i) task.push_status("e" + std::to_string(i), i);
  task.push_status("eightieth", 100);
  EXPECT_EQ(task.events.size(), 80u);
  EXPECT_EQ(task.events.front().message, "e0");
  task.push_status("new", 101);
  ASSERT_EQ(task.events.size(), 80u);
  EXPECT_EQ(task.events.front().message, "e1");
  EXPECT_EQ(task.events.back().message, "new");
  EXPECT_EQ(task.events.back().at, 101u);
  EXPECT_EQ(task.events.back().type, TaskEventKind::Status);
}

TEST(TaskOperations, PushTurnIdsAndCountBound) {
  AgentTask task = minimal();
  task.turn_id = "turn-1";
  // A user turn takes the task's current turn_id, so that must be set before the call. The id is
  // copied: giving the task a new turn_id afterwards leaves this turn alone.
  task.push_turn(Role::User, "hi", {}, {}, 9);
  task.turn_id = "turn-2";
  EXPECT_EQ(task.turns[0].id, "turn-1");
  EXPECT_EQ(task.turns[0].at, 9u);
  task.push_turn(Role::Assistant, "a");
  task.push_turn(Role::Assistant, "b");
  // Assistant turns get a fresh UUID each, since two of them may belong to the same request.
  EXPECT_TRUE(models::parses_as_uuid(task.turns[1].id));
  EXPECT_NE(task.turns[1].id, task.turns[2].id);

  AgentTask counted = minimal();
  for (int i = 1; i <= 24; ++i)
    counted.push_turn(i % 2 ? Role::User : Role::Assistant, std::to_string(i));
  EXPECT_EQ(counted.turns.size(), 24u);
  // The 25th turn goes over the limit of 24. Dropping only "1" would leave the assistant's "2" in
  // front, so "1" and "2" go together and 25 - 2 = 23 remain, starting with the user's "3".
  counted.push_turn(Role::User, "25");
  ASSERT_EQ(counted.turns.size(), 23u);
  EXPECT_EQ(counted.turns.front().text, "3");
  EXPECT_EQ(counted.turns.front().role, Role::User);
}

TEST(TaskOperations, PushTurnSizeBound) {
  struct Case {
    const char* what;
    std::vector<size_t> sizes;
    size_t kept;
  };
  // The limit is 128 KiB, which is 131,072 bytes. 50,000 + 50,000 + 31,072 hits it exactly and
  // stays. One byte more drops the two oldest turns and leaves one. Two turns of 100,000 bytes are
  // far over and are still both kept, because removing a pair would leave nothing of the
  // conversation.
  const Case cases[] = {
      {"three of 50,000 bytes", {50'000, 50'000, 50'000}, 1},
      {"two over the limit are kept", {100'000, 100'000}, 2},
      {"exactly 128 KiB", {50'000, 50'000, 31'072}, 3},
      {"one byte over", {50'000, 50'000, 31'073}, 1},
  };
  for (const auto& c : cases) {
    AgentTask task = minimal();
    for (size_t i = 0; i < c.sizes.size(); ++i)
      task.push_turn(i % 2 ? Role::Assistant : Role::User, repeat('x', c.sizes[i]));
    EXPECT_EQ(task.turns.size(), c.kept) << c.what;
  }

  // A hand-off's plan and quoted texts count, its left-out count does not; so does the context.
  AgentTask task = minimal();
  task.push_turn(Role::User, "u");
  task.push_turn(Role::Assistant, "a");
  // Plan 60,000, quoted text 60,000, turn text 11,069 and context 3 make 131,072 bytes. With the
  // two one-byte turns that is 131,074, so they are dropped. The huge left-out count would break
  // the sum at once if it were counted.
  Handoff handoff{repeat('p', 60'000), {{Role::User, repeat('q', 60'000)}}, 4'000'000};
  task.push_turn(Role::User, repeat('t', 11'069), handoff, std::string("ctx"));
  EXPECT_EQ(task.conversation_bytes(), 131'072u);  // 131,074 before the two oldest went
  EXPECT_EQ(task.turns.size(), 1u);

  AgentTask fits = minimal();
  fits.push_turn(Role::User, "u");
  fits.push_turn(Role::Assistant, "a");
  // Two bytes less of text bring the sum of all three turns to 131,072, so nothing is dropped.
  fits.push_turn(Role::User, repeat('t', 11'067), handoff, std::string("ctx"));
  EXPECT_EQ(fits.turns.size(), 3u);
}

TEST(TaskOperations, FinishMessageTexts) {
  struct Case {
    const char* what;
    TaskStatus status;
    std::optional<std::string> result;
    std::optional<std::string> error;
    std::string text;
  };
  // A completed task answers with its result, even an empty one, and uses a fixed sentence when
  // there is none. In the other states shown the text is a bracketed note with the state's name
  // and the error, or a stock sentence without an error. A result left on an interrupted task is
  // not quoted, so a partial answer can't pass for a finished one.
  const Case cases[] = {
      {"completed with result", TaskStatus::Completed, "Done.", {}, "Done."},
      {"completed with empty result", TaskStatus::Completed, "", {}, ""},
      {"completed without result",
       TaskStatus::Completed,
       {},
       {},
       "The previous request completed without a saved answer."},
      {"failed without error",
       TaskStatus::Failed,
       {},
       {},
       "[Previous request ended Failed. No completed result was saved. No actions will be resumed "
       "or repeated automatically.]"},
      {"interrupted with error", TaskStatus::Interrupted, "ignored", "Ostrel quit.",
       "[Previous request ended Interrupted. Ostrel quit. No actions will be resumed or repeated "
       "automatically.]"},
      {"running",
       TaskStatus::Running,
       {},
       {},
       "[Previous request ended Running. No completed result was saved. No actions will be resumed "
       "or repeated automatically.]"},
  };
  for (const auto& c : cases) {
    AgentTask task = minimal();
    task.status = c.status;
    task.result = c.result;
    task.error = c.error;
    task.finish_message();
    ASSERT_EQ(task.turns.size(), 1u) << c.what;
    EXPECT_EQ(task.turns[0].role, Role::Assistant) << c.what;
    EXPECT_EQ(task.turns[0].text, c.text) << c.what;
    // A second call adds nothing, since the last turn is already the assistant's; ending a request
    // twice doesn't repeat the answer.
    task.finish_message();
    EXPECT_EQ(task.turns.size(), 1u) << c.what << ": ends with the assistant already";
  }
}

TEST(TaskOperations, MigrateLegacy) {
  AgentTask done = minimal();
  done.result = "The answer";
  done.created_at = 1234;
  // A leftover turn that must be gone afterwards: migration rebuilds the conversation from the
  // prompt and the result instead of adding to it.
  done.turns.push_back({"old", Role::Assistant, "stale", 1, {}, {}});
  done.migrate_legacy(5000);
  // The update time comes from created_at, not from the 5000 passed in, so an old task doesn't
  // look recently changed. The passed time goes to the rebuilt user turn.
  EXPECT_EQ(done.updated_at, 1234u);
  EXPECT_EQ(done.revision, 1u);
  EXPECT_TRUE(models::parses_as_uuid(done.turn_id));
  ASSERT_EQ(done.turns.size(), 2u);
  EXPECT_EQ(done.turns[0].role, Role::User);
  // The new turn_id has to be set before the user turn is pushed, or the two wouldn't match.
  EXPECT_EQ(done.turns[0].id, done.turn_id);
  EXPECT_EQ(done.turns[0].text, "p");
  EXPECT_EQ(done.turns[0].at, 5000u);
  EXPECT_EQ(done.turns[1].role, Role::Assistant);
  EXPECT_EQ(done.turns[1].text, "The answer");

  AgentTask running = minimal();
  running.status = TaskStatus::Running;
  running.migrate_legacy();
  // A running task has no outcome yet, so it gets the user turn alone and no closing message.
  ASSERT_EQ(running.turns.size(), 1u);
  EXPECT_EQ(running.turns[0].role, Role::User);
}

TEST(TaskOperations, TouchNeverMovesBackAndSaturates) {
  AgentTask task = minimal();
  task.updated_at = 1000;
  task.revision = 4;
  // An earlier time leaves updated_at as it is, but the revision still goes up, so a change is
  // visible even when the clock is wrong.
  task.touch(900);  // the clock was set back
  EXPECT_EQ(task.updated_at, 1000u);
  EXPECT_EQ(task.revision, 5u);
  task.touch(2000);
  EXPECT_EQ(task.updated_at, 2000u);
  EXPECT_EQ(task.revision, 6u);
  task.revision = std::numeric_limits<uint64_t>::max();
  // At the largest value the revision stays put. Wrapping to 0 would make the newest state look
  // like the oldest.
  task.touch(2000);
  EXPECT_EQ(task.revision, std::numeric_limits<uint64_t>::max());
}

TEST(TaskOperations, CopiesAreDeep) {
  auto original = AgentTask::from_json(parsed(kFullTask)).value();
  AgentTask copy = original;
  // Changes members at three nested places of the copy. If one of them were shared between the two
  // tasks, the original's text would differ from kFullTask; for the turn's hand-off the derived
  // passedAlong would change too.
  copy.turns[0].handoff->plan = "changed";
  copy.pending_question->options[0].label = "changed";
  copy.job.handoff->plan = "changed";
  EXPECT_EQ(json::dump(original.to_json()), kFullTask);
}
