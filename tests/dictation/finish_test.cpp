// Finishing a transcript: the writing mode and clean-up level, the model clean-up with its one
// timed retry and its warnings, quick phrases, and what is recorded under the cancellation lock.

#include <gtest/gtest.h>

#include "dictation/pipeline/phrases.hpp"
#include "dictation/pipeline/take_backs.hpp"
#include "service_fixture.hpp"

namespace {

using namespace dictation_test;
using dictation::Finished;
using dictation::FinishInput;
using dictation::apps::Category;
using dictation::pipeline::CleanupLevel;
using dictation::pipeline::WritingMode;
using dictation::prefs::Retention;
namespace cleanup = dictation::cleanup;

// The tidy version drops "um", adds a capital and a full stop, and leaves the other words as they
// were, so the checks on the model's answer accept it.
const std::string kSpoken = "um so I think we should meet tomorrow at the office";
const std::string kTidy = "So I think we should meet tomorrow at the office.";
const std::string kKept = "Cleanup changed more than it should, so your original words were kept.";

// Sets a single member of the patch. The helpers after it work the same way, so a test can change
// one preference at a time.
dictation::prefs::PreferencesPatch level(CleanupLevel l) {
  dictation::prefs::PreferencesPatch p;
  p.cleanup = l;
  return p;
}
dictation::prefs::PreferencesPatch private_on() {
  dictation::prefs::PreferencesPatch p;
  p.private_mode = true;
  return p;
}
dictation::prefs::PreferencesPatch retention(Retention r) {
  dictation::prefs::PreferencesPatch p;
  p.history = r;
  return p;
}
// Names running or finished work by the ids its watch was taken with, while `entry` below names a
// history entry directly.
dictation::cancel::CancelRequest ids(std::string dictation_id,
                                     std::optional<std::string> target_id = std::nullopt) {
  dictation::cancel::CancelRequest r;
  r.dictation_id = std::move(dictation_id);
  r.target_id = std::move(target_id);
  return r;
}
dictation::cancel::CancelRequest entry(std::string history_id) {
  dictation::cancel::CancelRequest r;
  r.history_id = std::move(history_id);
  return r;
}

// Everything but the transcript keeps its default, which means that clean-up and recording are on.
// Tests switch them off where they need to.
FinishInput spoken(std::string transcript = kSpoken) {
  FinishInput in;
  in.transcript = std::move(transcript);
  return in;
}

// The rows show the order of the decisions. `cleanup` false wins over everything and gives exact
// with level none; next comes a mode set for the app itself; the category's default is used last.
TEST(PlanFor, ModeLevelAndFlagsFollowTheDecisionTable) {
  dictation::prefs::Preferences p;
  p.cleanup = CleanupLevel::light;
  // The two app names are mixed case on purpose: one is plain ASCII and the other ends in a
  // non-ASCII letter, because the two kinds are matched differently.
  p.app_modes = {{"com.Example.Notes", WritingMode::lowercase}, {"app.É", WritingMode::code}};
  auto at = [](std::optional<std::string> app, Category category) {
    return std::optional<dictation::target::Context>(
        dictation::target::Context{.app = std::move(app), .category = category});
  };
  struct Case {
    std::optional<dictation::target::Context> context;
    bool cleanup;
    WritingMode mode;
    CleanupLevel level;
    bool code;
    bool terminal;
  } cases[] = {
      // No target: the category other.
      {std::nullopt, true, WritingMode::polished, CleanupLevel::light, false, false},
      // cleanup false: exact and none; the code flag only for a terminal.
      {std::nullopt, false, WritingMode::exact, CleanupLevel::none, false, false},
      {at("com.apple.Terminal", Category::terminal), false, WritingMode::exact, CleanupLevel::none,
       true, true},
      {at("com.microsoft.VSCode", Category::code), false, WritingMode::exact, CleanupLevel::none,
       false, false},
      // The app's own mode: ASCII case does not matter, one more character does.
      {at("COM.EXAMPLE.NOTES", Category::email), true, WritingMode::lowercase, CleanupLevel::light,
       false, false},
      {at("com.example.notesx", Category::email), true, WritingMode::polished, CleanupLevel::light,
       false, false},
      // A non-ASCII letter in another case is another app.
      {at("app.é", Category::messages), true, WritingMode::relaxed, CleanupLevel::light, false,
       false},
      {at("app.É", Category::messages), true, WritingMode::code, CleanupLevel::light, true, false},
      // The terminal's default mode is exact, which never cleans up.
      {at("com.apple.Terminal", Category::terminal), true, WritingMode::exact, CleanupLevel::none,
       true, true},
  };
  for (const auto& c : cases) {
    auto plan = dictation::plan_for(p, c.context, c.cleanup);
    std::string what = c.context && c.context->app ? *c.context->app : "(none)";
    EXPECT_EQ(plan.mode, c.mode) << what;
    EXPECT_EQ(plan.level, c.level) << what;
    EXPECT_EQ(plan.code, c.code) << what;
    EXPECT_EQ(plan.terminal, c.terminal) << what;
  }

  // A terminal set to a cleaning mode keeps the code flag and the preferred level.
  p.modes.terminal = WritingMode::polished;
  // This is the last row of the table again with only the terminal's mode changed. The level goes
  // from none to the preferred light, so it was the exact mode that ruled out clean-up, not the
  // terminal.
  auto plan = dictation::plan_for(p, at("com.apple.Terminal", Category::terminal), true);
  EXPECT_EQ(plan.mode, WritingMode::polished);
  EXPECT_EQ(plan.level, CleanupLevel::light);
  EXPECT_TRUE(plan.code);
  EXPECT_TRUE(plan.terminal);
}

// The retry gets the first limit plus 500 ms, less the time already used: 4000 + 500 - 400 = 4100
// ms. From 1500 ms on there is no retry, so 1499 ms still leaves 3001 ms. Code 4, which the word
// check gives for an assistant's reply, is not retried, and neither is any case at level light.
// With a limit of 500 ms and 1400 ms used the sum is negative, and the result is 0.
TEST(RetryTimeout, OnlyPolishedEarlyAndNotAnAssistantReply) {
  struct Case {
    CleanupLevel level;
    std::chrono::milliseconds elapsed;
    uint8_t code;
    std::optional<std::chrono::milliseconds> retry;
  } cases[] = {
      {CleanupLevel::polished, 400ms, 2, 4100ms},
      {CleanupLevel::polished, 0ms, 0, 4500ms},
      {CleanupLevel::polished, 1499ms, 5, 3001ms},
      {CleanupLevel::polished, 1500ms, 2, std::nullopt},
      {CleanupLevel::polished, 1600ms, 2, std::nullopt},
      {CleanupLevel::polished, 400ms, 4, std::nullopt},
      {CleanupLevel::light, 400ms, 2, std::nullopt},
      {CleanupLevel::light, 400ms, 6, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dictation::retry_timeout(c.level, 4000ms, c.elapsed, c.code), c.retry)
        << c.elapsed.count() << " " << int(c.code);
  // Never below zero.
  EXPECT_EQ(dictation::retry_timeout(CleanupLevel::polished, 500ms, 1400ms, 1), 0ms);
}

TEST(Finishing, CleanupFalseIsExactWithoutAModelCall) {
  Service s;
  // The preference asks for the strongest clean-up, so the exact text below is due to the input's
  // own `cleanup` flag.
  s.set(level(CleanupLevel::polished));
  auto in = spoken();
  in.cleanup = false;
  auto f = s.d->finish_transcript(in);
  ASSERT_TRUE(f) << f.error().message;
  EXPECT_EQ(f->text, kSpoken);
  EXPECT_EQ(f->original, kSpoken);
  EXPECT_EQ(f->mode, WritingMode::exact);
  EXPECT_EQ(f->category, Category::other);
  EXPECT_FALSE(f->cleanup_applied);
  EXPECT_FALSE(f->warning);
  EXPECT_EQ(s.fake.request_count(), 0u);
}

TEST(Finishing, AnAcceptedCleanupIsTheTextWithThePlainBeside) {
  Service s;
  // Scripts the model's replies to clean-up calls in order; the other fields of the answer come
  // from the fixture.
  s.answer_cleanups({kTidy});
  // The word is added before the transcript is finished so that it can be found among the
  // spellings sent to the model.
  ASSERT_TRUE(s.d->lexicon().add_word("Ostrel", false, dictation::lexicon::Source::manual, 1));
  auto f = s.d->finish_transcript(spoken());
  ASSERT_TRUE(f) << f.error().message;
  EXPECT_EQ(f->text, kTidy);
  EXPECT_TRUE(f->cleanup_applied);
  // `plain` is the local text without the model's changes. It is present because a clean-up was
  // applied; the warning cases below expect it to be absent.
  EXPECT_EQ(f->plain, kSpoken);
  EXPECT_FALSE(f->warning);
  EXPECT_EQ(f->mode, WritingMode::polished);
  ASSERT_TRUE(f->history_id);
  EXPECT_FALSE(f->cancelled);
  EXPECT_EQ(s.timeouts, (std::vector{4000ms}));

  ASSERT_EQ(s.cleanup_requests(), 1u);
  auto body = models::json::parse(s.fake.requests()[0].body);
  ASSERT_TRUE(body);
  EXPECT_EQ((*body)["model"], "gpt-6-luna");
  // The model's input is JSON inside a string, so it needs a second parse before its members can
  // be read.
  auto input = models::json::parse((*body)["input"][0]["content"].get<std::string>());
  ASSERT_TRUE(input);
  EXPECT_EQ((*input)["transcript"], kSpoken);
  EXPECT_EQ((*input)["spellings"], models::json::parse(R"(["Ostrel"])").value());

  // The reply as the route sends it: sorted, the absent members left out.
  auto reply = f->to_json();
  // The names are gathered in the order the reply holds them, so the comparison checks both the
  // sorting and that `warning` and `cancelled` are missing when they have nothing to say.
  std::vector<std::string> keys;
  for (auto& [k, v] : reply.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"category", "cleanupApplied", "historyId", "mode",
                                            "original", "plain", "text"}));

