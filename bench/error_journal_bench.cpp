// The journal's search with 10,000 entries, against a bare substring scan of the same signatures,
// in back-to-back pairs within one run: the medians of both per query and their ratio. The
// journal itself holds at most 200 entries; this measures how the search grows past that.
//
// The scan looks for the query's last word, "again", which no signature holds, so it reads every
// signature whole as the search does. Looking for the whole query would not: it is longer than
// most signatures, and a substring search turns those away on their length without reading them.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "error_whisper/journal/book.hpp"

namespace {

namespace journal = error_whisper::journal;
using Clock = std::chrono::steady_clock;

constexpr size_t kEntries = 10'000;
constexpr int kRounds = 21;

const std::vector<std::string> kWords = {
    "the",  "document", "could",        "not",        "be",    "saved", "disk",
    "is",   "full",     "sync",         "failed",     "for",   "<n>",   "server",
    "open", "<name>",   "error",        "connection", "lost",  "while", "file",
    "app",  "quit",     "unexpectedly", "permission", "denied"};

std::string signature_of(size_t n) {
  std::string out;
  size_t x = n * 2654435761u + 7;
  for (int i = 0; i < 10; ++i) {
    if (!out.empty()) out += ' ';
    out += kWords[x % kWords.size()];
    x = x * 6364136223846793005u + 1442695040888963407u;
  }
  return out + " " + std::to_string(n % 977);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_FindVsSubstringScan(benchmark::State& state) {
  std::vector<journal::Entry> entries(kEntries);
  for (size_t i = 0; i < kEntries; ++i) {
    entries[i].id = journal::new_id();
    entries[i].signature = signature_of(i);
  }
  // A query like a stored one with a word more: the search ranks every entry and tests one.
  const std::string query = signature_of(4'242) + " again";
  const std::string needle = query.substr(query.rfind(' ') + 1);
  std::vector<double> find_us, scan_us, ratios;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      double find_s = 0, scan_s = 0;
      auto time_find = [&] {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(journal::find(entries, query));
        find_s = std::chrono::duration<double>(Clock::now() - start).count();
      };
      auto time_scan = [&] {
        const auto start = Clock::now();
        size_t hits = 0;
        for (const journal::Entry& e : entries)
          hits += e.signature.find(needle) != std::string::npos;
        benchmark::DoNotOptimize(hits);
        scan_s = std::chrono::duration<double>(Clock::now() - start).count();
      };
      if (round % 2 == 0) {
        time_find();
        time_scan();
      } else {
        time_scan();
        time_find();
      }
      find_us.push_back(find_s * 1e6);
      scan_us.push_back(scan_s * 1e6);
      ratios.push_back(find_s / scan_s);
    }
  }
  state.counters["find_us"] = median(find_us);
  state.counters["scan_us"] = median(scan_us);
  state.counters["ratio"] = median(ratios);
}
BENCHMARK(BM_FindVsSubstringScan)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
