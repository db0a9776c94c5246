// The data folders of bench/startup.sh, written through the runtime's own record writers so that
// the runtime reads every byte as valid:
//   startup_fixtures tasks DATA_DIR [BYTES]   DATA_DIR/tasks.json: 50 finished tasks, about BYTES
//                                             in all (default 4.3 MB), newest first
//   startup_fixtures ledger DATA_DIR [ROWS]   DATA_DIR/receipt/<this month>.jsonl: ROWS rows
//                                             (default 100,000) spread over the month so far
//   startup_fixtures every DATA_DIR           every store with a file, each at its limits (see
//                                             `write_every`); prints one line per route that
//                                             tells whether the runtime loaded them:
//                                             "check PATH MEMBER COUNT", the answer's MEMBER
//                                             (dotted; "-" for the answer itself) being a list
//                                             or an object of COUNT items
// Both may write into the same folder.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

#include "agents/job/job_settings_store.hpp"
#include "artifact_files/workspace.hpp"
#include "artifacts/artifact_rules.hpp"
#include "dictation/history/history_store.hpp"
#include "dictation/lexicon/lexicon_store.hpp"
#include "dictation/prefs/prefs_store.hpp"
#include "dictation/session/sessions.hpp"
#include "dictation/session/spool.hpp"
#include "dictation/store/json_file.hpp"
#include "error_whisper/journal/store.hpp"
#include "filler_text.hpp"
#include "margin/store.hpp"
#include "models/app_error.hpp"
#include "models/ids.hpp"
#include "oneway/oneway.hpp"
#include "park/store.hpp"
#include "receipt/budget.hpp"
#include "receipt/dates.hpp"
#include "receipt/ledger.hpp"
#include "receipt/row.hpp"
#include "records/task.hpp"
#include "routines/store/routines.hpp"
#include "storage/history.hpp"
#include "store/atomic_write.hpp"
#include "store/settings_file.hpp"
#include "voice_memory/memory.hpp"

