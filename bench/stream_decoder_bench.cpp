// The streamed-answer decoder on a 4 MiB stream fed in 1 KiB chunks, as a long agent turn arrives:
// a stream of text deltas up to the text limit, then tool-call argument deltas (checked and
// skipped), then the completion.

#include <benchmark/benchmark.h>

#include <string>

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

void BM_DecodeFourMiBInKiBChunks(benchmark::State& state) {
  const std::string stream = build_stream();
  for (auto _ : state) {
    provider::ResponsesStreamDecoder decoder;
    size_t updates = 0;
    for (size_t at = 0; at < stream.size(); at += kChunk) {
      auto out = decoder.push(std::string_view(stream).substr(at, kChunk));
      if (!out) {
        state.SkipWithError(out.error().message.c_str());
        return;
      }
      updates += out->size();
    }
    auto final_response = std::move(decoder).finish();
    if (!final_response) {
      state.SkipWithError(final_response.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(updates);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_DecodeFourMiBInKiBChunks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
