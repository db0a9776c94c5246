// The task history's costs with a full history of realistic tasks:
// - one update of one task of 50, measured against a bare write + fsync + rename + folder fsync
//   of the same bytes, in back-to-back pairs (the medians of both and their ratio);
// - opening a 4.3 MB tasks.json as the start-up does (and whether the opening wrote the file),
//   next to a bare read of the same file;
// - the memory the process holds for an opened history and its peak while opening, measured in
//   a fresh process so that nothing else the benchmark did is counted;
// - the halves of a write: serializing the history (with the bounding pass that precedes every
//   write) and the synced write of the file.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "filler_text.hpp"
#include "models/ids.hpp"
#include "records/task.hpp"
#include "storage/history_store.hpp"
#include "store/file_store.hpp"
#include "store/write_all.hpp"
#include "support/temp_dir.hpp"

namespace {

using models::AgentTask;
using models::Role;
using models::TaskStatus;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kStart = 1'700'000'000'000;
// Tasks of this scale make a history of 50 tasks about 4.3 MB long.
constexpr size_t kLargeScale = 10;

using bench_text::words;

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

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

// The least a durable replacement of the file costs: a new file written and synced, renamed over
// the old one, and the folder (kept open) synced.
bool bare_replace(int dir, std::string_view bytes) {
  int fd = ::openat(dir, ".bare", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = store::write_all(fd, bytes) == 0 && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::renameat(dir, ".bare", dir, "tasks.json") == 0;
  return ok && ::fsync(dir) == 0;
}

// A data folder whose tasks.json holds `history` as the store itself last wrote it.
void prepare_data(const std::filesystem::path& data, const storage::History& history) {
  std::filesystem::create_directories(data);
  std::ofstream(data / "tasks.json", std::ios::binary) << *storage::serialize(history);
  // Opening once leaves the file in the form every later start reads.
  if (!storage::HistoryStore::open(data)) std::abort();
}

ino_t inode_of(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A store in `dir` holding a history of 50 tasks; none, the benchmark skipped, when it would not
// open.
std::shared_ptr<storage::HistoryStore> filled_store(const testing_support::TempDir& dir,
                                                    benchmark::State& state) {
  auto opened = storage::HistoryStore::open(dir / "data");
  if (!opened) {
    state.SkipWithError("open failed");
    return nullptr;
  }
  auto store = *opened;
  for (const AgentTask& t : history_of(50, 1).tasks)
    if (!store->update(t)) state.SkipWithError("fill failed");
  return store;
}

// ---- the update against a bare write of the same bytes ---------------------------------------

void BM_UpdateVsBareWrite(benchmark::State& state) {
  testing_support::TempDir dir;
  auto store = filled_store(dir, state);
  if (!store) return;
  std::filesystem::create_directories(dir / "bare");
  int bare_dir = ::open((dir / "bare").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

  AgentTask task = store->snapshots().front();
  std::vector<double> updates, bares, ratios;
  size_t file_bytes = 0;
  for (auto _ : state) {
    task.push_status("Checked the draft.");
    task.touch();
    const auto t0 = Clock::now();
    if (!store->update(task)) state.SkipWithError("update failed");
    const auto t1 = Clock::now();
    state.PauseTiming();
    const std::string bytes = testing_support::read_file(dir / "data" / "tasks.json");
    file_bytes = bytes.size();
    state.ResumeTiming();
    const auto t2 = Clock::now();
    if (!bare_replace(bare_dir, bytes)) state.SkipWithError("bare write failed");
    const auto t3 = Clock::now();
    updates.push_back(micros(t1 - t0));
    bares.push_back(micros(t3 - t2));
    ratios.push_back(updates.back() / bares.back());
  }
  ::close(bare_dir);
  state.counters["update_us"] = median(updates);
  state.counters["bare_us"] = median(bares);
  state.counters["ratio"] = median(updates) / median(bares);
  state.counters["pair_ratio"] = median(ratios);
  state.counters["file_bytes"] = static_cast<double>(file_bytes);
}
BENCHMARK(BM_UpdateVsBareWrite)->Unit(benchmark::kMillisecond)->Iterations(400)->Repetitions(3);

// ---- opening a large history ------------------------------------------------------------------

void BM_OpenLargeHistory(benchmark::State& state) {
  testing_support::TempDir dir;
  const auto data = dir / "data";
  prepare_data(data, history_of(50, kLargeScale));
  const auto file = data / "tasks.json";
  std::vector<double> opens, reads;
  size_t writes = 0;
  for (auto _ : state) {
    const ino_t before = inode_of(file);
    const auto t0 = Clock::now();
    auto store = storage::HistoryStore::open(data);
    const auto t1 = Clock::now();
    if (!store) state.SkipWithError("open failed");
    if (inode_of(file) != before) ++writes;
    const auto t2 = Clock::now();
    auto bytes = store::read_bounded(file, storage::kMaxHistoryBytes);
    const auto t3 = Clock::now();
    benchmark::DoNotOptimize(bytes);
    opens.push_back(micros(t1 - t0));
    reads.push_back(micros(t3 - t2));
  }
  state.counters["open_ms"] = median(opens) / 1000;
  state.counters["read_ms"] = median(reads) / 1000;
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(file));
  state.counters["wrote"] = static_cast<double>(writes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OpenLargeHistory)->Unit(benchmark::kMillisecond)->Iterations(15);

// ---- memory -------------------------------------------------------------------------------------

// Resident and peak kilobytes of this process.
std::pair<long, long> rss_and_peak_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  long rss = 0, peak = 0;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) rss = std::stol(line.substr(6));
    if (line.starts_with("VmHWM:")) peak = std::stol(line.substr(6));
  }
  return {rss, peak};
}

// Run in a fresh process (`history_bench --memory DATA`): opens the store on DATA and prints what
// the opened history holds and what opening it took at its peak.
int report_memory(const char* data) {
  const auto [rss0, peak0] = rss_and_peak_kb();
  // Both the small blocks and the large ones malloc maps by themselves.
  const size_t heap0 = mallinfo2().uordblks + mallinfo2().hblkhd;
  auto store = storage::HistoryStore::open(data);
  if (!store) return 1;
  const auto [rss1, peak1] = rss_and_peak_kb();
  const size_t heap1 = mallinfo2().uordblks + mallinfo2().hblkhd;
  std::printf("%ld %ld %zu\n", rss1 - rss0, peak1 - rss0,
              static_cast<size_t>((heap1 - heap0) / 1024));
  (void)peak0;
  return 0;
}

std::string self_path;

void BM_MemoryOfLargeHistory(benchmark::State& state) {
  testing_support::TempDir dir;
  const auto data = dir / "data";
  prepare_data(data, history_of(50, kLargeScale));
  long held = 0, peak = 0, heap = 0;
  for (auto _ : state) {
    int out[2];
    if (::pipe(out) != 0) std::abort();
    pid_t child = ::fork();
    if (child == 0) {
      ::dup2(out[1], 1);
      ::execl(self_path.c_str(), self_path.c_str(), "--memory", data.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    char buf[128] = {};
    ssize_t n = ::read(out[0], buf, sizeof buf - 1);
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (n <= 0 || std::sscanf(buf, "%ld %ld %ld", &held, &peak, &heap) != 3)
      state.SkipWithError("the measuring process failed");
  }
  state.counters["held_rss_MiB"] = static_cast<double>(held) / 1024;
  state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024;
  state.counters["held_heap_MiB"] = static_cast<double>(heap) / 1024;
  state.counters["file_MiB"] =
      static_cast<double>(std::filesystem::file_size(data / "tasks.json")) / 1048576;
}
BENCHMARK(BM_MemoryOfLargeHistory)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- the halves of a write ----------------------------------------------------------------------

// Serialization of the whole history from scratch.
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

// One whole update through the store: check, bound, serialize, synced write, adopt.
void BM_Update(benchmark::State& state) {
  testing_support::TempDir dir;
  auto store = filled_store(dir, state);
  if (!store) return;
  AgentTask task = store->snapshots().front();
  for (auto _ : state) {
    task.push_status("Checked the draft.");
    task.touch();
    if (!store->update(task)) state.SkipWithError("update failed");
  }
}
BENCHMARK(BM_Update)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--memory") == 0) return report_memory(argv[2]);
  // A data folder with the 4.3 MB history, for measuring a whole start-up.
  if (argc == 3 && std::strcmp(argv[1], "--write-large-history") == 0) {
    prepare_data(argv[2], history_of(50, kLargeScale));
    return 0;
  }
  self_path = std::filesystem::canonical("/proc/self/exe").string();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
