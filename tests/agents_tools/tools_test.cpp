#include "agents/tools/tools.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/full_disk.hpp"
#include "support/turn_fixture.hpp"

namespace {

using namespace testing_support;
using models::AppError;
using models::json::Sorted;

TEST(ToolFailure, IsWrittenErrorFirstFromATextOrAnError) {
  EXPECT_EQ(models::json::dump(agents::tool_failure("No luck.")),
            R"({"error":"No luck.","ok":false})");
  EXPECT_EQ(agents::tool_failure(AppError::forbidden("No luck.")),
            agents::tool_failure("No luck."));
}

// {"content":"..."} of exactly `bytes` bytes.
std::string arguments_of(size_t bytes) {
  return R"({"content":")" + std::string(bytes - 14, 'c') + R"("})";
}

TEST(ToolArguments, AreHeldToTheirToolsLimitBeforeTheyAreParsed) {
  struct Case {
    std::string tool;
    std::string text;
    std::optional<std::string_view> error;
  } cases[] = {
      {"write_artifact", arguments_of(6'293'504), std::nullopt},
      {"write_artifact", arguments_of(6'293'505), agents::kArgumentsTooLong},
      {"connector_execute", arguments_of(131'072), std::nullopt},
      {"mcp_call_tool", arguments_of(131'073), agents::kArgumentsTooLong},
      {"job_notes", arguments_of(16'384), std::nullopt},
      {"job_notes", arguments_of(16'385), agents::kArgumentsTooLong},
      {"desktop_click", arguments_of(16'385), agents::kArgumentsTooLong},
      {"job_notes", "{", agents::kMalformedArguments},
      {"job_notes", R"({"a":1} x)", agents::kMalformedArguments},
      // Too long wins over malformed: the size is measured first.
      {"job_notes", std::string(16'385, '{'), agents::kArgumentsTooLong},
  };
  for (const auto& c : cases) {
    auto read = agents::read_arguments(c.tool, c.text);
    if (!c.error) {
      ASSERT_TRUE(read) << c.tool << " " << c.text.size();
      EXPECT_EQ((*read)["content"].get<std::string>().size(), c.text.size() - 14);
    } else {
      ASSERT_FALSE(read) << c.tool << " " << c.text.size();
      EXPECT_EQ(read.error(), AppError::bad_request(*c.error)) << c.tool << " " << c.text.size();
    }
  }
}

class Tools : public TurnFixture {
 protected:
  models::Result<agents::ToolOutcome> call(std::string_view name,
                                           const models::json::Value& arguments = {}) {
    const agents::ToolTurn turn{*agents, record, "Tidy my notes.", false};
    auto outcome = agents::run_tool(turn, name, arguments);
    EXPECT_TRUE(outcome) << name << " has no handler";
    if (!outcome) return std::unexpected(AppError::unavailable("no handler"));
    return *outcome;
  }
  static Sorted output(const models::Result<agents::ToolOutcome>& outcome) {
    EXPECT_TRUE(outcome);
    return outcome ? std::get<Sorted>(*outcome) : Sorted();
  }
};

TEST_F(Tools, ToolsWithoutTheirServiceTellTheModelSo) {
  make_task();
  struct Case {
    std::string tool;
    std::string_view message;
  } cases[] = {
      {"connector_search", agents::kConnectedAppsNotConfigured},
      {"connector_execute", agents::kConnectedAppsNotConfigured},
      {"mcp_list_tools", agents::kConnectedAppsNotConfigured},
      {"mcp_call_tool", agents::kConnectedAppsNotConfigured},
      {"folder_list", agents::kNoAgentFolder},
      {"folder_read", agents::kNoAgentFolder},
      {"folder_write", agents::kNoAgentFolder},
      {"folder_write_spreadsheet", agents::kNoAgentFolder},
      {"agent_folder_list", agents::kNoAgentFolder},
      {"agent_folder_read", agents::kNoAgentFolder},
      {"write_artifact", agents::kToolNotAvailable},
      {"write_spreadsheet", agents::kToolNotAvailable},
      {"read_artifact", agents::kToolNotAvailable},
      {"web_read", agents::kToolNotAvailable},
      {"browser", agents::kChromeNotAvailable},
      {"set_job_timetable", agents::kMayNotRepeat},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(output(call(c.tool)), agents::tool_failure(c.message)) << c.tool;
  }
  // Nothing of it reached the task.
  EXPECT_EQ(record->snapshot().revision, 1u);

  auto settings = agents->job_settings().get();
  settings.read_web = false;
  auto store = agents->job_settings();
  ASSERT_TRUE(store.save(settings));
  EXPECT_EQ(output(call("web_read")), agents::tool_failure(agents::kWebReadingOff));
}

TEST_F(Tools, AJobThatMayNotScheduleCannotCreateARoutine) {
  make_task();
  auto outcome = call("schedule_routine");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), AppError::forbidden(agents::kMayNotCreateRoutines));
}

TEST_F(Tools, TheDesktopAndUnknownNamesAreNotHandledHere) {
  make_task();
  const agents::ToolTurn turn{*agents, record, "Tidy my notes.", false};
  for (std::string_view name : {"desktop_click", "take_screen_snapshot", "Job_notes", ""}) {
    EXPECT_FALSE(agents::run_tool(turn, name, {})) << name;
  }
}

TEST_F(Tools, JobNotesAreSavedOnAnActiveTaskAndRefusedOnAFinishedOne) {
  make_task();
  auto saved =
      call("job_notes", models::json::Value{{"action", "note"}, {"text", "Sorted the inbox."}});
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(output(saved)["ok"], true);
  EXPECT_EQ(output(saved)["progress"], models::json::Value::array({"Sorted the inbox."}));
  EXPECT_EQ(record->snapshot().revision, 2u);
  EXPECT_EQ(record->snapshot().job.progress, std::vector<std::string>{"Sorted the inbox."});

  // A refusal of the notes is told to the model; the copy is saved all the same.
  auto refused = call("job_notes", models::json::Value{{"action", "shout"}, {"text", "x"}});
  ASSERT_TRUE(refused) << refused.error().message;
  EXPECT_EQ(output(refused)["ok"], false);
  EXPECT_EQ(record->snapshot().revision, 3u);

  record->cancel();
  const auto cancelled = record->snapshot();
  EXPECT_EQ(output(call("job_notes", models::json::Value::object())),
            agents::tool_failure("Task cancelled."));
  EXPECT_EQ(record->snapshot(), cancelled);
}

TEST_F(Tools, AJobNotesSaveThatFailsFailsTheTurnAndLeavesTheTask) {
  make_task();
  const auto before = record->snapshot();
  history->replace_writer(testing_support::full_disk);
  auto outcome = call("job_notes", models::json::Value::object());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().status, 503);
  EXPECT_EQ(record->snapshot(), before);
}

}  // namespace
