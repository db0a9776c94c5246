#include "receipt/ledger.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "receipt/dates.hpp"
#include "receipt/month_summary.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using receipt::CallKind;
using receipt::Ledger;
using receipt::Row;
using receipt::Trigger;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Mid-month, midday: the same local month in every time zone.
constexpr uint64_t kApril = 1'776'254'400'000;
constexpr uint64_t kMay = 1'778'846'400'000;
constexpr uint64_t kJune = 1'781'524'800'000;

Row row_at(uint64_t at, double cents, std::optional<std::string> job = std::nullopt) {
  Row r;
  r.at = at;
  r.trigger = Trigger::job;
  r.host = "api.example.com";
  r.kind = CallKind::responses;
  r.model = "gpt-6-luna";
  r.content = {receipt::outbound::Part{receipt::outbound::PartKind::text, 1, 10, 0}};
  r.tokens.input = 100;
  r.cents = cents;
  r.basis = receipt::TokenBasis::usage;
  r.price = receipt::PriceBasis::assumed;
  r.job = std::move(job);
  return r;
}

std::string line_of(const Row& r) {
  return *receipt::row_line(r);
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

TEST(Ledger, MonthTotalsSurviveARestart) {
  TempDir dir;
  const auto folder = dir / "receipt";
  {
    Ledger ledger(kMay);
    ledger.attach(folder, kMay);
    ledger.record(row_at(kMay, 1.5, "job-a"));
    ledger.record(row_at(kMay + 1, 2.25));
    Row failed = row_at(kMay + 2, 0);
    failed.ok = false;
    failed.trigger = Trigger::dictation;
    ledger.record(failed);
    EXPECT_FALSE(ledger.status(kMay).write_failed);
  }
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder / "2026-05.jsonl"), 0600u);

  Ledger again(kMay);
  again.attach(folder, kMay + 10);
  const auto month = again.current_month();
  EXPECT_EQ(month.month, "2026-05");
  EXPECT_EQ(month.totals.calls, 3u);
  EXPECT_EQ(month.totals.failed, 1u);
  EXPECT_EQ(month.totals.cents, 3.75);
  EXPECT_EQ(month.totals.bytes, 30u);
  EXPECT_EQ(month.by_trigger.at(Trigger::job).calls, 2u);
  EXPECT_EQ(month.by_trigger.at(Trigger::dictation).calls, 1u);
  EXPECT_EQ(month.by_model.at("gpt-6-luna").calls, 3u);
  EXPECT_EQ(month.by_day.at(receipt::day_of(kMay)).calls, 3u);
  EXPECT_EQ(month.recent.size(), 3u);
  EXPECT_TRUE(month.jobs.empty());  // the copy leaves the jobs out
  EXPECT_EQ(again.job_spend("job-a", std::nullopt).cents, 1.5);
  const auto status = again.status(kMay + 10);
  EXPECT_EQ(status.spent_cents, 3.75);
  EXPECT_EQ(status.calls, 3u);
  EXPECT_TRUE(status.persistent);
}

TEST(Ledger, MemoryModeThenAttach) {
  TempDir dir;
  Ledger ledger(kMay);
  EXPECT_TRUE(ledger.months().empty());
  ledger.record(row_at(kMay, 1));
  ledger.record(row_at(kMay + 1, 2));
  EXPECT_EQ(ledger.months(), std::vector<std::string>{"2026-05"});
  EXPECT_EQ(ledger.rows("2026-05").size(), 2u);
  EXPECT_TRUE(ledger.rows("2026-04").empty());
  EXPECT_FALSE(ledger.status(kMay).persistent);

  // Rows from before the attach are counted once more on top of the file and written out.
  write_file(dir / "2026-05.jsonl", line_of(row_at(kMay - 5, 10)));
  ledger.attach(dir.path(), kMay);
  EXPECT_EQ(ledger.current_month().totals.cents, 13.0);
  const auto rows = ledger.rows("2026-05");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].cents, 10.0);
  EXPECT_EQ(rows[2].cents, 2.0);
}