  auto history = s.history();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].id, *f->history_id);
  EXPECT_EQ(history[0].original, kSpoken);
  EXPECT_EQ(history[0].text, kTidy);
  EXPECT_EQ(history[0].category, Category::other);
  EXPECT_EQ(s.d->last_text(), kTidy);
}

TEST(Finishing, WarningsOfTheFirstAttemptKeepTheLocalText) {
  struct Case {
    const char* what;
    CleanupLevel level;
    std::vector<testing_support::ScriptedAnswer> answers;
    std::optional<std::chrono::milliseconds> real_timeout;
    std::string warning;
  };
  testing_support::ScriptedAnswer slow =
      testing_support::ScriptedAnswer::json(200, cleaned_answer(kTidy));
  // The answer is held back for 5 s while the time-out case lets the call wait only 50 ms, so the
  // call is certain to give up first.
  slow.before_head = 5s;
  Case cases[] = {
      {"time-out",
       CleanupLevel::polished,
       {slow},
       50ms,
       "Cleanup took too long, so your original words were used."},
      {"service failure",
       CleanupLevel::polished,
       {testing_support::ScriptedAnswer::json(500, R"({"error":{"message":"down"}})")},
       std::nullopt,
       "Text cleanup was unavailable. Your original transcript is ready to use."},
      // Light: passes the word check but adds a line, so the structure check refuses it.
      {"structure",
       CleanupLevel::light,
       {testing_support::ScriptedAnswer::json(
           200, cleaned_answer("So I think we should meet tomorrow\nat the office."))},
       std::nullopt,
       kKept},
  };
  // Makes sure that the word check alone accepts this answer. The refusal in the structure case
  // can then only come from a later check.
  ASSERT_EQ(dictation::pipeline::check_cleanup(
                kSpoken, "So I think we should meet tomorrow\nat the office.", 0),
            dictation::pipeline::kCleanupPassed);
  for (auto& c : cases) {
    // A new service for each case keeps the scripted answers, the recorded timeouts and the
    // history apart.
    Service s;
    s.set(level(c.level));
    s.fake.script(kResponses, c.answers);
    // Shortens the real wait only where the case gives a value; the other cases leave it unset.
    s.real_timeout = c.real_timeout;
    auto f = s.d->finish_transcript(spoken());
    ASSERT_TRUE(f) << c.what;
    EXPECT_EQ(f->warning, c.warning) << c.what;
    EXPECT_EQ(f->text, kSpoken) << c.what;
    EXPECT_FALSE(f->cleanup_applied) << c.what;
    EXPECT_FALSE(f->plain) << c.what;
    // No retry after any of these.
    EXPECT_EQ(s.timeouts.size(), 1u) << c.what;
  }
}

