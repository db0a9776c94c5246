/*
 * Exercises the ledger's spending rules: limits on budgets, job caps and top-ups, the gate that
 * refuses calls once the month's allowance is spent, and the status computed from both. Times are
 * passed in as fixed millisecond stamps, so month changes can be tested without waiting. Another
 * group attaches the ledger to a temporary folder and checks how settings.json is written, read
 * back, kept aside when unusable and left alone when a save fails. The last tests record voice
 * usage, which takes its time from the real clock, and look at the rows it produces.
 */
#include "receipt/budget.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "receipt/ledger.hpp"
#include "support/set_aside.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using receipt::CallKind;
using receipt::Ledger;
using receipt::Level;
using receipt::Row;
using receipt::Settings;
using receipt::Trigger;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

constexpr uint64_t kMay = 1'778'846'400'000;  // 2026-05-15, midday
// Exactly 31 days after kMay, so midday on 2026-06-15.
constexpr uint64_t kJune = 1'781'524'800'000;
constexpr uint64_t kMinute = 60'000;

const std::string kBudgetRange = "Choose a monthly budget from $1 to $1,000.";
const std::string kCapRange = "Choose a job cap from 5\u00a2 to $100.";
const std::string kTopUpRange = "Choose a top-up from $1 to $200.";

// Records a row with just a time, host and cost; trigger and kind keep their defaults, as the
// budget counts the cents.
void spend(Ledger& ledger, uint64_t at, double cents) {
  Row r;
  r.at = at;
  r.host = "api.example.com";
  r.cents = cents;
  ledger.record(r);
}

// Puts the message and status into one string, or "(ok)" for success, so that a table can hold
// either outcome in a single column.
template <class T>
std::string error_of(const models::Result<T>& r) {
  return r ? std::string("(ok)") : r.error().message + " " + std::to_string(r.error().status);
}