TEST(Ledger, EarlierAndLaterMonths) {
  TempDir dir;
  Ledger ledger(kMay);
  ledger.record(row_at(kMay, 1));
  ledger.record(row_at(kApril, 7));  // an earlier month: stored, not counted
  EXPECT_EQ(ledger.current_month().totals.calls, 1u);
  EXPECT_EQ(ledger.rows("2026-05").size(), 2u);  // memory mode keeps every row

  ledger.record(row_at(kJune, 3));  // a later month starts afresh
  auto month = ledger.current_month();
  EXPECT_EQ(month.month, "2026-06");
  EXPECT_EQ(month.totals.calls, 1u);
  EXPECT_EQ(month.totals.cents, 3.0);
  EXPECT_EQ(ledger.rows("2026-06").size(), 1u);

  Ledger attached(kMay);
  attached.attach(dir.path(), kMay);
  attached.record(row_at(kApril, 7));
  EXPECT_EQ(attached.current_month().totals.calls, 0u);
  EXPECT_EQ(read_file(dir / "2026-04.jsonl"), line_of(row_at(kApril, 7)));
}

TEST(Ledger, KeepsThirteenMonthFilesAndIgnoresOtherNames) {
  TempDir dir;
  std::vector<std::string> months;
  for (int i = 0; i < 14; ++i) {
    const int year = 2025 + (3 + i) / 12;
    const int month = (3 + i) % 12 + 1;
    char name[16];
    std::snprintf(name, sizeof name, "%04d-%02d", year, month);
    months.push_back(name);
    write_file(dir / (std::string(name) + ".jsonl"), "");
  }
  ASSERT_EQ(months.front(), "2025-04");
  ASSERT_EQ(months.back(), "2026-05");
  for (const char* other : {"2026-13.jsonl", "notes.jsonl", "2026-4.jsonl", "2020-01.json"})
    write_file(dir / other, "x");

  Ledger ledger(kMay);
  ledger.attach(dir.path(), kMay);
  EXPECT_FALSE(fs::exists(dir / "2025-04.jsonl"));
  EXPECT_TRUE(fs::exists(dir / "2025-05.jsonl"));
  for (const char* other : {"2026-13.jsonl", "notes.jsonl", "2026-4.jsonl", "2020-01.json"})
    EXPECT_TRUE(fs::exists(dir / other)) << other;
  auto listed = ledger.months();
  ASSERT_EQ(listed.size(), 13u);
  EXPECT_EQ(listed.front(), "2026-05");
  EXPECT_EQ(listed.back(), "2025-05");

  // Clearing removes every ".jsonl" file, month file or not, and keeps the rest.
  write_file(dir / "settings.json", "{}");
  ASSERT_TRUE(ledger.forget(kMay));
  EXPECT_TRUE(ledger.months().empty());
  EXPECT_FALSE(fs::exists(dir / "notes.jsonl"));
  EXPECT_FALSE(fs::exists(dir / "2026-13.jsonl"));
  EXPECT_TRUE(fs::exists(dir / "2020-01.json"));
  EXPECT_TRUE(fs::exists(dir / "settings.json"));
}

TEST(Ledger, DamagedLinesAreSkippedAndLaterRowsStillCount) {
  TempDir dir;
  std::string text = line_of(row_at(kMay, 1));
  text += "{\"at\":1,\"trigger\":\"app\"\n";  // cut short
  text += "\xff\xfe not text at all\n";       // not UTF-8
  text += line_of(row_at(kMay, 2));
  text.insert(text.size() - 1, "\r");  // a CRLF line ending
  text += "\n" + line_of(row_at(kMay, 4));
  text.pop_back();  // last line without its line feed
  write_file(dir / "2026-05.jsonl", text);

  Ledger ledger(kMay);
  ledger.attach(dir.path(), kMay);
  EXPECT_EQ(ledger.current_month().totals.calls, 3u);
  EXPECT_EQ(ledger.current_month().totals.cents, 7.0);
  EXPECT_EQ(ledger.rows("2026-05").size(), 3u);
}