TEST(Finishing, ARefusedAnswerIsRetriedOnlyEarlyAtPolished) {
  const std::string with_number = "So I think we should meet tomorrow at 5 at the office.";
  const std::string assistant = "Sure, here is your text: so I think we should meet tomorrow.";
  // Fixes the codes the retry depends on: the added number gives 2, which may be retried, and the
  // assistant's reply gives 4, which may not.
  ASSERT_EQ(dictation::pipeline::check_cleanup(kSpoken, with_number, 0), 2);
  ASSERT_EQ(dictation::pipeline::check_cleanup(kSpoken, assistant, 0), 4);
  struct Case {
    const char* what;
    std::string first;
    std::chrono::milliseconds model_takes;
    std::vector<std::chrono::milliseconds> timeouts;
    bool applied;
  } cases[] = {
      {"after 0.4 s", with_number, 400ms, {4000ms, 4100ms}, true},
      {"after 1.6 s", with_number, 1600ms, {4000ms}, false},
      {"assistant reply", assistant, 0ms, {4000ms}, false},
  };
  for (const auto& c : cases) {
    Service s;
    // The second answer would be accepted. Where no retry is allowed it is never fetched, so the
    // local text and the warning show that the service stopped after the first.
    s.answer_cleanups({c.first, kTidy});
    // This is the time the first answer counts as having taken. With 400 ms the retry gets 4000 +
    // 500 - 400 = 4100 ms; 1600 ms is past the point where a retry is allowed.
    s.model_takes = c.model_takes;
    auto f = s.d->finish_transcript(spoken());
    ASSERT_TRUE(f) << c.what;
    EXPECT_EQ(s.timeouts, c.timeouts) << c.what;
    EXPECT_EQ(f->cleanup_applied, c.applied) << c.what;
    EXPECT_EQ(f->text, c.applied ? kTidy : kSpoken) << c.what;
    EXPECT_EQ(f->warning, c.applied ? std::nullopt : std::optional(kKept)) << c.what;
  }

  // The retry is asked for at level light, and a failed retry keeps the local text.
  Service s;
  // No level is set here, so the default preference applies. The second request happens because
  // that default is polished.
  s.answer_cleanups({with_number, with_number});
  auto f = s.d->finish_transcript(spoken());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->warning, kKept);
  ASSERT_EQ(s.cleanup_requests(), 2u);
  auto first = models::json::parse(s.fake.requests()[0].body).value();
  auto second = models::json::parse(s.fake.requests()[1].body).value();
  // The light wording is missing from the first request and present in the second, which shows
  // that the retry changes the level and does not just repeat the call.
  EXPECT_EQ(first["instructions"].get<std::string>().find("For Light cleanup"), std::string::npos);
  EXPECT_NE(second["instructions"].get<std::string>().find("For Light cleanup"), std::string::npos);
}