namespace {

using models::AgentTask;
using models::Role;
using models::TaskStatus;

int usage() {
  std::fputs("usage: startup_fixtures tasks|ledger|every DATA_DIR [BYTES|ROWS]\n", stderr);
  return 2;
}

bool failed(const char* what) {
  std::fprintf(stderr, "%s could not be written\n", what);
  return false;
}

// Written as the runtime writes its files (a synced temporary renamed over the file, mode 0600),
// so that no store takes a file for one of another's making.
bool write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  return !ec && store::write_atomic(path, bytes).has_value();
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

storage::History history_of(size_t scale) {
  storage::History h;
  const uint64_t newest = models::now_ms() - 3'600'000;
  for (size_t i = 0; i < storage::kMaxTasks; ++i)
    h.tasks.push_back(realistic_task(i, newest - i * 900'000, scale));
  return h;
}

std::optional<std::string> history_bytes(storage::History& h) {
  if (!storage::bound_history(h)) return std::nullopt;
  auto bytes = storage::serialize(h);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// The smallest scale of the tasks whose file alone reaches the target.
std::optional<size_t> scale_for(size_t target) {
  for (size_t scale = 1; scale < 64; ++scale) {
    storage::History h = history_of(scale);
    auto bytes = history_bytes(h);
    if (!bytes) return std::nullopt;
    if (bytes->size() >= target) return scale;
  }
  return 63;
}

int write_tasks(const std::filesystem::path& data_dir, size_t target) {
  auto scale = scale_for(target);
  storage::History h = history_of(scale.value_or(1));
  auto bytes = scale ? history_bytes(h) : std::nullopt;
  if (!bytes) return std::fputs("the history could not be written\n", stderr), 1;
  if (!write_file(data_dir / "tasks.json", *bytes)) return failed("tasks.json"), 1;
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
  if (!write_file(path, text)) return failed("the ledger month"), 1;
  std::printf("%s %zu rows, %zu bytes\n", path.filename().c_str(), rows, text.size());
  return 0;
}

// ---- every store at its limits ----------------------------------------------------------------

// Text of exactly `bytes` ASCII bytes made of the seed's words, single-spaced, neither beginning
// nor ending with a space, so that the stores that tidy their texts keep it as it is.
std::string text_of(size_t bytes, std::string_view seed) {
  std::string out = words(bytes + 1, seed);
  out.resize(bytes);
  while (!out.empty() && out.back() == ' ') out.back() = '.';
  return out;
}

// "n." in front of a text, so that texts that must differ do.
std::string numbered(size_t n, size_t bytes, std::string_view seed) {
  std::string head = std::to_string(n) + ". ";
  return head + text_of(bytes > head.size() ? bytes - head.size() : 1, seed);
}

// One route's answer that shows a store was loaded: its MEMBER holds COUNT items.
void check(std::string_view path, std::string_view member, size_t count) {
  std::printf("check %.*s %.*s %zu\n", static_cast<int>(path.size()), path.data(),
              static_cast<int>(member.size()), member.data(), count);
}

constexpr uint64_t kDay = 86'400'000;

// 64 helpers with every text at its limit.
bool add_helpers(storage::History& h, uint64_t now) {
  for (size_t i = 0; i < storage::kMaxHelpers; ++i) {
    helpers::Helper helper;
    helper.id = models::new_uuid();
    helper.slug = "helper-" + helper.id.substr(0, 8);
    helper.name = numbered(i + 1, 60, "Books and suppliers helper");
    helper.role = text_of(160, "Keeps the books, answers suppliers and files the receipts");
    helper.description = text_of(2'000, "Reads the invoices that arrive by mail, checks them");
    helper.instructions = text_of(helpers::kInstructionsLimit, "Always reply in a friendly tone;");
    helper.memory_notes = text_of(helpers::kMemoryNotesLimit, "The user prefers short answers;");
    helper.hue = static_cast<uint16_t>(i * 37 % 360);
    helper.created_at = now - 30 * kDay + i * 60'000;
    helper.updated_at = helper.created_at + 3'600'000;
    helper.revision = 3;
    for (size_t m = 0; m < 3; ++m)
      helper.welcome_messages.push_back(text_of(2'000, "Hello! I can keep your books tidy"));
    for (size_t m = 0; m < 4; ++m)
      helper.starter_prompts.push_back(text_of(500, "Which invoices are still open this month"));
    if (!helper.validate()) return failed("a helper");
    if (!storage::admit_helper(h, std::move(helper))) return failed("a helper");
  }
  return true;
}

// 20 finished helper interviews of 11 lines each, the lines `line_bytes` long.
bool add_interviews(storage::History& h, size_t line_bytes, uint64_t now) {
  for (size_t i = 0; i < storage::kMaxInterviews; ++i) {
    helpers::HelperInterview interview;
    interview.id = models::new_uuid();
    interview.status = helpers::InterviewStatus::completed;
    interview.revision = 7;
    interview.created_at = now - 20 * kDay + i * 60'000;
    interview.updated_at = interview.created_at + 600'000;
    interview.answered_count = 5;
    for (size_t m = 0; m < 11; ++m)
      interview.messages.push_back(
          {m % 2 == 0 ? "assistant" : "user",
           text_of(line_bytes, m % 2 == 0 ? "What should your new helper take care of"
                                          : "It should sort my mail and remind me of bills")});
    interview.helper_id = h.helpers[i].id;
    if (!interview.validate()) return failed("a helper interview");
    h.interviews.push_back(std::move(interview));
  }
  return true;
}

// The most generated files a history keeps: 128 files of 256 KiB, 32 for each of four helpers,
// four on each of their first 32 tasks.
constexpr size_t kFileBytes = artifacts::kMaxBytesTotal / artifacts::kMaxFilesTotal;

bool add_artifacts(storage::History& h) {
  constexpr size_t kPerTask = 4;
  constexpr size_t kTasksPerHelper = artifacts::kMaxFilesPerHelper / kPerTask;
  for (size_t t = 0; t < artifacts::kMaxFilesTotal / kPerTask; ++t) {
    AgentTask& task = h.tasks.at(t);
    task.helper_id = h.helpers[t / kTasksPerHelper].id;
    for (size_t f = 0; f < kPerTask; ++f) {
      artifacts::ArtifactSummary file;
      file.id = models::new_uuid();
      file.helper_id = *task.helper_id;
      file.task_id = task.id;
      file.turn_id = task.turn_id;
      file.name = "offer-summary-" + std::to_string(t * kPerTask + f + 1) + ".md";
      file.media_type = "text/markdown";
      file.byte_length = kFileBytes;
      file.created_at = task.updated_at;
      if (!file.validate()) return failed("a generated file's record");
      task.artifacts.push_back(file);
      h.artifacts.push_back(std::move(file));
    }
  }
  if (!artifacts::validate_index(h.artifacts)) return failed("the generated-file index");
  return true;
}

// tasks.json with the tasks of the `tasks` fixture, every helper, interview and generated file
// it may hold, its interviews' lines as long as the file's 8 MiB let them be; and the generated
// files themselves.
bool write_full_history(const std::filesystem::path& data_dir, storage::History& h, uint64_t now) {
  auto scale = scale_for(4'300'000);
  if (!scale) return failed("the history");
  h = history_of(*scale);
  if (!storage::bound_history(h) || !add_helpers(h, now) || !add_artifacts(h)) return false;
  auto without = storage::serialize(h);
  if (!without) return failed("the history");
  // What 20 interviews of 11 lines may take, with room for their other members.
  const size_t room = storage::kMaxHistoryBytes - 65'536 - without->size();
  const size_t line_bytes = std::min<size_t>(12'000, room / (storage::kMaxInterviews * 11));
  if (!add_interviews(h, line_bytes, now)) return false;
  auto bytes = history_bytes(h);
  if (!bytes || h.tasks.size() != storage::kMaxTasks) return failed("the history");
  if (!write_file(data_dir / "tasks.json", *bytes)) return failed("tasks.json");

  auto workspace = artifact_files::disk::Workspace::open(data_dir, h.artifacts);
  if (!workspace) return failed("the generated-file workspace");
  const std::string content = text_of(kFileBytes, "| Offer | Price | Terms | Dates |\n");
  for (const artifacts::ArtifactSummary& file : h.artifacts)
    if (!workspace->write(file, content)) return failed("a generated file");

  std::printf("tasks.json %zu bytes, interview lines of %zu bytes\n", bytes->size(), line_bytes);
  check("/agents", "agents", h.tasks.size());
  check("/helpers", "helpers", h.helpers.size());
  check("/helpers/interviews", "interviews", h.interviews.size());
  check("/helpers/" + h.helpers[0].id + "/artifacts", "artifacts", artifacts::kMaxFilesPerHelper);
  return true;
}

// 32 routines of the first helpers, each with the longest name and task, none due for a week.
bool write_routines(const std::filesystem::path& data_dir, const storage::History& h,
                    uint64_t now) {
  std::vector<routines::Routine> list;
  for (size_t i = 0; i < routines::kMaxRoutines; ++i) {
    routines::Routine r;
    r.id = models::new_uuid();
    r.helper_id = h.helpers[i % h.helpers.size()].id;
    r.title = numbered(i + 1, routines::kMaxTitleChars, "Weekly look at the open invoices");
    r.task = text_of(routines::kMaxTaskChars, "List the invoices that are still open and draft");
    if (i % 2)
      r.schedule.kind = routines::Interval{routines::kMaxIntervalMinutes};
    else
      r.schedule.kind = routines::Daily{"09:30", {1, 3, 5}};
    if (!r.schedule.validate()) return failed("a routine's schedule");
    r.created_at = now - 14 * kDay + i * 60'000;
    r.updated_at = r.created_at;
    r.revision = 2;
    auto next = r.schedule.next_after(now + kDay);
    if (!next) return failed("a routine's next run");
    r.next_run_at = *next;
    r.last_run_at = now - kDay;
    r.run_count = 12;
    r.last_state = routines::RunState::completed;
    list.push_back(std::move(r));
  }
  auto text = routines::routine_file_text(list);
  if (!text || !write_file(data_dir / "routines.json", *text)) return failed("routines.json");
  check("/routines", "routines", list.size());
  return true;
}

// 100 pinned notes, half on a control and half waiting for an app, a place or a site.
bool write_margin(const std::filesystem::path& data_dir, uint64_t now) {
  margin::NoteFile file;
  for (size_t i = 0; i < margin::kMaxNotes; ++i) {
    margin::Note note;
    note.id = "note-" + std::to_string(i + 1);
    note.text = numbered(i + 1, 280, "Remember to attach the signed contract before sending");
    note.createdAt = now - 10 * kDay + i * 60'000;
    note.repeat = i % 3 ? margin::Repeat::always : margin::Repeat::once;
    if (i % 2) {
      margin::Anchor anchor;
      anchor.appId = "com.apple.mail";
      anchor.appName = "Mail";
      for (size_t w = 0; w < 8; ++w) anchor.titleWords.push_back("offer" + std::to_string(w));
      anchor.role = "AXButton";
      anchor.label = "Send";
      for (size_t p = 0; p < 12; ++p) anchor.path.push_back("AXGroup:" + std::to_string(p));
      anchor.rel = {0.25, 0.5, 0.1, 0.05};
      note.anchor = std::move(anchor);
    } else {
      const margin::When kind = i % 3 == 0   ? margin::When::app
                                : i % 3 == 1 ? margin::When::place
                                             : margin::When::site;
      note.trigger = margin::Trigger{kind, text_of(160, "when I open the supplier portal")};
      note.when = text_of(160, "when I open the supplier portal to upload");
    }
    if (!note.is_valid()) return failed("a margin note");
    file.notes.push_back(std::move(note));
  }
  auto text = store::layout_text(file.to_json(), store::Layout::indented);
  if (!text || !write_file(data_dir / margin::kFileName, *text)) return failed("margin notes");
  check("/margin/notes", "notes", file.notes.size());
  return true;
}

// Twelve parks of three apps with three windows each, twenty tabs and eight notes of what was
// left out, every text at its limit, saved by the park store itself.
bool write_parks(const std::filesystem::path& data_dir, uint64_t now) {
  auto parks = park::Store::open(data_dir);
  for (size_t i = 0; i < park::kMaxParks; ++i) {
    park::Park p;
    p.id = models::new_uuid();
    p.name = numbered(i + 1, 60, "Quarterly report and the supplier mails");
    p.note = text_of(400, "Halfway through the numbers of the third quarter;");
    p.createdAt = now - i * 3'600'000;
    for (size_t a = 0; a < 3; ++a) {
      park::ParkedApp app;
      app.appId = "com.example.app" + std::to_string(a);
      app.name = text_of(80, "Numbers and Sheets for the office");
      app.path = "/Applications/Example " + std::to_string(a) + ".app";
      for (size_t w = 0; w < 3; ++w) {
        park::ParkedWindow window;
        window.title = text_of(200, "Q3 report — suppliers, prices and terms");
        window.document = "/Users/ann/Documents/Reports/" + text_of(200, "quarter") + ".numbers";
        window.url = "https://example.com/reports/" + text_of(200, "q3").substr(0, 150);
        std::replace(window.url->begin(), window.url->end(), ' ', '-');
        window.frame = park::Frame{100.0 + w, 80.0, 800, 600};
        app.windows.push_back(std::move(window));
      }
      p.apps.push_back(std::move(app));
    }
    for (size_t t = 0; t < 20; ++t)
      p.tabs.push_back({text_of(200, "Supplier portal — open invoices and their due dates"),
                        "https://portal.example.com/invoices/" + std::to_string(t)});
    p.pointer = park::Point{700, 400};
    for (size_t g = 0; g < 8; ++g) p.gaps.push_back(text_of(200, "A window of Preview was left"));
    auto added = parks->add(p);
    if (!added || !(*added == p)) return failed("a park");
  }
  check("/park", "parks", park::kMaxParks);
  return true;
}

// 200 journalled error dialogs with every text at its limit, and 40 snoozed apps.
bool write_journal(const std::filesystem::path& data_dir, uint64_t now) {
  namespace journal = error_whisper::journal;
  journal::Book book;
  for (size_t i = 0; i < journal::kMaxEntries; ++i) {
    journal::Entry e;
    e.id = journal::new_id();
    e.signature = numbered(i + 1, journal::kSignatureChars, "The document could not be saved");
    e.app = text_of(journal::kAppChars, "Numbers for the quarterly reports");
    e.title = text_of(journal::kTitleChars, "The document could not be saved");
    e.message = text_of(journal::kMessageChars, "The file is locked or you don't have permission");
    e.summary = text_of(journal::kSummaryChars, "Numbers could not write the file because");
    for (size_t s = 0; s < journal::kMaxSteps; ++s)
      e.steps.push_back(text_of(journal::kStepChars, "Open the folder in Finder and check"));
    e.fix = text_of(journal::kFixChars, "Unlocked the file in its Get Info window");
    e.first_seen = now - 20 * kDay + i * 60'000;
    e.last_seen = e.first_seen + 3'600'000;
    e.count = 3;
    e.fixed_at = e.last_seen;
    book.entries.push_back(std::move(e));
  }
  for (size_t i = 0; i < journal::kMaxSnoozes; ++i)
    book.snoozed.push_back({numbered(i + 1, journal::kAppChars, "Preview"), now + 7 * kDay});
  if (!(journal::Book::sanitized(book, now) == book)) return failed("the error journal");
  if (!write_file(data_dir / error_whisper::kJournalFile, error_whisper::journal_text(book)))
    return failed("the error journal");
  check("/whisper/journal", "entries", book.entries.size());
  return true;
}

// Voice memory: 80 lines of the last days, 45 day summaries and 40 screen notes, each at its
// length limit.
bool write_voice_memory(const std::filesystem::path& data_dir, uint64_t now) {
  voice_memory::MemoryFile file;
  for (size_t i = 0; i < voice_memory::kMaxEntries; ++i)
    file.entries.push_back(
        {now - (voice_memory::kMaxEntries - i) * 600'000,
         i % 2 ? models::Role::Assistant : models::Role::User,
         text_of(voice_memory::kEntryChars, "Let us go over the open invoices")});
  for (size_t d = voice_memory::kMaxDays; d > 0; --d) {
    const uint64_t noon = now - d * kDay;
    file.days.push_back({receipt::day_of(noon),
                         text_of(voice_memory::kSummaryChars, "Went over the quarterly numbers"),
                         24, noon - 3'600'000, noon});
  }
  for (size_t i = 0; i < voice_memory::kMaxScreens; ++i)
    file.screens.push_back(
        {now - (voice_memory::kMaxScreens - i) * 600'000,
         text_of(voice_memory::kScreenChars, "A spreadsheet of supplier prices")});
  voice_memory::MemoryFile checked = file;
  if (voice_memory::drop_broken(checked)) return failed("voice memory");
  auto text = store::record_text(file, store::Layout::compact);
  if (!text || !write_file(data_dir / voice_memory::kFileName, *text))
    return failed("voice memory");
  check("/voice/memory", "entries", file.entries.size());
  check("/voice/memory", "days", file.days.size());
  check("/voice/memory", "screens", file.screens.size());
  return true;
}

// The dictation files: the history at its 1,000 entries and 4 MiB of text, a full lexicon,
// preferences with 50 app modes, and a spool of 200 recordings of 80 parts.
bool write_dictation(const std::filesystem::path& data_dir, uint64_t now) {
  namespace d = dictation;
  d::prefs::Preferences prefs;
  prefs.history = d::prefs::Retention::month;
  for (size_t i = 0; i < d::prefs::kMaxAppModes; ++i) {
    std::string app = "com.example." + std::to_string(i) + ".";
    app += std::string(d::prefs::kMaxAppIdBytes - app.size(), 'x');
    prefs.app_modes.push_back({std::move(app), d::prefs::WritingMode::relaxed});
  }
  if (!d::prefs::check_app_modes(prefs.app_modes)) return failed("dictation preferences");
  if (!d::store::write_json(data_dir / d::prefs::kPrefsFileName, prefs, "preferences"))
    return false;
  check("/dictation/preferences", "appModes", prefs.app_modes.size());

  // Each entry's two texts take their share of the 4 MiB the history keeps.
  d::history::HistoryFile history;
  const size_t share =
      (d::history::kMaxTotalBytes / d::history::kMaxEntries - d::history::kEntryOverhead) / 2;
  for (size_t i = 0; i < d::history::kMaxEntries; ++i) {
    d::history::Entry e;
    e.id = models::new_uuid();
    e.at = now - (i + 1) * 600'000;
    e.original = text_of(share, "um so the the offer from Berg is is fine I think");
    e.text = text_of(share, "So the offer from Berg is fine, I think.");
    e.words = d::history::word_count(e.text);
    e.duration_ms = 40'000;
    e.category = d::apps::Category::email;
    e.method = d::history::Method::paste;
    history.entries.push_back(std::move(e));
  }
  std::vector<d::history::Entry> kept = history.entries;
  d::history::prune(kept, prefs.history, now);
  if (kept.size() != history.entries.size()) return failed("the dictation history");
  if (!d::store::write_json(data_dir / d::history::kHistoryFileName, history, "history"))
    return false;
  check("/dictation/history?limit=1000", "entries", history.entries.size());

  d::lexicon::Lexicon lexicon;
  for (size_t i = 0; i < d::lexicon::kMaxWords; ++i)
    if (!lexicon.insert_word(numbered(i + 1, d::lexicon::kMaxWordChars, "Ostrelwort"), i % 5 == 0,
                             d::lexicon::Source::manual, now - i * 60'000))
      return failed("a lexicon word");
  for (size_t i = 0; i < d::lexicon::kMaxFixes; ++i)
    if (!lexicon.insert_fix(numbered(i + 1, 60, "ostrich-l"), numbered(i + 1, 100, "Ostrel"),
                            d::lexicon::Source::learned, now - i * 60'000))
      return failed("a lexicon fix");
  for (size_t i = 0; i < d::lexicon::kMaxPhrases; ++i)
    if (!lexicon.insert_phrase("my sign-off " + std::to_string(i + 1),
                               text_of(4'000, "Kind regards, Ann Berg, Berg & Sons Ltd."),
                               now - i * 60'000))
      return failed("a quick phrase");
  for (size_t i = 0; i < d::lexicon::kMaxSuppressed; ++i)
    lexicon.suppress_text(numbered(i + 1, d::lexicon::kMaxSuppressedChars, "not a word"));
  if (lexicon.suppressed.size() != d::lexicon::kMaxSuppressed) return failed("the lexicon");
  if (!write_file(data_dir / d::lexicon::kLexiconFileName, d::lexicon::file_text(lexicon)))
    return failed("the lexicon");
  check("/dictation/lexicon", "words", lexicon.words.size());
  check("/dictation/lexicon", "phrases", lexicon.phrases.size());

  // The spool's part files are not read at start-up: a few bytes each stand for the audio.
  const std::filesystem::path spool = data_dir / d::session::kSpoolFolderName;
  const std::string part(4'096, '\x7f');
  for (size_t s = 0; s < d::session::kMaxSpoolEntries; ++s) {
    const std::string id = models::new_uuid();
    const d::session::Meta meta{now - s * 60'000, "audio/webm", "en", {}};
    if (!d::store::write_json(spool / id / d::session::kMetaFileName, meta, "a recording"))
      return false;
    for (uint32_t i = 0; i < d::session::kMaxPartFiles; ++i)
      if (!write_file(spool / id / d::session::part_name(i, meta.mime_type), part))
        return failed("a recording's part");
  }
  check("/dictation/recovery", "recordings", d::session::kMaxRecoveries);
  return true;
}

// The job settings with 64 upload sites, the one-way settings with 200 cautioned sites, and the
// ledger's budget settings with 200 job caps and a year of top-ups, each saved by its store.
bool write_settings(const std::filesystem::path& data_dir, uint64_t now) {
  agents::job::JobSettings job;
  for (size_t i = 0; i < agents::job::kMaxUploadSites; ++i)
    job.upload_sites.push_back("https://files" + std::to_string(i) + ".example.com");
  if (!agents::job::JobSettingsStore::open(data_dir).save(job)) return failed("job settings");
  check("/jobs/settings", "uploadSites", job.upload_sites.size());

  oneway::Settings one_way;
  one_way.lease_minutes = 30;
  for (size_t i = 0; i < oneway::kMaxCaution; ++i)
    one_way.caution.push_back("bank" + std::to_string(i) + ".example.org");
  if (!oneway::OneWay::open(data_dir).store(one_way)) return failed("one-way settings");
  check("/oneway", "caution", one_way.caution.size());

  receipt::Settings budget;
  budget.monthly_budget_cents = 5'000;
  budget.job_cap_cents = 200;
  budget.pause_at_budget = true;
  for (size_t m = 0; m < 12; ++m) budget.top_ups[receipt::month_of(now - m * 31 * kDay)] = 1'000;
  for (size_t i = 0; i < receipt::kMaxJobCaps; ++i)
    budget.job_caps["job-" + std::to_string(i)] = static_cast<uint32_t>(100 + i);
  const auto path = data_dir / "receipt" / receipt::kSettingsFile;
  if (!write_file(path, receipt::settings_file_text(budget))) return failed("budget settings");
  check("/receipt/settings", "settings.jobCaps", budget.job_caps.size());
  return true;
}

// Every store that keeps a file, each at the limits its own checks allow: the task history with
// its helpers, interviews and generated files, the ledger's month, routines, pinned notes, parks,
// the error journal, voice memory, the dictation files and the settings files.
int write_every(const std::filesystem::path& data_dir) {
  const uint64_t now = models::now_ms();
  std::filesystem::create_directories(data_dir);
  storage::History h;
  if (!write_full_history(data_dir, h, now)) return 1;
  if (write_ledger(data_dir, 100'000) != 0) return 1;
  const bool written = write_routines(data_dir, h, now) && write_margin(data_dir, now) &&
                       write_parks(data_dir, now) && write_journal(data_dir, now) &&
                       write_voice_memory(data_dir, now) && write_dictation(data_dir, now) &&
                       write_settings(data_dir, now);
  return written ? 0 : 1;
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
  if (what == "every" && argc == 3) return write_every(data_dir);
  return usage();
}
