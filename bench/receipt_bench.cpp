// The ledger's costs that every model call and every start-up pay: appending one row to the
// month file, rebuilding the month's totals from a busy month file, and one metered call.

#include <benchmark/benchmark.h>

#include "receipt/dates.hpp"
#include "receipt/ledger.hpp"
#include "receipt/metering.hpp"
#include "support/temp_dir.hpp"

namespace {

// Builds one row whose variation comes only from `i`: i = 1234 gives 9,234 input tokens and job
// "job-34". Input stays within 9,000 to 9,999, so it is above the fixed 4,000 cached tokens.
receipt::Row sample_row(uint64_t at, int i) {
  receipt::Row r;
  r.at = at;
  r.trigger = receipt::Trigger::job;
  r.host = "api.openai.com";
  r.kind = receipt::CallKind::responses;
  r.model = "gpt-6-luna";
  r.content = {{receipt::outbound::PartKind::instructions, 1, 5'200, 0},
               {receipt::outbound::PartKind::text, 3, 1'830, 0},
               {receipt::outbound::PartKind::image, 1, 412'000, 0}};
  r.tokens.input = 9'000 + static_cast<uint64_t>(i % 1000);
  r.tokens.cached_input = 4'000;
  r.tokens.output = 700;
  r.tokens.reasoning = 120;
  r.job = "job-" + std::to_string(i % 50);
  // Comes last because the call is handed no model or token counts; they must already be in the
  // row.
  r.apply_price(false);
  return r;
}

// `dir` is declared before `ledger`, so the directory outlives the ledger attached to it. Building
// the sample row is inside the timed loop and counts towards the figure.
void BM_AppendRow(benchmark::State& state) {
  testing_support::TempDir dir;
  const uint64_t now = models::now_ms();
  receipt::Ledger ledger(now);
  ledger.attach(dir.path(), now);
  int i = 0;
  for (auto _ : state) ledger.record(sample_row(now, i++));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendRow);

void BM_RebuildMonth(benchmark::State& state) {
  testing_support::TempDir dir;
  const uint64_t now = models::now_ms();
  const int rows = static_cast<int>(state.range(0));
  std::string text;
  // Times cycle through the second before `now`: i = 2500 gives now - 500. They therefore jump
  // back every 1,000 rows instead of rising throughout.
  for (int i = 0; i < rows; ++i) text += *receipt::row_line(sample_row(now - 1'000 + i % 1000, i));
  testing_support::write_file(dir / (receipt::month_of(now) + ".jsonl"), text);
  for (auto _ : state) {
    // A new ledger per iteration makes `attach` start from the file again, not from totals already
    // held.
    receipt::Ledger ledger(now);
    ledger.attach(dir.path(), now);
    benchmark::DoNotOptimize(ledger.current_month().totals.calls);
  }
  state.counters["file_MiB"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
  // Counts rows, not rebuilds: one iteration adds 100,000 items.
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_RebuildMonth)->Arg(100'000)->Unit(benchmark::kMillisecond);

// `attach` is not called here, so the ledger is given no directory. Both JSON texts are parsed
// before timing starts, but copying `reply` into each result is timed.
void BM_MeteredCallInMemory(benchmark::State& state) {
  receipt::Ledger ledger(models::now_ms());
  const receipt::Tap tap{receipt::Trigger::job, std::make_shared<const std::string>("job-1")};
  auto body = *models::json::parse(
      R"({"model":"gpt-6-luna","instructions":"You are helpful.","input":[{"role":"user",)"
      R"("content":[{"type":"input_text","text":"What is on my screen?"}]}]})");
  auto reply = *models::json::parse(
      R"({"status":"completed","usage":{"input_tokens":900,"output_tokens":70,)"
      R"("input_tokens_details":{"cached_tokens":400}}})");
  for (auto _ : state) {
    auto call = tap.begin("https://api.openai.com/v1", "/responses", body, true, ledger);
    benchmark::DoNotOptimize((*call)->settle(models::Result<models::json::Value>(reply)));
  }
}
BENCHMARK(BM_MeteredCallInMemory);

}  // namespace

BENCHMARK_MAIN();
