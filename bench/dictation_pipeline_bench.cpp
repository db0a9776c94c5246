// The whole local pipeline (quick phrases, spoken commands, take-backs, lists, the check and
// repairs of a faithful model clean-up, fixes and the final assembly) on dictated transcripts of
// 1,000 and 10,000 words. The cost per word should stay the same at both sizes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "dictation/pipeline/pipeline.hpp"

namespace dp = dictation::pipeline;
namespace lx = dictation::lexicon;

namespace {

// A fixed pseudo-random sequence, so every run measures the same text.
struct Lcg {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  uint32_t next(uint32_t bound) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>((state >> 33) % bound);
  }
};

// Dictation as people speak it: plain sentences with spoken punctuation and breaks, a correction
// now and then, numbers, an address, quick-phrase cues and words the lexicon fixes.
std::string transcript(size_t words) {
  static const char* kPlain[] = {
      "we",      "should",   "send",    "the",     "report",  "to",       "the",  "team",
      "before",  "lunch",    "and",     "then",    "review",  "budget",   "for",  "next",
      "quarter", "because",  "numbers", "look",    "better",  "than",     "last", "time",
      "please",  "check",    "with",    "jon",     "about",   "chat",     "gpt",  "access",
      "I",       "think",    "it's",    "fine",    "but",     "let's",    "make", "sure",
      "project", "timeline", "needs",   "another", "meeting", "tomorrow", "at",   "noon"};
  static const char* kSpoken[] = {"comma", "period",        "new line", "question mark",
                                  "comma", "new paragraph", "period",   "semicolon"};
  static const char* kExtras[] = {"on Monday, no, Tuesday",
                                  "three pm actually four pm",
                                  "mail jon@example.com",
                                  "see ostrel.dev/docs",
                                  "my sig",
                                  "twenty twenty six",
                                  "open quote fine unquote",
                                  "number one"};
  Lcg rng;
  // One take-back up front: later ones could take a quick-phrase marker with them, and then the
  // clean-up is refused and the run measures the fallback instead.
  std::string out = "buy milk period scratch that period";
  size_t n = 0;
  while (n < words) {
    if (!out.empty()) out += ' ';
    uint32_t roll = rng.next(100);
    if (roll < 10) {
      out += kSpoken[rng.next(8)];
    } else if (roll < 13) {
      out += kExtras[rng.next(8)];
      n += 2;
    } else {
      out += kPlain[rng.next(48)];
    }
    ++n;
  }
  return out;
}

lx::Lexicon lexicon() {
  lx::Lexicon lex;
  for (int i = 0; i < 200; ++i)
    lex.words.push_back({"w", "Term" + std::to_string(i), i % 7 == 0, 0, lx::Source::manual, 0});
  lex.fixes.push_back({"f", "jon", "John", lx::Source::manual, 0});
  lex.fixes.push_back({"f", "chat gpt", "ChatGPT", lx::Source::manual, 0});
  for (int i = 0; i < 100; ++i)
    lex.fixes.push_back(
        {"f", "heard" + std::to_string(i), "Write" + std::to_string(i), lx::Source::manual, 0});
  lex.phrases.push_back({"p", "my sig", "Best regards,\nAnna ({date})", 0, 0});
  for (int i = 0; i < 50; ++i)
    lex.phrases.push_back(
        {"p", "cue number " + std::to_string(i), "text " + std::to_string(i), 0, 0});
  return lex;
}

void BM_Pipeline(benchmark::State& state) {
  const std::string text = transcript(static_cast<size_t>(state.range(0)));
  const lx::Lexicon lex = lexicon();
  const dp::Plan plan{dp::WritingMode::polished, dp::CleanupLevel::polished, false, false};
  const auto clock = dp::Clock::now();
  const auto around = dp::Surroundings::around_selection("Hi team, ", "", "");
  // A faithful model clean-up: the text sent back as it was, so the check and repairs run in full.
  const dp::ModelCleanup cleanup = [](std::string_view sent) { return std::string(sent); };
  size_t cleaned = 0;
  for (auto _ : state) {
    auto out = dp::process(text, plan, lex, clock, around, cleanup);
    cleaned += out.cleaned() ? 1 : 0;
    benchmark::DoNotOptimize(out.text.data());
  }
  if (cleaned != static_cast<size_t>(state.iterations())) state.SkipWithError("clean-up refused");
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["words"] = static_cast<double>(state.range(0));
}

}  // namespace

BENCHMARK(BM_Pipeline)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