TEST(Ledger, ARowNeverJoinsATornLine) {
  TempDir dir;
  const std::string torn = line_of(row_at(kMay, 1)).substr(0, 30);
  write_file(dir / "2026-05.jsonl", torn);
  Ledger ledger(kMay);
  ledger.attach(dir.path(), kMay);
  ledger.record(row_at(kMay, 2));
  ledger.record(row_at(kMay, 3));
  EXPECT_EQ(read_file(dir / "2026-05.jsonl"),
            torn + "\n" + line_of(row_at(kMay, 2)) + line_of(row_at(kMay, 3)));
  const auto rows = ledger.rows("2026-05");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].cents, 2.0);
}

// Rows are appended through a descriptor held from one row to the next; a row of another month
// goes to its own file, and each file gets its torn line repaired once, when it is opened.
TEST(Ledger, RowsOfSeveralMonthsEachGoToTheirOwnFile) {
  TempDir dir;
  const std::string torn_april = line_of(row_at(kApril, 1)).substr(0, 20);
  const std::string torn_may = line_of(row_at(kMay, 1)).substr(0, 25);
  write_file(dir / "2026-04.jsonl", torn_april);
  write_file(dir / "2026-05.jsonl", torn_may);
  Ledger ledger(kMay);
  ledger.attach(dir.path(), kMay);
  ledger.record(row_at(kMay, 2));
  ledger.record(row_at(kApril, 3));  // an earlier month, between two rows of the current one
  ledger.record(row_at(kMay + 1, 4));
  ledger.record(row_at(kJune, 5));  // the month changes
  ledger.record(row_at(kJune + 1, 6));
  EXPECT_FALSE(ledger.status(kJune).write_failed);
  EXPECT_EQ(read_file(dir / "2026-04.jsonl"), torn_april + "\n" + line_of(row_at(kApril, 3)));
  EXPECT_EQ(read_file(dir / "2026-05.jsonl"),
            torn_may + "\n" + line_of(row_at(kMay, 2)) + line_of(row_at(kMay + 1, 4)));
  EXPECT_EQ(read_file(dir / "2026-06.jsonl"),
            line_of(row_at(kJune, 5)) + line_of(row_at(kJune + 1, 6)));
  EXPECT_EQ(ledger.current_month().totals.cents, 11.0);
}

// Clearing removes the month file that rows were being appended to: the next row starts a new
// one instead of going to the removed file.
TEST(Ledger, ARowAfterClearingStartsANewMonthFile) {
  TempDir dir;
  Ledger ledger(kMay);
  ledger.attach(dir.path(), kMay);
  ledger.record(row_at(kMay, 1));
  ASSERT_TRUE(ledger.forget(kMay));
  EXPECT_FALSE(fs::exists(dir / "2026-05.jsonl"));
  ledger.record(row_at(kMay + 1, 2));
  EXPECT_EQ(read_file(dir / "2026-05.jsonl"), line_of(row_at(kMay + 1, 2)));
  EXPECT_EQ(ledger.rows("2026-05").size(), 1u);
}

// A month file emptied by another program while rows are appended to it: appending goes on at
// its new end, so it holds the rows after that, with no blank line before them.
TEST(Ledger, AMonthFileEmptiedBehindTheLedgerGetsTheNextRowsAtItsStart) {
  TempDir dir;
  Ledger ledger(kMay);
  ledger.attach(dir.path(), kMay);
  ledger.record(row_at(kMay, 1));
  fs::resize_file(dir / "2026-05.jsonl", 0);
  ledger.record(row_at(kMay + 1, 2));
  EXPECT_EQ(read_file(dir / "2026-05.jsonl"), line_of(row_at(kMay + 1, 2)));
}