TEST(Finishing, QuickPhrases) {
  // Exactly one cue: its text with the date filled in, and no clean-up even at polished.
  {
    Service s;
    ASSERT_TRUE(s.d->lexicon().add_phrase("my sign off", "Best regards, Ann ({date})", 1));
    // The cue was stored in lower case without a full stop. It still counts as the whole
    // transcript, so capitals and closing punctuation do not prevent a match.
    auto f = s.d->finish_transcript(spoken("My sign off."));
    ASSERT_TRUE(f) << f.error().message;
    // The expected date comes from `expand_tokens` itself, so the test holds no fixed date. The
    // closing bracket is passed along as ordinary text and comes back unchanged.
    EXPECT_EQ(f->text, "Best regards, Ann (" + dictation::pipeline::expand_tokens(
                                                   "{date})", dictation::pipeline::Clock::now()));
    EXPECT_FALSE(f->cleanup_applied);
    EXPECT_FALSE(f->warning);
    // The mode is still the one planned for the target, unlike with `cleanup` false, where it
    // becomes exact.
    EXPECT_EQ(f->mode, WritingMode::polished);
    EXPECT_EQ(s.fake.request_count(), 0u);
  }
  // The cues stand inside a longer sentence, so the text still goes to the model. The markers are
  // numbered in spoken order: "my address" becomes [[1]] and "my sign off" becomes [[2]].
  const std::string said = "um please send my address and then my sign off to the team today";
  // Two cues: both markers survive the clean-up and are replaced by the phrases' texts.
  {
    Service s;
    ASSERT_TRUE(s.d->lexicon().add_phrase("my address", "1 Main Street", 1));
    ASSERT_TRUE(s.d->lexicon().add_phrase("my sign off", "Best regards", 1));
    s.answer_cleanups({"Please send [[1]] and then [[2]] to the team today."});
    auto f = s.d->finish_transcript(spoken(said));
    ASSERT_TRUE(f) << f.error().message;
    EXPECT_EQ(f->text, "Please send 1 Main Street and then Best regards to the team today.");
    EXPECT_TRUE(f->cleanup_applied);
    auto input = models::json::parse(models::json::parse(s.fake.requests()[0].body)
                                         .value()["input"][0]["content"]
                                         .get<std::string>());
    // The model sees the markers in place of the phrase texts, and the leading "um" is still there
    // for it to remove.
    EXPECT_EQ((*input)["transcript"], "um please send [[1]] and then [[2]] to the team today");
    auto phrases = s.d->lexicon().get().phrases;
    // Each phrase counts one use for the finished dictation.
    EXPECT_EQ(phrases[0].uses, 1u);
    EXPECT_EQ(phrases[1].uses, 1u);
  }
  // An answer that drops a marker (and a retry that drops it too): the local words, restored.
  {
    Service s;
    ASSERT_TRUE(s.d->lexicon().add_phrase("my address", "1 Main Street", 1));
    ASSERT_TRUE(s.d->lexicon().add_phrase("my sign off", "Best regards", 1));
    // The answer keeps [[1]] and loses [[2]]. Accepting it would silently drop the sign-off, so it
    // is refused as a whole.
    s.answer_cleanups({"Please send [[1]] and then to the team today."});
    auto f = s.d->finish_transcript(spoken(said));
    ASSERT_TRUE(f);
    // The fallback is the local text with both markers filled in. It still has its "um", since
    // nothing of the model's answer is used.
    EXPECT_EQ(f->text, "um please send 1 Main Street and then Best regards to the team today");
    EXPECT_EQ(f->warning, kKept);
    EXPECT_FALSE(f->cleanup_applied);
  }
}

