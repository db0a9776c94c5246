// The helpers service over a real task history: lookups, the text rule, revision-guarded edits,
// archiving, the roster, interview cancel and the memory view with its budget.

#include "helpers/helpers.hpp"

#include "helpers_fixture.hpp"

namespace helpers_test {
namespace {

using helpers::ArchiveHelper;
using helpers::UpdateHelper;
using helpers::UpdateMemory;

std::string error_of(const models::Status& s) {
  return s ? "" : s.error().message;
}

using HelpersService = HelpersFixture;

TEST_F(HelpersService, LooksUpByIdOrSlugAndRefusesArchivedForNewWork) {
  const auto active = add(stored_helper("Ada"));
  const auto archived = add(stored_helper("Old", true));
  auto s = service();
  EXPECT_EQ(s.get(active.slug)->id, active.id);
  EXPECT_EQ(s.get(active.id)->slug, active.slug);
  auto missing = s.get(active.slug.substr(0, 10));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().status, 404);
  EXPECT_EQ(missing.error().message, "Helper not found.");
  auto refused = s.active_helper(archived.slug);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 409);
  EXPECT_EQ(refused.error().message, helpers::kHelperArchived);

  EXPECT_EQ(s.roster(),
            json::Sorted::parse(R"([{"description":"Helps with letters and replies.",)"
                                R"("id":")" +
                                active.id + R"(","name":"Ada","role":"Drafts letters","slug":")" +
                                active.slug + R"("}])"));
}

TEST(NotesText, KeepsToItsBytesAndCharacters) {
  struct Case {
    std::string text;
    size_t limit;
    bool passes;
  };
  const std::vector<Case> cases{
      {std::string(8000, 'a'), 8000, true},
      {std::string(8001, 'a'), 8000, false},
      {std::string(16000, 'a'), 16000, true},
      {std::string(16001, 'a'), 16000, false},
      {"tab\tline\ncarriage\r", 8000, true},
      {std::string("nul\0", 4), 8000, false},
      {"esc\x1b", 16000, false},
      {"del\x7f", 8000, false},
      {"next\u0085line", 8000, false},
  };
  for (const auto& c : cases) {
    const auto checked = helpers::check_notes_text(c.text, c.limit);
    EXPECT_EQ(checked.has_value(), c.passes) << c.text.size();
    if (!c.passes) {
      EXPECT_EQ(error_of(checked),
                "Helper instructions or notes contain unsupported characters or exceed their " +
                    std::to_string(c.limit) + "-byte limit.");
    }
  }
}

TEST_F(HelpersService, EditsSaveAtTheNextRevisionAndAStaleOneIs409) {
  const auto h = add(stored_helper());
  auto s = service();
  auto saved =
      s.update(h.slug, UpdateHelper{1, "  Ada \n", " Writer ", " Writes. ", "\tBe brief.\n"});
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->revision, 2u);
  EXPECT_EQ(saved->name, "Ada");
  EXPECT_EQ(saved->role, "Writer");
  EXPECT_EQ(saved->description, "Writes.");
  EXPECT_EQ(saved->instructions, "Be brief.");
  EXPECT_GT(saved->updated_at, h.updated_at);
  EXPECT_EQ(s.get(h.id), *saved);

  auto again = s.update(h.id, UpdateHelper{1, "Ada", "Writer", "Writes.", ""});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().status, 409);
  EXPECT_EQ(again.error().message, helpers::kHelperChanged);

  auto notes = s.update_memory(h.id, UpdateMemory{2, " Prefers CSV. "});
  ASSERT_TRUE(notes);
  EXPECT_EQ(notes->memory_notes, "Prefers CSV.");
  EXPECT_EQ(notes->revision, 3u);

  struct Refusal {
    const char* name;
    models::Result<helpers::Helper> result;
    uint16_t status;
  };
  const Refusal refusals[] = {
      {"a blank name", s.update(h.id, UpdateHelper{3, " ", "r", "d", ""}), 400},
      {"instructions too long",
       s.update(h.id, UpdateHelper{3, "n", "r", "d", std::string(8001, 'i')}), 400},
      {"notes with an escape", s.update_memory(h.id, UpdateMemory{3, "a\x1b"}), 400},
      {"an unknown helper", s.archive("helper-none", 3, true), 404},
  };
  for (const auto& r : refusals) {
    ASSERT_FALSE(r.result) << r.name;
    EXPECT_EQ(r.result.error().status, r.status) << r.name;
  }
  EXPECT_EQ(s.get(h.id)->revision, 3u);  // nothing refused was written
}

