/*
 * Exercises the HTTP answers of the receipt routes from request to reply body, with the ledger and
 * its folder doing their real work underneath. A test prepares state by recording rows directly,
 * by posting to the routes, or by writing month files, then sends requests and compares status,
 * content type and JSON. Files written by hand count as history only for a ledger opened after
 * them, so such tests write first and call start() next. Within a test the state carries on from
 * request to request, and many later expectations rest on what earlier posts stored or were
 * refused.
 */
#include "receipt/routes.hpp"

#include <ctime>
#include <filesystem>

#include <gtest/gtest.h>

#include "receipt/dates.hpp"
#include "receipt/ledger.hpp"
#include "receipt/month_summary.hpp"
#include "receipt/summaries.hpp"
#include "support/local_zone.hpp"
#include "support/route_harness.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using models::json::Sorted;
using receipt::CallKind;
using receipt::Ledger;
using receipt::Row;
using receipt::Trigger;
using receipt::api::AgentLookups;

using testing_support::local_noon;

// The fixed values matter to the expectations: ten input tokens per row let token sums be counted
// by hand, and the job trigger makes a row count as a job step in the estimates even when no job
// id is given.
Row row_at(uint64_t at, double cents = 1, std::optional<std::string> job = std::nullopt) {
  Row r;
  r.at = at;
  r.trigger = Trigger::job;
  r.host = "api.example.com";
  r.kind = CallKind::responses;
  r.model = "gpt-6-luna";
  r.tokens.input = 10;
  r.cents = cents;
  r.basis = receipt::TokenBasis::usage;
  r.job = std::move(job);
  return r;
}

struct Reply {
  int status = 0;
  std::string type;
  std::string body;
  Sorted json() const { return Sorted::parse(body); }
  std::string error() const { return json().value("error", std::string("<none>")); }
};

// A ledger of the test's own, attached to a fresh folder, behind the real route table.
class Receipt : public ::testing::Test {
 protected:
  void SetUp() override { start(); }

  // `at` is when the ledger opens: an earlier month stands for a calendar month that has ended
  // without a row of the new month yet.
  void start(AgentLookups lookups = {}, uint64_t at = models::now_ms()) {
    // The harness shares ownership of the ledger, so it has to go first. Assigning the new ledger
    // then releases the last owner of the old one, which is destroyed before attach() opens the
    // same folder again. This is what lets a second start() within a test stand for a restart.
    harness.reset();
    ledger = std::make_shared<Ledger>(at);
    ledger->attach(folder(), at);
    harness = std::make_unique<testing_support::RouteHarness>(
        app::AppState{.ledger = ledger,
                      .agent_lookups = std::make_shared<const AgentLookups>(std::move(lookups))},
        receipt::api::routes());
  }

  fs::path folder() const { return dir / "receipt"; }

  // An absent body and an empty one differ: without a body no Content-Type header is sent at all,
  // whatever `type` says. Passing nullopt as the type sends a body without the header.
  Reply send(std::string method, std::string target, std::optional<std::string> body = {},
             std::optional<std::string> type = "application/json") {
    http::Request r = testing_support::request(std::move(method), std::move(target));
    if (body) {
      if (type) r.headers.emplace_back("Content-Type", *type);
      r.body = *body;
    }
    http::Response response = harness->send(r);
    return {response.status, std::string(response.header("content-type").value_or("")),
            response.body};
  }
  Reply get(std::string target) { return send("GET", std::move(target)); }
  Reply post(std::string target, std::string body) {
    return send("POST", std::move(target), std::move(body));
  }

  // The month comes from the ledger and not from the clock. The two differ after start() with an
  // earlier time, until a row of the new month is recorded.
  std::string current() { return ledger->current_month().month; }

  // Members are destroyed in reverse order, so the harness and then the ledger are gone before the
  // temporary folder they work in.
  testing_support::TempDir dir;
  std::shared_ptr<Ledger> ledger;
  std::unique_ptr<testing_support::RouteHarness> harness;
};

TEST_F(Receipt, StatusShowsLevelPercentSourceAndEstimates) {
  auto s = get("/receipt/status");
  ASSERT_EQ(s.status, 200);
  EXPECT_EQ(s.type, "application/json");
  EXPECT_EQ(s.json()["source"], "none");
  EXPECT_EQ(s.json()["level"], "normal");
  EXPECT_FALSE(s.json().contains("percent"));
  EXPECT_EQ(s.json()["persistent"], true);
  // With no history the estimates come from the table. A part is forty steps here: 40 * 1.72 =
  // 68.8 cents.
  EXPECT_EQ(
      s.json()["estimates"],
      Sorted::parse(R"({"deepBasis":"table","deepQuestionCents":24.0,"jobBasis":"table",)"
                    R"("jobPartCents":68.8,"jobStepCents":1.72,"voicePerMinuteCents":5.024})"));

  // 89.96 percent of the budget: the status says lean, the job view (which reads the rounded
  // percent) says tight.
  ASSERT_EQ(post("/receipt/settings", R"({"monthlyBudgetCents":10000})").status, 200);
  ledger->record(row_at(models::now_ms(), 8996));
  s = get("/receipt/status");
  EXPECT_EQ(s.json()["source"], "budget");
  EXPECT_EQ(s.json()["percent"], 90.0);
  EXPECT_EQ(s.json()["level"], "lean");
  EXPECT_EQ(s.json()["spentCents"], 8996.0);
  EXPECT_EQ(get("/receipt/jobs/any").json()["level"], "tight");

  // The budget from above is still set, so this shows that a reported allowance takes precedence
  // over it as the source.
  ASSERT_EQ(post("/receipt/allowance", R"({"percent":20})").status, 200);
  EXPECT_EQ(get("/receipt/status").json()["source"], "tarvik");
}

