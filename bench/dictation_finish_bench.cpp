// The local finishing of one dictation by the service (preferences and lexicon copies, the mode
// decision, the stages, the checks and the recording under the cancellation lock, with stores in
// memory and no model clean-up) against the bare stages (`pipeline::process` alone) on the same
// 150-word transcript and lexicon, in the same run.
//
// BM_FinishAgainstStages times single calls of both, alternating, over many rounds, and reports
// the median and the 99th percentile of each and their ratios.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "dictation/dictation.hpp"
#include "receipt/ledger.hpp"

namespace dp = dictation::pipeline;
namespace lx = dictation::lexicon;

namespace {

// 150 words as people dictate them: sentences with spoken punctuation and a quick-phrase cue.
std::string transcript() {
  static const char* kWords[] = {
      "we",     "should",  "send",   "the",     "report",   "to",    "the",    "team",
      "before", "lunch",   "and",    "then",    "review",   "the",   "budget", "for",
      "next",   "quarter", "comma",  "because", "numbers",  "look",  "better", "than",
      "last",   "time",    "period", "please",  "check",    "with",  "jon",    "about",
      "access", "period",  "I",      "think",   "it's",     "fine",  "but",    "let's",
      "make",   "sure",    "the",    "project", "timeline", "holds", "new",    "line"};
  std::string out;
  size_t n = 0;
  for (size_t i = 0; n < 147; ++i, ++n) {
    if (!out.empty()) out += ' ';
    out += kWords[i % std::size(kWords)];
  }
  return out + " my sign off";
}

std::shared_ptr<dictation::Dictation> service() {
  auto ledger = std::make_shared<receipt::Ledger>(models::now_ms());
  auto client = provider::OpenAi::with_base_url("", "http://127.0.0.1:9/v1", ledger);
  auto d = dictation::Dictation::create(*client, "gpt-6-luna", false);
  dictation::prefs::PreferencesPatch patch;
  patch.cleanup = dp::CleanupLevel::none;  // no model: the local work alone
  (void)d->prefs().update(patch);
  for (int i = 0; i < 50; ++i)
    (void)d->lexicon().add_word("Term" + std::to_string(i), i % 7 == 0, lx::Source::manual, 1);
  (void)d->lexicon().add_fix("jon", "John", lx::Source::manual, 1);
  for (int i = 0; i < 20; ++i)
    (void)d->lexicon().add_fix("heard" + std::to_string(i), "Write" + std::to_string(i),
                               lx::Source::manual, 1);
  (void)d->lexicon().add_phrase("my sign off", "Best regards,\nAnna ({date})", 1);
  for (int i = 0; i < 10; ++i)
    (void)d->lexicon().add_phrase("cue number " + std::to_string(i), "text " + std::to_string(i),
                                  1);
  return d;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

template <class F>
double micros(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

void BM_FinishAgainstStages(benchmark::State& state) {
  const std::string text = transcript();
  auto d = service();
  const lx::Lexicon lexicon = d->lexicon().get();
  const dp::Plan plan{dp::WritingMode::polished, dp::CleanupLevel::none, false, false};
  const std::optional<dp::Clock> clock = dp::Clock::now();
  constexpr int kRounds = 20000;
  std::vector<double> finish_us, stages_us;
  bool failed = false;

  auto finish = [&] {
    dictation::FinishInput in;
    in.transcript = text;
    in.watch = d->watch({std::string("dict-bench")});
    auto out = d->finish_transcript(std::move(in));
    failed = failed || !out;
    benchmark::DoNotOptimize(out);
  };
  auto stages = [&] {
    auto out = dp::process(text, plan, lexicon, clock, std::nullopt, {});
    benchmark::DoNotOptimize(out.text.data());
  };

  for (auto _ : state) {
    for (int i = 0; i < 200; ++i) finish(), stages();  // warm up
    for (int round = 0; round < kRounds; ++round) {
      finish_us.push_back(micros(finish));
      stages_us.push_back(micros(stages));
      // The history stays as small as a fresh one; emptying it is not timed.
      (void)d->history().clear();
    }
  }
  if (failed) state.SkipWithError("finishing failed");
  const double f50 = percentile(finish_us, 0.5), f99 = percentile(finish_us, 0.99);
  const double s50 = percentile(stages_us, 0.5), s99 = percentile(stages_us, 0.99);
  state.counters["finish_p50_us"] = f50;
  state.counters["finish_p99_us"] = f99;
  state.counters["stages_p50_us"] = s50;
  state.counters["stages_p99_us"] = s99;
  state.counters["ratio_p50"] = f50 / s50;
  state.counters["ratio_p99"] = f99 / s99;
}

}  // namespace

BENCHMARK(BM_FinishAgainstStages)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
