// The streamed-answer decoder on a 4 MiB stream fed in 1 KiB chunks, as a long agent turn arrives:
// a stream of text deltas up to the text limit, then tool-call argument deltas (checked and
// skipped), then the completion.
//
// The bare baseline is the least any reader of the stream must do: the same chunks split into
// lines with memchr, a line cut by a chunk's end carried over to the next chunk.
// BM_DecodeAgainstLineSplit runs the two back to back in rounds, so that a noisy machine slows
// both alike, and reports the median over the rounds of the decoder's time over the baseline's,
// with the throughput of each.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "provider/stream_decoder.hpp"

namespace {

constexpr size_t kStreamBytes = 4 * 1024 * 1024;
constexpr size_t kChunk = 1024;

std::string build_stream() {
  std::string out;
  uint64_t sequence = 0;
  auto event = [&](const std::string& body) {
    out +=
        "event: x\ndata: {\"sequence_number\":" + std::to_string(++sequence) + "," + body + "}\n\n";
  };
  event(R"("type":"response.created","response":{"id":"resp_bench","status":"in_progress"})");
  size_t text = 0;
  while (text < 60'000) {
    event(
        R"("type":"response.output_text.delta","output_index":0,"content_index":0,"item_id":"msg_1","delta":"Here is some more of the answer. ")");
    text += 33;
  }
  const std::string args(180, 'a');
  const std::string completed =
      R"("type":"response.completed","response":{"id":"resp_bench","status":"completed","output":[],"usage":{"input_tokens":1,"output_tokens":1}})";
  while (out.size() + 300 + completed.size() < kStreamBytes)
    event(
        R"("type":"response.function_call_arguments.delta","output_index":1,"item_id":"fc_1","delta":")" +
        args + "\"");
  event(completed);
  return out;
}

// Decodes the whole stream; false (with the reason) when the decoder refused it.
bool decode(const std::string& stream, std::string& error) {
  provider::ResponsesStreamDecoder decoder;
  size_t updates = 0;
  for (size_t at = 0; at < stream.size(); at += kChunk) {
    auto out = decoder.push(std::string_view(stream).substr(at, kChunk));
    if (!out) {
      error = out.error().message;
      return false;
    }
    updates += out->size();
  }
  auto final_response = std::move(decoder).finish();
  if (!final_response) {
    error = final_response.error().message;
    return false;
  }
  benchmark::DoNotOptimize(updates);
  return true;
}

// The baseline: the lines of the stream and their bytes, counted.
size_t split_lines(const std::string& stream) {
  std::string carried;
  size_t lines = 0;
  size_t bytes = 0;
  for (size_t at = 0; at < stream.size(); at += kChunk) {
    std::string_view chunk = std::string_view(stream).substr(at, kChunk);
    while (const void* found = std::memchr(chunk.data(), '\n', chunk.size())) {
      const size_t end = static_cast<size_t>(static_cast<const char*>(found) - chunk.data());
      if (carried.empty()) {
        bytes += end;
      } else {
        carried.append(chunk.substr(0, end));
        bytes += carried.size();
        carried.clear();
      }
      ++lines;
      chunk.remove_prefix(end + 1);
    }
    carried.append(chunk);
  }
  benchmark::DoNotOptimize(bytes);
  return lines;
}

void BM_DecodeFourMiBInKiBChunks(benchmark::State& state) {
  const std::string stream = build_stream();
  std::string error;
  for (auto _ : state) {
    if (!decode(stream, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_DecodeFourMiBInKiBChunks)->Unit(benchmark::kMillisecond);

void BM_SplitLinesBaseline(benchmark::State& state) {
  const std::string stream = build_stream();
  for (auto _ : state) benchmark::DoNotOptimize(split_lines(stream));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_SplitLinesBaseline)->Unit(benchmark::kMillisecond);

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_DecodeAgainstLineSplit(benchmark::State& state) {
  const std::string stream = build_stream();
  constexpr int kRounds = 21;
  constexpr int kPasses = 5;
  using Clock = std::chrono::steady_clock;
  auto seconds = [](Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
  };
  std::vector<double> ratios, baseline_mbs, decoder_mbs;
  std::string error;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      auto start = Clock::now();
      for (int pass = 0; pass < kPasses; ++pass) benchmark::DoNotOptimize(split_lines(stream));
      const double baseline = seconds(start) / kPasses;
      start = Clock::now();
      for (int pass = 0; pass < kPasses; ++pass) {
        if (!decode(stream, error)) {
          state.SkipWithError(error.c_str());
          return;
        }
      }
      const double decoder = seconds(start) / kPasses;
      ratios.push_back(decoder / baseline);
      baseline_mbs.push_back(static_cast<double>(stream.size()) / baseline / 1e6);
      decoder_mbs.push_back(static_cast<double>(stream.size()) / decoder / 1e6);
    }
  }
  state.counters["ratio"] = median(ratios);
  state.counters["baseline_MBps"] = median(baseline_mbs);
  state.counters["decoder_MBps"] = median(decoder_mbs);
}
BENCHMARK(BM_DecodeAgainstLineSplit)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
