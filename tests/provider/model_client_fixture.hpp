#pragma once
// Model clients pointed at the fake model service, and a view of the process-wide cost ledger
// that counts the rows a test added.

#include <gtest/gtest.h>

#include <string>

#include "provider/openai.hpp"
#include "receipt/ledger.hpp"
#include "support/fake_model_service.hpp"

namespace provider_test {

using namespace std::chrono_literals;
using testing_support::FakeModelService;
using testing_support::ScriptedAnswer;

inline const std::string kDeviceToken = "tvd_" + std::string(20, 'A') + "-_" + std::string(21, '7');

inline provider::OpenAi direct(const FakeModelService& fake, std::string key = "sk-test-key") {
  auto client = provider::OpenAi::with_base_url(std::move(key), fake.url("/v1"));
  EXPECT_TRUE(client);
  return *client;
}

inline provider::OpenAi hosted(const FakeModelService& fake, bool notice = false) {
  auto client = provider::OpenAi::hosted_relay(fake.origin(), kDeviceToken);
  EXPECT_TRUE(client) << client.error().message;
  client->hosted_state()->sign_in_notice = notice;
  return *client;
}

// The rows recorded since the view was made.
struct LedgerView {
  uint64_t before = calls();

  static uint64_t calls() { return receipt::LEDGER->current_month().totals.calls; }
  uint64_t added() const { return calls() - before; }
  static receipt::Row last() { return receipt::LEDGER->current_month().recent.back(); }
};

}  // namespace provider_test