TEST(Ledger, FailedAppendsStillCountAndShowInTheStatus) {
  TempDir dir;
  Ledger ledger(kMay);
  ledger.attach(dir.path(), kMay);
  fs::create_directory(dir / "2026-05.jsonl");  // the month file cannot be opened for writing
  ledger.record(row_at(kMay, 5));
  EXPECT_TRUE(ledger.status(kMay).write_failed);
  EXPECT_EQ(ledger.current_month().totals.cents, 5.0);
  fs::remove(dir / "2026-05.jsonl");
  ledger.record(row_at(kMay, 1));
  EXPECT_FALSE(ledger.status(kMay).write_failed);
  EXPECT_EQ(ledger.current_month().totals.cents, 6.0);
  EXPECT_EQ(ledger.rows("2026-05").size(), 1u);
}

TEST(Ledger, AFolderThatCannotBeMadeKeepsMemoryMode) {
  TempDir dir;
  write_file(dir / "file", "x");
  Ledger ledger(kMay);
  ledger.record(row_at(kMay, 1));
  ledger.attach(dir / "file" / "receipt", kMay);
  const auto status = ledger.status(kMay);
  EXPECT_FALSE(status.persistent);
  EXPECT_TRUE(status.write_failed);
  EXPECT_EQ(ledger.rows("2026-05").size(), 1u);
  ASSERT_TRUE(ledger.forget(kMay));  // memory mode always clears
  EXPECT_FALSE(ledger.status(kMay).write_failed);
  EXPECT_EQ(ledger.current_month().totals.calls, 0u);
  EXPECT_TRUE(ledger.months().empty());
}

TEST(Ledger, RowsOnlyForMonthNames) {
  TempDir dir;
  Ledger ledger(kMay);
  ledger.attach(dir.path(), kMay);
  ledger.record(row_at(kMay, 1));
  EXPECT_EQ(ledger.rows("2026-05").size(), 1u);
  for (const char* bad : {"2026-1", "2026-13", "26-01-01", "../2026-05", "2026-05.jsonl"})
    EXPECT_TRUE(ledger.rows(bad).empty()) << bad;
  EXPECT_TRUE(ledger.rows("2026-06").empty());
}