TEST_F(Receipt, TheJobSettingsStepsShapeThePartEstimate) {
  // Ten steps in place of forty: 10 * 1.72 = 17.2 cents. Only the step lookup is given; the task
  // lookup stays empty.
  start({.task = {}, .segment_steps = [] { return 10u; }});
  EXPECT_EQ(get("/receipt/status").json()["estimates"]["jobPartCents"], 17.2);
}

TEST_F(Receipt, MonthViewsOfTheCurrentAndOtherMonths) {
  const uint64_t march = local_noon(2026, 3, 10);
  ledger->record(row_at(models::now_ms(), 2));
  // Rows go to the month of their own time, not to the month in which they are recorded, so these
  // two leave the current total at 2.0 and add up to 3 + 4 = 7.0 in March.
  ledger->record(row_at(march, 3));
  ledger->record(row_at(march, 4));

  // Leaving the month out and naming the current one must give the same view, with the list of
  // months newest first.
  for (const std::string& target :
       {std::string("/receipt/month"), "/receipt/month?month=" + current()}) {
    auto m = get(target);
    ASSERT_EQ(m.status, 200) << target;
    EXPECT_EQ(m.json()["current"], true) << target;
    EXPECT_EQ(m.json()["month"], current());
    EXPECT_EQ(m.json()["totals"]["cents"], 2.0);
    EXPECT_EQ(m.json()["months"], (std::vector<std::string>{current(), "2026-03"}));
  }

  auto m = get("/receipt/month?month=2026-03");
  ASSERT_EQ(m.status, 200);
  EXPECT_EQ(m.json()["current"], false);
  EXPECT_EQ(m.json()["totals"]["cents"], 7.0);
  EXPECT_EQ(m.json()["recent"].size(), 2u);

  // Any four-digit year; a month without a file is simply empty.
  m = get("/receipt/month?month=0001-07");
  ASSERT_EQ(m.status, 200);
  EXPECT_EQ(m.json()["current"], false);
  EXPECT_EQ(m.json()["totals"]["calls"], 0);
  EXPECT_TRUE(m.json()["byDay"].empty());

  // An empty value is refused although leaving the parameter out is fine. These all reach the
  // handler, which answers with its own JSON error; "%20" arrives there as a leading blank and is
  // not trimmed.
  for (const char* bad :
       {"2026-13", "2026-00", "", "2026-5", "%202026-05", "2026-05-01", "2026_05"}) {
    auto r = get(std::string("/receipt/month?month=") + bad);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(r.error(), "Choose a month as YYYY-MM.") << bad;
  }
}

TEST_F(Receipt, UntilTheNewMonthsFirstRowTheOldMonthStaysCurrent) {
  const uint64_t may = local_noon(2026, 5, 15);
  start({}, may);
  // The default job trigger makes these five rows job steps. Each costs 2 cents, so the step
  // estimate learned from them is 2.0 where the table would say 1.72.
  for (int i = 0; i < 5; ++i) ledger->record(row_at(may, 2));
  const std::string now_month = receipt::month_of(models::now_ms());
  // Everything below needs the clock to be outside the ledger's month. Otherwise the two months
  // would be one and the test would prove nothing, so it stops here.
  ASSERT_NE(now_month, "2026-05");

  auto m = get("/receipt/month");
  EXPECT_EQ(m.json()["month"], "2026-05");
  EXPECT_EQ(m.json()["current"], true);
  m = get("/receipt/month?month=" + now_month);
  ASSERT_EQ(m.status, 200);
  // "current" follows the ledger's month: the calendar's month is not current yet, even though it
  // is the one the clock is in.
  EXPECT_EQ(m.json()["current"], false);
  EXPECT_EQ(m.json()["totals"]["calls"], 0);

  // The status counts nothing spent in the new month, while the estimates still learn from the
  // old month's rows.
  auto s = get("/receipt/status");
  EXPECT_EQ(s.json()["spentCents"], 0.0);
  EXPECT_EQ(s.json()["estimates"]["jobBasis"], "history");
  EXPECT_EQ(s.json()["estimates"]["jobStepCents"], 2.0);
}

TEST_F(Receipt, QueriesThatDoNotFitTheirRecordAreRefusedBeforeTheHandler) {
  // The cases are an unknown key, a repeated key, a missing required key and bytes that are not
  // UTF-8. The plain text type is what tells these refusals from the handler's own, which are JSON
  // with an "error" member.
  for (const char* target :
       {"/receipt/month?month=2026-05&x=1", "/receipt/month?month=2026-05&month=2026-04",
        "/receipt/month?day=2026-05-01", "/receipt/day", "/receipt/day?",
        "/receipt/day?month=2026-05", "/receipt/day?day=2026-05-01&day=2026-05-02",
        "/receipt/day?day=%ff"}) {
    auto r = get(target);
    EXPECT_EQ(r.status, 400) << target;
    EXPECT_EQ(r.type, "text/plain; charset=utf-8") << target;
  }
  // Form decoding: "+" is a blank and percent escapes are decoded before the checks.
  EXPECT_EQ(get("/receipt/day?day=2026%2D03%2D10").status, 200);
  // The decoded blank is part of a well-formed query, so this one does get to the handler and
  // fails its date check there.
  EXPECT_EQ(get("/receipt/day?day=+2026-03-10").error(), "Choose a day as YYYY-MM-DD.");
}

