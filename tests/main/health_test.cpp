// GET /health over the services as the runtime puts them together: the model client's key and
// the task history, read through the composition root's facts.

#include "app/health.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "main/state_facts.hpp"
#include "provider/openai.hpp"
#include "receipt/ledger.hpp"
#include "storage/history_store.hpp"
#include "support/health_check.hpp"
#include "support/route_harness.hpp"
#include "support/temp_dir.hpp"

namespace {

using testing_support::GrantedScreen;
using testing_support::health_body;
using testing_support::health_of;

// GET /health sends nothing, so the client's ledger stays in memory.
std::shared_ptr<const provider::OpenAi> client_with_key(std::string key) {
  return std::make_shared<const provider::OpenAi>(
      *provider::OpenAi::with_base_url(std::move(key), std::string(provider::kOpenAiBaseUrl),
                                       std::make_shared<receipt::Ledger>(models::now_ms())));
}

// The whole body is compared, which fixes the members and their order. A key of blanks counts as
// not configured. tmp is declared before the history so that the directory outlives it.
TEST(Health, ReportsTheRuntimesServicesInByteOrder) {
  testing_support::TempDir tmp;
  auto history = storage::HistoryStore::open(tmp / "data");
  ASSERT_TRUE(history) << history.error().message;
  auto state = testing_support::route_state({
      .provider = client_with_key("  "),
      .models = {"agent-1", "chat-1", "deep-1"},
      .history = *history,
      .permissions = std::make_shared<GrantedScreen>(),
      .facts = std::make_shared<main_entry::StateFacts>(),
  });
  EXPECT_EQ(health_body(state),
            R"({"accessibilityPermission":false,"agentModel":"agent-1","chatModel":"chat-1",)"
            R"("configured":false,"deepModel":"deep-1","desktopInput":false,)"
            R"("historyError":null,"historyPersistent":true,"nativeControlSupported":true,)"
            R"("ok":true,"realtimeModel":"gpt-realtime-2.1","screenPermission":true})");

  // The same state with three members changed. A missing history is reported as not persistent,
  // and the route still answers.
  state.provider = client_with_key("sk-own");
  state.history = nullptr;
  state.desktop_input = true;
  auto without = health_of(state);
  EXPECT_NE(without->body.find(R"("configured":true)"), std::string::npos);
  EXPECT_NE(without->body.find(R"("historyPersistent":false)"), std::string::npos);
  EXPECT_NE(without->body.find(R"("desktopInput":true)"), std::string::npos);
}

// Makes a save fail on purpose: the writer is replaced by one that returns EIO, flush() then
// fails, and the history keeps the error for error() and for the health body.
TEST(Health, TellsTheHistorysLastSaveError) {
  testing_support::TempDir tmp;
  auto history = storage::HistoryStore::open(tmp / "data");
  ASSERT_TRUE(history) << history.error().message;
  (*history)->replace_writer([](const std::filesystem::path&, std::string_view) {
    return std::expected<void, store::WriteError>(std::unexpected(store::WriteError{.error = EIO}));
  });
  // Has to come before error() is read, since it is this failed save that leaves the error behind.
  ASSERT_FALSE((*history)->flush());
  const std::optional<std::string> error = (*history)->error();
  ASSERT_TRUE(error);
  // No provider is given here, which the last check relies on.
  auto state = testing_support::route_state(
      {.history = *history, .facts = std::make_shared<main_entry::StateFacts>()});
  auto reply = health_of(state);
  ASSERT_TRUE(reply);
  // The message is searched for in its dumped form, because quotes or backslashes in it would be
  // escaped in the body.
  EXPECT_NE(
      reply->body.find(R"("historyError":)" + models::json::dump(models::json::Sorted(*error))),
      std::string::npos)
      << reply->body;
  // No model client at all is not configured either.
  EXPECT_NE(reply->body.find(R"("configured":false)"), std::string::npos);
}

}  // namespace