// A month file of 2,000 rows over more than a day with what a file may hold besides: carriage
// returns, damaged and blank lines, lines longer than a block, no line feed at its end.
std::string mixed_month_text() {
  std::string text;
  for (int i = 0; i < 2'000; ++i) {
    Row r = row_at(kMay + static_cast<uint64_t>(i) * 60'000, 0.0125 * (i % 7),
                   "job-" + std::to_string(i % 450));
    r.host = std::string(static_cast<size_t>(i % 40), 'h') + ".example.com";
    if (i % 397 == 0) r.host = std::string(70'000, 'x');  // a line longer than a block
    r.ok = i % 13 != 0;
    text += line_of(r);
    if (i % 31 == 0) text.insert(text.size() - 1, "\r");
    if (i % 37 == 0) text += "{\"at\":1,\"trigger\"\n";
    if (i % 41 == 0) text += "\n";
  }
  text.pop_back();  // the last line without its line feed
  return text;
}

// The rebuild reads the file in blocks: a month built that way is the month of applying the rows
// of the whole text one by one, whatever lines cross the blocks' ends.
TEST(Ledger, TheRebuildReadsInBlocksAsTheWholeText) {
  TempDir dir;
  const std::string text = mixed_month_text();
  const auto path = dir / "2026-05.jsonl";
  write_file(path, text);

  auto whole = receipt::Month::empty("2026-05");
  for (const Row& r : receipt::parse_month_text(text)) whole.apply(r);
  auto streamed = receipt::Month::empty("2026-05");
  ASSERT_TRUE(receipt::apply_month_file(path, streamed));
  EXPECT_EQ(receipt::read_month_file(path), receipt::parse_month_text(text));

  EXPECT_EQ(streamed.totals, whole.totals);
  EXPECT_EQ(streamed.by_trigger, whole.by_trigger);
  EXPECT_EQ(streamed.by_day, whole.by_day);
  EXPECT_EQ(streamed.by_host, whole.by_host);
  EXPECT_EQ(streamed.by_model, whole.by_model);
  EXPECT_EQ(streamed.recent, whole.recent);
  ASSERT_EQ(streamed.jobs.size(), whole.jobs.size());
  for (const auto& [job, spend] : whole.jobs) {
    ASSERT_TRUE(streamed.jobs.contains(job)) << job;
    const auto& other = streamed.jobs.at(job);
    EXPECT_EQ(other.cents, spend.cents) << job;
    EXPECT_EQ(other.steps, spend.steps) << job;
    EXPECT_EQ(other.tokens, spend.tokens) << job;
    EXPECT_EQ(other.history, spend.history) << job;
  }
  EXPECT_EQ(whole.recent.size(), receipt::kRecentRows);
  EXPECT_EQ(whole.jobs.size(), receipt::kMaxJobs);

  Ledger ledger(kMay);
  ledger.attach(dir.path(), kMay);
  EXPECT_EQ(ledger.current_month().totals, whole.totals);
}

// With its parsing shared among threads, the rebuild gives the month and the tail of one thread's
// pass, whatever the number of threads and the size of the blocks (from one byte, every line
// crossing a block's end, to blocks larger than the file).
TEST(Ledger, ASharedRebuildIsTheRebuildOfOneThread) {
  TempDir dir;
  const auto path = dir / "2026-05.jsonl";
  struct Case {
    std::string name;
    std::string text;
  };
  const Case files[] = {
      {"mixed", mixed_month_text()},
      {"one line without a line feed", line_of(row_at(kMay, 1)).substr(0, 10'000) + "x"},
      {"one row", line_of(row_at(kMay, 1))},
      {"line feeds only", std::string(5'000, '\n')},
  };
  const receipt::ParsePlan plans[] = {
      {1, 64, 0}, {2, 200, 0}, {3, 4'096, 0}, {4, 65'536, 0}, {3, 1 << 22, 0}, {1, 300, 0},
  };
  for (const Case& file : files) {
    write_file(path, file.text);
    auto alone = receipt::Month::empty("2026-05");
    receipt::MonthFileTail alone_read;
    ASSERT_TRUE(receipt::apply_month_file(path, alone, &alone_read, {0, 0, 0})) << file.name;
    for (const auto& plan : plans) {
      SCOPED_TRACE(file.name + ", " + std::to_string(plan.workers) + " workers, blocks of " +
                   std::to_string(plan.block));
      auto shared = receipt::Month::empty("2026-05");
      receipt::MonthFileTail shared_read;
      ASSERT_TRUE(receipt::apply_month_file(path, shared, &shared_read, plan));
      EXPECT_TRUE(shared == alone);
      EXPECT_EQ(shared.recent, alone.recent);
      EXPECT_EQ(shared.totals, alone.totals);
      EXPECT_EQ(shared_read, alone_read);
    }
  }
  // A file over the limit has no rows however it is read.
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(receipt::kMonthFileLimit + 1)), 0);
  auto over = receipt::Month::empty("2026-05");
  EXPECT_FALSE(receipt::apply_month_file(path, over, nullptr, {2, 1 << 20, 0}));
}

TEST(Ledger, MonthFilesOverTheLimitReadAsEmpty) {
  TempDir dir;
  const auto path = dir / "2026-05.jsonl";
  write_file(path, line_of(row_at(kMay, 1)));
  fs::resize_file(path, receipt::kMonthFileLimit);  // zeros after the row: not rows, but in limit
  EXPECT_EQ(receipt::read_month_file(path).size(), 1u);
  fs::resize_file(path, receipt::kMonthFileLimit + 1);
  EXPECT_TRUE(receipt::read_month_file(path).empty());
  Ledger ledger(kMay);
  ledger.attach(dir.path(), kMay);
  EXPECT_EQ(ledger.current_month().totals.calls, 0u);  // the row read before the limit is dropped
}

TEST(Ledger, ForgetFailsWhenAFileCannotBeDeleted) {
  TempDir dir;
  Ledger ledger(kMay);
  ledger.attach(dir.path(), kMay);
  ledger.record(row_at(kMay, 1));
  fs::create_directory(dir / "stuck.jsonl");
  write_file(dir / "stuck.jsonl" / "inside", "x");
  auto result = ledger.forget(kMay);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), models::AppError::storage("Could not clear the Receipt."));
  EXPECT_EQ(ledger.current_month().totals.calls, 1u);  // memory state left as it was
}

TEST(Month, JobSpendIsBounded) {
  auto month = receipt::Month::empty("2026-05");
  for (int i = 0; i < 400; ++i)
    month.apply(row_at(kMay + 1000 + i, 0.5, "job-" + std::to_string(i)));
  // job-0's latest call is the oldest, so it makes room for the 401st job.
  month.apply(row_at(kMay + 5000, 0.5, "job-1"));
  month.apply(row_at(kMay + 6000, 0.5, "job-new"));
  EXPECT_EQ(month.jobs.size(), 400u);
  EXPECT_FALSE(month.jobs.contains("job-0"));
  EXPECT_TRUE(month.jobs.contains("job-new"));
  EXPECT_EQ(month.jobs.at("job-1").cents, 1.0);

  auto busy = receipt::Month::empty("2026-05");
  for (int i = 0; i < 700; ++i) busy.apply(row_at(kMay + i, 0.1, "long"));
  const auto& spend = busy.jobs.at("long");
  EXPECT_EQ(spend.history.size(), 600u);
  EXPECT_EQ(spend.history.front().first, kMay + 100);
  EXPECT_DOUBLE_EQ(spend.cents, 70.0);
  EXPECT_EQ(spend.steps, 700u);
  EXPECT_EQ(busy.recent.size(), 300u);
  EXPECT_EQ(busy.recent.front().at, kMay + 400);
}

TEST(Ledger, JobSpendWindow) {
  Ledger ledger(kMay);
  ledger.record(row_at(kMay, 1.25, "j"));
  ledger.record(row_at(kMay + 10, 2.5, "j"));
  Row voice = row_at(kMay + 20, 0.25, "j");
  voice.kind = CallKind::transcription;
  ledger.record(voice);
  auto all = ledger.job_spend("j", std::nullopt);
  EXPECT_EQ(all.cents, 4.0);
  EXPECT_EQ(all.window_cents, 4.0);
  EXPECT_EQ(all.steps, 2u);
  EXPECT_EQ(all.tokens.input, 300u);
  EXPECT_EQ(ledger.job_spend("j", kMay + 10).window_cents, 2.75);
  EXPECT_EQ(ledger.job_spend("unknown", std::nullopt).cents, 0.0);
}

}  // namespace