TEST_F(Receipt, DayViewKeepsTheDaysRowsLastFirstAndCutsAtAThousand) {
  // The first value has the right shape but names a day that does not exist, so checking the
  // digits and dashes alone would not be enough.
  for (const char* bad : {"2026-02-30", "2026-2-03", "2026-02-03x"}) {
    auto r = get(std::string("/receipt/day?day=") + bad);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(r.error(), "Choose a day as YYYY-MM-DD.");
  }

  // Noon leaves room on both sides: the rows below are one millisecond apart and stay well within
  // the local day in any time zone. Their offsets also serve as their identity, since the row at
  // day + i is the one recorded after i others.
  const uint64_t day = local_noon(2026, 3, 10);
  // A row of the neighbouring day, recorded first, that must appear neither in the rows nor in the
  // totals.
  ledger->record(row_at(local_noon(2026, 3, 11)));
  for (uint64_t i = 0; i < 1'000; ++i) ledger->record(row_at(day + i, 0.5));
  auto d = get("/receipt/day?day=2026-03-10");
  ASSERT_EQ(d.status, 200);
  EXPECT_EQ(d.json()["day"], "2026-03-10");
  EXPECT_EQ(d.json()["rows"].size(), 1'000u);
  // Exactly a thousand rows still fit, so nothing is marked as cut.
  EXPECT_EQ(d.json()["truncated"], false);
  EXPECT_EQ(d.json()["rows"][0]["at"], day + 999);

  // One row over the limit drops the oldest from the list, so the last one shown is day + 1 and
  // not day. The totals are taken over the whole day and not over the rows shown: 1,001 * 0.5 =
  // 500.5 cents.
  ledger->record(row_at(day + 1'000, 0.5));
  d = get("/receipt/day?day=2026-03-10");
  EXPECT_EQ(d.json()["rows"].size(), 1'000u);
  EXPECT_EQ(d.json()["truncated"], true);
  EXPECT_EQ(d.json()["rows"][0]["at"], day + 1'000);
  EXPECT_EQ(d.json()["rows"][999]["at"], day + 1);
  EXPECT_EQ(d.json()["totals"]["calls"], 1'001);
  EXPECT_EQ(d.json()["totals"]["cents"], 500.5);

  // A valid day without rows is an empty view with status 200, not an error.
  d = get("/receipt/day?day=2026-03-12");
  ASSERT_EQ(d.status, 200);
  EXPECT_TRUE(d.json()["rows"].empty());
  EXPECT_EQ(d.json()["totals"]["calls"], 0);
}

TEST_F(Receipt, DayAndExportShowTheCurrentMonthsLastRowsWhenItsFileIsGone) {
  const uint64_t now = models::now_ms();
  ledger->record(row_at(now, 1));
  ledger->record(row_at(now + 1, 2));
  // The file goes away under a ledger that stays open, so whatever is still shown comes from its
  // memory.
  fs::remove(folder() / (current() + ".jsonl"));
  // The month is no longer listed, so the export has nothing to show for it ...
  EXPECT_TRUE(get("/receipt/export").json()["months"].empty());
  // ... while the day view falls back to the current month's recent rows.
  auto d = get("/receipt/day?day=" + receipt::day_of(now));
  ASSERT_EQ(d.json()["rows"].size(), 2u);
  EXPECT_EQ(d.json()["rows"][0]["cents"], 2.0);

  // A month file that gives no rows is still listed; the export then shows the recent rows.
  testing_support::write_file(folder() / (current() + ".jsonl"), "not a row\n");
  auto e = get("/receipt/export");
  ASSERT_EQ(e.json()["months"].size(), 1u);
  EXPECT_EQ(e.json()["months"][0]["rows"].size(), 2u);
}

// What the routes answer about the current month is the same whether the month was rebuilt from
// its file or loaded from the summary saved beside it after the rebuild.
TEST_F(Receipt, ViewsAreTheSameFromTheMonthSummaryAsFromTheFile) {
  const uint64_t now = models::now_ms();
  // Steps back in whole hours (3,600,000 ms) while still in the current month, so it ends less
  // than an hour after the month's start, and the rows below spread over all of the month so far.
  uint64_t first = now;
  while (receipt::month_of(first - 3'600'000) == receipt::month_of(now)) first -= 3'600'000;
  std::string text;
  std::vector<std::string> days;
  for (int i = 0; i < 1'500; ++i) {
    // The times never decrease and do not pass `now`. The remainders mix costs from 0 to 0.96
    // cents, 450 jobs and nine hosts, with every seventeenth row failed from the first on, so that
    // the totals and breakdowns have something to differ in.
    Row r = row_at(first + (now - first) * static_cast<uint64_t>(i) / 1'500, 0.01 * (i % 97),
                   "job-" + std::to_string(i % 450));
    r.host = "host-" + std::to_string(i % 9);
    r.ok = i % 17 != 0;
    text += *receipt::row_line(r);
    // Since the rows are in time order, comparing with the last day added is enough to list each
    // day once.
    if (days.empty() || days.back() != receipt::day_of(r.at)) days.push_back(receipt::day_of(r.at));
  }
  // Written past the ledger that SetUp opened, which knows nothing of these rows; only the start()
  // below reads them.
  testing_support::write_file(folder() / (current() + ".jsonl"), text);
  // The order is fixed, as the check on the rebuilt answers takes the month view by its index, 1,
  // and the two runs are compared place by place.
  auto answers = [&] {
    std::vector<std::string> all;
    for (const char* target : {"/receipt/status", "/receipt/month"})
      all.push_back(get(target).body);
    Sorted exported = get("/receipt/export").json();
    // The time of the export differs from call to call and would make equal exports look
    // different.
    exported.erase("exportedAt");
    all.push_back(exported.dump());
    for (const auto& day : days) all.push_back(get("/receipt/day?day=" + day).body);
    // 1,500 rows over 450 jobs is three full rounds and 150 more, so jobs 0 to 149 have four rows
    // and the others three. The list takes both sorts, and the first and last job.
    for (int job : {0, 1, 49, 50, 449})
      all.push_back(get("/receipt/jobs/job-" + std::to_string(job)).body);
    return all;
  };
  const auto summary = folder() / receipt::kSummaryFile;
  // With a summary in place the next start() could load it instead of reading the rows. Removing
  // one that does not exist is not an error.
  fs::remove(summary);
  start();  // rebuilt from the file
  // Has to come before the next start(), which would otherwise have no summary to load and would
  // compare a rebuild with a rebuild.
  ASSERT_TRUE(ledger->save_summary());
  ASSERT_TRUE(fs::exists(summary));
  const auto rebuilt = answers();
  EXPECT_EQ(Sorted::parse(rebuilt[1])["totals"]["calls"], 1'500);
  start();  // loaded from the summary
  const auto loaded = answers();
  ASSERT_EQ(loaded.size(), rebuilt.size());
  // Comparing inside EXPECT_TRUE makes a mismatch report the index of the answer and not two whole
  // bodies.
  for (size_t i = 0; i < loaded.size(); ++i) EXPECT_TRUE(loaded[i] == rebuilt[i]) << i;
}

TEST_F(Receipt, ExportListsMonthsOldestFirstWithinFortyThousandRows) {
  auto e = get("/receipt/export");
  ASSERT_EQ(e.status, 200);
  const Sorted empty = e.json();
  EXPECT_EQ(empty["app"], "Tarvik");
  EXPECT_EQ(empty["kind"], "receipt");
  EXPECT_EQ(empty["version"], 1);
  EXPECT_TRUE(empty["exportedAt"].is_number_unsigned());
  EXPECT_EQ(empty["note"], receipt::api::kPriceNote);
  EXPECT_TRUE(empty["months"].empty());
  EXPECT_EQ(empty["truncated"], false);

  // With two rows in the later month, 39,997 makes 39,999 and stays under the limit. 39,998 makes
  // 40,000: both later rows are still shown, yet the flag is set, because it tells that the limit
  // was reached. With 40,000 the oldest month uses up everything, and the later one is listed with
  // no rows.
  struct Case {
    size_t oldest_rows;
    bool truncated;
    size_t later_rows;
  } cases[] = {
      {39'997, false, 2},
      {39'998, true, 2},  // exactly 40,000 rows in all
      {40'000, true, 0},
  };
  for (const auto& c : cases) {
    // Both owners let go of the ledger before its folder is deleted and filled again. The files
    // must be complete before start(), as the new ledger is the one meant to find them.
    harness.reset();
    ledger.reset();
    fs::remove_all(folder());
    fs::create_directories(folder());
    std::string text;
    // The row times are plain counters from 0, far from January 2025. The export files rows under
    // the month in the file's name, so the times only show that the order within the file is kept.
    for (size_t i = 0; i < c.oldest_rows; ++i) text += *receipt::row_line(row_at(i));
    testing_support::write_file(folder() / "2025-01.jsonl", text);
    testing_support::write_file(folder() / "2025-02.jsonl",
                                *receipt::row_line(row_at(5)) + *receipt::row_line(row_at(6)));
    start();
    e = get("/receipt/export");
    ASSERT_EQ(e.status, 200);
    const Sorted doc = e.json();
    ASSERT_EQ(doc["months"].size(), 2u) << c.oldest_rows;
    EXPECT_EQ(doc["months"][0]["month"], "2025-01");
    EXPECT_EQ(doc["months"][0]["rows"].size(), c.oldest_rows);
    EXPECT_EQ(doc["months"][0]["rows"][0]["at"], 0);
    EXPECT_EQ(doc["months"][1]["month"], "2025-02");
    EXPECT_EQ(doc["months"][1]["rows"].size(), c.later_rows) << c.oldest_rows;
    EXPECT_EQ(doc["truncated"], c.truncated) << c.oldest_rows;
  }
}

TEST_F(Receipt, ForgetClearsTheRowsButKeepsTheSettings) {
  ASSERT_EQ(post("/receipt/settings", R"({"monthlyBudgetCents":500})").status, 200);
  ledger->record(row_at(models::now_ms()));
  ledger->record(row_at(local_noon(2026, 3, 10)));
  // Not a month file, but it has the same extension, and clearing takes it too.
  testing_support::write_file(folder() / "notes.jsonl", "x\n");

  // Whatever body comes with it is not looked at.
  auto f = send("POST", "/receipt/forget", "not json at all", std::nullopt);
  ASSERT_EQ(f.status, 200);
  EXPECT_EQ(f.body, R"({"forgotten":true})");
  EXPECT_FALSE(fs::exists(folder() / "2026-03.jsonl"));
  EXPECT_FALSE(fs::exists(folder() / "notes.jsonl"));
  EXPECT_TRUE(get("/receipt/export").json()["months"].empty());
  EXPECT_EQ(get("/receipt/month").json()["totals"]["calls"], 0);
  EXPECT_EQ(get("/receipt/settings").json()["settings"]["monthlyBudgetCents"], 500);

  // An entry that cannot be deleted ends it with the ledger's own error.
  fs::create_directory(folder() / "stuck.jsonl");
  f = post("/receipt/forget", "");
  EXPECT_EQ(f.status, 503);
  EXPECT_EQ(f.error(), "Could not clear the Receipt.");
}

TEST_F(Receipt, SettingsAreReplacedAsGivenAndSurviveARestart) {
  auto s = get("/receipt/settings");
  ASSERT_EQ(s.status, 200);
  // The whole text is compared to pin the limits and the key order, and to show that settings
  // without a value are left out and not sent as null.
  EXPECT_EQ(s.body,
            R"({"limits":{"maxBudgetCents":100000,"maxCapCents":10000,"maxTopUpCents":20000,)"
            R"("minBudgetCents":100,"minCapCents":5},"settings":{"pauseAtBudget":false}})");

  s = post("/receipt/settings",
           R"({"monthlyBudgetCents":500,"pauseAtBudget":true,"jobCapCents":50})");
  ASSERT_EQ(s.status, 200);
  EXPECT_EQ(s.json()["settings"],
            Sorted::parse(R"({"jobCapCents":50,"monthlyBudgetCents":500,"pauseAtBudget":true})"));
  // Needs the budget posted just before; a top-up without one is refused.
  ASSERT_EQ(post("/receipt/top-up", R"({"cents":1000})").status, 200);
  ASSERT_EQ(post("/receipt/jobs/job-1/cap", R"({"cents":300})").status, 200);

  start();  // a new ledger on the same folder, as after a restart
  s = get("/receipt/settings");
  EXPECT_EQ(s.json()["settings"]["monthlyBudgetCents"], 500);
  // Top-ups are kept under the calendar month they were made in, while job caps are kept under the
  // job's id.
  EXPECT_EQ(s.json()["settings"]["topUps"][receipt::month_of(models::now_ms())], 1000);
  EXPECT_EQ(s.json()["settings"]["jobCaps"]["job-1"], 300);
  EXPECT_EQ(get("/receipt/jobs/job-1").json()["capCents"], 300);

  // Absent and null remove a setting; the top-ups and job caps stay.
  for (const char* body : {"{}", R"({"monthlyBudgetCents":null,"jobCapCents":null})"}) {
    // A post replaces the earlier settings and does not merge with them: leaving out pauseAtBudget
    // turns it from true back to false. The second body finds both amounts already gone and shows
    // that null is accepted for them.
    s = post("/receipt/settings", body);
    ASSERT_EQ(s.status, 200) << body;
    EXPECT_FALSE(s.json()["settings"].contains("monthlyBudgetCents")) << body;
    EXPECT_FALSE(s.json()["settings"].contains("jobCapCents")) << body;
    EXPECT_EQ(s.json()["settings"]["pauseAtBudget"], false) << body;
    EXPECT_EQ(s.json()["settings"]["jobCaps"]["job-1"], 300) << body;
  }
}

TEST_F(Receipt, SettingsRefusals) {
  // Refusals come from two places. A body that does not fit its record, such as one with an
  // unknown or repeated key, a negative number, a fraction or 4294967296 (one more than 32 bits
  // hold), gets 422. A well-formed amount outside the range gets 400 with the ledger's message.
  // Text that is not JSON is also 400.
  struct Case {
    const char* body;
    int status;
    const char* error;  // the ledger's message, for its own refusals
  } cases[] = {
      {R"({"monthlyBudgetCents":99})", 400, "Choose a monthly budget from $1 to $1,000."},
      {R"({"monthlyBudgetCents":100001})", 400, "Choose a monthly budget from $1 to $1,000."},
      {R"({"jobCapCents":4})", 400, "Choose a job cap from 5\u00a2 to $100."},
      {R"({"monthlyBudgetCents":500,"x":1})", 422, nullptr},
      {R"({"monthlyBudgetCents":500,"monthlyBudgetCents":600})", 422, nullptr},
      {R"({"monthlyBudgetCents":-1})", 422, nullptr},
      {R"({"monthlyBudgetCents":5.5})", 422, nullptr},
      {R"({"monthlyBudgetCents":4294967296})", 422, nullptr},
      {R"({"pauseAtBudget":null})", 422, nullptr},
      {"[]", 422, nullptr},
      {"{", 400, nullptr},
  };
  for (const auto& c : cases) {
    auto r = post("/receipt/settings", c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    if (c.error) {
      EXPECT_EQ(r.error(), c.error) << c.body;
    }
  }
  // The content type is required even for a body that would be accepted, and leaving it out counts
  // the same as a wrong one.
  EXPECT_EQ(send("POST", "/receipt/settings", "{}", "text/plain").status, 415);
  EXPECT_EQ(send("POST", "/receipt/settings", "{}", std::nullopt).status, 415);
  // None of the refused bodies above left anything behind.
  EXPECT_EQ(get("/receipt/settings").json()["settings"],
            Sorted::parse(R"({"pauseAtBudget":false})"));
}

TEST_F(Receipt, TopUpsNeedABudgetAndStayWithinTheirLimits) {
  auto r = post("/receipt/top-up", R"({"cents":1000})");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.error(), "Set a monthly budget before adding a top-up.");
  ASSERT_EQ(post("/receipt/settings", R"({"monthlyBudgetCents":1000})").status, 200);

  // The cases run in order on one ledger. Two top-ups of 10,000 reach the monthly limit of 20,000
  // exactly, so the next 100 is refused although it is a valid amount by itself. The allowance is
  // then 1,000 + 20,000 = 21,000 cents.
  struct Case {
    const char* body;
    int status;
    const char* error;
  } cases[] = {
      {R"({"cents":99})", 400, "Choose a top-up from $1 to $200."},
      {R"({"cents":20001})", 400, "Choose a top-up from $1 to $200."},
      {R"({"cents":10000})", 200, nullptr},
      {R"({"cents":10000})", 200, nullptr},
      {R"({"cents":100})", 400, "This month already has the largest top-up."},
      {"{}", 422, nullptr},
      {R"({"cents":"100"})", 422, nullptr},
  };
  for (const auto& c : cases) {
    r = post("/receipt/top-up", c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    if (c.error) {
      EXPECT_EQ(r.error(), c.error) << c.body;
    }
  }
  r = get("/receipt/settings");
  EXPECT_EQ(r.json()["settings"]["topUps"][receipt::month_of(models::now_ms())], 20000);
  EXPECT_EQ(get("/receipt/status").json()["allowanceCents"], 21000);
}

TEST_F(Receipt, VoiceUsageIsCheckedThenRecordedWhenItCarriesSomething) {
  // A count that is out of range or of the wrong type is dropped, not refused: -3 seconds beside
  // 40 input tokens gives a row without seconds, while 3600.5 seconds alone leaves nothing to
  // record. Usage that is not an object is refused, and that check comes before the one on "via".
  // A null "via" is the same as none, but a null "transcription" does not fit the record.
  struct Case {
    const char* body;
    int status;
    const char* answer;  // the body, or the error message for a 400
    std::optional<double> seconds;
  } cases[] = {
      {R"({"usage":{"seconds":3600}})", 200, R"({"recorded":true})", 3600.0},
      {R"({"usage":{"seconds":-0.0}})", 200, R"({"recorded":true})", 0.0},
      {R"({"usage":{"seconds":3600.5}})", 200, R"({"recorded":false})", {}},
      {R"({"usage":{"seconds":"12"}})", 200, R"({"recorded":false})", {}},
      {R"({"usage":{}})", 200, R"({"recorded":false})", {}},
      {R"({"usage":{"seconds":-3,"input_tokens":40},"via":"hold"})",
       200,
       R"({"recorded":true})",
       {}},
      {R"({"usage":{"output_tokens":5},"via":null})", 200, R"({"recorded":true})", {}},
      {R"({"usage":[1,2]})", 400, "Voice usage must be a small object of counts.", {}},
      {R"({"usage":"seconds"})", 400, "Voice usage must be a small object of counts.", {}},
      {R"({"usage":null})", 400, "Voice usage must be a small object of counts.", {}},
      {R"({"usage":{"seconds":5},"via":"Hold"})", 400, "Unknown voice input mode.", {}},
      {R"({"usage":{"seconds":5},"via":""})", 400, "Unknown voice input mode.", {}},
      {R"({"usage":[],"via":"Hold"})", 400, "Voice usage must be a small object of counts.", {}},
      {R"({"seconds":5})", 422, nullptr, {}},
      {R"({"usage":{},"transcription":null})", 422, nullptr, {}},
      {R"({"usage":{},"extra":1})", 422, nullptr, {}},
  };
  uint64_t calls = 0;
  for (const auto& c : cases) {
    auto r = post("/receipt/voice", c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    if (c.status == 200) {
      EXPECT_EQ(r.body, c.answer) << c.body;
    }
    if (c.status == 400) {
      EXPECT_EQ(r.error(), c.answer) << c.body;
    }
    const auto month = ledger->current_month();
    const bool recorded = c.status == 200 && std::string(c.answer) == R"({"recorded":true})";
    if (recorded) ++calls;
    // Stops the test on a wrong count, since the checks below take the last row to be the one this
    // case recorded.
    ASSERT_EQ(month.totals.calls, calls) << c.body;
    if (recorded) {
      const Row& row = month.recent.back();
      EXPECT_EQ(row.seconds, c.seconds) << c.body;
      EXPECT_EQ(row.kind, CallKind::voice_turn);
      EXPECT_EQ(row.model, "gpt-realtime-2.1");
    }
  }
  // Four cases were recorded, oldest first in `recent`: the third is the one with "hold", and the
  // last had a null "via", which is stored as no value.
  EXPECT_EQ(ledger->current_month().recent.back().via, std::nullopt);
  EXPECT_EQ(ledger->current_month().recent[2].via, "hold");
}

TEST_F(Receipt, VoiceUsageLimitsAndTranscriptions) {
  // The usage object is at most 4,096 bytes as compact JSON.
  const auto body_of = [](size_t usage_bytes) {
    // The opening is 20 bytes and the closing quote and brace are 2, so for 4,096 bytes the filler
    // is 4,074. The last brace closes the outer object and does not count. The size asked for must
    // be at least 22, or the unsigned subtraction would wrap. The unknown "pad" key is tolerated
    // inside the usage object, unlike an unknown key beside it.
    const std::string prefix = R"({"seconds":1,"pad":")";
    return R"({"usage":)" + prefix + std::string(usage_bytes - prefix.size() - 2, 'x') + "\"}}";
  };
  EXPECT_EQ(post("/receipt/voice", body_of(4'096)).body, R"({"recorded":true})");
  auto r = post("/receipt/voice", body_of(4'097));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.error(), "Voice usage must be a small object of counts.");

  r = post("/receipt/voice", R"({"usage":{"seconds":90},"transcription":true,"via":"hands-free"})");
  ASSERT_EQ(r.body, R"({"recorded":true})");
  const Row row = ledger->current_month().recent.back();
  EXPECT_EQ(row.kind, CallKind::transcription);
  EXPECT_EQ(row.model, "gpt-transcribe");
  EXPECT_EQ(row.via, "hands-free");
  // 90 seconds are 1.5 minutes, at 0.0045 dollars each: 0.00675 dollars, or 0.675 cents.
  EXPECT_DOUBLE_EQ(row.cents, 0.675);
}

TEST_F(Receipt, AllowanceReportsAreZeroToAHundredPercent) {
  auto r = post("/receipt/allowance", R"({"percent":100,"paused":true})");
  ASSERT_EQ(r.status, 200);
  // The reply is a shorter form of the status: it has the level and the report, but neither the
  // estimates nor the source.
  EXPECT_EQ(r.json()["hosted"]["percent"], 100);
  EXPECT_EQ(r.json()["level"], "paused");
  EXPECT_FALSE(r.json().contains("estimates"));
  EXPECT_FALSE(r.json().contains("source"));

  // 101 is a number the record can hold, so the range check answers with 400. The 256 below does
  // not fit the field at all and is refused with 422 before that check.
  r = post("/receipt/allowance", R"({"percent":101})");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.error(), "The allowance percentage must be 0 to 100.");
  for (const char* body : {R"({"percent":256})", R"({"percent":-1})", R"({"paused":true})",
                           R"({"percent":5,"paused":1})"})
    EXPECT_EQ(post("/receipt/allowance", body).status, 422) << body;
  // The refused reports changed nothing.
  EXPECT_EQ(get("/receipt/status").json()["hosted"]["percent"], 100);
}

TEST_F(Receipt, JobViewOfAJobTheLedgerNeverSaw) {
  auto j = get("/receipt/jobs/never-seen_1");
  ASSERT_EQ(j.status, 200);
  // An unknown job is not a 404: it gets an empty view, in which the caps are present as null and
  // the next part is the table estimate of 68.8.
  EXPECT_EQ(
      j.json(),
      Sorted::parse(R"({"capCents":null,"deep":false,"defaultCapCents":null,"id":"never-seen_1",)"
                    R"("level":"normal","nextPartCents":68.8,"partCents":0.0,)"
                    R"("spentCents":0.0,"steps":0,"tokens":{}})"));
  ASSERT_EQ(post("/receipt/settings", R"({"jobCapCents":75})").status, 200);
  j = get("/receipt/jobs/never-seen_1");
  EXPECT_EQ(j.json()["capCents"], 75);
  // The default cap applies to a job without one of its own, even one that has no rows.
  EXPECT_EQ(j.json()["defaultCapCents"], 75);

  // An id is refused when it has more than 100 characters or holds a dot, a non-ASCII letter, a
  // blank or a slash. The escaped slash does not split the path: the request still reaches this
  // route and fails on the id with 400, not 404.
  for (const std::string& id : {std::string(101, 'a'), std::string("a.b"), std::string("%C3%A9"),
                                std::string("a%20b"), std::string("a%2Fb")}) {
    auto r = get("/receipt/jobs/" + id);
    EXPECT_EQ(r.status, 400) << id;
    EXPECT_EQ(r.error(), "Invalid job id.") << id;
  }
  EXPECT_EQ(get("/receipt/jobs/" + std::string(100, 'a')).status, 200);
}

TEST_F(Receipt, JobViewOfARunningJobReadsItsTask) {
  const uint64_t now = models::now_ms();
  models::AgentTask task;
  task.id = "job-9";
  task.mode = models::TaskMode::Deep;
  task.job.running_since = now;
  start({.task = [task](std::string_view id) -> std::optional<models::AgentTask> {
           if (id == task.id) return task;
           return std::nullopt;
         },
         .segment_steps = {}});
  // The part under way starts at running_since, inclusive: the row one millisecond earlier counts
  // towards the job's 30 + 12 = 42 cents but not towards the part's 12. The row of job-8 must not
  // show up in either.
  ledger->record(row_at(now - 1, 30, "job-9"));
  ledger->record(row_at(now, 12, "job-9"));
  ledger->record(row_at(now, 7, "job-8"));

  auto j = get("/receipt/jobs/job-9");
  ASSERT_EQ(j.status, 200);
  EXPECT_EQ(j.json()["spentCents"], 42.0);
  EXPECT_EQ(j.json()["partCents"], 12.0);
  EXPECT_EQ(j.json()["steps"], 2);
  // Two rows with ten input tokens each; kinds of tokens that were not used are left out.
  EXPECT_EQ(j.json()["tokens"], Sorted::parse(R"({"input":20})"));
  EXPECT_EQ(j.json()["deep"], true);
  // For a deep job the next part is priced as one deep question, 24.0 cents, and not as a part of
  // forty steps.
  EXPECT_EQ(j.json()["nextPartCents"], 24.0);

  // A job the registry does not hold counts all its spend and is not deep.
  j = get("/receipt/jobs/job-8");
  EXPECT_EQ(j.json()["partCents"], 7.0);
  EXPECT_EQ(j.json()["deep"], false);
}

TEST_F(Receipt, JobCapsAreSetPerJobAndClearedToNoCap) {
  ASSERT_EQ(post("/receipt/settings", R"({"jobCapCents":75})").status, 200);
  auto r = post("/receipt/jobs/job-1/cap", R"({"cents":300})");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"capCents":300,"id":"job-1"})");

  // No cents: this job has no cap, even though a default is set.
  r = post("/receipt/jobs/job-1/cap", "{}");
  EXPECT_EQ(r.body, R"({"capCents":null,"id":"job-1"})");
  // Clearing stores an explicit "no cap" for the job, which is not the same as having no entry:
  // job-1 no longer falls back to the default of 75, while job-2, never set, does.
  EXPECT_EQ(get("/receipt/jobs/job-1").json()["capCents"], nullptr);
  EXPECT_EQ(get("/receipt/jobs/job-2").json()["capCents"], 75);

  struct Case {
    const char* target;
    const char* body;
    int status;
    const char* error;
  } cases[] = {
      {"/receipt/jobs/job-1/cap", R"({"cents":4})", 400, "Choose a job cap from 5\u00a2 to $100."},
      {"/receipt/jobs/job-1/cap", R"({"cents":10001})", 400,
       "Choose a job cap from 5\u00a2 to $100."},
      {"/receipt/jobs/bad.id/cap", R"({"cents":50})", 400, "Invalid job id."},
      // The body is read before the id is checked.
      {"/receipt/jobs/bad.id/cap", R"({"cents":50,"x":1})", 422, nullptr},
      {"/receipt/jobs/job-1/cap", R"({"cents":-5})", 422, nullptr},
  };
  for (const auto& c : cases) {
    r = post(c.target, c.body);
    EXPECT_EQ(r.status, c.status) << c.target << " " << c.body;
    if (c.error) {
      EXPECT_EQ(r.error(), c.error) << c.body;
    }
  }
  // The refused caps did not replace the stored "no cap".
  EXPECT_EQ(get("/receipt/jobs/job-1").json()["capCents"], nullptr);
}

TEST_F(Receipt, PricesShowTheTableInOrderWithTheNote) {
  auto p = get("/receipt/prices");
  ASSERT_EQ(p.status, 200);
  // Compared as text because the order of the prices is part of the answer: checked entries come
  // first, and the assumed ones carry no "checked" date. It also pins the number format, such as
  // 2.0 and not 2.
  EXPECT_EQ(
      p.body,
      R"({"note":"Estimated from a local price table. Your OpenAI bill, or Tarvik's meter for )"
      R"(Tarvik Pro, is the authority for money.","prices":[)"
      R"({"basis":"checked","checked":"2026-11-13","kind":"text","model":"gpt-5.6-terra",)"
      R"("text":{"cachedInput":0.2,"input":2.0,"output":12.0}},)"
      R"({"audio":{"cachedInput":0.4,"input":32.0,"output":64.0},"basis":"checked",)"
      R"("checked":"2026-11-13","imageInput":5.0,"kind":"realtime","model":"gpt-realtime-2.1",)"
      R"("text":{"cachedInput":0.4,"input":4.0,"output":24.0}},)"
      R"({"basis":"checked","checked":"2026-11-13","kind":"transcription",)"
      R"("model":"gpt-transcribe","perMinute":0.0045},)"
      R"({"basis":"assumed","kind":"text","model":"gpt-6-luna",)"
      R"("text":{"cachedInput":0.2,"input":2.0,"output":12.0}},)"
      R"({"basis":"assumed","kind":"text","model":"gpt-6-sol",)"
      R"("text":{"cachedInput":1.0,"input":10.0,"output":40.0}}]})");
}

TEST_F(Receipt, RoutesAnswerOnlyTheirOwnMethods) {
  // A known path with the wrong method is 405, an unknown path 404. An empty job id matches no
  // route, so it is 404 and never reaches the id check that answers 400.
  EXPECT_EQ(send("POST", "/receipt/status", "{}").status, 405);
  EXPECT_EQ(get("/receipt/forget").status, 405);
  EXPECT_EQ(get("/receipt/top-up").status, 405);
  EXPECT_EQ(get("/receipt/jobs/a/cap").status, 405);
  EXPECT_EQ(get("/receipt/jobs/").status, 404);
  EXPECT_EQ(get("/receipt").status, 404);
}

}  // namespace
