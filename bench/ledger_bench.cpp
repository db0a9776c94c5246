// The ledger's two costs measured against the bare work they stand on, in the same run:
//   - appending one row (Ledger::record) against a bare `write` of the same line bytes to a file
//     held open with O_APPEND in the same folder;
//   - rebuilding a month from a 100,000-row month file (Ledger::attach, no summary beside the
//     file; the summary is saved later, off the start-up) against a bare read of the same file
//     in 64 KiB blocks that counts its lines with memchr;
//   - attaching to the same folder with the summary saved after the rebuild (loaded, the file not
//     parsed) against the rebuild with no summary.
// Each round times both, in turns; the figures are the medians over the rounds and their ratio.
// The machine is shared, so only the ratio of a pair measured together says much.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "receipt/dates.hpp"
#include "receipt/ledger.hpp"
#include "receipt/month_summary.hpp"
#include "support/temp_dir.hpp"

namespace {

using receipt::CallKind;
using receipt::Row;
using receipt::Trigger;
using receipt::outbound::PartKind;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 9;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Rows like those of a busy month: mostly model calls of jobs and the app, some voice and
// connector calls, a few hundred jobs, times spread over the month in order.
std::vector<Row> month_rows(uint64_t first_at, uint64_t span_ms, size_t count) {
  std::mt19937_64 rng(20260515);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  static constexpr const char* kHosts[] = {"api.openai.com", "relay.ostrel.app",
                                           "mcp.example.org:8443"};
  static constexpr const char* kModels[] = {"gpt-6-luna",      "gpt-6-sol",
                                            "gpt-6-luna-mini", "gpt-realtime-2.1",
                                            "whisper-3",       "gpt-6-sol-2026-01-01"};
  std::vector<std::string> jobs;
  for (int i = 0; i < 300; ++i) {
    char id[40];
    std::snprintf(id, sizeof id, "%08x-%04x-4%03x-a%03x-%012llx", static_cast<unsigned>(rng()),
                  static_cast<unsigned>(rng() & 0xffff), static_cast<unsigned>(rng() & 0xfff),
                  static_cast<unsigned>(rng() & 0xfff),
                  static_cast<unsigned long long>(rng() & 0xffffffffffffull));
    jobs.emplace_back(id);
  }
  std::vector<Row> rows;
  rows.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    Row r;
    r.at = first_at + span_ms * i / count;
    const size_t shape = pick(20);
    if (shape < 11) {
      r.trigger = shape < 7 ? Trigger::job : Trigger::app;
      r.kind = CallKind::responses;
      r.host = kHosts[pick(2)];
      r.model = kModels[pick(3)];
      r.content.push_back({PartKind::instructions, 1, 4'000 + pick(3'000), 0});
      r.content.push_back(
          {PartKind::text, static_cast<uint32_t>(1 + pick(6)), 200 + pick(9'000), 0});
      if (pick(3) == 0) r.content.push_back({PartKind::image, 1, 150'000 + pick(400'000), 0});
      if (pick(4) == 0) r.veils = static_cast<uint32_t>(pick(4));
      r.tokens.input = 2'000 + pick(30'000);
      r.tokens.cached_input = pick(2) ? pick(r.tokens.input) : 0;
      r.tokens.output = 50 + pick(3'000);
      r.tokens.reasoning = pick(2) ? pick(2'000) : 0;
      if (r.trigger == Trigger::job) r.job = jobs[pick(jobs.size())];
    } else if (shape < 15) {
      r.trigger = shape < 13 ? Trigger::voice : Trigger::dictation;
      r.kind = shape < 13 ? CallKind::voice_turn : CallKind::transcription;
      r.via = shape < 13 ? "hold" : "toggle";
      r.host = kHosts[0];
      r.model = kModels[3 + pick(2)];
      r.content.push_back({PartKind::audio, 1, 20'000 + pick(500'000), 0});
      r.tokens.audio_input = 100 + pick(4'000);
      r.tokens.text_output = pick(500);
      r.seconds = static_cast<double>(pick(60'000)) / 1000.0;
    } else if (shape < 18) {
      r.trigger = Trigger::routine;
      r.kind = CallKind::responses;
      r.host = kHosts[1];
      r.model = kModels[5];
      r.content.push_back({PartKind::text, 2, 800 + pick(4'000), 0});
      r.tokens.input = 600 + pick(5'000);
      r.tokens.output = 30 + pick(900);
    } else {
      r.trigger = Trigger::connector;
      r.kind = shape == 18 ? CallKind::connector : CallKind::web_read;
      r.host = kHosts[2];
      if (shape == 19) r.content.push_back({PartKind::data, 1, pick(90'000), 0});
    }
    r.ok = pick(40) != 0;
    r.apply_price(r.tokens.is_zero());
    rows.push_back(std::move(r));
  }
  return rows;
}

// Appending: each round records a batch of rows into an attached ledger, then writes the lines
// of the same rows to a bare O_APPEND descriptor (or the other way round on odd rounds).
void BM_AppendVsBareWrite(benchmark::State& state) {
  testing_support::TempDir dir;
  const auto folder = dir / "receipt";
  const uint64_t now = models::now_ms();
  constexpr size_t kBatch = 4'000;
  // Within the next second: every row goes to the current month file.
  const std::vector<Row> rows = month_rows(now, 1'000, kBatch);
  std::vector<std::string> lines;
  for (const Row& r : rows) lines.push_back(*receipt::row_line(r));

  std::vector<double> ledger_ns, bare_ns, ratios;
  for (auto _ : state) {
    receipt::Ledger ledger(now);
    ledger.attach(folder, now);
    const int bare =
        ::open((folder / "bare.jsonl").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    for (int round = 0; round < kRounds; ++round) {
      std::vector<Row> batch = rows;  // moved into the ledger as callers do
      double ledger_s = 0, bare_s = 0;
      auto time_ledger = [&] {
        const auto start = Clock::now();
        for (Row& r : batch) ledger.record(std::move(r));
        ledger_s = seconds_since(start);
      };
      auto time_bare = [&] {
        const auto start = Clock::now();
        for (const std::string& line : lines)
          benchmark::DoNotOptimize(::write(bare, line.data(), line.size()));
        bare_s = seconds_since(start);
      };
      if (round % 2 == 0) {
        time_ledger();
        time_bare();
      } else {
        time_bare();
        time_ledger();
      }
      ledger_ns.push_back(ledger_s * 1e9 / kBatch);
      bare_ns.push_back(bare_s * 1e9 / kBatch);
      ratios.push_back(ledger_s / bare_s);
    }
    ::close(bare);
    benchmark::DoNotOptimize(ledger.status(now).write_failed);
  }
  state.counters["ledger_ns"] = median(ledger_ns);
  state.counters["bare_write_ns"] = median(bare_ns);
  state.counters["ratio"] = median(ratios);
}
BENCHMARK(BM_AppendVsBareWrite)->Iterations(1)->Unit(benchmark::kMillisecond);

// A bare pass over the file: 64 KiB blocks, lines counted with memchr.
size_t count_lines(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  static char block[64 * 1024];
  size_t lines = 0;
  while (true) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n <= 0) break;
    const char* p = block;
    const char* end = block + n;
    while (const void* hit = std::memchr(p, '\n', static_cast<size_t>(end - p))) {
      ++lines;
      p = static_cast<const char*>(hit) + 1;
    }
  }
  ::close(fd);
  return lines;
}

// Writes the month file of `count` rows spread from the first day of the month of `now` to `now`,
// so that every row falls in the current month; its text.
std::string write_month_file(const std::filesystem::path& path, uint64_t now, size_t count) {
  const std::string month = receipt::month_of(now);
  uint64_t first = now;
  while (first >= 86'400'000 && receipt::month_of(first - 86'400'000) == month) first -= 86'400'000;
  std::string text;
  for (const Row& r : month_rows(first, now - first, count)) text += *receipt::row_line(r);
  testing_support::write_file(path, text);
  return text;
}

// Rebuilding: each round attaches a fresh ledger to a folder holding the 100,000-row month
// file, then reads the same file bare (or the other way round on odd rounds).
void BM_RebuildVsBareRead(benchmark::State& state) {
  testing_support::TempDir dir;
  const uint64_t now = models::now_ms();
  const size_t count = static_cast<size_t>(state.range(0));
  const auto path = dir / (receipt::month_of(now) + ".jsonl");
  const std::string text = write_month_file(path, now, count);

  std::vector<double> rebuild_ms, bare_ms, ratios;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      double rebuild_s = 0, bare_s = 0;
      auto time_rebuild = [&] {
        std::filesystem::remove(dir / receipt::kSummaryFile);
        const auto start = Clock::now();
        receipt::Ledger ledger(now);
        ledger.attach(dir.path(), now);
        rebuild_s = seconds_since(start);
        if (ledger.current_month().totals.calls != count) state.SkipWithError("rows lost");
      };
      auto time_bare = [&] {
        const auto start = Clock::now();
        const size_t lines = count_lines(path);
        bare_s = seconds_since(start);
        if (lines != count) state.SkipWithError("lines lost");
      };
      if (round % 2 == 0) {
        time_rebuild();
        time_bare();
      } else {
        time_bare();
        time_rebuild();
      }
      rebuild_ms.push_back(rebuild_s * 1e3);
      bare_ms.push_back(bare_s * 1e3);
      ratios.push_back(rebuild_s / bare_s);
    }
  }
  state.counters["file_MiB"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
  state.counters["rebuild_ms"] = median(rebuild_ms);
  state.counters["bare_read_ms"] = median(bare_ms);
  state.counters["ratio"] = median(ratios);
}
BENCHMARK(BM_RebuildVsBareRead)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Loading: each round attaches a fresh ledger to the folder with the summary of the month file
// (saved after the previous rebuild) and then, with the summary removed, rebuilds from the file
// and saves the summary untimed (or the other way round on odd rounds). Both leave the folder with
// a summary of the same file.
void BM_SummaryVsRebuild(benchmark::State& state) {
  testing_support::TempDir dir;
  const uint64_t now = models::now_ms();
  const size_t count = static_cast<size_t>(state.range(0));
  write_month_file(dir / (receipt::month_of(now) + ".jsonl"), now, count);
  const auto summary = dir / receipt::kSummaryFile;
  {
    receipt::Ledger ledger(now);
    ledger.attach(dir.path(), now);
    (void)ledger.save_summary();
  }
  if (!std::filesystem::exists(summary)) state.SkipWithError("no summary written");

  std::vector<double> summary_ms, rebuild_ms, ratios;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      double summary_s = 0, rebuild_s = 0;
      receipt::Month from_summary, rebuilt;
      auto time_summary = [&] {
        const auto start = Clock::now();
        receipt::Ledger ledger(now);
        ledger.attach(dir.path(), now);
        summary_s = seconds_since(start);
        from_summary = ledger.current_month();
      };
      auto time_rebuild = [&] {
        std::filesystem::remove(summary);
        const auto start = Clock::now();
        receipt::Ledger ledger(now);
        ledger.attach(dir.path(), now);
        rebuild_s = seconds_since(start);
        rebuilt = ledger.current_month();
        if (!ledger.save_summary()) state.SkipWithError("no summary saved");
      };
      if (round % 2 == 0) {
        time_summary();
        time_rebuild();
      } else {
        time_rebuild();
        time_summary();
      }
      if (!(from_summary == rebuilt) || rebuilt.totals.calls != count)
        state.SkipWithError("the summary's month is not the rebuilt month");
      summary_ms.push_back(summary_s * 1e3);
      rebuild_ms.push_back(rebuild_s * 1e3);
      ratios.push_back(summary_s / rebuild_s);
    }
  }
  state.counters["summary_KiB"] = static_cast<double>(std::filesystem::file_size(summary)) / 1024.0;
  state.counters["summary_ms"] = median(summary_ms);
  state.counters["rebuild_ms"] = median(rebuild_ms);
  state.counters["ratio"] = median(ratios);
}
BENCHMARK(BM_SummaryVsRebuild)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
