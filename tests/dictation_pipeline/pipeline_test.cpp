/*
 * Checks the whole path from transcript to inserted text: cues become markers, spoken commands,
 * take-backs and lists are worked out locally, a model may tidy the result, then expansions, fixes
 * and the final fitting follow. Fake models record what they receive, which shows the text between
 * the stages. A second, plain implementation calls the stages one at a time, and random dictations
 * compare it with the real entry points.
 */
#include "dictation/pipeline/pipeline.hpp"

#include <gtest/gtest.h>

namespace dp = dictation::pipeline;
namespace lx = dictation::lexicon;

namespace {

lx::Lexicon sample_lexicon() {
  lx::Lexicon lex;
  lex.words.push_back({"w1", "Anna", false, 0, lx::Source::manual, 1});
  // The "regards" fix is there to hit the stored text of "sig", which shows whether fixes run on
  // expansions. Phrase numbers in the tests are positions in this list: 0 for "sig", 1 for "my
  // address".
  lex.fixes.push_back({"f1", "jon", "John", lx::Source::manual, 1});
  lex.fixes.push_back({"f2", "regards", "REGARDS", lx::Source::manual, 1});
  lex.phrases.push_back({"p1", "sig", "Best regards,\nJon on {weekday}", 0, 1});
  lex.phrases.push_back({"p2", "my address", "1 Main St", 0, 1});
  return lex;
}

dp::Clock saturday() {
  dp::Clock c;
  // Weekday 6 is what turns the {weekday} of the "sig" phrase into "Saturday".
  c.year = 2026, c.month = 3, c.day = 7, c.hour = 9, c.minute = 5, c.weekday = 6;
  return c;
}

dp::Plan plan(dp::WritingMode mode, dp::CleanupLevel level, bool code = false,
              bool terminal = false) {
  // Code handling of spoken commands is switched on by the flag, by code mode or by a terminal, so
  // a terminal plan in polished mode still reads "slash" as a sign.
  return {mode, level, code || mode == dp::WritingMode::code || terminal, terminal};
}

// A model clean-up that records what it was sent and answers with a fixed function of it.
struct FakeCleanup {
  explicit FakeCleanup(std::function<std::optional<std::string>(std::string_view)> a)
      : answer(std::move(a)) {}
  std::function<std::optional<std::string>(std::string_view)> answer;
  std::vector<std::string> sent;
  dp::ModelCleanup fn() {
    // The function refers back to this object, so the fake must outlive the call it is passed to.
    // The text is copied into the record because the view may not last beyond the call.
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
  // The position of the phrase in the lexicon is still reported on this short path, though no
  // other stage ran.
  EXPECT_EQ(out.phrases_used, (std::vector<size_t>{0}));
  EXPECT_EQ(out.cleanup, dp::CleanupOutcome::not_run);
}

TEST(Pipeline, RepeatedCueGoesThroughEveryStageWithTwoMarkers) {
  FakeCleanup model{[](std::string_view text) { return std::string(text); }};
  // Two hits rule out the short path for a phrase on its own, so the markers travel through every
  // stage. "comma" and "period" are already signs when the model gets the text.
  auto out = dp::process("sig comma and sig period",
                         plan(dp::WritingMode::polished, dp::CleanupLevel::polished),
                         sample_lexicon(), saturday(), std::nullopt, model.fn());
  ASSERT_EQ(model.sent.size(), 1u);
  EXPECT_EQ(model.sent[0], "[[1]], and [[2]].");
  // Fixes reach the expansions, which are put back before them.
  EXPECT_EQ(out.text, "Best REGARDS,\nJohn on Saturday, and Best REGARDS,\nJohn on Saturday.");
  // One entry for each hit, not for each different phrase, so the repeated cue is listed twice.
  EXPECT_EQ(out.phrases_used, (std::vector<size_t>{0, 0}));
  EXPECT_TRUE(out.cleaned());
  ASSERT_TRUE(out.plain);
  // The model returned its input unchanged, so the version without its help must read the same.
  EXPECT_EQ(*out.plain, out.text);
}

TEST(Pipeline, LevelNoneNeverCallsTheModelAndOnlyScratches) {
  FakeCleanup model{[](std::string_view) { return std::string("x"); }};
  // Holds two kinds of take-back: a correction inside a sentence ("Monday, no, Tuesday") and a
  // "Scratch that" which removes the sentence before it. Without clean-up only the second takes
  // effect.
  const char* transcript = "please meet on Monday, no, Tuesday at noon. Buy milk. Scratch that.";
  auto none = dp::process(transcript, plan(dp::WritingMode::polished, dp::CleanupLevel::none),
                          sample_lexicon(), std::nullopt, std::nullopt, model.fn());
  EXPECT_TRUE(model.sent.empty());
  EXPECT_EQ(none.text, "please meet on Monday, no, Tuesday at noon.");
  EXPECT_EQ(none.cleanup, dp::CleanupOutcome::not_run);

  FakeCleanup faithful{[](std::string_view text) { return std::string(text); }};
  // From the light level on, corrections are worked out too, so "Monday, no," disappears as well.
  // The model echoes its input, so the change comes from the local stage.
  auto light = dp::process(transcript, plan(dp::WritingMode::polished, dp::CleanupLevel::light),
                           sample_lexicon(), std::nullopt, std::nullopt, faithful.fn());
  EXPECT_EQ(light.text, "please meet on Tuesday at noon.");
}

TEST(Pipeline, CleanupReplyCheckedAndRepaired) {
  const char* transcript = "first we plan semicolon then we build new line and we ship it";
  // This reply loses the semicolon and the line break but keeps the words, so it passes the check
  // and can be repaired.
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
  // The plain version is the local text without the reply: its break is still there and "first"
  // has no comma after it.
  EXPECT_EQ(*out.plain, "first we plan; then we build\nAnd we ship it");

  FakeCleanup answered{[](std::string_view) { return std::string("Sure, here is your plan."); }};
  // A reply that answers the speaker instead of tidying the text is refused with a fault code. The
  // local text is used, and no plain version is given since it would be the same.
  auto refused = dp::process(transcript, plan(dp::WritingMode::relaxed, dp::CleanupLevel::polished),
                             sample_lexicon(), std::nullopt, std::nullopt, answered.fn());
  EXPECT_EQ(refused.cleanup, dp::CleanupOutcome::refused);
  EXPECT_EQ(refused.fault, static_cast<uint8_t>(dp::CleanupFault::Answered));
  EXPECT_EQ(refused.text, "first we plan; then we build\nAnd we ship it");
  EXPECT_FALSE(refused.plain);

  // No reply at all is reported apart from a refused one, yet the inserted text is the same in
  // both cases.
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
  // The fallback starts again from the transcript with its markers, before any spoken command was
  // read, which is why "scratch that" stays as words. Fixes still run on the restored phrase,
  // hence "REGARDS" and "John".
  EXPECT_EQ(out.text, "hello Best REGARDS,\nJohn on Saturday. scratch that. bye");
}

TEST(Pipeline, WholeRunInBothWritingModes) {
  // No model is passed, so even the polished level must manage with the local stages. The shopping
  // list shows the level at work: polished lays it out, light leaves the words. The terminal case
  // joins its two lines into one and lowers "Ls", and the first case fixes the lone "jon" but not
  // those in the addresses.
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
  // The comma and space before the insertion point mean the sentence goes on, so "Thanks" loses
  // its capital.
  auto fitted =
      dp::process("Thanks for the call", plan(dp::WritingMode::polished, dp::CleanupLevel::none),
                  sample_lexicon(), std::nullopt, s, nullptr);
  EXPECT_EQ(fitted.text, "thanks for the call");
}

TEST(Pipeline, TryOutRunsTheLocalStagesOnly) {
  lx::Lexicon lex = sample_lexicon();
  // No level is passed, yet corrections are worked out and lists laid out as at the polished
  // level. The final fitting is not run, so capitals and the closing stop stay as the local stages
  // leave them.
  EXPECT_EQ(dp::try_out("meet jon on Monday, no, Tuesday", false, lex, std::nullopt),
            "meet John on Tuesday");
  EXPECT_EQ(dp::try_out("list bullet a bullet b", false, lex, std::nullopt), "list:\n- A\n- B");
  EXPECT_EQ(dp::try_out("x equals one", true, lex, std::nullopt), "x = 1");
  EXPECT_EQ(dp::try_out("send my address period", false, lex, std::nullopt), "send 1 Main St.");
}

TEST(Pipeline, LexiconPieces) {
  auto lex = sample_lexicon();
  // The order must be that of the lexicon, because a hit names its phrase by position in this
  // list.
  EXPECT_EQ(dp::phrase_cues(lex), (std::vector<std::string>{"sig", "my address"}));
  // The written forms of the fixes follow the listed words, so a name that came from a fix, such
  // as "John", keeps its capital in the final fitting too.
  EXPECT_EQ(dp::known_spellings(lex), (std::vector<std::string>{"Anna", "John", "REGARDS"}));
  EXPECT_EQ(dp::fix_pairs(lex).size(), 2u);
}

namespace {

// The stages one by one as each stands on its own (finding its text's words afresh, the fixes and
// cues made ready for that call alone): what process must give, whatever it shares between stages
// and dictations.
dp::Outcome stage_by_stage(std::string_view transcript, const dp::Plan& plan,
                           const lx::Lexicon& lexicon, const std::optional<dp::Clock>& clock,
                           const std::optional<dp::Surroundings>& surroundings,
                           const dp::ModelCleanup& cleanup) {
  dp::Outcome out;
  std::vector<dp::PhraseHit> hits;
  std::vector<std::string> expansions;
  if (!lexicon.phrases.empty()) {
    hits = dp::find_phrases(transcript, dp::phrase_cues(lexicon));
    // Expansions run parallel to the hits: marker n stands for entry n-1. A cue said twice is
    // therefore expanded twice.
    for (const dp::PhraseHit& h : hits)
      expansions.push_back(dp::expand_tokens(lexicon.phrases[h.phrase].text, clock));
  }
  for (const dp::PhraseHit& h : hits) out.phrases_used.push_back(h.phrase);
  const auto spellings = dp::known_spellings(lexicon);
  // A lone cue skips fixes, clean-up and the plan's writing mode. Exact mode keeps the stored text
  // as it is, but the terminal flag still applies.
  if (hits.size() == 1 && dp::only_phrases(transcript, hits)) {
    out.text =
        dp::finish(expansions[0], dp::WritingMode::exact, plan.terminal, surroundings, spellings);
    return out;
  }
  // Markers go in before the other stages so that these do not read the stored text: a "period"
  // inside a phrase must not become a full stop.
  std::string local = dp::with_placeholders(transcript, hits);
  local = dp::spoken_commands(local, plan.code);
  // Scratches are handled at every level. The flag adds corrections such as "Monday, no, Tuesday",
  // which are left alone when the level is none.
  local = dp::take_backs(local, plan.level != dp::CleanupLevel::none);
  if (plan.level == dp::CleanupLevel::polished) local = dp::spoken_lists(local);
  std::string text = local;
  // Whether a model is needed is judged on the raw transcript, but the model is sent the locally
  // worked text. An empty function counts as having no model.
  if (plan.level != dp::CleanupLevel::none && cleanup && dp::needs_model_cleanup(transcript)) {
    std::optional<std::string> reply = cleanup(local);
    if (!reply) {
      // The text still holds the local version here, so a missing or refused reply needs no
      // further step to fall back.
      out.cleanup = dp::CleanupOutcome::unavailable;
    } else if (uint8_t code = dp::check_cleanup(local, *reply, hits.size());
               code == dp::kCleanupPassed) {
      out.cleanup = dp::CleanupOutcome::accepted;
      // Semicolons are put back first, then breaks, both measured against the text that was sent.
      text = dp::keep_breaks(local, dp::keep_semicolons(local, *reply));
    } else {
      out.cleanup = dp::CleanupOutcome::refused;
      out.fault = code;
    }
  }
  const auto fixes = dp::fix_pairs(lexicon);
  // Tries the wanted text, then the local text, then the transcript with fresh markers, and at
  // last the bare transcript. The flag is set as soon as the first try fails, whichever later one
  // succeeds. The third can fail as well, for instance when the speaker's text already holds a
  // "[[1]]" and so doubles the marker.
  auto restore = [&](const std::string& from, bool& fell_back) {
    if (auto r = dp::restore_placeholders(from, expansions)) return std::move(*r);
    fell_back = true;
    if (auto r = dp::restore_placeholders(local, expansions)) return std::move(*r);
    if (auto r = dp::restore_placeholders(dp::with_placeholders(transcript, hits), expansions))
      return std::move(*r);
    return std::string(transcript);
  };
  auto assemble = [&](const std::string& restored) {
    // Fixes come after restoring so that they reach the expansions, and before the fitting, which
    // needs the final words to decide on capitals and the closing stop.
    return dp::finish(dp::apply_fixes(restored, fixes), plan.mode, plan.terminal, surroundings,
                      spellings);
  };
  out.text = assemble(restore(text, out.kept_original));
  if (out.cleaned()) {
    // A fallback met while building the plain version is not reported, since the outcome's flag
    // speaks of the main text.
    bool ignored = false;
    out.plain = assemble(restore(local, ignored));
  }
  return out;
}

// The lexicon try-out the same way.
std::string try_out_stage_by_stage(std::string_view text, bool code, const lx::Lexicon& lexicon,
                                   const std::optional<dp::Clock>& clock) {
  std::vector<dp::PhraseHit> hits;
  std::vector<std::string> expansions;
  if (!lexicon.phrases.empty()) {
    hits = dp::find_phrases(text, dp::phrase_cues(lexicon));
    for (const dp::PhraseHit& h : hits)
      expansions.push_back(dp::expand_tokens(lexicon.phrases[h.phrase].text, clock));
  }
  std::string local = dp::with_placeholders(text, hits);
  // Read from the inside out: commands, then take-backs with corrections on, then lists, the same
  // order as above but with no level to switch any of them off.
  local = dp::spoken_lists(dp::take_backs(dp::spoken_commands(local, code), true));
  auto restored = dp::restore_placeholders(local, expansions);
  // If the markers cannot be restored, the local text is used with its markers still in it. There
  // is no return to the transcript as in the full run.
  return dp::apply_fixes(restored ? *restored : local, dp::fix_pairs(lexicon));
}

struct Lcg {
  uint64_t state;
  size_t next(size_t bound) {
    // Unsigned arithmetic wraps by definition, so the sequence depends on the seed alone. The
    // result uses the upper bits because the low bits of such a generator repeat after short
    // cycles. The bound must not be zero.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<size_t>((state >> 33) % bound);
  }
};

// Dictation of every kind the stages know: spoken commands and punctuation, take-backs and
// corrections, lists, numbers, addresses, quick-phrase cues and fixes, capitals, accents,
// apostrophes, marker-like and code text, line breaks.
std::string varied_transcript(Lcg& rng) {
  // A literal "[[1]]" among the pieces can clash with a real marker and so drives the restore into
  // its fallbacks. Cue words stand next to plain words, so commands, lists and corrections also
  // turn up incomplete.
  static const char* kPieces[] = {
      "we",
      "should",
      "send",
      "the",
      "Report",
      "to",
      "ANNA",
      "before",
      "lunch",
      "caf\u00e9",
      "Stra\u00dfe",
      "don\u2019t",
      "it's",
      "'tis",
      "I",
      "i'm",
      "jon",
      "jon's",
      "chat gpt",
      "regards",
      "comma",
      "period",
      "new line",
      "new paragraph",
      "question mark",
      "semicolon",
      "open quote",
      "close quote",
      "open paren",
      "close paren",
      "colon",
      "dash",
      "dot",
      "slash",
      "snake case",
      "camel case",
      "equals",
      "back tick",
      "scratch that",
      "no",
      "actually",
      "I mean",
      "on Monday, no, Tuesday",
      "three pm actually four pm",
      "number one",
      "number two",
      "number three",
      "bullet",
      "bullet point",
      "point two",
      "twenty twenty six",
      "1,250",
      "3pm",
      "42",
      "half",
      "jon@example.com",
      "ostrel.dev/docs",
      "https://x.io/a",
      "www.example.org",
      "sig",
      "my address",
      "[[1]]",
      "`code`",
      ",",
      ".",
      "!",
      "?",
      ";",
      "\n",
      "\t",
      "-",
      "\u65e5\u672c",
      "\U0001F600",
      "um",
      "uh",
      "Monday",
      "ls",
      "cd",
  };
  std::string out;
  const size_t words = 1 + rng.next(60);
  for (size_t i = 0; i < words; ++i) {
    // About one time in eight the space is left out, so pieces run together and word borders fall
    // in odd places, such as a cue glued to the word before it.
    if (!out.empty() && rng.next(8) != 0) out += ' ';
    out += kPieces[rng.next(std::size(kPieces))];
  }
  return out;
}

}  // namespace

// Whatever the stages share (the words of a text found once, the lexicon made ready once for many
// dictations, one assembly for a reply that came back as sent), every outcome is the one of the
// stages run one by one.
TEST(Pipeline, SharingBetweenStagesChangesNoOutcome) {
  const lx::Lexicon with_all = sample_lexicon();
  // Swapping lexicons between rounds shows up prepared fixes that were wrongly kept: the text
  // would then say "John" where "Jonathan" is due.
  lx::Lexicon other_write = with_all;  // the same sizes, one written form changed
  other_write.fixes[0].write = "Jonathan";
  lx::Lexicon more_uses = with_all;  // only what the pipeline does not read differs
  more_uses.words[0].uses = 40;
  const lx::Lexicon empty;
  const lx::Lexicon* lexicons[] = {&with_all, &other_write, &more_uses, &empty};

  using Answer = std::function<std::optional<std::string>(std::string_view)>;
  // The five replies are the text as sent, a version with a new capital and stop, one with its
  // first marker cut out, none at all, and a chatty answer with an added number. They keep no
  // state, so both runs of a round get the same reply for the same text.
  const Answer answers[] = {
      [](std::string_view t) { return std::string(t); },
      [](std::string_view t) {
        std::string s(t);
        // The cast is needed because toupper is undefined for negative values, which bytes of
        // accented letters can be where char is signed.
        if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
        return s + ".";
      },
      [](std::string_view t) {
        std::string s(t);
        // Five is the length of the marker. Once it is gone, a hit that relied on it can no longer
        // be restored from the reply.
        if (auto at = s.find("[[1]]"); at != std::string::npos) s.erase(at, 5);
        return s;
      },
      [](std::string_view) { return std::optional<std::string>(); },
      [](std::string_view t) { return "Sure, here is " + std::string(t) + " 99"; },
  };
  const dp::WritingMode modes[] = {dp::WritingMode::polished, dp::WritingMode::relaxed,
                                   dp::WritingMode::lowercase, dp::WritingMode::exact,
                                   dp::WritingMode::code};
  // No field, a field that ends in the middle of a sentence, and a selection between a finished
  // sentence and a following lower-case word.
  const std::optional<dp::Surroundings> fields[] = {
      std::nullopt, dp::Surroundings::around_selection("Hi team, ", "", ""),
      dp::Surroundings::around_selection("Done.", "Old", " next")};

  // The fixed seed makes a failing round come back when the same build is run again.
  Lcg rng{20261228};
  for (int round = 0; round < 600; ++round) {
    const std::string transcript = varied_transcript(rng);
    const dp::Plan p = plan(modes[rng.next(5)], static_cast<dp::CleanupLevel>(rng.next(3)),
                            rng.next(4) == 0, rng.next(6) == 0);
    const lx::Lexicon& lexicon = *lexicons[rng.next(4)];
    const auto& field = fields[rng.next(3)];
    // One round in five has no clock, which leaves tokens such as {weekday} unfilled in the
    // expansions.
    const std::optional<dp::Clock> clock =
        rng.next(5) == 0 ? std::nullopt : std::optional(saturday());
    const Answer& answer = answers[rng.next(5)];
    const dp::ModelCleanup cleanup = answer;
    const dp::Outcome shared = dp::process(transcript, p, lexicon, clock, field, cleanup);
    const dp::Outcome alone = stage_by_stage(transcript, p, lexicon, clock, field, cleanup);
    // Adds the transcript to each failure message of this round, since the comparisons below would
    // otherwise not show which dictation caused it.
    SCOPED_TRACE("transcript: " + transcript);
    EXPECT_EQ(shared.text, alone.text);
    EXPECT_EQ(shared.cleanup, alone.cleanup);
    EXPECT_EQ(shared.fault, alone.fault);
    EXPECT_EQ(shared.kept_original, alone.kept_original);
    EXPECT_EQ(shared.plain, alone.plain);
    EXPECT_EQ(shared.phrases_used, alone.phrases_used);
    // The try-out is held to its own step-by-step twin with the same transcript, and takes only
    // the code flag from the plan.
    EXPECT_EQ(dp::try_out(transcript, p.code, lexicon, clock),
              try_out_stage_by_stage(transcript, p.code, lexicon, clock));
  }
}
