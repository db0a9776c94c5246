#include "dictation/pipeline/pipeline.hpp"

#include <gtest/gtest.h>

namespace dp = dictation::pipeline;
namespace lx = dictation::lexicon;

namespace {

lx::Lexicon sample_lexicon() {
  lx::Lexicon lex;
  lex.words.push_back({"w1", "Anna", false, 0, lx::Source::manual, 1});
  lex.fixes.push_back({"f1", "jon", "John", lx::Source::manual, 1});
  lex.fixes.push_back({"f2", "regards", "REGARDS", lx::Source::manual, 1});
  lex.phrases.push_back({"p1", "sig", "Best regards,\nJon on {weekday}", 0, 1});
  lex.phrases.push_back({"p2", "my address", "1 Main St", 0, 1});
  return lex;
}

dp::Clock saturday() {
  dp::Clock c;
  c.year = 2026, c.month = 3, c.day = 7, c.hour = 9, c.minute = 5, c.weekday = 6;
  return c;
}

dp::Plan plan(dp::WritingMode mode, dp::CleanupLevel level, bool code = false,
              bool terminal = false) {
  return {mode, level, code || mode == dp::WritingMode::code || terminal, terminal};
}

// A model clean-up that records what it was sent and answers with a fixed function of it.
struct FakeCleanup {
  explicit FakeCleanup(std::function<std::optional<std::string>(std::string_view)> a)
      : answer(std::move(a)) {}
  std::function<std::optional<std::string>(std::string_view)> answer;
  std::vector<std::string> sent;
  dp::ModelCleanup fn() {
    return [this](std::string_view text) {
      sent.emplace_back(text);
      return answer(text);
    };
  }
};

}  // namespace

TEST(Pipeline, QuickPhraseAloneIsInsertedAsStored) {
  FakeCleanup model{[](std::string_view) { return std::string("never used"); }};
  auto out = dp::process(" Sig. ", plan(dp::WritingMode::lowercase, dp::CleanupLevel::polished),
                         sample_lexicon(), saturday(), std::nullopt, model.fn());
  // No fixes, no lower-casing, no clean-up: the phrase as stored with its tokens filled.
  EXPECT_EQ(out.text, "Best regards,\nJon on Saturday");
  EXPECT_TRUE(model.sent.empty());
  EXPECT_EQ(out.phrases_used, (std::vector<size_t>{0}));
  EXPECT_EQ(out.cleanup, dp::CleanupOutcome::not_run);
}

TEST(Pipeline, RepeatedCueGoesThroughEveryStageWithTwoMarkers) {
  FakeCleanup model{[](std::string_view text) { return std::string(text); }};
  auto out = dp::process("sig comma and sig period",
                         plan(dp::WritingMode::polished, dp::CleanupLevel::polished),
                         sample_lexicon(), saturday(), std::nullopt, model.fn());
  ASSERT_EQ(model.sent.size(), 1u);
  EXPECT_EQ(model.sent[0], "[[1]], and [[2]].");
  // Fixes reach the expansions, which are put back before them.
  EXPECT_EQ(out.text, "Best REGARDS,\nJohn on Saturday, and Best REGARDS,\nJohn on Saturday.");
  EXPECT_EQ(out.phrases_used, (std::vector<size_t>{0, 0}));
  EXPECT_TRUE(out.cleaned());
  ASSERT_TRUE(out.plain);
  EXPECT_EQ(*out.plain, out.text);
}

TEST(Pipeline, LevelNoneNeverCallsTheModelAndOnlyScratches) {
  FakeCleanup model{[](std::string_view) { return std::string("x"); }};
  const char* transcript = "please meet on Monday, no, Tuesday at noon. Buy milk. Scratch that.";
  auto none = dp::process(transcript, plan(dp::WritingMode::polished, dp::CleanupLevel::none),
                          sample_lexicon(), std::nullopt, std::nullopt, model.fn());
  EXPECT_TRUE(model.sent.empty());
  EXPECT_EQ(none.text, "please meet on Monday, no, Tuesday at noon.");
  EXPECT_EQ(none.cleanup, dp::CleanupOutcome::not_run);

  FakeCleanup faithful{[](std::string_view text) { return std::string(text); }};
  auto light = dp::process(transcript, plan(dp::WritingMode::polished, dp::CleanupLevel::light),
                           sample_lexicon(), std::nullopt, std::nullopt, faithful.fn());
  EXPECT_EQ(light.text, "please meet on Tuesday at noon.");
}

