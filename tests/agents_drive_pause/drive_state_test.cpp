// The table of holds, resumes and typing notes, and the texts the pause gives the task and the
// model.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "agents/drive_pause/drive_pause.hpp"
#include "desktop/actions.hpp"
#include "pause_fixture.hpp"

namespace {

using namespace drive_pause_test;
using agents::drive_pause::DrivePause;
using agents::drive_pause::Hold;
using agents::drive_pause::Phase;

// Checks the in-memory tables of the drive pause and the texts built from them. A DrivePause keeps
// holds, resume requests and typing notes in three maps by task id, and each entry carries the
// turn it belongs to, so a later turn of the same task does not pick up what an earlier one left.
// A Closing guard clears a task from the three maps when it goes. The later tests fix which
// reasons may pause a task and compare whole messages, as the user or the model reads them word
// for word.
TEST(DrivePauseTable, EachMapIsEmptiedWholeBeforeAnInsertOnceItHolds64) {
  // One pair of functions for each map lets the same loop fill and measure all three.
  struct Case {
    const char* map;
    std::function<void(DrivePause&, const std::string&)> insert;
    std::function<size_t(const DrivePause&)> size;
  } cases[] = {
      {"holds",
       [](DrivePause& s, const std::string& id) {
         s.put_hold(id, Hold{"t", "mouse", 0, 0, Phase::Paused});
       },
       [](const DrivePause& s) { return s.holds_size(); }},
      {"resumes", [](DrivePause& s, const std::string& id) { s.ask_resume(id, "t"); },
       [](const DrivePause& s) { return s.resumes_size(); }},
      {"typing", [](DrivePause& s, const std::string& id) { s.note_typing(id, "t", "n"); },
       [](const DrivePause& s) { return s.typing_size(); }},
  };
  for (const auto& c : cases) {
    DrivePause state;
    // The ids task-0 to task-63 just fit: the 64th insert still finds 63 entries and clears
    // nothing.
    for (int i = 0; i < 64; ++i) c.insert(state, "task-" + std::to_string(i));
    EXPECT_EQ(c.size(state), 64u) << c.map;
    // Replacing an entry of a full map drops the others all the same.
    c.insert(state, "task-3");
    // The size goes from 64 to 0 to 1. Looking for the key before clearing would leave 64 here.
    EXPECT_EQ(c.size(state), 1u) << c.map;
  }
}

TEST(DrivePauseTable, AResumeIsTakenOnlyByItsOwnTurnAndOnlyOnce) {
  DrivePause state;
  state.ask_resume("task", "turn-1");
  EXPECT_FALSE(state.take_resume("task", "turn-2"));
  // The refused take above must leave the request in place for the turn it was meant for.
  // resume_asked() looks without taking it.
  EXPECT_TRUE(state.resume_asked("task", "turn-1"));
  EXPECT_TRUE(state.take_resume("task", "turn-1"));
  // The first take removed the request, so one press of resume can't end two holds.
  EXPECT_FALSE(state.take_resume("task", "turn-1"));
  EXPECT_FALSE(state.take_resume("other", "turn-1"));
}

TEST(DrivePauseTable, AHoldAndATypingNoteBelongToTheirTurn) {
  DrivePause state;
  state.put_hold("task", Hold{"turn-1", "click", 10, 20, Phase::Paused});
  state.note_typing("task", "turn-1", "Typing stopped after 2 of 5 characters.");
  EXPECT_TRUE(state.held("task", "turn-1"));
  EXPECT_FALSE(state.held("task", "turn-2"));
  EXPECT_EQ(state.typing_note("task", "turn-2"), std::nullopt);
  state.set_phase("task", Phase::Waiting);
  // set_phase() goes by the task id alone, and a task without a hold must get through it without
  // an error.
  state.set_phase("nobody", Phase::Waiting);
  EXPECT_EQ(state.hold_of("task", "turn-1")->phase, Phase::Waiting);
  EXPECT_EQ(state.typing_note("task", "turn-1"), "Typing stopped after 2 of 5 characters.");
}

TEST(DrivePauseTable, ClosingRemovesTheTaskFromAllThreeMapsOnce) {
  // Closing shares ownership of the pause, so the table has to live in a shared_ptr here.
  auto pause = std::make_shared<DrivePause>();
  DrivePause& table = *pause;
  const std::string id = models::new_uuid();
  table.put_hold(id, Hold{"turn", "mouse", 0, 0, Phase::Paused});
  table.ask_resume(id, "turn");
  table.note_typing(id, "turn", "Typing stopped");
  {
    agents::drive_pause::Closing closing(pause, id);
    // The duty to clear passes to moved. The check below shows that the move itself clears
    // nothing; the entries go at the end of the block.
    agents::drive_pause::Closing moved = std::move(closing);
    EXPECT_TRUE(table.held(id, "turn"));
  }
  EXPECT_FALSE(table.held(id, "turn"));
  EXPECT_FALSE(table.resume_asked(id, "turn"));
  EXPECT_EQ(table.typing_note(id, "turn"), std::nullopt);
}

TEST(DrivePause, OnlyTheHandsPauseAndOnlyWhileTheSettingIsOn) {
  // The four kinds of hand input may pause, and only with the setting on. The match is exact, so
  // "Mouse" with a capital does not count, nor do Escape, a stop or a withdrawn permission.
  struct Case {
    const char* reason;
    bool on;
    bool pausable;
  } cases[] = {{"mouse", true, true},     {"click", true, true},   {"scroll", true, true},
               {"keyboard", true, true},  {"escape", true, false}, {"took-over", true, false},
               {"revoked", true, false},  {"Mouse", true, false},  {"mouse", false, false},
               {"keyboard", false, false}};
  for (const auto& c : cases) {
    DrivePause pause;
    pause.set_pause_on_input(c.on);
    EXPECT_EQ(pause.pausable(c.reason), c.pausable) << c.reason << " " << c.on;
  }
}

TEST(DrivePause, TheResumeNoteNamesHowTheUserPaused) {
  // A reason without words of its own gets those for the mouse, as "took-over" shows.
  struct Case {
    const char* reason;
    const char* how;
  } cases[] = {{"keyboard", " by typing"},
               {"scroll", " by scrolling"},
               {"click", " with a click"},
               {"mouse", " by moving the mouse"},
               {"took-over", " by moving the mouse"}};
  for (const auto& c : cases) {
    EXPECT_EQ(agents::drive_pause::resume_note(c.reason),
              std::string("The user paused you") + c.how +
                  " and has now handed control back. They may have changed what is on screen "
                  "while you were paused. Capture a fresh screen before any action, check what "
                  "is already done, and do not redo finished steps.");
  }
}

TEST(DrivePause, TheTimeOutAnswerCountsWholeMinutesAndCarriesTheNote) {
  // Seconds are cut down to whole minutes, but never below 1: 90 gives 1, 120 gives 2, and 1 would
  // give 0 and is raised to 1. One minute is written in the singular, and a note goes between the
  // two sentences.
  struct Case {
    uint64_t seconds;
    std::optional<std::string> note;
    std::string answer;
  } cases[] = {
      {600,
       {},
       "You had the mouse for 10 minutes, so I stopped using your computer. Tell me when "
       "you'd like me to continue."},
      {90,
       {},
       "You had the mouse for 1 minute, so I stopped using your computer. Tell me when "
       "you'd like me to continue."},
      {120,
       {},
       "You had the mouse for 2 minutes, so I stopped using your computer. Tell me when "
       "you'd like me to continue."},
      {1, "Typing stopped after 1 of 4 characters.",
       "You had the mouse for 1 minute, so I stopped using your computer. Typing stopped after 1 "
       "of 4 characters. Tell me when you'd like me to continue."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(agents::drive_pause::timed_out(c.seconds, c.note), c.answer) << c.seconds;
}

TEST(DrivePause, TheTypingErrorIsTheNoteOrTheCancel) {
  auto with = agents::drive_pause::typing_error("Typing stopped after 3 of 8 characters.");
  // The note is stored as text, and the error made from it must equal the one the typing first
  // raised, with its kind flag as well as its words.
  EXPECT_EQ(with, desktop::typing_stopped(3, 8));
  EXPECT_TRUE(with.typing_stopped);
  EXPECT_EQ(with.status, 409);
  auto without = agents::drive_pause::typing_error(std::nullopt);
  // Without a note there was no typing to report, so the turn ends with the plain cancel. Both
  // errors carry 409, so the status alone does not tell them apart.
  EXPECT_EQ(without, models::AppError::cancelled());
  EXPECT_EQ(without.status, 409);
}

class Interrupted : public RecordFixture {};

TEST_F(Interrupted, OnlyAPausableTakeOverInterruptsAndTypingKeepsItsNote) {
  const models::AppError typing = desktop::typing_stopped(3, 9);
  // The answer is true when a pausable reason is recorded, whatever the error was. A note is
  // stored when the error is also of the typing-stopped kind; the last two cases have the right
  // words but not the kind.
  struct Case {
    std::optional<std::string> reason;
    bool on;
    models::AppError error;
    bool interrupted;
    bool noted;
  } cases[] = {
      {std::nullopt, true, typing, false, false},
      {"escape", true, typing, false, false},
      {"keyboard", false, typing, false, false},
      {"keyboard", true, typing, true, true},
      {"mouse", true, models::AppError::taken_over("You took over before this action."), true,
       false},
      // Only a typing the take-over cut short leaves a note, whatever the words: it is told by
      // its kind.
      {"mouse", true, models::AppError::bad_request("Typing stopped after 1 of 2 characters."),
       true, false},
      {"keyboard", true, models::AppError::taken_over("Typing stopped after 3 of 9 characters."),
       true, false},
  };
  for (const auto& c : cases) {
    // The set-up runs again so that no case sees the reason or the note of the one before.
    SetUp();
    pause->set_pause_on_input(c.on);
    if (c.reason) {
      // The setting lives in both the pause and the cancellation, so the test gives both the same
      // value before the reason is recorded.
      record->cancellation()->set_pause_on_input(c.on);
      record->cancellation()->yield_control(*c.reason);
    }
    EXPECT_EQ(pause->interrupted(*record, c.error), c.interrupted) << c.error.message;
    EXPECT_EQ(pause->typing_note(id(), turn()).has_value(), c.noted) << c.error.message;
  }
}

TEST(DrivePause, TheInterruptedOutputHoldsTheTrimmedMessage) {
  // The two spaces in front and the one behind must go, or they would show in the middle of the
  // sentence.
  EXPECT_EQ(agents::drive_pause::interrupted_output("  Typing stopped after 1 of 2 characters. "),
            "Stopped part-way: Typing stopped after 1 of 2 characters. The user stepped in, so you "
            "are paused. You will be told when they resume; then capture a fresh screen and check "
            "what is already there before going on.");
}

TEST(DrivePause, TaskIdsInPathsAreShortAsciiWords) {
  // Letters, digits, hyphen and underscore are allowed, from 1 to 100 characters. A dot, a space,
  // a slash or a byte outside ASCII makes the id invalid.
  struct Case {
    std::string id;
    bool valid;
  } cases[] = {
      {"Job-1_a", true},
      {models::new_uuid(), true},
      {std::string(100, 'a'), true},
      {std::string(101, 'a'), false},
      {"", false},
      {"a b", false},
      {"a/b", false},
      {"caf\xC3\xA9", false},
      {"a.b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(agents::drive_pause::valid_id(c.id), c.valid) << c.id;
}

}  // namespace
