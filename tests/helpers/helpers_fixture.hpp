#pragma once
// The helpers service over a temporary task history, its model calls sent to the fake model
// service, and replies in the Responses form that a test scripts as plain texts.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "helpers/helpers.hpp"
#include "models/ids.hpp"
#include "storage/history_store.hpp"
#include "support/fake_model_service.hpp"
#include "support/helper_records.hpp"
#include "support/model_client_fixture.hpp"
#include "support/temp_dir.hpp"

namespace helpers_test {

namespace json = models::json;
using testing_support::ScriptedAnswer;

// A Responses reply whose one message holds these output texts.
inline ScriptedAnswer reply(const std::vector<std::string>& texts,
                            std::string status = "completed") {
  json::Value content = json::Value::array();
  for (const auto& t : texts) content.push_back({{"type", "output_text"}, {"text", t}});
  json::Value body = {
      {"id", "resp_1"},
      {"status", status},
      {"output", json::Value::array({{{"type", "message"}, {"content", content}}})}};
  return ScriptedAnswer::json(200, json::dump(body));
}
inline ScriptedAnswer reply(std::string text) {
  return reply(std::vector<std::string>{std::move(text)});
}

// A reply that comes only after a long wait, so calls in flight hold their permits.
inline ScriptedAnswer stalled(std::string text, std::chrono::milliseconds wait) {
  ScriptedAnswer answer = reply(std::move(text));
  answer.before_head = wait;
  return answer;
}

using testing_support::stored_helper;

class HelpersFixture : public ::testing::Test {
 protected:
  void SetUp() override { fresh_history(); }

  // A history of its own in a new folder, for a case of a table that needs a clean one.
  void fresh_history() {
    auto opened = storage::HistoryStore::open(dir.path() / ("data" + std::to_string(++opened_)));
    ASSERT_TRUE(opened);
    history = *opened;
  }

  // The service over the fake, with the chat model given.
  helpers::Helpers service(std::string model = "gpt-6-luna") {
    return helpers::Helpers(testing_support::direct(openai, ledger), std::move(model), history,
                            permits);
  }

  helpers::Helper add(helpers::Helper h) {
    EXPECT_TRUE(history->add_helper(h));
    return h;
  }

  // The bodies the fake received at /v1/responses, parsed.
  std::vector<json::Value> sent() const {
    std::vector<json::Value> out;
    for (const auto& r : openai.requests())
      if (r.target == "/v1/responses") out.push_back(json::Value::parse(r.body));
    return out;
  }

  testing_support::TempDir dir;
  testing_support::FakeModelService openai;
  testing_support::TestLedger ledger;
  std::shared_ptr<storage::HistoryStore> history;
  std::shared_ptr<models::PermitPool> permits = models::PermitPool::make(helpers::kSetupPermits);

 private:
  int opened_ = 0;
};

}  // namespace helpers_test
