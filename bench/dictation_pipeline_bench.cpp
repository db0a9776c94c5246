// The whole local pipeline (quick phrases, spoken commands, take-backs, lists, the check and
// repairs of a faithful model clean-up, fixes and the final assembly) on dictated transcripts of
// 1,000 and 10,000 words. The cost per word should stay the same at both sizes.
//
// BM_PipelineTenfold measures the two sizes back to back in rounds, so that a noisy machine
// slows both alike, and reports the median over the rounds of time(10,000) / time(1,000) with
// both times and the page faults of one call at each size.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// One dictation as the service runs it: polished, with a faithful model clean-up (the text sent
// back as it was), so the check and repairs run in full.
struct Run {
  std::string text;
  lx::Lexicon lex = lexicon();
  dp::Plan plan{dp::WritingMode::polished, dp::CleanupLevel::polished, false, false};
  std::optional<dp::Clock> clock = dp::Clock::now();
  std::optional<dp::Surroundings> around = dp::Surroundings::around_selection("Hi team, ", "", "");
  dp::ModelCleanup cleanup = [](std::string_view sent) { return std::string(sent); };

  explicit Run(size_t words) : text(transcript(words)) {}

  // False when the clean-up was refused: the run then measured the fallback instead.
  bool once() const {
    auto out = dp::process(text, plan, lex, clock, around, cleanup);
    benchmark::DoNotOptimize(out.text.data());
    return out.cleaned();
  }
};

void BM_Pipeline(benchmark::State& state) {
  const Run run(static_cast<size_t>(state.range(0)));
  size_t cleaned = 0;
  for (auto _ : state) cleaned += run.once() ? 1 : 0;
  if (cleaned != static_cast<size_t>(state.iterations())) state.SkipWithError("clean-up refused");
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["words"] = static_cast<double>(state.range(0));
}

long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// Seconds and minor page faults of one call, averaged over `calls` calls.
std::pair<double, double> per_call(const Run& run, int calls, bool& refused) {
  const long faults = minor_faults();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) refused = !run.once() || refused;
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return {took.count() / calls, static_cast<double>(minor_faults() - faults) / calls};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_PipelineTenfold(benchmark::State& state) {
  const Run small(1000);
  const Run large(10000);
  constexpr int kRounds = 21;
  std::vector<double> ratios, small_us, large_us, small_faults, large_faults;
  bool refused = false;
  for (auto _ : state) {
    per_call(small, 20, refused);  // warm both sizes up first
    per_call(large, 2, refused);
    for (int round = 0; round < kRounds; ++round) {
      auto [ts, fs] = per_call(small, 20, refused);
      auto [tl, fl] = per_call(large, 2, refused);
      ratios.push_back(tl / ts);
      small_us.push_back(ts * 1e6);
      large_us.push_back(tl * 1e6);
      small_faults.push_back(fs);
      large_faults.push_back(fl);
    }
  }
  if (refused) state.SkipWithError("clean-up refused");
  state.counters["ratio"] = median(ratios);
  state.counters["us_1000"] = median(small_us);
  state.counters["us_10000"] = median(large_us);
  state.counters["faults_1000"] = median(small_faults);
  state.counters["faults_10000"] = median(large_faults);
}

}  // namespace

BENCHMARK(BM_Pipeline)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PipelineTenfold)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
