// The runtime's merged tool table: every name once, every tool with a limit and an entry, the
// limits each tool's arguments are held to, and the request's tool list a turn gets from it.

#include "main/tools.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "agents/job/job_settings_store.hpp"
#include "provider/expected_tools.hpp"
#include "tool/turn.hpp"

namespace {

using models::AppError;
using models::TaskMode;
using models::json::Sorted;

// insert reports false in `second` when the name is already in the set, so a repeated name fails
// here with the name in the message.
TEST(MergedTools, NameEachToolOnceAndGiveEveryToolALimitAndAnEntry) {
  const tool::Table table = main_entry::tools();
  std::set<std::string> seen;
  for (const auto& t : table.tools()) {
    EXPECT_TRUE(seen.insert(t.name).second) << t.name << " is in the table twice";
    EXPECT_GT(t.argument_limit, 0u) << t.name;
    EXPECT_TRUE(t.entry) << t.name << " has no entry";
  }
}

// {"content":"..."} of exactly `bytes` bytes.
std::string arguments_of(size_t bytes) {
  // The text around the content, {"content":""}, is 14 bytes, so asking for 20 gives six letters.
  // `bytes` must be at least 14, or the unsigned subtraction wraps.
  return R"({"content":")" + std::string(bytes - 14, 'c') + R"("})";
}

// Several cases sit on both sides of a limit: 6,293,504 bytes pass and 6,293,505 are refused. Text
// within the limit that is not one whole JSON value, such as an object with something after it,
// gets the malformed error instead.
TEST(MergedTools, HoldEachToolsArgumentsToItsLimitBeforeTheyAreParsed) {
  const tool::Table table = main_entry::tools();
  struct Case {
    std::string tool;
    std::string text;
    // Nothing here means the arguments are accepted.
    std::optional<std::string_view> error;
  } cases[] = {
      {"write_artifact", arguments_of(6'293'504), std::nullopt},
      {"write_artifact", arguments_of(6'293'505), tool::kArgumentsTooLong},
      // The other tools that carry a file's content have the same bound.
      {"write_spreadsheet", arguments_of(6'293'504), std::nullopt},
      {"write_spreadsheet", arguments_of(6'293'505), tool::kArgumentsTooLong},
      {"folder_write", arguments_of(6'293'504), std::nullopt},
      {"folder_write", arguments_of(6'293'505), tool::kArgumentsTooLong},
      {"folder_write_spreadsheet", arguments_of(6'293'504), std::nullopt},
      {"folder_write_spreadsheet", arguments_of(6'293'505), tool::kArgumentsTooLong},
      {"folder_read", arguments_of(16'385), tool::kArgumentsTooLong},
      {"read_artifact", arguments_of(16'385), tool::kArgumentsTooLong},
      {"connector_execute", arguments_of(131'072), std::nullopt},
      {"mcp_call_tool", arguments_of(131'073), tool::kArgumentsTooLong},
      {"job_notes", arguments_of(16'384), std::nullopt},
      {"job_notes", arguments_of(16'385), tool::kArgumentsTooLong},
      {"desktop_click", arguments_of(16'385), tool::kArgumentsTooLong},
      {"job_notes", "{", tool::kMalformedArguments},
      {"job_notes", R"({"a":1} x)", tool::kMalformedArguments},
      // Too long wins over malformed: the size is measured first.
      {"job_notes", std::string(16'385, '{'), tool::kArgumentsTooLong},
  };
  for (const auto& c : cases) {
    auto read = table.read_arguments(c.tool, c.text);
    if (!c.error) {
      ASSERT_TRUE(read) << c.tool << " " << c.text.size();
      // The content comes back at full length, so an accepted text was not cut on the way.
      EXPECT_EQ((*read)["content"].get<std::string>().size(), c.text.size() - 14);
    } else {
      ASSERT_FALSE(read) << c.tool << " " << c.text.size();
      EXPECT_EQ(read.error(), AppError::bad_request(*c.error)) << c.tool << " " << c.text.size();
    }
  }
}

// A turn over an empty task with the default job settings; the request is the test's to set.
struct TurnOf {
  // The members, `turn` included, are built before this body runs, so the mode and permissions set
  // here reach the turn only if it looks at `request` itself and not at a copy taken earlier.
  TurnOf(TaskMode mode, bool screen, bool control) {
    request.mode = mode;
    request.allow_screen = screen;
    request.allow_control = control;
  }
  models::AgentTask task;
  std::optional<helpers::Helper> helper;
  models::StartAgent request;
  tool::TaskServices services{.job_settings = std::make_shared<agents::job::JobSettingsStore>(
                                  agents::job::JobSettingsStore::memory())};
  std::shared_ptr<agents::Cancellation> cancellation;
  tool::TaskRecordCalls record;
  std::vector<Sorted> input;
  tool::Slots slots;
  // Last, since members are built in the order they are declared and this one is given those
  // above.
  tool::Turn turn{task, helper, request, services, cancellation, record, input, slots};
};

std::vector<std::string> names(const std::vector<Sorted>& tools) {
  std::vector<std::string> out;
  // An entry without a name is listed by its type, and by a question mark when it has neither, so
  // it still takes its place in the comparison.
  for (const auto& t : tools) out.push_back(t.value("name", t.value("type", "?")));
  return out;
}

// In agent mode the screen permission adds take_screen_snapshot, and the desktop_ tools need
// screen and control together: control alone adds nothing. job_notes is there in agent mode
// whatever the permissions. The other modes get the same three tools even with a permission on.
// The lists are compared in order, not as sets.
TEST(MergedTools, OfferTheDesktopToolsInAgentModeOnly) {
  const std::vector<std::string> desktop = {
      "ask_question",   "take_screen_snapshot", "desktop_click",    "desktop_type", "desktop_key",
      "desktop_scroll", "desktop_press",        "desktop_set_text", "job_notes",    "web_read",
      "web_search"};
  struct Case {
    TaskMode mode;
    bool screen, control;
    std::vector<std::string> tools;
  } cases[] = {
      {TaskMode::Chat, true, true, {"ask_question", "web_read", "web_search"}},
      {TaskMode::Auto, true, false, {"ask_question", "web_read", "web_search"}},
      {TaskMode::Deep, true, false, {"ask_question", "web_read", "web_search"}},
      {TaskMode::Agent, false, false, {"ask_question", "job_notes", "web_read", "web_search"}},
      {TaskMode::Agent,
       true,
       false,
       {"ask_question", "take_screen_snapshot", "job_notes", "web_read", "web_search"}},
      {TaskMode::Agent, false, true, {"ask_question", "job_notes", "web_read", "web_search"}},
      {TaskMode::Agent, true, true, desktop},
  };
  const tool::Table table = main_entry::tools();
  for (const auto& c : cases) {
    TurnOf turn(c.mode, c.screen, c.control);
    EXPECT_EQ(names(table.entries(turn.turn)), c.tools)
        << "mode " << static_cast<int>(c.mode) << " screen " << c.screen << " control "
        << c.control;
  }
}

TEST(MergedTools, DeclareTheQuestionAndTheDesktopToolsByteForByte) {
  const tool::Table table = main_entry::tools();
  TurnOf turn(TaskMode::Agent, true, true);
  auto tools = table.entries(turn.turn);
  auto expected = expected_tools::agent();
  // The loop indexes `tools` by the length of `expected`, so a shorter list has to stop the test
  // first. Tools beyond the expected ones are not compared; the expected ones must come first and
  // in this order.
  ASSERT_GE(tools.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(models::json::dump(tools[i]), expected_tools::wire(expected[i], true))
        << expected[i].name;
}

}  // namespace
