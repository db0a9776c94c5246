// The data folders of bench/startup.sh, written through the runtime's own record writers so that
// the runtime reads every byte as valid:
//   startup_fixtures tasks DATA_DIR [BYTES]   DATA_DIR/tasks.json: 50 finished tasks, about BYTES
//                                             in all (default 4.3 MB), newest first
//   startup_fixtures ledger DATA_DIR [ROWS]   DATA_DIR/receipt/<this month>.jsonl: ROWS rows
//                                             (default 100,000) spread over the month so far
// Both may write into the same folder.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

#include "filler_text.hpp"
#include "models/app_error.hpp"
#include "models/ids.hpp"
#include "receipt/dates.hpp"
#include "receipt/row.hpp"
#include "records/task.hpp"
#include "storage/history.hpp"

namespace {

using models::AgentTask;
using models::Role;
using models::TaskStatus;

int usage() {
  std::fputs("usage: startup_fixtures tasks|ledger DATA_DIR [BYTES|ROWS]\n", stderr);
  return 2;
}

bool write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return std::fclose(out) == 0 && ok;
}

using bench_text::words;

// A finished task of the kind the desktop app keeps: a few exchanges, a timeline of tool steps
// and a result; `scale` grows the answers and the result. Every fourth is a chat, some failed or
// were cancelled.
AgentTask realistic_task(size_t index, uint64_t at, size_t scale) {
  AgentTask t;
  t.id = models::new_uuid();
  t.turn_id = models::new_uuid();
  t.status = index % 9 == 4   ? TaskStatus::Failed
             : index % 7 == 3 ? TaskStatus::Cancelled
                              : TaskStatus::Completed;
  t.prompt = words(300 + index * 7, "Compare the three offers in my inbox and draft a reply");
  t.mode = index % 4 == 0 ? models::TaskMode::Chat : models::TaskMode::Agent;
  t.model = index % 3 == 0 ? "gpt-6-luna" : "gpt-6-luna-mini";
  t.created_at = at - 60'000;
  t.updated_at = at;
  t.revision = 4 + index % 20;
  t.allow_control = t.mode == models::TaskMode::Agent;
  t.allow_screen = true;
  t.push_turn(Role::User, t.prompt, std::nullopt, std::nullopt, at - 60'000);
  for (size_t i = 0; i < 3; ++i) {
    t.push_turn(Role::Assistant,
                words(std::min<size_t>(1'500 * scale, 40'000),
                      "Here is what I found in the offers — prices, terms and dates,"),
                std::nullopt, std::nullopt, at - 50'000 + i * 10'000);
    t.push_turn(Role::User, words(300, "Thanks, now make it shorter and friendlier please"),
                std::nullopt, std::nullopt, at - 45'000 + i * 10'000);
  }
  for (size_t i = 0; i < 40; ++i)
    t.push_status(words(80 + i % 60, "Clicked \"Reply\" in Mail and typed the draft"),
                  at - 40'000 + i * 500);
  if (t.status == TaskStatus::Failed)
    t.error = "The model service did not answer in time.";
  else
    t.result = words(std::min<size_t>(3'000 * scale, 65'000),
                     "Dear Ms Berg, thank you for your offer of 14 May;");
  t.job.title = "Answer the offers";
  t.job.request = t.prompt;
  t.job.progress = {"Read the three offers.", "Drafted the reply."};
  return t;
}

std::optional<std::string> history_bytes(size_t scale) {
  storage::History h;
  const uint64_t newest = models::now_ms() - 3'600'000;
  for (size_t i = 0; i < storage::kMaxTasks; ++i)
    h.tasks.push_back(realistic_task(i, newest - i * 900'000, scale));
  if (!storage::bound_history(h)) return std::nullopt;
  auto bytes = storage::serialize(h);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

int write_tasks(const std::filesystem::path& data_dir, size_t target) {
  // The smallest scale whose file reaches the target.
  std::optional<std::string> bytes;
  for (size_t scale = 1; scale < 64; ++scale) {
    bytes = history_bytes(scale);
    if (!bytes) return std::fputs("the history could not be written\n", stderr), 1;
    if (bytes->size() >= target) break;
  }
  if (!write_file(data_dir / "tasks.json", *bytes)) return std::perror("tasks.json"), 1;
  std::printf("tasks.json %zu bytes\n", bytes->size());
  return 0;
}

// One metered call as the runtime writes it: mostly agent and chat steps on the direct API,
// some dictation transcriptions, voice turns, connector calls and page reads, a few failures.
receipt::Row realistic_row(std::mt19937_64& rng, uint64_t at, size_t index) {
  using namespace receipt;
  Row r;
  r.at = at;
  const unsigned pick = static_cast<unsigned>(rng() % 100);
  auto tokens = [&](uint64_t most) { return 1 + rng() % most; };
  if (pick < 55) {
    r.trigger = pick < 35 ? Trigger::job : Trigger::app;
    r.host = "api.openai.com";
    r.kind = CallKind::responses;
    r.model = pick % 3 == 0 ? "gpt-6-luna" : "gpt-6-luna-mini";
    r.content = {
        {outbound::PartKind::instructions, 1, 2'000 + rng() % 6'000, 0},
        {outbound::PartKind::text, static_cast<uint32_t>(1 + rng() % 12), 500 + rng() % 40'000, 0}};
    if (pick % 5 == 0) r.content.push_back({outbound::PartKind::image, 1, 180'000, 765});
    r.tokens.input = tokens(20'000);
    r.tokens.cached_input = pick % 2 ? r.tokens.input / 2 : 0;
    r.tokens.output = tokens(1'500);
    r.tokens.reasoning = pick % 4 == 0 ? tokens(800) : 0;
    if (r.trigger == Trigger::job) r.job = "job-" + std::to_string(index % 380);
  } else if (pick < 75) {
    r.trigger = Trigger::dictation;
    r.host = "api.openai.com";
    r.kind = CallKind::transcription;
    r.model = "gpt-6-transcribe";
    r.content = {{outbound::PartKind::audio, 1, 40'000 + rng() % 400'000, 0}};
    r.tokens.audio_input = tokens(3'000);
    r.tokens.text_output = tokens(200);
    r.tokens.input = r.tokens.audio_input;
    r.tokens.output = r.tokens.text_output;
    r.seconds = static_cast<double>(1 + rng() % 40) / 2;
  } else if (pick < 85) {
    r.trigger = Trigger::voice;
    r.via = "hold";
    r.host = "api.openai.com";
    r.kind = CallKind::voice_turn;
    r.model = "gpt-realtime-2.1";
    r.tokens.audio_input = tokens(2'000);
    r.tokens.audio_output = tokens(2'000);
    r.tokens.input = r.tokens.audio_input;
    r.tokens.output = r.tokens.audio_output;
    r.seconds = static_cast<double>(1 + rng() % 60) / 4;
  } else if (pick < 93) {
    r.trigger = Trigger::connector;
    r.host = "mcp.example.org";
    r.kind = CallKind::connector;
  } else {
    r.trigger = Trigger::helper;
    r.host = "news.example.com";
    r.kind = CallKind::web_read;
    r.veils = static_cast<uint32_t>(rng() % 3);
  }
  r.ok = pick % 31 != 0;
  r.apply_price(false);
  return r;
}

int write_ledger(const std::filesystem::path& data_dir, size_t rows) {
  const uint64_t now = models::now_ms();
  const std::string month = receipt::month_of(now);
  // The month so far: from its first local midnight (found by stepping back a day at a time)
  // to now, so that every row falls in the current month file.
  uint64_t start = now;
  while (start >= 86'400'000 && receipt::month_of(start - 86'400'000) == month) start -= 86'400'000;
  while (receipt::month_of(start - 60'000) == month) start -= 60'000;
  const uint64_t span = std::max<uint64_t>(now - start, 1);

  std::mt19937_64 rng(20240517);
  std::string text;
  text.reserve(rows * 360);
  for (size_t i = 0; i < rows; ++i) {
    const uint64_t at = start + span * i / rows;
    auto line = receipt::row_line(realistic_row(rng, at, i));
    if (!line) return std::fputs("a row could not be written\n", stderr), 1;
    text += *line;
  }
  const auto path = data_dir / "receipt" / (month + ".jsonl");
  if (!write_file(path, text)) return std::perror(path.c_str()), 1;
  std::printf("%s %zu rows, %zu bytes\n", path.filename().c_str(), rows, text.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) return usage();
  const std::string_view what = argv[1];
  const std::filesystem::path data_dir = argv[2];
  if (what == "tasks")
    return write_tasks(data_dir, argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 4'300'000);
  if (what == "ledger")
    return write_ledger(data_dir, argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 100'000);
  return usage();
}
