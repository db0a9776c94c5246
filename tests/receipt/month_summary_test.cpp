// The month summary against the rebuild it stands in for: a month loaded from a summary is the
// month rebuilt from its file, field for field and job for job in the order they are held; a
// summary that does not name the month file as it is now, or does not read cleanly, is passed
// over and the month is rebuilt.

#include "receipt/month_summary.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "receipt/dates.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using receipt::CallKind;
using receipt::Ledger;
using receipt::Month;
using receipt::MonthFileTail;
using receipt::Row;
using receipt::Trigger;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

constexpr uint64_t kMay = 1'778'846'400'000;  // 2026-05-15, midday
constexpr uint64_t kDay = 86'400'000;

struct Shape {
  const char* name;
  size_t rows;
  size_t jobs;  // distinct job ids; over 400 makes the table let jobs go
  bool torn_end;
  bool damaged_lines;
};

// Rows over the first four weeks of May, with many days, hosts, models and jobs, and times
// that repeat so that jobs tie on their latest call.
std::string month_text(const Shape& shape, uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  std::string text;
  for (size_t i = 0; i < shape.rows; ++i) {
    Row r;
    r.at = kMay - 13 * kDay + (kDay * 27 * i / shape.rows) / 1000 * 1000;
    r.trigger = static_cast<Trigger>(pick(receipt::kTriggerCount));
    r.kind = static_cast<CallKind>(pick(6));
    r.host = "host-" + std::to_string(pick(25)) + ".example.com";
    if (pick(5) != 0) r.model = "model-" + std::to_string(pick(12));
    if (pick(4) == 0) r.via = pick(2) ? "hold" : "toggle";
    const uint32_t parts = pick(4);
    for (uint32_t p = 0; p < parts; ++p)
      r.content.push_back(
          {static_cast<receipt::outbound::PartKind>(pick(7)), static_cast<uint32_t>(1 + pick(3)),
           pick(2) ? uint64_t{pick(500'000)} : 0, pick(3) ? 0 : uint64_t{pick(900)}});
    if (pick(6) == 0) r.veils = pick(5);
    r.tokens.input = pick(40'000);
    r.tokens.output = pick(3) ? pick(4'000) : 0;
    r.tokens.audio_input = pick(8) == 0 ? pick(9'000) : 0;
    if (pick(5) == 0) r.seconds = pick(90'000) / 1000.0;
    r.cents = pick(7) == 0 ? 0 : pick(1'000'000) / 7'777.0;  // sums that keep rounding
    r.basis = static_cast<receipt::TokenBasis>(pick(3));
    if (pick(2)) r.price = static_cast<receipt::PriceBasis>(pick(3));
    r.ok = pick(25) != 0;
    if (shape.jobs > 0 && pick(3) != 0) r.job = "job-" + std::to_string(pick(shape.jobs));
    text += *receipt::row_line(r);
    if (shape.damaged_lines) {
      if (i % 53 == 0) text.insert(text.size() - 1, "\r");
      if (i % 61 == 0) text += "{\"at\":1,\"trigger\":\"app\"\n";
      if (i % 67 == 0) text += "\xff\xfe not text\n";
      if (i % 71 == 0) text += "\n";
    }
  }
  if (shape.torn_end && !text.empty()) text.resize(text.size() - 17);
  return text;
}

std::vector<std::string> job_order(const Month& m) {
  std::vector<std::string> order;
  for (const auto& entry : m.jobs) order.push_back(entry.first);
  return order;
}

// The same month, down to the order its jobs are held in (which decides ties of a full table).
void expect_same_month(const Month& loaded, const Month& rebuilt) {
  EXPECT_EQ(loaded.month, rebuilt.month);
  EXPECT_EQ(loaded.totals, rebuilt.totals);
  EXPECT_EQ(loaded.by_trigger, rebuilt.by_trigger);
  EXPECT_EQ(loaded.by_day, rebuilt.by_day);
  EXPECT_EQ(loaded.by_host, rebuilt.by_host);
  EXPECT_EQ(loaded.by_model, rebuilt.by_model);
  EXPECT_EQ(loaded.recent, rebuilt.recent);
  EXPECT_EQ(loaded.jobs, rebuilt.jobs);
  EXPECT_TRUE(loaded == rebuilt);
  EXPECT_EQ(job_order(loaded), job_order(rebuilt));
  EXPECT_EQ(loaded.jobs.bucket_count(), rebuilt.jobs.bucket_count());
}

Month rebuild(const fs::path& file, MonthFileTail* read = nullptr) {
  Month m = Month::empty("2026-05");
  EXPECT_TRUE(receipt::apply_month_file(file, m, read));
  return m;
}

// A ledger that attaches to the folder and saves the month summary, as a clean start and end of
// the process leave it.
void summarise(const fs::path& folder) {
  Ledger ledger(kMay);
  ledger.attach(folder, kMay);
  EXPECT_TRUE(ledger.save_summary());
}

const Shape kShapes[] = {
    {"one row", 1, 1, false, false},
    {"quiet month", 40, 3, false, false},
    {"torn last line", 900, 20, true, false},
    {"damaged lines", 2'500, 60, false, true},
    {"jobs over the cap", 6'000, 700, true, true},
    {"no jobs", 1'200, 0, false, false},
};

TEST(MonthSummary, ALoadedMonthIsTheRebuiltMonth) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    TempDir dir;
    const auto path = dir / "2026-05.jsonl";
    write_file(path, month_text(shape, 7 + static_cast<uint32_t>(shape.rows)));
    MonthFileTail read;
    const Month rebuilt = rebuild(path, &read);
    EXPECT_EQ(read.size, fs::file_size(path));
    EXPECT_EQ(read.tail, read_file(path).substr(read.size - std::min<uint64_t>(read.size, 4096)));

    auto bytes = receipt::encode_summary(rebuilt, read);
    ASSERT_TRUE(bytes);
    auto decoded = receipt::decode_summary(*bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->file, read);
    expect_same_month(decoded->month, rebuilt);
    EXPECT_EQ(receipt::encode_summary(decoded->month, decoded->file), bytes);

    // The same through the ledger: the first start rebuilds and saves a summary, the second
    // loads it, and both go on alike with the rows that follow.
    Ledger first(kMay);
    first.attach(dir.path(), kMay);
    EXPECT_FALSE(fs::exists(dir / receipt::kSummaryFile));  // the rebuild writes none itself
    ASSERT_TRUE(first.save_summary());
    auto loaded = receipt::load_summary(dir.path(), "2026-05");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->file, read);
    expect_same_month(loaded->month, rebuilt);
    Ledger second(kMay);
    second.attach(dir.path(), kMay);
    EXPECT_TRUE(second.current_month() == first.current_month());
    for (size_t j = 0; j < std::max<size_t>(shape.jobs, 1); ++j) {
      const std::string job = "job-" + std::to_string(j);
      const auto a = first.job_spend(job, kMay - 5 * kDay);
      const auto b = second.job_spend(job, kMay - 5 * kDay);
      EXPECT_EQ(b.cents, a.cents) << job;
      EXPECT_EQ(b.window_cents, a.window_cents) << job;
      EXPECT_EQ(b.tokens, a.tokens) << job;
      EXPECT_EQ(b.steps, a.steps) << job;
    }
  }
}

// Loaded and rebuilt months take the same rows alike afterwards, down to which job a full table
// lets go when several jobs' latest calls share a time.
TEST(MonthSummary, ALoadedMonthGoesOnAsTheRebuiltOne) {
  TempDir dir;
  const auto path = dir / "2026-05.jsonl";
  write_file(path, month_text({"full", 3'000, 450, false, false}, 99));
  MonthFileTail read;
  Month rebuilt = rebuild(path, &read);
  ASSERT_EQ(rebuilt.jobs.size(), receipt::kMaxJobs);
  auto decoded = receipt::decode_summary(*receipt::encode_summary(rebuilt, read));
  ASSERT_TRUE(decoded);
  Month& loaded = decoded->month;
  for (int i = 0; i < 300; ++i) {
    Row r;
    r.at = kMay - 20 * kDay;  // older than every job's latest call: all new jobs tie
    r.host = "h";
    r.cents = 0.5;
    r.job = "new-" + std::to_string(i);
    rebuilt.apply(r);
    loaded.apply(r);
  }
  expect_same_month(loaded, rebuilt);
}

// A summary that reads cleanly and names the month file's size and last bytes is used without
// reading the rows: bytes changed in the middle of the file are not seen.
TEST(MonthSummary, AMatchingSummaryIsUsedWithoutReadingTheRows) {
  TempDir dir;
  const auto path = dir / "2026-05.jsonl";
  const std::string text = month_text({"busy", 3'000, 30, false, false}, 5);
  write_file(path, text);
  const Month rebuilt = rebuild(path);
  summarise(dir.path());
  std::string changed = text;
  changed.replace(100, 30'000, 30'000, '#');
  write_file(path, changed);
  Ledger ledger(kMay);
  ledger.attach(dir.path(), kMay);
  EXPECT_EQ(ledger.current_month().totals, rebuilt.totals);
}

std::string with_checksum(std::string body) {
  const uint32_t crc =
      static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(body.data()),
                                  static_cast<uInt>(body.size())));
  for (int i = 0; i < 4; ++i) body.push_back(static_cast<char>(crc >> (8 * i)));
  return body;
}

// Every summary that does not name the month file as it is, or cannot be trusted, is passed over:
// the month is rebuilt from the file (and a new summary saved for it). Each case also changes
// the middle of the file, so that a summary used by mistake would show in the totals.
TEST(MonthSummary, ASummaryThatDoesNotMatchIsPassedOver) {
  const std::string text = month_text({"month", 2'000, 40, false, true}, 11);
  const std::string row = *receipt::row_line([] {
    Row r;
    r.at = kMay;
    r.host = "late.example.com";
    r.cents = 3.5;
    return r;
  }());
  std::string other_row = row;
  other_row.replace(other_row.find("late"), 4, "lade");
  // Same length as the row in the middle of the file that it stands in for.
  auto overwrite_middle = [](std::string s) {
    s.replace(s.size() / 2, 2'000, 2'000, '#');
    return s;
  };
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> file;  // the month file after the summary
    std::function<std::string(std::string)> summary;      // the summary bytes as found
  };
  auto same = [](std::string s) { return s; };
  auto body = [](const std::string& s) { return s.substr(0, s.size() - 4); };
  const Case cases[] = {
      {"file appended to", [&](const std::string& t) { return t + row; }, same},
      {"file cut short", [&](const std::string& t) { return t.substr(0, t.size() - 40); }, same},
      {"same size, other last line",
       [&](const std::string& t) {
         std::string s = overwrite_middle(t);
         return s.replace(s.size() - other_row.size(), other_row.size(), other_row);
       },
       same},
      {"file emptied", [](const std::string&) { return std::string(); }, same},
      {"summary damaged", overwrite_middle,
       [](std::string s) {
         s[s.size() / 2] ^= 0x20;
         return s;
       }},
      {"summary cut short", overwrite_middle, [](std::string s) { return s.substr(0, 300); }},
      {"summary of another version", overwrite_middle,
       [&](std::string s) {
         s = body(s);
         s[8] = 2;
         return with_checksum(s);
       }},
      {"summary of another month", overwrite_middle,
       [&](std::string s) {
         s = body(s);
         const size_t at = s.find("2026-05");
         s.replace(at, 7, "2026-04");
         return with_checksum(s);
       }},
      {"summary with bytes after it", overwrite_middle,
       [&](std::string s) { return with_checksum(body(s) + "x"); }},
      {"not a summary", overwrite_middle, [](std::string) { return std::string("{}\n"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir / "2026-05.jsonl";
    write_file(path, text + row);
    summarise(dir.path());
    const auto summary_path = dir / receipt::kSummaryFile;
    ASSERT_TRUE(receipt::load_summary(dir.path(), "2026-05"));
    write_file(summary_path, c.summary(read_file(summary_path)));
    write_file(path, c.file(text + row));

    EXPECT_FALSE(receipt::load_summary(dir.path(), "2026-05"));
    Month expected = Month::empty("2026-05");
    ASSERT_TRUE(receipt::apply_month_file(path, expected));
    Ledger ledger(kMay);
    ledger.attach(dir.path(), kMay);
    Month copy = expected;
    copy.jobs.clear();
    EXPECT_TRUE(ledger.current_month() == copy);
    // The save after the rebuild names the file as it is now; an empty file is not summarised.
    const bool saved = ledger.save_summary();
    auto again = receipt::load_summary(dir.path(), "2026-05");
    if (fs::file_size(path) == 0) {
      EXPECT_FALSE(saved);
      EXPECT_FALSE(again);
    } else {
      EXPECT_TRUE(saved);
      ASSERT_TRUE(again);
      expect_same_month(again->month, expected);
    }
  }
}

// The days were found in one time zone: in another the summary is passed over, as its days
// would not be the rebuild's.
TEST(MonthSummary, AnotherTimeZoneRebuildsTheMonth) {
  const char* before = std::getenv("TZ");
  const std::optional<std::string> saved =
      before ? std::optional<std::string>(before) : std::nullopt;
  auto set_zone = [](const char* tz) {
    if (tz) {
      ::setenv("TZ", tz, 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  };
  TempDir dir;
  const auto path = dir / "2026-05.jsonl";
  write_file(path, month_text({"days", 800, 5, false, false}, 3));
  set_zone("UTC0");
  summarise(dir.path());
  EXPECT_TRUE(receipt::load_summary(dir.path(), "2026-05"));
  set_zone("XST-9");
  EXPECT_FALSE(receipt::load_summary(dir.path(), "2026-05"));
  Ledger ledger(kMay);
  ledger.attach(dir.path(), kMay);
  const Month rebuilt = rebuild(path);
  EXPECT_EQ(ledger.current_month().by_day, rebuilt.by_day);
  EXPECT_TRUE(ledger.save_summary());
  EXPECT_TRUE(receipt::load_summary(dir.path(), "2026-05"));
  set_zone(saved ? saved->c_str() : nullptr);
}

// The summary is no month file: the month views and the pruning of old month files pass it by,
// and clearing the receipt removes it with the month files.
TEST(MonthSummary, TheSummaryIsNoMonthFileAndGoesWithThem) {
  EXPECT_FALSE(receipt::is_month_file_name(receipt::kSummaryFile));
  TempDir dir;
  write_file(dir / "2026-05.jsonl", month_text({"month", 50, 2, false, false}, 1));
  Ledger ledger(kMay);
  ledger.attach(dir.path(), kMay);
  ASSERT_TRUE(ledger.save_summary());
  ASSERT_TRUE(fs::exists(dir / receipt::kSummaryFile));
  EXPECT_EQ(ledger.months(), std::vector<std::string>{"2026-05"});
  ASSERT_TRUE(ledger.forget(kMay));
  EXPECT_FALSE(fs::exists(dir / receipt::kSummaryFile));
  EXPECT_FALSE(receipt::load_summary(dir.path(), "2026-05"));
}

// A month file that cannot be read through is rebuilt as empty, as before, and no summary says
// otherwise.
TEST(MonthSummary, AFileOverTheLimitIsNeverSummarised) {
  TempDir dir;
  const auto path = dir / "2026-05.jsonl";
  write_file(path, month_text({"month", 20, 2, false, false}, 2));
  fs::resize_file(path, receipt::kMonthFileLimit + 1);
  Ledger ledger(kMay);
  ledger.attach(dir.path(), kMay);
  EXPECT_EQ(ledger.current_month().totals.calls, 0u);
  EXPECT_FALSE(ledger.save_summary());
  EXPECT_FALSE(fs::exists(dir / receipt::kSummaryFile));
}

// A summary saved after rows were appended names the month file as the ledger left it.

// A row of the month at `at`, varied the way month_text varies them; `long_text` gives it a
// host longer than a summary's tail.
Row appended_row(std::mt19937& rng, uint64_t at, bool long_text = false) {
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  Row r;
  r.at = at;
  r.trigger = static_cast<Trigger>(pick(receipt::kTriggerCount));
  r.kind = static_cast<CallKind>(pick(6));
  r.host = long_text ? std::string(5'000, 'h') + ".example.com"
                     : "host-" + std::to_string(pick(9)) + ".example.com";
  if (pick(4) != 0) r.model = "model-" + std::to_string(pick(5));
  r.tokens.input = pick(40'000);
  r.cents = pick(1'000'000) / 7'777.0;
  r.ok = pick(25) != 0;
  if (pick(3) != 0) r.job = "job-" + std::to_string(pick(30));
  return r;
}

// How the month file is before the ledger attaches, and what is recorded before the save.
struct SaveCase {
  const char* name;
  std::optional<Shape> file;  // none: no month file yet
  bool summary_first;         // the ledger loads a summary of the file rather than rebuilding
  size_t rows;
  bool long_rows;     // every 7th row longer than the tail a summary names
  bool older_rows;    // every 5th row of April, so that the file is left and opened again
  bool forget_first;  // the receipt is cleared before the rows
};

TEST(MonthSummary, ASummarySavedAfterAppendsLoadsAsTheRebuiltMonth) {
  const SaveCase cases[] = {
      {"no file yet", std::nullopt, false, 30, false, false, false},
      {"after a rebuild", Shape{"month", 1'500, 40, false, false}, false, 200, false, false, false},
      {"torn end", Shape{"torn", 300, 10, true, true}, false, 20, false, false, false},
      {"after a loaded summary", Shape{"month", 1'500, 40, false, false}, true, 200, false, false,
       false},
      {"rows longer than the tail", Shape{"month", 100, 5, false, false}, false, 40, true, false,
       false},
      {"rows of an older month between", Shape{"month", 400, 5, false, false}, true, 60, false,
       true, false},
      {"after a clear", Shape{"month", 400, 5, false, false}, false, 25, false, false, true},
  };
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir / "2026-05.jsonl";
    if (c.file) write_file(path, month_text(*c.file, 17));
    if (c.summary_first) {
      Ledger ledger(kMay);
      ledger.attach(dir.path(), kMay);
      ASSERT_TRUE(ledger.save_summary());
    }
    std::mt19937 rng(static_cast<uint32_t>(c.rows));
    Ledger ledger(kMay);
    ledger.attach(dir.path(), kMay);
    if (c.forget_first) {
      ASSERT_TRUE(ledger.forget(kMay));
    }
    for (size_t i = 0; i < c.rows; ++i) {
      const uint64_t at = c.older_rows && i % 5 == 0 ? kMay - 30 * kDay : kMay + i * 1'000;
      ledger.record(appended_row(rng, at, c.long_rows && i % 7 == 0));
    }
    ASSERT_TRUE(ledger.save_summary());

    auto loaded = receipt::load_summary(dir.path(), "2026-05");
    ASSERT_TRUE(loaded);
    MonthFileTail read;
    const Month rebuilt = rebuild(path, &read);
    EXPECT_EQ(loaded->file, read);
    expect_same_month(loaded->month, rebuilt);
    Ledger next(kMay);
    next.attach(dir.path(), kMay);
    EXPECT_TRUE(next.current_month() == ledger.current_month());
  }
}

// A row appended after the save leaves the summary naming the file as it was: it is passed over
// and the month rebuilt with the row; a save then names the file with it.
TEST(MonthSummary, AnAppendAfterASaveMakesTheSummaryStale) {
  TempDir dir;
  write_file(dir / "2026-05.jsonl", month_text({"month", 600, 12, false, false}, 23));
  std::mt19937 rng(4);
  Ledger ledger(kMay);
  ledger.attach(dir.path(), kMay);
  ledger.record(appended_row(rng, kMay));
  ASSERT_TRUE(ledger.save_summary());
  ASSERT_TRUE(receipt::load_summary(dir.path(), "2026-05"));
  ledger.record(appended_row(rng, kMay + 1'000));
  EXPECT_FALSE(receipt::load_summary(dir.path(), "2026-05"));
  const uint64_t calls = ledger.current_month().totals.calls;
  {
    Ledger next(kMay);
    next.attach(dir.path(), kMay);
    EXPECT_EQ(next.current_month().totals.calls, calls);
  }
  ASSERT_TRUE(ledger.save_summary());
  auto loaded = receipt::load_summary(dir.path(), "2026-05");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->month.totals.calls, calls);
}

// A month file that another hand changed while the ledger had it closed is not the month the
// ledger holds: no summary names it, and the next start rebuilds it.
TEST(MonthSummary, AFileChangedBehindTheLedgerIsNotSummarised) {
  TempDir dir;
  const auto path = dir / "2026-05.jsonl";
  write_file(path, month_text({"month", 200, 4, false, false}, 8));
  std::mt19937 rng(9);
  Ledger ledger(kMay);
  ledger.attach(dir.path(), kMay);
  ledger.record(appended_row(rng, kMay - 30 * kDay));  // leaves the May file for April's
  write_file(path, read_file(path) + *receipt::row_line(appended_row(rng, kMay)));
  ledger.record(appended_row(rng, kMay + 1'000));  // opens the May file again
  EXPECT_FALSE(ledger.save_summary());
  EXPECT_FALSE(fs::exists(dir / receipt::kSummaryFile));
}

// A save that cannot put its file in place leaves no temporary file behind and changes neither
// the month file, nor what stands at the summary's name, nor the month held.
TEST(MonthSummary, ASaveThatFailsLeavesNoTemporaryAndChangesNothing) {
  TempDir dir;
  const auto path = dir / "2026-05.jsonl";
  write_file(path, month_text({"month", 300, 6, false, false}, 31));
  std::mt19937 rng(2);
  Ledger ledger(kMay);
  ledger.attach(dir.path(), kMay);
  ledger.record(appended_row(rng, kMay));
  // A folder in the summary's place, with a file in it, cannot be renamed over.
  fs::create_directory(dir / receipt::kSummaryFile);
  write_file(dir / receipt::kSummaryFile / "kept", "kept");
  auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const auto names_before = entries();
  const std::string file_before = read_file(path);
  const Month month_before = ledger.current_month();

  EXPECT_FALSE(ledger.save_summary());
  EXPECT_EQ(entries(), names_before);
  EXPECT_EQ(read_file(path), file_before);
  EXPECT_EQ(read_file(dir / receipt::kSummaryFile / "kept"), "kept");
  EXPECT_TRUE(ledger.current_month() == month_before);

  // Once the name is free again the same ledger saves the month it holds.
  fs::remove_all(dir / receipt::kSummaryFile);
  ASSERT_TRUE(ledger.save_summary());
  auto loaded = receipt::load_summary(dir.path(), "2026-05");
  ASSERT_TRUE(loaded);
  expect_same_month(loaded->month, rebuild(path));
}

}  // namespace
