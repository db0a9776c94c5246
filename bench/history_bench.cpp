// The cost of one task-history update with a full history of 50 realistic tasks, split into its
// two halves: serializing the history (with the bounding pass that precedes every write) and the
// synced write of the file (temporary file, fsync, rename, folder fsync).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "models/ids.hpp"
#include "records/task.hpp"
#include "storage/history_store.hpp"
#include "store/file_store.hpp"
#include "support/temp_dir.hpp"

namespace {

using models::AgentTask;
using models::Role;
using models::TaskStatus;

constexpr uint64_t kStart = 1'700'000'000'000;

std::string words(size_t bytes, std::string_view seed) {
  std::string out;
  while (out.size() < bytes) {
    out += seed;
    out += ' ';
  }
  out.resize(bytes);
  return out;
}

// A finished chat-and-agent task of the kind the desktop app keeps: a few exchanges of a page or
// so each, a timeline of tool steps, and a result.
AgentTask realistic_task(uint64_t at, size_t scale) {
  AgentTask t;
  t.id = models::new_uuid();
  t.turn_id = models::new_uuid();
  t.status = TaskStatus::Completed;
  t.prompt = words(400, "Compare the three offers in my inbox and draft a reply to the cheapest");
  t.mode = models::TaskMode::Agent;
  t.model = "gpt-6-luna";
  t.created_at = at;
  t.updated_at = at;
  t.revision = 12;
  t.allow_control = true;
  t.allow_screen = true;
  t.push_turn(Role::User, t.prompt, std::nullopt, std::nullopt, at);
  for (int i = 0; i < 3; ++i) {
    t.push_turn(Role::Assistant,
                words(std::min<size_t>(1'500 * scale, 40'000),
                      "Here is what I found in the offers — prices,"),
                std::nullopt, std::nullopt, at);
    t.push_turn(Role::User, words(300, "Thanks, now make it shorter and friendlier please"),
                std::nullopt, std::nullopt, at);
  }
  for (int i = 0; i < 40; ++i)
    t.push_status(words(120, "Clicked \"Reply\" in Mail and typed the draft"), at);
  t.result = words(std::min<size_t>(3'000 * scale, 65'000),
                   "Dear Ms Berg, thank you for your offer of 14 May;");
  t.job.title = "Answer the offers";
  t.job.request = t.prompt;
  t.job.progress = {"Read the three offers.", "Drafted the reply."};
  return t;
}

storage::History history_of(size_t tasks, size_t scale) {
  storage::History h;
  for (size_t i = 0; i < tasks; ++i) h.tasks.push_back(realistic_task(kStart + i, scale));
  return h;
}

// Serialization of the whole history from scratch, as opening does it.
void BM_Serialize(benchmark::State& state) {
  const storage::History h = history_of(50, 1);
  size_t bytes = 0;
  for (auto _ : state) {
    auto out = storage::serialize(h);
    bytes = out->size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_Serialize)->Unit(benchmark::kMillisecond);

// The same with the copy, sort and bounding pass, still serializing every task.
void BM_CopyBoundSerialize(benchmark::State& state) {
  const storage::History h = history_of(50, 1);
  for (auto _ : state) {
    storage::History copy = h;
    auto out = storage::bound_and_serialize(copy, std::nullopt);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_CopyBoundSerialize)->Unit(benchmark::kMillisecond);

// The serialization half of one update as the store does it: the JSON of the 49 unchanged tasks
// is reused, only the changed task is serialized again.
void BM_UpdateSerialization(benchmark::State& state) {
  storage::History h = history_of(50, 1);
  storage::TaskJsonCache held;
  (void)storage::bound_and_serialize(h, std::nullopt, &held);
  AgentTask changed = h.tasks.front();
  for (auto _ : state) {
    changed.push_status("Checked the draft.");
    storage::History copy = h;
    copy.tasks.front() = changed;
    held.erase(changed.id);
    auto out = storage::bound_and_serialize(copy, changed.id, &held);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_UpdateSerialization)->Unit(benchmark::kMillisecond);

// Bounding a history of 51 tasks of ~190 KB each: about a third must go to fit in 8 MiB, and
// every task is still serialized only once.
void BM_BoundNearTheLimit(benchmark::State& state) {
  const storage::History h = history_of(51, 43);
  for (auto _ : state) {
    storage::History copy = h;
    auto out = storage::bound_and_serialize(copy, std::nullopt);
    state.counters["kept_tasks"] = static_cast<double>(copy.tasks.size());
    state.counters["file_bytes"] = static_cast<double>(out->size());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_BoundNearTheLimit)->Unit(benchmark::kMillisecond);

// The synced write of the serialized file.
void BM_SyncedWrite(benchmark::State& state) {
  testing_support::TempDir dir;
  const std::string bytes = *storage::serialize(history_of(50, 1));
  const auto path = dir / "tasks.json";
  for (auto _ : state) {
    auto written = store::write_atomic(path, bytes);
    if (!written) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_SyncedWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// One whole update through the store: check, copy, bound, serialize, synced write, adopt.
void BM_Update(benchmark::State& state) {
  testing_support::TempDir dir;
  auto opened = storage::HistoryStore::open(dir / "data");
  if (!opened) {
    state.SkipWithError("open failed");
    return;
  }
  auto store = *opened;
  for (const AgentTask& t : history_of(50, 1).tasks)
    if (!store->update(t)) state.SkipWithError("fill failed");
  AgentTask task = store->snapshots().front();
  for (auto _ : state) {
    task.push_status("Checked the draft.");
    task.touch();
    if (!store->update(task)) state.SkipWithError("update failed");
  }
}
BENCHMARK(BM_Update)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