TEST_F(HelpersService, TwoEditsFromOneRevisionSaveOnlyTheFirst) {
  const auto h = add(stored_helper());
  auto s = service();
  auto read = *s.get(h.id);
  read.name = "First";
  ASSERT_TRUE(s.save(read, 1));
  read.name = "Second";
  auto late = s.save(read, 1);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().status, 409);
  EXPECT_EQ(late.error().message, "This helper changed. Your stale edit was not saved.");
  EXPECT_EQ(s.get(h.id)->name, "First");

  auto exhausted = s.save(read, std::numeric_limits<uint64_t>::max());
  ASSERT_FALSE(exhausted);
  EXPECT_EQ(exhausted.error().message, helpers::kRevisionExhausted);
}

TEST_F(HelpersService, ArchivingIsReversibleAndEditsStillApply) {
  const auto h = add(stored_helper());
  auto s = service();
  auto archived = s.archive(h.id, 1, true);
  ASSERT_TRUE(archived);
  EXPECT_TRUE(archived->archived);
  EXPECT_EQ(s.roster(), json::Sorted::array());
  auto edited = s.update(h.id, UpdateHelper{2, "Ada", "Writer", "Writes.", ""});
  ASSERT_TRUE(edited);
  EXPECT_TRUE(edited->archived);
  auto restored = s.archive(h.slug, 3, false);
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->revision, 4u);
  EXPECT_TRUE(s.active_helper(h.id));
  EXPECT_EQ(s.roster().size(), 1u);
}

TEST_F(HelpersService, CancelsOnlyAWaitingInterviewAtItsRevision) {
  helpers::HelperInterview waiting;
  waiting.id = models::new_uuid();
  waiting.messages = {{"assistant", "What should it do?"}};
  waiting.question = "What should it do?";
  ASSERT_TRUE(history->save_interview(waiting, std::nullopt, std::nullopt));
  auto s = service();
  auto stale = s.cancel_interview(waiting.id, 2);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().message, helpers::kInterviewChanged);
  auto cancelled = s.cancel_interview(waiting.id, 1);
  ASSERT_TRUE(cancelled) << cancelled.error().message;
  EXPECT_EQ(cancelled->status, helpers::InterviewStatus::cancelled);
  EXPECT_FALSE(cancelled->question);
  EXPECT_EQ(cancelled->revision, 2u);
  EXPECT_EQ(cancelled->messages, waiting.messages);
  EXPECT_EQ(s.interview(waiting.id), *cancelled);
  auto ended = s.cancel_interview(waiting.id, 2);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().status, 409);
  EXPECT_EQ(s.interview("nope").error().message, "Helper interview not found.");
}

class MemoryView : public HelpersFixture {
 protected:
  models::AgentTask task(uint64_t updated_at, std::string prompt = "Do it.") {
    models::AgentTask t;
    t.id = models::new_uuid();
    t.turn_id = models::new_uuid();
    t.status = models::TaskStatus::Completed;
    t.prompt = std::move(prompt);
    t.mode = models::TaskMode::Chat;
    t.model = "m";
    t.created_at = 1'700'000'000'000;
    t.updated_at = updated_at;
    t.revision = 1;
    t.helper_id = helper.id;
    t.push_turn(models::Role::User, t.prompt, std::nullopt, std::nullopt, t.created_at);
    return t;
  }
  void save(const models::AgentTask& t) {
    auto saved = history->update(t);
    ASSERT_TRUE(saved) << saved.error().message;
  }
  helpers::Helper helper = stored_helper();
};