TEST(Finishing, RefusesWhatCannotBeInserted) {
  // Confirms that the take-back leaves an empty text, which is what the third case relies on.
  ASSERT_EQ(dictation::pipeline::take_backs("hello there scratch that", false), "");
  struct Case {
    // The statuses tell two situations apart: 503 when the transcript has no usable speech,
    // including one with a control character in it, and 400 when the speaker took everything back.
    std::string transcript;
    uint16_t status;
    std::string message;
  } cases[] = {
      {"   ", 503, "No usable speech was transcribed. Try recording again."},
      {"bell \x07", 503, "No usable speech was transcribed. Try recording again."},
      {"hello there scratch that", 400, "Nothing is left to insert after your take-back."},
  };
  for (const auto& c : cases) {
    Service s;
    auto in = spoken(c.transcript);
    in.cleanup = false;
    // A watch is attached as for a real dictation, so the checks below cover the recording step
    // too: a refusal must leave neither an entry nor a last text.
    in.watch = s.d->watch({std::string("dict-1")});
    auto f = s.d->finish_transcript(in);
    ASSERT_FALSE(f) << c.transcript;
    EXPECT_EQ(f.error().status, c.status);
    EXPECT_EQ(f.error().message, c.message);
    // Nothing was recorded.
    EXPECT_TRUE(s.history().empty());
    EXPECT_EQ(s.d->last_text(), std::nullopt);
  }
}