namespace {

// The month a ledger attached with `ahead` holds, from a fresh ledger on the folder.
receipt::Month attached_month(const TempDir& dir, std::optional<receipt::MonthRead> ahead) {
  Ledger ledger(kMay);
  ledger.attach(dir.path(), kMay, std::move(ahead));
  return ledger.current_month();
}

}  // namespace

// A month read ahead is taken only while it is what attaching would read: of the same month, with
// the month file still of the size and last bytes it was read with. Otherwise the file is read
// again, so a row written or changed in between still counts.
TEST(Ledger, AMonthReadAheadIsTakenOnlyForTheFileAsItWasRead) {
  struct Case {
    const char* name;
    bool summary;                                 // a month summary beside the file when read ahead
    std::function<void(const fs::path&)> change;  // done to the month file after the read
    std::string month = "2026-05";
  };
  const auto append = [](const fs::path& file) {
    write_file(file, read_file(file) + line_of(row_at(kMay + 5, 7)));
  };
  // The last row's cents from 2 to 9: the same size, other last bytes.
  const auto rewrite = [](const fs::path& file) {
    std::string text = read_file(file);
    const size_t at = text.rfind("\"cents\":2");
    ASSERT_NE(at, std::string::npos);
    text[at + 8] = '9';
    write_file(file, text);
  };
  const Case cases[] = {
      {"unchanged", false, nullptr},
      {"unchanged, from the summary", true, nullptr},
      {"a row appended", false, append},
      {"a row appended, from the summary", true, append},
      {"a row rewritten", false, rewrite},
      {"a row rewritten, from the summary", true, rewrite},
      {"removed", false, [](const fs::path& file) { fs::remove(file); }},
      {"read for another month", false, nullptr, "2026-04"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir / "2026-05.jsonl";
    std::string text;
    for (int i = 0; i < 40; ++i) text += line_of(row_at(kMay + static_cast<uint64_t>(i), 2));
    write_file(file, text);
    if (c.summary) {
      Ledger ledger(kMay);
      ledger.attach(dir.path(), kMay);
      ASSERT_TRUE(ledger.save_summary());
    }
    auto ahead = receipt::read_month(dir.path(), c.month);
    ASSERT_TRUE(ahead.whole);
    ASSERT_EQ(ahead.from_summary, c.summary && c.month == "2026-05");
    if (c.change) c.change(file);
    const receipt::Month expected = attached_month(dir, std::nullopt);
    EXPECT_TRUE(attached_month(dir, std::move(ahead)) == expected);
  }
}

// A month read ahead from its file leaves the ledger as a rebuild does: it knows the file and
// summarises it at the end, and the next start-up loads that summary.
TEST(Ledger, AMonthReadAheadIsSummarisedAsARebuiltOne) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 40; ++i) text += line_of(row_at(kMay + static_cast<uint64_t>(i), 2));
  write_file(dir / "2026-05.jsonl", text);
  receipt::Month served;
  {
    Ledger ledger(kMay);
    ledger.attach(dir.path(), kMay, receipt::read_month(dir.path(), "2026-05"));
    ledger.record(row_at(kMay + 100, 3));
    ASSERT_TRUE(ledger.save_summary());
    served = ledger.current_month();
  }
  auto next = receipt::read_month(dir.path(), "2026-05");
  EXPECT_TRUE(next.from_summary);
  EXPECT_TRUE(next.value.totals == served.totals);
  EXPECT_EQ(next.value.totals.calls, 41u);
}