TEST(Budget, LimitsAndTheirMessages) {
  Ledger ledger(kMay);
  // Amounts are in cents and both ends of the range are allowed: 100 is $1 and 100,000 is $1,000.
  // No value is accepted too and means no budget.
  const std::pair<std::optional<uint32_t>, std::string> budgets[] = {
      {99, kBudgetRange + " 400"},
      {100'001, kBudgetRange + " 400"},
      {100, "(ok)"},
      {100'000, "(ok)"},
      {std::nullopt, "(ok)"}};
  for (const auto& [cents, expected] : budgets)
    EXPECT_EQ(error_of(ledger.update_settings(cents, std::nullopt, false)), expected);
  const std::pair<std::optional<uint32_t>, std::string> caps[] = {
      {4, kCapRange + " 400"}, {10'001, kCapRange + " 400"}, {5, "(ok)"}, {10'000, "(ok)"}};
  for (const auto& [cents, expected] : caps) {
    EXPECT_EQ(error_of(ledger.update_settings(std::nullopt, cents, false)), expected);
    // A job's own cap obeys the same range and gives the same message as the default cap.
    EXPECT_EQ(error_of(ledger.set_job_cap("job", cents)), expected);
  }
  // A refused value changes nothing.
  ASSERT_TRUE(ledger.update_settings(500, 20, true));
  // The budget of 50 is too low, so the whole call is refused, including its change of the pause
  // switch from true to false.
  EXPECT_FALSE(ledger.update_settings(50, 20, false));
  EXPECT_EQ(ledger.settings().monthly_budget_cents, 500u);
  EXPECT_TRUE(ledger.settings().pause_at_budget);
}

TEST(Budget, TopUps) {
  Ledger ledger(kMay);
  // A top-up raises a budget, so without one it is refused even though 1,000 cents is within the
  // range.
  EXPECT_EQ(error_of(ledger.top_up(1'000, kMay)),
            "Set a monthly budget before adding a top-up. 400");
  ASSERT_TRUE(ledger.update_settings(1'000, std::nullopt, true));
  EXPECT_EQ(error_of(ledger.top_up(99, kMay)), kTopUpRange + " 400");
  EXPECT_EQ(error_of(ledger.top_up(20'001, kMay)), kTopUpRange + " 400");
  ASSERT_TRUE(ledger.top_up(10'000, kMay));
  // The second top-up brings the month to 20,000 cents, the largest total. After that even the
  // smallest amount is refused, with a different message.
  ASSERT_TRUE(ledger.top_up(10'000, kMay));
  EXPECT_EQ(error_of(ledger.top_up(100, kMay)), "This month already has the largest top-up. 400");
  EXPECT_EQ(ledger.status(kMay).top_up_cents, 20'000u);
  // The allowance is the budget plus the month's top-ups: 1,000 + 20,000 = 21,000.
  EXPECT_EQ(ledger.status(kMay).allowance_cents, 21'000u);

  // The limit is counted per month, so June accepts a top-up again. The comparison with a
  // one-entry map shows that May's entry is dropped at the same time.
  auto june = ledger.top_up(100, kJune);
  ASSERT_TRUE(june);
  EXPECT_EQ(june->top_ups, (std::map<std::string, uint32_t>{{"2026-06", 100}}));
}

TEST(Budget, JobCaps) {
  Ledger ledger(kMay);
  ASSERT_TRUE(ledger.update_settings(std::nullopt, 50, false));
  // A job without an entry of its own falls back to the default cap.
  EXPECT_EQ(ledger.job_cap("any"), 50u);
  ASSERT_TRUE(ledger.set_job_cap("own", 200));
  EXPECT_EQ(ledger.job_cap("own"), 200u);
  ASSERT_TRUE(ledger.set_job_cap("own", std::nullopt));
  // Clearing a job's cap stores 0 instead of removing the entry. A removed entry would fall back
  // to the default of 50, while 0 means that this job has no cap.
  EXPECT_EQ(ledger.settings().job_caps.at("own"), 0u);
  EXPECT_EQ(ledger.job_cap("own"), std::nullopt);  // no cap, whatever the default says
}

TEST(Budget, SettingACapNeverEvictsThatCap) {
  Ledger ledger(kMay);
  // Fills the map to its limit of 200. The numbers are padded to three digits so that the order of
  // the ids as text matches the order of the numbers, which makes job-000 the smallest.
  for (int i = 0; i < 200; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "job-%03d", i);
    ASSERT_TRUE(ledger.set_job_cap(id, 10));
  }
  // "a" sorts before every "job-" id; it stays and the smallest other id makes room.
  auto settings = ledger.set_job_cap("a", 30);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->job_caps.size(), 200u);
  EXPECT_EQ(ledger.job_cap("a"), 30u);
  EXPECT_FALSE(settings->job_caps.contains("job-000"));
  EXPECT_TRUE(settings->job_caps.contains("job-001"));
  // Changing a cap that is already there removes nothing.
  ASSERT_TRUE(ledger.set_job_cap("job-001", 40));
  EXPECT_EQ(ledger.settings().job_caps.size(), 200u);
}

TEST(Budget, GateRefusesWhenTheMonthsBudgetIsUsedUp) {
  Ledger ledger(kMay);
  ASSERT_TRUE(ledger.update_settings(1'000, std::nullopt, true));
  // 999.99 of 1,000 cents still passes: the gate asks whether the allowance is already used up,
  // not whether the next call would fit. The further 0.01 reaches it and pauses.
  spend(ledger, kMay, 999.99);
  EXPECT_TRUE(ledger.gate(Trigger::app, CallKind::responses, kMay));
  EXPECT_FALSE(ledger.status(kMay).budget_paused);
  spend(ledger, kMay, 0.01);
  EXPECT_TRUE(ledger.status(kMay).budget_paused);
  EXPECT_EQ(ledger.status(kMay).level, Level::paused);

  auto refused = ledger.gate(Trigger::job, CallKind::responses, kMay);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 402);
  // The message names the amount and the first day of the next month, both worked out from the
  // ledger and the time passed in.
  EXPECT_EQ(refused.error().message,
            "Cloud AI is paused: this month's $10.00 budget on this Mac is used up. It starts "
            "again on June 1. Dictation, ink and notes still work. To carry on now, add a "
            "one-time top-up in Settings \u203a Receipt.");
  EXPECT_FALSE(ledger.gate(Trigger::voice, CallKind::voice_session, kMay));
  // The trigger decides here, not the kind: for the same three kinds, dictation goes on while
  // voice is refused. This is what keeps the message's promise that dictation still works.
  for (auto kind : {CallKind::transcription, CallKind::connector, CallKind::web_read}) {
    EXPECT_TRUE(ledger.gate(Trigger::dictation, kind, kMay));
    EXPECT_FALSE(ledger.gate(Trigger::voice, kind, kMay));
  }
  // A top-up raises the allowance above what was spent.
  ASSERT_TRUE(ledger.top_up(100, kMay));
  // The allowance is now 1,100 cents against 1,000 spent.
  EXPECT_TRUE(ledger.gate(Trigger::app, CallKind::responses, kMay));
  // The next month starts at 0 even before its first row arrives.
  EXPECT_EQ(ledger.status(kJune).spent_cents, 0.0);
  EXPECT_EQ(ledger.status(kJune).calls, 0u);
}

TEST(Budget, TheAmountHasNoThousandsSeparator) {
  Ledger ledger(kMay);
  ASSERT_TRUE(ledger.update_settings(100'000, std::nullopt, true));
  ASSERT_TRUE(ledger.top_up(20'000, kMay));
  // Spending equals the allowance exactly, 100,000 + 20,000, which is enough to pause.
  spend(ledger, kMay, 120'000);
  auto refused = ledger.gate(Trigger::app, CallKind::responses, kMay);
  ASSERT_FALSE(refused);
  // The amount in the message includes the top-up: 120,000 cents are shown as $1200.00, not as the
  // $1,000 budget.
  EXPECT_NE(refused.error().message.find("this month's $1200.00 budget"), std::string::npos);
}

TEST(Budget, StatusShareAndLevel) {
  struct Case {
    const char* what;
    std::optional<uint32_t> budget;
    bool pause;
    double spent;
    std::optional<std::pair<uint8_t, bool>> hosted;  // percent, paused (reported at kMay)
    uint64_t now;
    // Empty when there is neither a budget nor a usable hosted report to take a share of.
    std::optional<double> percent;
    Level level;
    // True just when this Mac's own budget causes the pause. The level can be paused without it,
    // when the hosted report says so.
    bool budget_paused;
  };
  // The level is chosen from the exact share, not from the shown one: 899.6 of 1,000 is 89.96%,
  // which shows as 90 but is still lean, while 90 and above would be tight. In the same way 99.95%
  // shows 100 without pausing. With both a budget and a hosted report, the larger share counts:
  // 10% spent and 75% hosted gives 75.
  const Case cases[] = {
      {"nothing set", std::nullopt, false, 50, std::nullopt, kMay, std::nullopt, Level::normal,
       false},
      {"lean", 1'000, false, 700, std::nullopt, kMay, 70.0, Level::lean, false},
      {"just below 90 rounds up but stays lean", 1'000, false, 899.6, std::nullopt, kMay, 90.0,
       Level::lean, false},
      {"over the budget without pausing", 1'000, false, 1'500, std::nullopt, kMay, 150.0,
       Level::tight, false},
      {"over the budget, hosted paused", 1'000, false, 1'500, std::pair<uint8_t, bool>{10, true},
       kMay, 150.0, Level::paused, false},
      {"capped at 999", 100, true, 1'234.5, std::nullopt, kMay, 999.0, Level::paused, true},
      {"99.95 shows 100 but does not pause", 1'000, true, 999.5, std::nullopt, kMay, 100.0,
       Level::tight, false},
      {"hosted report alone", std::nullopt, false, 0, std::pair<uint8_t, bool>{95, false}, kMay,
       95.0, Level::tight, false},
      {"hosted report 16 minutes old", std::nullopt, false, 0, std::pair<uint8_t, bool>{95, true},
       kMay + 16 * kMinute, std::nullopt, Level::normal, false},
      {"larger of budget and hosted", 1'000, false, 100, std::pair<uint8_t, bool>{75, false}, kMay,
       75.0, Level::lean, false},
  };
  for (const auto& c : cases) {
    // A new ledger for each row, so that spending and hosted reports do not add up across cases.
    Ledger ledger(kMay);
    ASSERT_TRUE(ledger.update_settings(c.budget, std::nullopt, c.pause));
    if (c.spent > 0) spend(ledger, kMay, c.spent);
    if (c.hosted) ledger.report_hosted(c.hosted->first, c.hosted->second, kMay);
    const auto s = ledger.status(c.now);
    EXPECT_EQ(s.percent, c.percent) << c.what;
    EXPECT_EQ(s.level, c.level) << c.what;
    EXPECT_EQ(s.budget_paused, c.budget_paused) << c.what;
    // The rows with a later time are the ones whose hosted report is too old; the status then
    // leaves it out entirely.
    EXPECT_EQ(s.hosted.has_value(), c.hosted && c.now == kMay) << c.what;
  }
}

TEST(Budget, StatusJson) {
  Ledger ledger(kMay);
  ASSERT_TRUE(ledger.update_settings(1'000, std::nullopt, true));
  spend(ledger, kMay, 250);
  // The reported 200 is cut to 100. It then wins over the 25% of the budget spent, so percent is
  // 100.0 and the level tight, but nothing is paused because the report itself says false.
  ledger.report_hosted(200, false, kMay);
  EXPECT_EQ(models::json::dump(receipt::to_json(ledger.status(kMay))),
            R"({"month":"2026-05","resetsOn":"2026-06-01","spentCents":250.0,"calls":1,)"
            R"("budgetCents":1000,"topUpCents":0,"allowanceCents":1000,"percent":100.0,)"
            R"("level":"tight","paused":false,"budgetPaused":false,"pauseAtBudget":true,)"
            R"("hosted":{"percent":100,"paused":false,"at":1778846400000},"persistent":false,)"
            R"("writeFailed":false})");
  Ledger plain(kMay);
  // Values that are not set are left out of the JSON, not written as null: budget, allowance,
  // percent and hosted are missing here.
  EXPECT_EQ(models::json::dump(receipt::to_json(plain.status(kMay))),
            R"({"month":"2026-05","resetsOn":"2026-06-01","spentCents":0.0,"calls":0,)"
            R"("topUpCents":0,"level":"normal","paused":false,"budgetPaused":false,)"
            R"("pauseAtBudget":false,"persistent":false,"writeFailed":false})");
}

TEST(SettingsFile, WrittenInDeclaredOrderAndReadBack) {
  TempDir dir;
  {
    // The inner block ends this ledger before a second one opens the same folder, so what follows
    // can come just from the file.
    Ledger ledger(kMay);
    ledger.attach(dir.path(), kMay);
    ASSERT_TRUE(ledger.update_settings(5'000, 25, true));
    ASSERT_TRUE(ledger.set_job_cap("b-job", 40));
    // Stored as 0, the mark for no cap. The two caps are set in reverse order to show that the
    // file lists them sorted by id.
    ASSERT_TRUE(ledger.set_job_cap("a-job", std::nullopt));
    ASSERT_TRUE(ledger.top_up(300, kMay));
  }
  EXPECT_EQ(read_file(dir / "settings.json"),
            "{\n"
            "  \"monthlyBudgetCents\": 5000,\n"
            "  \"pauseAtBudget\": true,\n"
            "  \"jobCapCents\": 25,\n"
            "  \"topUps\": {\n"
            "    \"2026-05\": 300\n"
            "  },\n"
            "  \"jobCaps\": {\n"
            "    \"a-job\": 0,\n"
            "    \"b-job\": 40\n"
            "  }\n"
            "}");
  Ledger again(kMay);
  again.attach(dir.path(), kMay);
  EXPECT_EQ(again.settings().monthly_budget_cents, 5'000u);
  EXPECT_EQ(again.job_cap("b-job"), 40u);
  // Budget and top-up both came back from the file: 5,000 + 300.
  EXPECT_EQ(again.status(kMay).allowance_cents, 5'300u);

  ASSERT_TRUE(again.update_settings(std::nullopt, std::nullopt, false));
  // The cleared budget and default cap disappear from the file, while top-ups and job caps, which
  // update_settings does not take, stay.
  EXPECT_EQ(read_file(dir / "settings.json"),
            "{\n  \"pauseAtBudget\": false,\n  \"topUps\": {\n    \"2026-05\": 300\n  },\n"
            "  \"jobCaps\": {\n    \"a-job\": 0,\n    \"b-job\": 40\n  }\n}");
}

TEST(SettingsFile, ReadingRules) {
  struct Case {
    const char* text;
    bool used;
  };
  // An object may have unknown keys, and null means not set. An array is read by position, in the
  // order the file is written, and may be short but not longer than the five fields. A fraction, a
  // negative or out-of-range amount, or a repeated key spoils the whole text, not just that value.
  const Case cases[] = {
      {R"({"monthlyBudgetCents":1000,"extra":[1]})", true},
      {R"({"monthlyBudgetCents":null,"jobCapCents":null,"pauseAtBudget":true})", true},
      {R"([1000,true,null,{"2026-05":100},{"j":7}])", true},
      {R"([1000])", true},
      {R"({"monthlyBudgetCents":1000.5})", false},
      {R"({"monthlyBudgetCents":-1000})", false},
      {R"({"monthlyBudgetCents":99})", false},
      {R"({"monthlyBudgetCents":100001})", false},
      {R"({"jobCapCents":4})", false},
      {R"({"pauseAtBudget":true,"pauseAtBudget":false})", false},
      {R"([1000,true,null,{},{},6])", false},
      {R"({"topUps":{"2026-05":-1}})", false},
      {"not json", false},
  };
  for (const auto& c : cases) {
    auto parsed = receipt::parse_settings(c.text);
    // Parsing and limits are separate steps, and a file must pass both: 99 is a readable budget
    // that the second step rejects.
    EXPECT_EQ(parsed && receipt::within_limits(*parsed), c.used) << c.text;
  }
  auto array = receipt::parse_settings(R"([1000,true,null,{"2026-05":100},{"j":7}])");
  ASSERT_TRUE(array);
  EXPECT_EQ(array->monthly_budget_cents, 1'000u);
  EXPECT_TRUE(array->pause_at_budget);
  EXPECT_EQ(array->top_ups.at("2026-05"), 100u);
  EXPECT_EQ(array->job_caps.at("j"), 7u);
  // Values of the maps are taken as they are.
  auto wide = receipt::parse_settings(R"({"jobCaps":{"j":50000}})");
  ASSERT_TRUE(wide);
  EXPECT_TRUE(receipt::within_limits(*wide));
}

TEST(SettingsFile, ADamagedFileIsMovedAsideBeforeTheNextSave) {
  TempDir dir;
  // The text lacks its closing brace, so it cannot be parsed at all.
  write_file(dir / "settings.json", R"({"monthlyBudgetCents":99999999)");
  Ledger ledger(kMay);
  ledger.attach(dir.path(), kMay);
  EXPECT_EQ(ledger.settings(), Settings{});
  // Loading falls back to the defaults and leaves the damaged file untouched; it is moved at the
  // next save, so opening the ledger loses nothing.
  EXPECT_EQ(read_file(dir / "settings.json"), R"({"monthlyBudgetCents":99999999)");

  ASSERT_TRUE(ledger.update_settings(500, std::nullopt, false));
  // The moved file gets a varying ending, so it is found by its prefix. Its content must be the
  // damaged text, byte for byte.
  std::vector<fs::path> aside;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename().string().starts_with("settings.json.unreadable-"))
      aside.push_back(e.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file(aside[0]), R"({"monthlyBudgetCents":99999999)");
  EXPECT_NE(read_file(dir / "settings.json").find("\"monthlyBudgetCents\": 500"),
            std::string::npos);

  // Only once: the next save simply replaces the good file.
  ASSERT_TRUE(ledger.update_settings(600, std::nullopt, false));
  int count = 0;
  // Each comparison adds 1 or 0, so a second set-aside copy would make the count 2.
  for (const auto& e : fs::directory_iterator(dir.path()))
    count += e.path().filename().string().starts_with("settings.json.unreadable-");
  EXPECT_EQ(count, 1);
}

// The file is read through a symbolic link. A link that gives no settings, the one that leads
// nowhere included, gives the defaults and is kept aside (the link itself) when the next save
// writes a regular file in its place; the link's target is never written to.
TEST(SettingsFile, ALinkIsReadThroughAndAnUnusableOneIsKeptAside) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& dir)> make;  // what the link points at, made in `dir`
    std::string target;                             // the link's target, relative to `dir`
    std::optional<uint32_t> budget;                 // the loaded monthly budget
    bool kept_aside;                                // whether the next save moves the link aside
  } cases[] = {
      {"a link to a good file",
       [](const fs::path& d) { write_file(d / "elsewhere.json", R"({"monthlyBudgetCents":700})"); },
       "elsewhere.json", 700u, false},
      {"a link to nothing", [](const fs::path&) {}, "missing.json", std::nullopt, true},
      {"a link to itself", [](const fs::path&) {}, "settings.json", std::nullopt, true},
      {"a link to a folder", [](const fs::path& d) { fs::create_directory(d / "folder"); },
       "folder", std::nullopt, true},
  };
  // Each case on its own, so that one that fails does not hide the next.
  const auto check = [&](const Case& c) {
    TempDir dir;
    c.make(dir.path());
    fs::create_symlink(c.target, dir / "settings.json");
    // Empty unless the target is a regular file, so the comparison after the save applies to the
    // good link and is skipped for the missing target, the loop and the folder.
    const std::optional<std::string> before = testing_support::regular_file_text(dir / c.target);
    Ledger ledger(kMay);
    ledger.attach(dir.path(), kMay);
    EXPECT_EQ(ledger.settings().monthly_budget_cents, c.budget);
    // symlink_status looks at the link itself, where status would follow it. Attaching must not
    // replace the link; the save below does.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "settings.json")));

    ASSERT_TRUE(ledger.update_settings(500, std::nullopt, false));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "settings.json")));
    if (before) {
      EXPECT_EQ(read_file(dir / c.target), *before);
    }
    // A link that gave good settings is replaced without keeping a copy, because its content was
    // loaded and its target still exists.
    testing_support::expect_link_set_aside(
        testing_support::set_aside_copies(dir.path(), "settings.json"), c.kept_aside, c.target);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check(c);
  }
}

TEST(SettingsFile, AFailedSaveChangesNothing) {
  TempDir dir;
  Ledger ledger(kMay);
  ledger.attach(dir.path(), kMay);
  ASSERT_TRUE(ledger.update_settings(500, std::nullopt, false));
  fs::remove(dir / "settings.json");
  fs::create_directory(dir / "settings.json");  // the new file cannot be renamed over a folder
  // An entry inside keeps the folder from being removed as an empty one to make room for the file.
  write_file(dir / "settings.json" / "keep", "x");
  auto r = ledger.update_settings(800, std::nullopt, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), models::AppError::storage("Could not save Receipt settings."));
  // The new values take effect in memory once the file is saved, so a failed save leaves the old
  // budget of 500 in force.
  EXPECT_EQ(ledger.settings().monthly_budget_cents, 500u);
  // No temporary file is left behind.
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".tmp")) << e.path();
}

TEST(Voice, RecordedUsage) {
  // record_voice takes no time argument, so the ledger is started at the present time and its rows
  // fall in the current month.
  Ledger ledger(models::now_ms());
  receipt::VoiceUsage audio_only;
  audio_only.tokens.input = 300;
  audio_only.tokens.audio_input = 300;
  audio_only.tokens.output = 50;
  audio_only.via = "hold";
  audio_only.seconds = 12.5;
  // A veil note waits for a row that contains an image. The audio-only row passes it by, and the
  // next row, with an image, takes the 3.
  ledger.note_veils(3, models::now_ms());
  ledger.record_voice(audio_only, "gpt-realtime-2.1");

  receipt::VoiceUsage with_image;
  with_image.tokens.input = 100;
  with_image.tokens.image_input = 40;
  with_image.tokens.text_input = 60;
  // A model name of 65 characters is not recorded, nor is the one with a space below. The row is
  // kept without a model and priced on the fallback basis.
  ledger.record_voice(with_image, std::string(65, 'm'));
  ledger.record_voice(with_image, "gpt realtime");  // the note was used up by the row before
  with_image.transcription = true;
  // 121 seconds old, which is past the note's lifetime.
  ledger.note_veils(2, models::now_ms() - 121'000);  // too old by the time it is used
  ledger.record_voice(with_image, "gpt-transcribe");

  const auto recent = ledger.current_month().recent;
  ASSERT_EQ(recent.size(), 4u);
  const Row& a = recent[0];
  EXPECT_EQ(a.trigger, Trigger::voice);
  EXPECT_EQ(a.kind, CallKind::voice_turn);
  EXPECT_EQ(a.host, "api.openai.com");
  EXPECT_EQ(a.via, "hold");
  EXPECT_EQ(a.seconds, 12.5);
  EXPECT_EQ(a.model, "gpt-realtime-2.1");
  ASSERT_EQ(a.content.size(), 1u);
  // All 300 input tokens are audio, so the content is a single audio part carrying that count.
  EXPECT_EQ(a.content[0], (receipt::outbound::Part{receipt::outbound::PartKind::audio, 1, 0, 300}));
  EXPECT_FALSE(a.veils);
  EXPECT_EQ(a.price, receipt::PriceBasis::checked);
  EXPECT_EQ(a.basis, receipt::TokenBasis::usage);
  EXPECT_GT(a.cents, 0.0);

  const Row& b = recent[1];
  EXPECT_FALSE(b.model);
  // The 100 input tokens split into 60 text and 40 image, which gives two parts, text first.
  ASSERT_EQ(b.content.size(), 2u);
  EXPECT_EQ(b.content[0].type, receipt::outbound::PartKind::text);
  EXPECT_EQ(b.content[1].type, receipt::outbound::PartKind::image);
  EXPECT_EQ(b.veils, 3u);
  EXPECT_EQ(b.price, receipt::PriceBasis::fallback);
  EXPECT_FALSE(recent[2].veils);
  EXPECT_FALSE(recent[2].model);
  EXPECT_EQ(recent[3].kind, CallKind::transcription);
  EXPECT_FALSE(recent[3].veils);
  // The outdated note is neither used by the last row nor left for a later one.
  EXPECT_FALSE(ledger.take_veil_note());
}

TEST(Voice, HostFollowsTheLastModelCall) {
  Ledger ledger(models::now_ms());
  Row r;
  r.at = models::now_ms();
  r.host = "relay.example.net";
  r.kind = CallKind::responses;
  ledger.record(r);
  // The connector call is the latest row, but it does not go to the model, so the voice row takes
  // its host from the responses call before it. With no such call, as in the test above, the host
  // is api.openai.com.
  r.host = "connector.example";
  r.kind = CallKind::connector;
  ledger.record(r);
  ledger.record_voice(receipt::VoiceUsage{}, "m");
  EXPECT_EQ(ledger.current_month().recent.back().host, "relay.example.net");
}

}  // namespace