TEST(Finishing, PrivateModeKeepsNothingButReturnsTheText) {
  Service s;
  ASSERT_TRUE(s.d->lexicon().add_word("meet", false, dictation::lexicon::Source::manual, 1));
  // This one scripted answer serves both dictations of the test, the ordinary one and the private
  // one.
  s.answer_cleanups({kTidy});
  ASSERT_TRUE(s.d->finish_transcript(spoken()));
  ASSERT_EQ(s.history().size(), 1u);
  // "meet" occurs in the transcript, so the first dictation counts one use. The same count after
  // the private dictation shows that private mode leaves the dictionary's numbers alone.
  EXPECT_EQ(s.d->lexicon().get().words[0].uses, 1u);

  s.set(private_on());
  auto f = s.d->finish_transcript(spoken());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->text, kTidy);
  EXPECT_FALSE(f->history_id);
  // The entry kept before private mode went on is no longer listed either, and the last text it
  // left is no longer offered.
  EXPECT_TRUE(s.history().empty());
  EXPECT_EQ(s.d->lexicon().get().words[0].uses, 1u);
  EXPECT_EQ(s.d->last_text(), std::nullopt);
}

TEST(Finishing, ACancelDuringTheCleanupMarksTheEntryAndLeavesLastAlone) {
  Service s;
  s.answer_cleanups({kTidy});
  // The cancel arrives while the model is being asked, after the watch was taken and before
  // anything is recorded. That is the window the cancellation lock has to cover.
  s.during_cleanup = [&] { ASSERT_TRUE(s.d->cancel(ids("dict-7"))); };
  auto in = spoken();
  // The watch must exist before the cancel, and it must carry the same id, for the finish to
  // notice it.
  in.watch = s.d->watch({std::string("dict-7"), std::nullopt});
  auto f = s.d->finish_transcript(in);
  ASSERT_TRUE(f);
  // A cancelled dictation still finishes successfully and returns its text. The cancellation is a
  // mark on the result and on the history entry, and the text is not kept as the last one.
  EXPECT_TRUE(f->cancelled);
  EXPECT_EQ(f->text, kTidy);
  ASSERT_TRUE(f->history_id);
  EXPECT_EQ(f->to_json()["cancelled"], true);
  auto history = s.history();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_TRUE(history[0].cancelled);
  EXPECT_EQ(s.d->last_text(), std::nullopt);
}

TEST(Finishing, PracticeRecordsNothingAndIsNeverCancelled) {
  Service s;
  ASSERT_TRUE(s.d->lexicon().add_word("meet", false, dictation::lexicon::Source::manual, 1));
  auto in = spoken();
  in.cleanup = false;
  // Turning recording off also turns off the cancellation check. The cancel below names the
  // watched id and comes before the finish, yet the result is not marked.
  in.record = false;
  in.watch = s.d->watch({std::string("dict-9")});
  ASSERT_TRUE(s.d->cancel(ids("dict-9")));
  auto f = s.d->finish_transcript(in);
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->cancelled);
  EXPECT_FALSE(f->history_id);
  // The member is left out when the dictation was not cancelled, rather than sent as false.
  EXPECT_FALSE(f->to_json().contains("cancelled"));
  EXPECT_TRUE(s.history().empty());
  EXPECT_EQ(s.d->lexicon().get().words[0].uses, 0u);
  EXPECT_EQ(s.d->last_text(), std::nullopt);
}