// Rows of many kinds for a month's tables to take in: more hosts and models than a month mostly
// has, every trigger and kind, rows without a model, jobs called in runs and jobs called once
// (past the number a month keeps), failed calls, over a few days of May.
Row varied_row(size_t i) {
  Row r = row_at(kMay + i * 600'000, 0.0001 * static_cast<double>(i % 977),
                 i % 3 == 0 ? "run-" + std::to_string(i / 10) : "job-" + std::to_string(i));
  r.trigger = static_cast<Trigger>(i % receipt::kTriggerCount);
  r.kind = static_cast<CallKind>(i % 6);
  r.host = "h" + std::to_string(i * 7 % 11) + ".example.com";
  if (i % 9 == 0) {
    r.model.reset();
  } else {
    r.model = "model-" + std::to_string(i % 10) + (i % 2 ? "-with-a-longer-name" : "");
  }
  if (i % 25 == 0) r.job.reset();
  r.ok = i % 13 != 0;
  r.tokens.input = i;
  r.tokens.output = i % 7 == 0 ? 0 : UINT64_MAX / 3;
  r.tokens.audio_input = i % 4;
  r.content.push_back({receipt::outbound::PartKind::image, 1, i * 1'000, 0});
  return r;
}

receipt::Month without_jobs(receipt::Month month) {
  month.jobs.clear();
  return month;
}

// The month a ledger holds as it records is the month its file rebuilds into, and the month of
// applying the same rows one by one: every table, the recent rows (oldest first, before and after
// the ring of them turns), each job's spend and, once saved, the summary of the month.
TEST(Ledger, TheMonthRecordedIsTheMonthOfItsFile) {
  const size_t counts[] = {0,
                           1,
                           receipt::kRecentRows - 1,
                           receipt::kRecentRows,
                           receipt::kRecentRows + 1,
                           2 * receipt::kRecentRows + 7};
  for (size_t count : counts) {
    SCOPED_TRACE(std::to_string(count) + " rows");
    TempDir dir;
    Ledger ledger(kMay);
    ledger.attach(dir.path(), kMay);
    auto applied = receipt::Month::empty("2026-05");
    std::deque<Row> newest;
    for (size_t i = 0; i < count; ++i) {
      const Row row = varied_row(i);
      applied.apply(row);
      newest.push_back(row);
      if (newest.size() > receipt::kRecentRows) newest.pop_front();
      ledger.record(varied_row(i));
    }
    auto rebuilt = receipt::Month::empty("2026-05");
    ASSERT_TRUE(receipt::apply_month_file(dir / "2026-05.jsonl", rebuilt));
    EXPECT_TRUE(rebuilt == applied);
    const receipt::Month held = ledger.current_month();
    EXPECT_EQ(held.recent, newest);
    EXPECT_TRUE(held == without_jobs(rebuilt));
    for (const auto& [job, spend] : applied.jobs) {
      const receipt::JobUsage usage = ledger.job_spend(job, std::nullopt);
      EXPECT_EQ(usage.cents, spend.cents) << job;
      EXPECT_EQ(usage.steps, spend.steps) << job;
      EXPECT_EQ(usage.tokens, spend.tokens) << job;
    }
    if (count > receipt::kMaxJobs) {  // more jobs than a month keeps
      EXPECT_EQ(applied.jobs.size(), receipt::kMaxJobs);
      EXPECT_EQ(ledger.job_spend("job-1", std::nullopt).cents, 0.0);  // made room for later ones
    }
    if (count == 0) continue;  // no month file: nothing to summarise
    ASSERT_TRUE(ledger.save_summary());
    const auto summary = receipt::load_summary(dir.path(), "2026-05");
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->month == rebuilt);
    // The recent rows went into the summary and are the ledger's still.
    EXPECT_TRUE(ledger.current_month() == held);
    ledger.record(varied_row(count));
    applied.apply(varied_row(count));
    EXPECT_TRUE(ledger.current_month() == without_jobs(applied));
  }
}

// A month the ledger starts afresh, or takes from its folder, is counted from its own rows only:
// nothing the ledger had found for the rows before is taken for the month after.
TEST(Ledger, AMonthTakenOverCountsItsOwnRowsOnly) {
  struct Case {
    std::string name;
    // What happens after some rows of May were recorded, in memory or in the folder; the file
    // of the month the ledger holds afterwards.
    std::function<std::string(Ledger&, const fs::path& folder)> then;
  };
  const Case cases[] = {
      {"the month changes",
       [](Ledger& ledger, const fs::path&) {
         Row june = varied_row(3);
         june.at = kJune;
         ledger.record(june);
         return std::string("2026-06");
       }},
      {"the receipt is cleared",
       [](Ledger& ledger, const fs::path&) {
         EXPECT_TRUE(ledger.forget(kMay));
         return std::string("2026-05");
       }},
      {"the rows in memory are taken into a folder's month",
       [](Ledger& ledger, const fs::path& folder) {
         write_file(folder / "2026-05.jsonl", line_of(varied_row(50)) + line_of(varied_row(51)));
         ledger.attach(folder, kMay);
         return std::string("2026-05");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Ledger ledger(kMay);
    const bool in_memory = c.name.find("memory") != std::string::npos;
    if (!in_memory) ledger.attach(dir.path(), kMay);
    for (size_t i = 0; i < 40; ++i) ledger.record(varied_row(i));
    const std::string month = c.then(ledger, dir.path());
    // Rows of the same hosts, models, triggers and jobs as before.
    for (size_t i = 0; i < 40; ++i) {
      Row row = varied_row(i);
      if (month == "2026-06") row.at = kJune + i;
      ledger.record(std::move(row));
    }
    auto rebuilt = receipt::Month::empty(month);
    ASSERT_TRUE(receipt::apply_month_file(dir / (month + ".jsonl"), rebuilt));
    EXPECT_TRUE(ledger.current_month() == without_jobs(rebuilt));
    for (const auto& [job, spend] : rebuilt.jobs)
      EXPECT_EQ(ledger.job_spend(job, std::nullopt).cents, spend.cents) << job;
  }
}
