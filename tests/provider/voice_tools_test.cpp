#include <gtest/gtest.h>

#include "expected_tools.hpp"
#include "models/json.hpp"
#include "provider/voice_tools.hpp"

namespace json = models::json;

namespace {

std::string dump_list(const std::vector<json::Sorted>& tools) {
  return json::dump(json::Sorted(tools));
}

}  // namespace

TEST(RealtimeTools, TenFixedDeclarationsByteForByte) {
  auto tools = provider::realtime_tools();
  auto expected = expected_tools::voice();
  ASSERT_EQ(tools.size(), 10u);
  EXPECT_EQ(tools.front()["name"], "list_helpers");
  EXPECT_EQ(tools.back()["name"], "get_agent_status");
  for (size_t i = 0; i < tools.size(); ++i)
    EXPECT_EQ(json::dump(tools[i]), expected_tools::wire(expected[i], false)) << expected[i].name;
  EXPECT_EQ(dump_list(provider::realtime_tools()), expected_tools::wire_list(expected, false));
}