TEST(Service, HintsPutTheDictionaryFirstAndEachTextOnce) {
  Service s;
  EXPECT_TRUE(s.d->hints({}).empty());
  ASSERT_TRUE(s.d->lexicon().add_word("Ostrel", true, dictation::lexicon::Source::manual, 1));
  ASSERT_TRUE(s.d->lexicon().add_word("Kubernetes", false, dictation::lexicon::Source::manual, 1));
  // The texts passed in come first and keep their spelling. "Ostrel" from the dictionary matches
  // "ostrel" without regard to case and is not repeated, so only "Kubernetes" is added.
  EXPECT_EQ(s.d->hints({"ostrel", "Ann"}),
            (std::vector<std::string>{"ostrel", "Ann", "Kubernetes"}));
  std::vector<std::string> full;
  // Fifty texts fill the list completely, so neither dictionary word is added to it.
  for (int i = 0; i < 50; ++i) full.push_back("word" + std::to_string(i));
  EXPECT_EQ(s.d->hints(full), full);
}

TEST(Service, PasteLastOffersARememberedTextForTenMinutes) {
  Service s;
  // With retention off nothing reaches the history, but the last text is kept separately and can
  // still be pasted.
  s.set(retention(Retention::off));
  auto in = spoken();
  in.cleanup = false;
  ASSERT_TRUE(s.d->finish_transcript(in));
  EXPECT_TRUE(s.history().empty());
  // Moves the service's clock instead of waiting. The end is exclusive: the text is offered at 599
  // s and gone at exactly 600 s.
  s.shifted = 599s;
  EXPECT_EQ(s.d->last_text(), kSpoken);
  s.shifted = 600s;
  EXPECT_EQ(s.d->last_text(), std::nullopt);
}

TEST(Service, ACancelReachesAFinishedDictationThroughItsIds) {
  Service s;
  auto in = spoken();
  in.cleanup = false;
  // The watch ties both ids to the entry that the finish will record, so a later cancel can find
  // the entry by either one.
  in.watch = s.d->watch({std::string("dict-1"), std::string("target-1")});
  auto f = s.d->finish_transcript(in);
  ASSERT_TRUE(f);
  EXPECT_EQ(s.d->last_text(), kSpoken);

  // Both ids reach the one entry, which is marked once; paste-last no longer offers it.
  auto marked = s.d->cancel(ids("dict-1", "target-1"));
  ASSERT_TRUE(marked);
  EXPECT_TRUE(*marked);
  EXPECT_TRUE(s.history()[0].cancelled);
  EXPECT_EQ(s.d->last_text(), std::nullopt);
  // An entry already cancelled still counts as marked; an unknown one does not.
  EXPECT_EQ(s.d->cancel(entry(*f->history_id)), true);
  // An unknown history id is an ordinary false. An id with a character that is not allowed, such
  // as the dot in "a.b", is an error instead.
  EXPECT_EQ(s.d->cancel(entry("nothing")), false);
  auto bad = s.d->cancel(ids("a.b"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "Invalid dictation to cancel.");

  // A cancel naming nothing cancels work whose watch was taken before it, not after.
  auto before = s.d->watch({});
  // The order of these three steps is the point of the check: the cancel falls between the two
  // watches, so it reaches only the first.
  ASSERT_TRUE(s.d->cancel({}));
  auto after = s.d->watch({});
  auto early = spoken();
  early.cleanup = false;
  early.watch = before;
  // Copying the input leaves the watch as the only difference between the two dictations.
  auto late = early;
  late.watch = after;
  EXPECT_TRUE(s.d->finish_transcript(early)->cancelled);
  EXPECT_FALSE(s.d->finish_transcript(late)->cancelled);
}

TEST(Service, TheBusyGuardHasTwoPermitsAndGivesThemBack) {
  Service s;
  auto one = s.d->take_busy();
  auto two = s.d->take_busy();
  ASSERT_TRUE(one);
  ASSERT_TRUE(two);
  auto three = s.d->take_busy();
  ASSERT_FALSE(three);
  EXPECT_EQ(three.error().status, 429);
  EXPECT_EQ(three.error().message, "Dictation is busy. Try again shortly.");
  { auto gone = std::move(*one); }
  // The first permit was moved into a variable whose block has ended, and that gave it back. The
  // second is still held, so this call gets the one that was freed.
  EXPECT_TRUE(s.d->take_busy());
}

}  // namespace
