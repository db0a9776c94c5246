#pragma once
// Model clients pointed at the fake model service, each metering into a cost ledger of the
// test's own, and a view of that ledger that counts the rows a test added.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "provider/openai.hpp"
#include "receipt/ledger.hpp"
#include "support/fake_model_service.hpp"
#include "support/temp_dir.hpp"

namespace testing_support {

inline const std::string kDeviceToken = "tvd_" + std::string(20, 'A') + "-_" + std::string(21, '7');

// A ledger attached to a temporary folder, as the start-up attaches the process-wide one, so a
// test sees exactly the rows its own calls recorded.
class TestLedger {
 public:
  TestLedger() { ledger_->attach(dir_ / "receipt", models::now_ms()); }
  TestLedger(const TestLedger&) = delete;
  TestLedger& operator=(const TestLedger&) = delete;

  // The handle a model client or a state holds.
  const std::shared_ptr<receipt::Ledger>& handle() const { return ledger_; }
  receipt::Ledger* operator->() const { return ledger_.get(); }

  // Spends past the smallest budget, set to pause calls: from now the gate refuses every call
  // until the month turns.
  void pause_spending() const {
    receipt::Row spent;
    spent.at = models::now_ms();
    spent.host = "elsewhere";
    spent.cents = 150;
    ledger_->record(spent);
    EXPECT_TRUE(ledger_->update_settings(receipt::kMinBudgetCents, std::nullopt, true));
  }

  uint64_t calls() const { return ledger_->current_month().totals.calls; }
  // The newest row; a test asks for it only after a call recorded one.
  receipt::Row last() const {
    auto recent = ledger_->current_month().recent;
    if (recent.empty()) {
      ADD_FAILURE() << "the ledger has no row";
      return {};
    }
    return recent.back();
  }

 private:
  TempDir dir_;
  std::shared_ptr<receipt::Ledger> ledger_ = std::make_shared<receipt::Ledger>(models::now_ms());
};

// The rows a ledger gained since the view was made.
class LedgerView {
 public:
  explicit LedgerView(const TestLedger& ledger) : ledger_(ledger), before_(ledger.calls()) {}
  uint64_t added() const { return ledger_.calls() - before_; }

 private:
  const TestLedger& ledger_;
  uint64_t before_;
};

inline provider::OpenAi direct(const FakeModelService& fake, const TestLedger& ledger,
                               std::string key = "sk-test-key") {
  auto client = provider::OpenAi::with_base_url(std::move(key), fake.url("/v1"), ledger.handle());
  EXPECT_TRUE(client);
  return *client;
}

inline provider::OpenAi hosted(const FakeModelService& fake, const TestLedger& ledger,
                               bool notice = false) {
  auto client = provider::OpenAi::hosted_relay(fake.origin(), kDeviceToken, ledger.handle());
  EXPECT_TRUE(client) << client.error().message;
  client->hosted_state()->sign_in_notice = notice;
  return *client;
}

}  // namespace testing_support
