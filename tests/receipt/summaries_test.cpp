/*
 * Checks the JSON summary that is built from one month of rows. Each test starts from
 * Month::empty, feeds it rows through apply or leaves it bare, and passes it to summary with a
 * list of months and a flag that comes back as "current". The checks then cover the groups and
 * their order, the totals, the models with uncertain prices and the newest rows.
 */
#include "receipt/summaries.hpp"

#include <gtest/gtest.h>

#include "receipt/dates.hpp"

namespace {

using receipt::CallKind;
using receipt::Month;
using receipt::Row;
using receipt::Trigger;
using receipt::api::summary;

constexpr uint64_t kDay = 86'400'000;
constexpr uint64_t kJune10 = 1'781'092'800'000;  // 2026-06-10 12:00 UTC

Row row(uint64_t at, Trigger trigger, std::string host, std::optional<std::string> model,
        double cents) {
  Row r;
  r.at = at;
  r.trigger = trigger;
  r.host = std::move(host);
  r.kind = CallKind::responses;
  r.model = std::move(model);
  r.cents = cents;
  return r;
}

TEST(Summary, AMonthWithoutRowsIsAllZerosAndEmptyLists) {
  const auto s = summary(Month::empty("2026-05"), {"2026-06", "2026-05"}, false);
  EXPECT_EQ(models::json::dump(s),
            R"({"byDay":[],"byHost":[],"byModel":[],"byTrigger":[],"current":false,)"
            R"("month":"2026-05","months":["2026-06","2026-05"],"note":"Estimated from a local )"
            R"(price table. Your OpenAI bill, or Tarvik's meter for Tarvik Pro, is the authority )"
            R"(for money.","recent":[],"totals":{"bytes":0,"calls":0,"cents":0.0,"failed":0,)"
            R"("tokens":{}},"uncertainPrices":[]})");
}

TEST(Summary, GroupsFollowTheMonthsOwnOrderAndRowsWithoutAModelHaveNoModelEntry) {
  Month m = Month::empty(receipt::month_of(kJune10));
  // The later day is applied first, so the order found in byDay cannot come from the order of
  // arrival.
  m.apply(row(kJune10 + kDay, Trigger::job, "b.example", "gpt-6-luna", 2));
  m.apply(row(kJune10, Trigger::connector, "a.example", std::nullopt, 1));
  m.apply(row(kJune10, Trigger::app, "b.example", "gpt-5.6-terra", 4));
  const auto s = summary(m, {}, true);

  std::vector<std::string> triggers;
  for (const auto& e : s["byTrigger"]) triggers.push_back(e["trigger"]);
  // This order is neither alphabetical nor that of arrival, which was job, connector, app.
  EXPECT_EQ(triggers, (std::vector<std::string>{"app", "job", "connector"}));

  ASSERT_EQ(s["byDay"].size(), 2u);
  EXPECT_EQ(s["byDay"][0]["day"], receipt::day_of(kJune10));
  EXPECT_EQ(s["byDay"][0]["calls"], 2);
  EXPECT_EQ(s["byHost"][0]["host"], "a.example");
  EXPECT_EQ(s["byHost"][1]["cents"], 6.0);

  // The row without a model is missing here but still counts in the totals: 3 calls and 2 + 1 + 4
  // = 7 cents.
  ASSERT_EQ(s["byModel"].size(), 2u);
  EXPECT_EQ(s["byModel"][0]["model"], "gpt-5.6-terra");
  EXPECT_EQ(s["byModel"][1]["model"], "gpt-6-luna");
  EXPECT_EQ(s["totals"]["calls"], 3);
  EXPECT_EQ(s["totals"]["cents"], 7.0);
  EXPECT_EQ(s["current"], true);
}

TEST(Summary, ModelsPricedOnUncheckedPricesAreListedInByteOrder) {
  Month m = Month::empty("2026-06");
  for (const char* model : {"zz-unknown", "gpt-6-luna-2026-01-01", "gpt-5.6-terra", "gpt-6-sol",
                            "gpt-realtime-2.1-2025-08-28"})
    m.apply(row(kJune10, Trigger::app, "h", model, 1));
  const auto s = summary(m, {}, true);
  // A date suffix does not decide the matter by itself: the dated gpt-realtime-2.1 is left out of
  // the list, while the dated gpt-6-luna is in it.
  EXPECT_EQ(s["uncertainPrices"],
            (std::vector<std::string>{"gpt-6-luna-2026-01-01", "gpt-6-sol", "zz-unknown"}));
}

TEST(Summary, RecentShowsTheLastHundredRowsLastFirst) {
  Month m = Month::empty("2026-06");
  // Each row is one millisecond later than the one before, so its time tells which row it is: the
  // last one applied comes first, and index 99 holds the hundredth from the end.
  for (uint64_t i = 0; i < receipt::kRecentRows; ++i)
    m.apply(row(kJune10 + i, Trigger::app, "h", std::nullopt, 1));
  const auto s = summary(m, {}, true);
  ASSERT_EQ(s["recent"].size(), receipt::api::kSummaryRows);
  EXPECT_EQ(s["recent"][0]["at"], kJune10 + receipt::kRecentRows - 1);
  EXPECT_EQ(s["recent"][99]["at"], kJune10 + receipt::kRecentRows - 100);
}

}  // namespace
