// The /receipt routes seen from outside: the real runtime, its data folder, HTTP on loopback.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <tuple>

#include "support/fake_model_service.hpp"
#include "support/local_zone.hpp"
#include "support/runtime_fixture.hpp"

namespace {

using namespace e2e;
using nlohmann::json;
using testing_support::request_text;

// A runtime on a data folder the test keeps, so a second one can start on it after a restart.
struct Server : Runtime {
  explicit Server(const std::string& data_dir, testing_support::ChildOptions options = {},
                  std::string extra = "")
      : Runtime(std::move(options), std::move(extra), data_dir) {}
  // Leaving the scope of a Server is what shuts it down. The restart tests rely on this: the first
  // runtime has ended, with status 0, before the second opens the same folder.
  ~Server() { EXPECT_EQ(stop(), 0); }

  // Takes the method and target as they are, so refused requests can be sent too. `json_type` set
  // to false sends a body without its content type. A missing reply fails the test and yields an
  // empty reply in its place.
  testing_support::HttpReply call(const std::string& method, const std::string& target,
                                  std::optional<std::string> body = std::nullopt,
                                  bool json_type = true) {
    std::vector<std::string> headers{bearer()};
    if (body && json_type) headers.emplace_back("Content-Type: application/json");
    // Views over tens of thousands of rows take a while in sanitizer builds.
    auto reply = testing_support::exchange(port, request_text(method, target, headers, body), false,
                                           std::chrono::seconds(120));
    EXPECT_TRUE(reply) << method << " " << target;
    return reply.value_or(testing_support::HttpReply{});
  }
  json get(const std::string& target) {
    auto reply = call("GET", target);
    EXPECT_EQ(reply.status, 200) << target << " " << reply.body;
    return json::parse(reply.body, nullptr, false);
  }
  json post(const std::string& target, const std::string& body) {
    auto reply = call("POST", target, body);
    EXPECT_EQ(reply.status, 200) << target << " " << reply.body;
    return json::parse(reply.body, nullptr, false);
  }
};

// A body that is not an object with an `error` comes back in angle brackets, so it can't equal an
// expected message and the failure shows what was really sent.
std::string error_of(const testing_support::HttpReply& reply) {
  auto body = json::parse(reply.body, nullptr, false);
  if (!body.is_object() || !body.contains("error")) return "<" + reply.body + ">";
  return body["error"];
}

// The day in the local time zone, not in UTC, as YYYY-MM-DD; its first seven characters are the
// month. The milliseconds are dropped by the division, and 16 bytes hold the ten characters and
// their terminator.
std::string local_day(uint64_t ms) {
  std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  localtime_r(&seconds, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// Wall clock time in milliseconds since 1970, the unit the rows' `at` field uses.
uint64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

using testing_support::local_noon;

// One month-file line of a plain model call.
std::string row_line(uint64_t at, int n) {
  // The line ends in a newline because a month file holds one JSON object to a line. `n` becomes
  // the input token count, which later tells the tests which row they are looking at.
  return R"({"at":)" + std::to_string(at) +
         R"(,"trigger":"job","host":"api.example.com","kind":"responses","model":"gpt-6-luna",)"
         R"("content":[],"tokens":{"input":)" +
         std::to_string(n) + R"(},"cents":0.5,"basis":"usage","price":"assumed","ok":true})" + "\n";
}

// A voice turn priced at the realtime model's text input rate: `tokens` × 0.0004 cents.
std::string voice_turn(uint64_t tokens) {
  // The total and its text part are the same number, so the whole turn is priced at the text rate.
  const std::string n = std::to_string(tokens);
  return R"({"usage":{"input_tokens":)" + n + R"(,"input_token_details":{"text_tokens":)" + n +
         "}}}";
}

// GoogleTest builds a new fixture for each test, so no test sees another's rows. `data_dir` is
// derived from `tmp` and must stay below it. Servers are locals of the test body and therefore end
// before the folder does.
class ReceiptE2e : public ::testing::Test {
 protected:
  testing_support::TempDir tmp;
  std::string data_dir = (tmp / "data").string();
  std::filesystem::path receipt_dir() const { return tmp / "data" / "receipt"; }
};

TEST_F(ReceiptE2e, EveryRouteRefusesWithItsStatusAndText) {
  Server s(data_dir);
  ASSERT_NE(s.port, 0);
  // Amounts sit just outside their ranges, such as 99, 10001 and 4. Some pairs show the order of
  // the checks: with no budget set, a top-up of 1000 is told so, while 99 is refused for its range
  // first. A percent of 101 gets the route's 400, but 256, one more than a byte holds, gets 422. A
  // cap of "50" as text gets 422 even though the job id is invalid as well.
  struct Case {
    std::string method;
    std::string target;
    std::optional<std::string> body;
    int status;
    std::optional<std::string> error;  // the JSON error text, when the route itself refuses
    bool json_type = true;
  } cases[] = {
      {"GET", "/receipt/month?month=2026-13", {}, 400, "Choose a month as YYYY-MM."},
      {"GET", "/receipt/month?month=", {}, 400, "Choose a month as YYYY-MM."},
      {"GET", "/receipt/month?month=2026-05&x=1", {}, 400, {}},
      {"GET", "/receipt/day?day=2026-02-30", {}, 400, "Choose a day as YYYY-MM-DD."},
      {"GET", "/receipt/day", {}, 400, {}},
      {"POST", "/receipt/settings", R"({"monthlyBudgetCents":99})", 400,
       "Choose a monthly budget from $1 to $1,000."},
      {"POST", "/receipt/settings", R"({"jobCapCents":10001})", 400,
       "Choose a job cap from 5\u00a2 to $100."},
      {"POST", "/receipt/settings", R"({"monthlyBudgetCents":500,"x":1})", 422, {}},
      {"POST", "/receipt/settings", "{", 400, {}},
      {"POST", "/receipt/settings", "{}", 415, {}, false},
      {"POST", "/receipt/top-up", R"({"cents":1000})", 400,
       "Set a monthly budget before adding a top-up."},
      {"POST", "/receipt/top-up", R"({"cents":99})", 400, "Choose a top-up from $1 to $200."},
      {"POST", "/receipt/voice", R"({"usage":[1]})", 400,
       "Voice usage must be a small object of counts."},
      {"POST", "/receipt/voice", R"({"usage":{"seconds":5},"via":"Hold"})", 400,
       "Unknown voice input mode."},
      {"POST", "/receipt/allowance", R"({"percent":101})", 400,
       "The allowance percentage must be 0 to 100."},
      {"POST", "/receipt/allowance", R"({"percent":256})", 422, {}},
      {"GET", "/receipt/jobs/a.b", {}, 400, "Invalid job id."},
      {"GET", "/receipt/jobs/" + std::string(101, 'j'), {}, 400, "Invalid job id."},
      {"POST", "/receipt/jobs/a.b/cap", R"({"cents":50})", 400, "Invalid job id."},
      {"POST", "/receipt/jobs/a.b/cap", R"({"cents":"50"})", 422, {}},
      {"POST", "/receipt/jobs/job-1/cap", R"({"cents":4})", 400,
       "Choose a job cap from 5\u00a2 to $100."},
  };
  for (const auto& c : cases) {
    auto reply = s.call(c.method, c.target, c.body, c.json_type);
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.target << " " << reply.body;
    if (c.error) {
      EXPECT_EQ(error_of(reply), *c.error) << c.target;
    } else {
      // Refusals without a route message, such as an unknown field, a malformed body or a missing
      // content type, are answered in plain text instead of JSON.
      EXPECT_EQ(reply.header("content-type"), "text/plain; charset=utf-8") << c.target;
    }
  }
  // Every route sits behind the token guard.
  auto reply = testing_support::exchange(s.port, request_text("GET", "/receipt/status"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 401);
}

TEST_F(ReceiptE2e, SettingsTopUpsAndCapsSurviveARestart) {
  {
    // The inner scope ends the first runtime, so whatever the second one answers was read back
    // from the data folder.
    Server s(data_dir);
    ASSERT_NE(s.port, 0);
    s.post("/receipt/settings",
           R"({"monthlyBudgetCents":2000,"pauseAtBudget":true,"jobCapCents":150})");
    s.post("/receipt/top-up", R"({"cents":500})");
    s.post("/receipt/jobs/job-a/cap", R"({"cents":300})");
    s.post("/receipt/jobs/job-b/cap", "{}");
  }
  Server s(data_dir);
  ASSERT_NE(s.port, 0);
  const json settings = s.get("/receipt/settings")["settings"];
  EXPECT_EQ(settings["monthlyBudgetCents"], 2000);
  EXPECT_EQ(settings["pauseAtBudget"], true);
  EXPECT_EQ(settings["jobCapCents"], 150);
  EXPECT_EQ(settings["topUps"][local_day(now_ms()).substr(0, 7)], 500);
  // An empty body for job-b lifts its cap, which is stored as 0 and shown as null below. job-c was
  // never set and falls back to the general cap of 150.
  EXPECT_EQ(settings["jobCaps"], json::parse(R"({"job-a":300,"job-b":0})"));
  EXPECT_EQ(s.get("/receipt/jobs/job-a")["capCents"], 300);
  EXPECT_EQ(s.get("/receipt/jobs/job-b")["capCents"], nullptr);
  EXPECT_EQ(s.get("/receipt/jobs/job-c")["capCents"], 150);
  // The budget and this month's top-up together: 2000 + 500 = 2500.
  EXPECT_EQ(s.get("/receipt/status")["allowanceCents"], 2500);
}

TEST_F(ReceiptE2e, StatusLevelAndPercentFollowTheSpend) {
  Server s(data_dir);
  ASSERT_NE(s.port, 0);
  json status = s.get("/receipt/status");
  EXPECT_EQ(status["level"], "normal");
  EXPECT_EQ(status["source"], "none");
  // Without a budget or an allowance there is nothing to take a percentage of, so the field is
  // left out rather than sent as 0.
  EXPECT_FALSE(status.contains("percent"));
  EXPECT_EQ(status["estimates"]["jobBasis"], "table");
  EXPECT_EQ(status["estimates"]["jobStepCents"], 1.72);
  EXPECT_EQ(status["estimates"]["jobPartCents"], 68.8);

  s.post("/receipt/settings", R"({"monthlyBudgetCents":100})");
  // 224,900 tokens × 0.0004 = 89.96 cents, just under 90 percent of a budget of 100 cents.
  EXPECT_EQ(s.post("/receipt/voice", voice_turn(224'900)), json::parse(R"({"recorded":true})"));
  status = s.get("/receipt/status");
  EXPECT_EQ(status["spentCents"], 89.96);
  EXPECT_EQ(status["percent"], 90.0);
  // The percent is shown rounded, 89.96 as 90.0, but this level still follows the exact figure and
  // stays at lean.
  EXPECT_EQ(status["level"], "lean");
  EXPECT_EQ(status["source"], "budget");
  // The job view applies the thresholds to the percent as shown.
  EXPECT_EQ(s.get("/receipt/jobs/job-1")["level"], "tight");

  // A reported allowance takes over from the budget: 95 replaces 90.0 and the source changes. The
  // reply to the post itself leaves `source` out, so it is read from the status.
  json allowance = s.post("/receipt/allowance", R"({"percent":95})");
  EXPECT_EQ(allowance["percent"], 95.0);
  EXPECT_EQ(allowance["level"], "tight");
  EXPECT_FALSE(allowance.contains("source"));
  EXPECT_EQ(s.get("/receipt/status")["source"], "tarvik");

  s.post("/receipt/settings", R"({"monthlyBudgetCents":100,"pauseAtBudget":true})");
  // 25,100 × 0.0004 = 10.04, and 89.96 + 10.04 = 100.00. The spend equals the budget exactly, and
  // that is already enough to pause.
  s.post("/receipt/voice", voice_turn(25'100));  // 100.0 cents in all
  status = s.get("/receipt/status");
  EXPECT_EQ(status["level"], "paused");
  EXPECT_EQ(status["budgetPaused"], true);
  // The budget's own 100.0 is reported here, no longer the allowance of 95.
  EXPECT_EQ(status["percent"], 100.0);
}

TEST_F(ReceiptE2e, RowsShowInMonthDayAndExportViewsInOrderAndWithinLimits) {
  // Earlier months as their files hold them: one day of 1,001 rows, then a month of 40,000 rows.
  std::filesystem::create_directories(receipt_dir());
  // Rows are one millisecond apart starting at noon, so 1,001 of them stay within a single local
  // day in any zone, and a higher token count means a later row.
  const uint64_t day = local_noon(2025, 2, 14);
  std::string february;
  for (int i = 0; i < 1'001; ++i) february += row_line(day + i, i);
  testing_support::write_file(receipt_dir() / "2025-02.jsonl", february);
  std::string march;
  for (int i = 0; i < 40'000; ++i) march += row_line(local_noon(2025, 3, 1) + i, i);
  // Both files are complete before the server starts, so it meets them as months left by earlier
  // runs.
  testing_support::write_file(receipt_dir() / "2025-03.jsonl", march);

  Server s(data_dir);
  ASSERT_NE(s.port, 0);
  // Three different lengths, so the order of the rows can be read from `seconds`.
  for (int seconds : {11, 22, 33})
    s.post("/receipt/voice", R"({"usage":{"seconds":)" + std::to_string(seconds) + "}}");

  const json month = s.get("/receipt/month");
  const std::string current = local_day(now_ms()).substr(0, 7);
  EXPECT_EQ(month["current"], true);
  EXPECT_EQ(month["month"], current);
  // Newest month first, the reverse of the export further down.
  EXPECT_EQ(month["months"], json::array({current, "2025-03", "2025-02"}));
  ASSERT_EQ(month["recent"].size(), 3u);
  EXPECT_EQ(month["recent"][0]["seconds"], 33.0);  // the last recorded first
  EXPECT_EQ(month["totals"]["calls"], 3);

  const json past = s.get("/receipt/month?month=2025-02");
  EXPECT_EQ(past["current"], false);
  EXPECT_EQ(past["totals"]["calls"], 1'001);
  // The list stops at 100 rows while the totals count all 1,001. The newest row comes first, and
  // the last one written has 1,000 input tokens.
  ASSERT_EQ(past["recent"].size(), 100u);
  EXPECT_EQ(past["recent"][0]["tokens"]["input"], 1'000);
  EXPECT_EQ(past["byDay"][0]["day"], "2025-02-14");

  const json today = s.get("/receipt/day?day=" + local_day(now_ms()));
  ASSERT_EQ(today["rows"].size(), 3u);
  EXPECT_EQ(today["rows"][0]["seconds"], 33.0);
  EXPECT_EQ(today["truncated"], false);

  const json busy = s.get("/receipt/day?day=2025-02-14");
  // A day view stops at 1,000 rows. Counting down from 1,000, the row at index 999 has 1 token, so
  // the one left out is the oldest, with 0. The totals still include it.
  ASSERT_EQ(busy["rows"].size(), 1'000u);
  EXPECT_EQ(busy["truncated"], true);
  EXPECT_EQ(busy["totals"]["calls"], 1'001);
  EXPECT_EQ(busy["rows"][0]["tokens"]["input"], 1'000);
  EXPECT_EQ(busy["rows"][999]["tokens"]["input"], 1);

  // Oldest month first; the allowance of 40,000 rows ends inside March.
  const json doc = s.get("/receipt/export");
  EXPECT_EQ(doc["app"], "Tarvik");
  EXPECT_EQ(doc["truncated"], true);
  ASSERT_EQ(doc["months"].size(), 3u);
  EXPECT_EQ(doc["months"][0]["month"], "2025-02");
  EXPECT_EQ(doc["months"][0]["rows"].size(), 1'001u);
  EXPECT_EQ(doc["months"][0]["rows"][0]["tokens"], json::object());  // an input of 0 is left out
  EXPECT_EQ(doc["months"][1]["month"], "2025-03");
  // February uses 1,001 of the 40,000 rows, which leaves 38,999 for March. The current month is
  // still listed, with no rows, so a reader can see that it exists.
  EXPECT_EQ(doc["months"][1]["rows"].size(), 40'000u - 1'001u);
  EXPECT_EQ(doc["months"][2]["month"], current);
  EXPECT_TRUE(doc["months"][2]["rows"].empty());

  // Forgetting removes every row and keeps the views answering.
  EXPECT_EQ(s.call("POST", "/receipt/forget").body, R"({"forgotten":true})");
  // The months themselves are gone from the export, not just their rows, while the month view
  // still answers with zero calls.
  EXPECT_TRUE(s.get("/receipt/export")["months"].empty());
  EXPECT_EQ(s.get("/receipt/month")["totals"]["calls"], 0);
}

TEST_F(ReceiptE2e, PricesAreTheTableInOrder) {
  Server s(data_dir);
  ASSERT_NE(s.port, 0);
  const json prices = s.get("/receipt/prices");
  std::vector<std::string> models;
  for (const auto& p : prices["prices"]) models.push_back(p["model"]);
  // Compared as a whole vector, so a missing, added or moved model fails here. The lookups by
  // index below depend on this order.
  EXPECT_EQ(models, (std::vector<std::string>{"gpt-5.6-terra", "gpt-realtime-2.1", "gpt-transcribe",
                                              "gpt-6-luna", "gpt-6-sol"}));
  EXPECT_EQ(prices["prices"][2]["perMinute"], 0.0045);
  EXPECT_FALSE(prices["prices"][3].contains("checked"));
}

// A runtime that metered a model call and ended cleanly leaves the month summary of its month
// file; the next start loads it instead of rebuilding the month, so that start writes no summary
// of its own, and the totals answered are the same.
TEST_F(ReceiptE2e, ACleanEndLeavesAMonthSummaryTheNextStartLoads) {
  // Declared outside both server scopes, so it serves the two runs and its request count covers
  // them together.
  testing_support::FakeModelService openai;
  openai.script(
      "/v1/realtime/client_secrets",
      testing_support::ScriptedAnswer::json(200, R"({"value":"ek_e2e","expires_at":1800000000,)"
                                                 R"("session":{"model":"gpt-realtime-2.1"}})"));
  // The environment variable sends the runtime's model calls to the fake service instead of the
  // real one.
  const testing_support::ChildOptions options{{},
                                              {{"OSTREL_TEST_OPENAI_BASE_URL", openai.url("/v1")}}};
  const std::string key = R"(,"apiKey":"sk-e2e-own")";
  const auto summary = receipt_dir() / "month.summary";
  // What a rewrite changes: a new file is renamed into place.
  auto identity = [&] {
    // The inode changes when a new file is renamed into place, and the modification time in
    // nanoseconds changes when the same file is written again, so the two together reveal either
    // kind of rewrite.
    struct stat st {};
    EXPECT_EQ(::stat(summary.c_str(), &st), 0);
    return std::tuple(st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  };
  // Kept outside the scope so the first run's answers can be compared with the second's.
  json status, month;
  {
    Server s(data_dir, options, key);
    ASSERT_NE(s.port, 0);
    EXPECT_EQ(s.call("POST", "/realtime/client-secret", R"({"voice":"sage"})").status, 200);
    status = s.get("/receipt/status");
    month = s.get("/receipt/month");
    // Asking for the client secret is the one metered call. Without it there would be no row, and
    // equal answers after the restart would prove little.
    ASSERT_EQ(status["calls"], 1);
  }  // ended as the app ends it, with status 0
  ASSERT_TRUE(std::filesystem::exists(summary));
  // Taken between the two runs, once the first has ended and before the second can touch the file.
  const auto saved = identity();
  {
    Server s(data_dir, options, key);
    ASSERT_NE(s.port, 0);
    EXPECT_EQ(s.get("/receipt/status"), status);
    EXPECT_EQ(s.get("/receipt/month"), month);
  }
  // The second server has also stopped by now, so this covers its start, its views and its end.
  EXPECT_EQ(identity(), saved);
  // The one request came from the first run; starting again and reading the views asked the model
  // service for nothing.
  EXPECT_EQ(openai.request_count(), 1u);
}

}  // namespace