TEST(Pipeline, CleanupReplyCheckedAndRepaired) {
  const char* transcript = "first we plan semicolon then we build new line and we ship it";
  FakeCleanup model{[](std::string_view) {
    return std::string("First, we plan. Then we build and we ship it.");
  }};
  auto out = dp::process(transcript, plan(dp::WritingMode::polished, dp::CleanupLevel::polished),
                         sample_lexicon(), std::nullopt, std::nullopt, model.fn());
  ASSERT_EQ(model.sent.size(), 1u);
  EXPECT_EQ(model.sent[0], "first we plan; then we build\nAnd we ship it");
  EXPECT_EQ(out.cleanup, dp::CleanupOutcome::accepted);
  // The lost semicolon is put back; the reply's single break run count differs, so it stays.
  EXPECT_EQ(out.text, "First, we plan; then we build and we ship it.");
  ASSERT_TRUE(out.plain);
  EXPECT_EQ(*out.plain, "first we plan; then we build\nAnd we ship it");

  FakeCleanup answered{[](std::string_view) { return std::string("Sure, here is your plan."); }};
  auto refused = dp::process(transcript, plan(dp::WritingMode::relaxed, dp::CleanupLevel::polished),
                             sample_lexicon(), std::nullopt, std::nullopt, answered.fn());
  EXPECT_EQ(refused.cleanup, dp::CleanupOutcome::refused);
  EXPECT_EQ(refused.fault, static_cast<uint8_t>(dp::CleanupFault::Answered));
  EXPECT_EQ(refused.text, "first we plan; then we build\nAnd we ship it");
  EXPECT_FALSE(refused.plain);

  FakeCleanup down{[](std::string_view) { return std::nullopt; }};
  auto unavailable =
      dp::process(transcript, plan(dp::WritingMode::relaxed, dp::CleanupLevel::polished),
                  sample_lexicon(), std::nullopt, std::nullopt, down.fn());
  EXPECT_EQ(unavailable.cleanup, dp::CleanupOutcome::unavailable);
  EXPECT_EQ(unavailable.text, refused.text);
}

TEST(Pipeline, LostMarkerFallsBackToTheOriginalWords) {
  // The take-back removes the sentence holding the marker, so it cannot be put back.
  auto out = dp::process("hello sig. scratch that. bye",
                         plan(dp::WritingMode::polished, dp::CleanupLevel::none), sample_lexicon(),
                         saturday(), std::nullopt, nullptr);
  EXPECT_TRUE(out.kept_original);
  EXPECT_FALSE(out.cleaned());
  EXPECT_EQ(out.text, "hello Best REGARDS,\nJohn on Saturday. scratch that. bye");
}

TEST(Pipeline, WholeRunInBothWritingModes) {
  struct Case {
    const char* transcript;
    dp::Plan plan;
    const char* out;
  } cases[] = {
      {"mail jon at jon@example.com or see jon.dev today period",
       plan(dp::WritingMode::polished, dp::CleanupLevel::none),
       "mail John at jon@example.com or see jon.dev today."},
      {"snake case user id equals forty two", plan(dp::WritingMode::code, dp::CleanupLevel::none),
       "user_id = 42"},
      {"Print open paren x close paren period", plan(dp::WritingMode::code, dp::CleanupLevel::none),
       "print (x)"},
      {"Shopping list bullet eggs bullet bread",
       plan(dp::WritingMode::relaxed, dp::CleanupLevel::polished),
       "Shopping list:\n- Eggs\n- Bread"},
      {"Shopping list bullet eggs bullet bread",
       plan(dp::WritingMode::relaxed, dp::CleanupLevel::light),
       "Shopping list bullet eggs bullet bread"},
      {"cd slash usr new line Ls dash la",
       plan(dp::WritingMode::polished, dp::CleanupLevel::none, true, true), "cd /usr ls -la"},
      {"Hello there period How are you question mark",
       plan(dp::WritingMode::lowercase, dp::CleanupLevel::none), "hello there. how are you?"},
  };
  for (const auto& c : cases) {
    auto out =
        dp::process(c.transcript, c.plan, sample_lexicon(), std::nullopt, std::nullopt, nullptr);
    EXPECT_EQ(out.text, c.out) << c.transcript;
  }
  // Surroundings are used for the fitting.
  auto s = dp::Surroundings::around_selection("Dear Anna, ", "", "");
  auto fitted =
      dp::process("Thanks for the call", plan(dp::WritingMode::polished, dp::CleanupLevel::none),
                  sample_lexicon(), std::nullopt, s, nullptr);
  EXPECT_EQ(fitted.text, "thanks for the call");
}

TEST(Pipeline, TryOutRunsTheLocalStagesOnly) {
  lx::Lexicon lex = sample_lexicon();
  EXPECT_EQ(dp::try_out("meet jon on Monday, no, Tuesday", false, lex, std::nullopt),
            "meet John on Tuesday");
  EXPECT_EQ(dp::try_out("list bullet a bullet b", false, lex, std::nullopt), "list:\n- A\n- B");
  EXPECT_EQ(dp::try_out("x equals one", true, lex, std::nullopt), "x = 1");
  EXPECT_EQ(dp::try_out("send my address period", false, lex, std::nullopt), "send 1 Main St.");
}

TEST(Pipeline, LexiconPieces) {
  auto lex = sample_lexicon();
  EXPECT_EQ(dp::phrase_cues(lex), (std::vector<std::string>{"sig", "my address"}));
  EXPECT_EQ(dp::known_spellings(lex), (std::vector<std::string>{"Anna", "John", "REGARDS"}));
  EXPECT_EQ(dp::fix_pairs(lex).size(), 2u);
}