TEST_F(MemoryView, ShowsTheFourNewestTasksWithoutTheOneLeftOut) {
  add(helper);
  std::vector<models::AgentTask> tasks;
  for (uint64_t i = 0; i < 6; ++i) {
    tasks.push_back(task(1'700'000'000'000 + i, "task " + std::to_string(i)));
    save(tasks.back());
  }
  models::AgentTask other = task(1'800'000'000'000);
  other.helper_id.reset();
  save(other);

  auto view = service().memory_excluding(helper.slug, tasks[5].id);
  ASSERT_TRUE(view);
  EXPECT_EQ((*view)["helperId"], helper.id);
  EXPECT_EQ((*view)["limited"], true);
  EXPECT_EQ((*view)["revision"], 1);
  const auto& listed = (*view)["tasks"];
  ASSERT_EQ(listed.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(listed[i]["id"], tasks[4 - i].id);
  EXPECT_EQ(listed[0]["result"], nullptr);
  EXPECT_EQ(listed[0]["status"], "completed");
  EXPECT_EQ(json::dump(*view).find("\"helperId\":"), 1u);  // keys in byte order

  auto none = service().memory_excluding(stored_helper().id);
  EXPECT_FALSE(none);
}

TEST_F(MemoryView, CutsTextsWithinTheSharedBudgetAndOnCharacterBoundaries) {
  add(helper);
  // 399 ASCII bytes then a two-byte letter: the cut at 400 falls inside it.
  models::AgentTask newest = task(3'000, std::string(399, 'p') + "\u00e9");
  newest.result = std::string(2000, 'r');
  newest.error = std::string(500, 'e');
  for (int i = 0; i < 10; ++i)
    newest.push_turn(i % 2 ? models::Role::User : models::Role::Assistant,
                     "turn " + std::to_string(i) + std::string(700, 't'), std::nullopt,
                     std::nullopt, 3'000);
  save(newest);
  models::AgentTask second = newest;
  second.id = models::new_uuid();
  second.updated_at = 2'000;
  save(second);
  models::AgentTask third = task(1'000);
  third.error = "failed";
  save(third);

  auto view = service().memory_excluding(helper.id);
  ASSERT_TRUE(view);
  const auto& listed = (*view)["tasks"];
  ASSERT_EQ(listed.size(), 3u);
  const auto& first = listed[0];
  EXPECT_EQ(first["prompt"].get<std::string>(), std::string(399, 'p'));
  EXPECT_EQ(first["result"].get<std::string>().size(), 1200u);
  EXPECT_EQ(first["error"].get<std::string>().size(), 300u);
  ASSERT_EQ(first["turns"].size(), 4u);
  EXPECT_TRUE(first["turns"][0]["text"].get<std::string>().starts_with("turn 6"));
  EXPECT_TRUE(first["turns"][3]["text"].get<std::string>().starts_with("turn 9"));
  EXPECT_EQ(first["turns"][2]["role"], "assistant");
  EXPECT_EQ(first["turns"][3]["role"], "user");
  for (const auto& t : first["turns"]) EXPECT_EQ(t["text"].get<std::string>().size(), 600u);
  // 399 + 1200 + 300 + 2400 = 4299 bytes, so 1701 are left for the second task.
  size_t second_total = 0;
  for (const char* key : {"prompt", "result", "error"})
    second_total += listed[1][key].get<std::string>().size();
  for (const auto& t : listed[1]["turns"]) second_total += t["text"].get<std::string>().size();
  EXPECT_LE(second_total, 1701u);
  EXPECT_GE(second_total, 1700u);
  // The budget is spent: texts are empty, a missing result stays null.
  EXPECT_EQ(listed[2]["prompt"], "");
  EXPECT_EQ(listed[2]["result"], nullptr);
  EXPECT_EQ(listed[2]["error"], "");
}

}  // namespace
}  // namespace helpers_test
