#include <gtest/gtest.h>

#include "expected_tools.hpp"
#include "models/json.hpp"
#include "provider/tool_schemas.hpp"
#include "provider/voice_tools.hpp"

namespace json = models::json;

namespace {

std::string dump_list(const std::vector<json::Sorted>& tools) {
  return json::dump(json::Sorted(tools));
}

std::vector<expected_tools::Tool> first(size_t n) {
  auto all = expected_tools::agent();
  all.resize(n);
  return all;
}

}  // namespace

TEST(AgentTools, FlagsChooseThePrefixOfTheList) {
  struct Case {
    bool screen;
    bool control;
    size_t count;
  };
  const Case cases[] = {{false, false, 1}, {false, true, 1}, {true, false, 2}, {true, true, 8}};
  for (const Case& c : cases) {
    EXPECT_EQ(dump_list(provider::agent_tools(c.screen, c.control)),
              expected_tools::wire_list(first(c.count), true))
        << "screen " << c.screen << " control " << c.control;
  }
}

TEST(AgentTools, EachToolByteForByte) {
  auto tools = provider::agent_tools(true, true);
  auto expected = expected_tools::agent();
  ASSERT_EQ(tools.size(), expected.size());
  for (size_t i = 0; i < tools.size(); ++i)
    EXPECT_EQ(json::dump(tools[i]), expected_tools::wire(expected[i], true)) << expected[i].name;
}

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
