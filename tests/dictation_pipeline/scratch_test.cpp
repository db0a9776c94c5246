#include "dictation/pipeline/scratch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "dictation/pipeline/pipeline.hpp"

namespace dp = dictation::pipeline;
namespace lx = dictation::lexicon;
using dp::scratch::Buffer;

namespace {

// A long dictation with every kind of stage work in it, different for each seed.
std::string spoken(int seed, int sentences) {
  static const char* kPieces[] = {
      "send the report to jon comma then review it period",
      "open quote fine unquote and new line",
      "on Monday comma no comma Tuesday at three pm",
      "see ostrel.dev/docs or mail jon@example.com period",
      "number one eggs number two bread number three milk",
      "I think it's twenty twenty six semicolon sure",
      "my sig question mark",
      "scratch that period",
  };
  std::string out;
  for (int i = 0; i < sentences; ++i) {
    if (!out.empty()) out += ' ';
    out += kPieces[(i * 7 + seed * 3 + i / 5) % 8];
  }
  return out;
}

lx::Lexicon lexicon() {
  lx::Lexicon lex;
  lex.words.push_back({"w", "Ostrel", false, 0, lx::Source::manual, 0});
  lex.fixes.push_back({"f", "jon", "John", lx::Source::manual, 0});
  lex.phrases.push_back({"p", "my sig", "Best regards,\nAnna", 0, 0});
  return lex;
}

dp::Outcome process(const std::string& text) {
  const dp::Plan plan{dp::WritingMode::polished, dp::CleanupLevel::polished, false, false};
  const dp::ModelCleanup echo = [](std::string_view sent) { return std::string(sent); };
  return dp::process(text, plan, lexicon(), std::nullopt,
                     dp::Surroundings::around_selection("Hi, ", "", ""), echo);
}

// On a thread of its own, whose buffers have never been used.
dp::Outcome process_on_a_fresh_thread(const std::string& text) {
  dp::Outcome out;
  std::thread([&] { out = process(text); }).join();
  return out;
}

}  // namespace

TEST(Scratch, ABufferComesBackEmptyWithItsCapacity) {
  size_t capacity = 0;
  {
    Buffer<std::vector<size_t>> first;
    first->assign(5000, 7);
    capacity = first->capacity();
  }
  Buffer<std::vector<size_t>> again;
  EXPECT_TRUE(again->empty());
  EXPECT_GE(again->capacity(), capacity);

  // A copy holds the same values in a buffer of its own.
  again->push_back(1);
  Buffer<std::vector<size_t>> copy(again);
  copy->push_back(2);
  EXPECT_EQ(*again, (std::vector<size_t>{1}));
  EXPECT_EQ(*copy, (std::vector<size_t>{1, 2}));
}

TEST(Scratch, AHugeBufferIsNotKept) {
  {
    Buffer<std::string> huge;
    huge->assign(dp::scratch::kMaxKeptBytes + 1, 'x');
  }
  std::vector<Buffer<std::string>> taken(dp::scratch::kMaxKept + 1);
  for (const auto& b : taken) {
    EXPECT_TRUE(b->empty());
    EXPECT_LE(b->capacity(), dp::scratch::kMaxKeptBytes);
  }
}

TEST(Scratch, StagesGiveTheSameResultsWhatTheThreadRanBefore) {
  // Texts long and short, each processed after texts of other lengths on the same thread: the
  // reused buffers must carry nothing from one text to the next.
  const std::vector<std::string> texts = {spoken(1, 400), spoken(2, 3), spoken(3, 900),
                                          spoken(4, 1), spoken(5, 60)};
  std::vector<dp::Outcome> fresh;
  for (const std::string& t : texts) {
    fresh.push_back(process_on_a_fresh_thread(t));
    // The clean-up is accepted, so its check and repairs ran too.
    ASSERT_EQ(fresh.back().cleanup, dp::CleanupOutcome::accepted);
  }
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < texts.size(); ++i) {
      const dp::Outcome warm = process(texts[i]);
      EXPECT_EQ(warm.text, fresh[i].text) << i;
      EXPECT_EQ(warm.cleanup, fresh[i].cleanup) << i;
      EXPECT_EQ(warm.plain, fresh[i].plain) << i;
      EXPECT_EQ(warm.phrases_used, fresh[i].phrases_used) << i;
    }
  }
}
