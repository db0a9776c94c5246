// The agents feature's own tools as the runtime's tool table runs them, beside the other
// features' tools a turn may not use without their service or workspace.

#include "agents/tools/tools.hpp"
#include "agents/browser_tool/browser_tool.hpp"
#include "agents/web/web_tools.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "artifacts/turn/turn_tools.hpp"
#include "connectors/tools/tools.hpp"
#include "models/ids.hpp"
#include "routines/store/from_job.hpp"
#include "routines/store/routines.hpp"
#include "support/full_disk.hpp"
#include "support/turn_fixture.hpp"
#include "work_folder/turn/turn_tools.hpp"

namespace {

using namespace testing_support;
using models::AppError;
using models::json::Sorted;

class Tools : public TurnFixture {
 protected:
  models::Result<tool::Outcome> call(std::string_view name,
                                     const models::json::Value& arguments = {}) {
    ToolView view(*agents, record, request(), {}, helper);
    auto outcome = table.run(view.turn, name, tool::Call{"c1", arguments});
    EXPECT_TRUE(outcome) << name << " has no handler";
    if (!outcome) return std::unexpected(AppError::unavailable("no handler"));
    return *outcome;
  }
  static Sorted output(const models::Result<tool::Outcome>& outcome) {
    EXPECT_TRUE(outcome);
    return outcome ? std::get<Sorted>(*outcome) : Sorted();
  }

  // A saved helper of the history that the jobs belong to.
  helpers::Helper add_helper() {
    helpers::Helper h;
    h.id = models::new_uuid();
    h.slug = "helper-" + h.id.substr(0, 8);
    h.name = "Planner";
    h.role = "Plans";
    h.description = "Plans my weeks.";
    h.created_at = h.updated_at = 1'700'000'000'000;
    h.revision = 1;
    h.welcome_messages = {"Hi."};
    h.starter_prompts = {"Plan"};
    EXPECT_TRUE(history->add_helper(h));
    return h;
  }

  const tool::Table table = main_entry::tools();
  // The helper the turn was read with, when the task has one.
  std::optional<helpers::Helper> helper;
};

TEST_F(Tools, ToolsWithoutTheirServiceTellTheModelSo) {
  make_task();
  struct Case {
    std::string tool;
    std::string_view message;
  } cases[] = {
      {"set_job_timetable", agents::tools::kMayNotRepeat},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(output(call(c.tool)), tool::failure(c.message)) << c.tool;
  }
  // Chrome is a tool of its own: a turn that was not offered it fails with its refusal.
  auto browser = call("browser");
  ASSERT_FALSE(browser);
  EXPECT_EQ(browser.error(), AppError::forbidden(agents::browser_tool::kNotOffered));
  // A task without a saved helper has no workspace and no folder: the file and folder tools
  // fail the turn.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {"folder_list", work_folder::turn::kNoAgentFolder},
      {"folder_read", work_folder::turn::kNoAgentFolder},
      {"folder_write", work_folder::turn::kNoAgentFolder},
      {"folder_write_spreadsheet", work_folder::turn::kNoAgentFolder},
      {"agent_folder_list", work_folder::turn::kNoAgentFolder},
      {"agent_folder_read", work_folder::turn::kNoAgentFolder},
      {"write_artifact", artifacts::turn::kNoWorkspace},
      {"write_spreadsheet", artifacts::turn::kNoWorkspace},
      {"read_artifact", artifacts::turn::kNoWorkspace},
  };
  for (const auto& [name, message] : refused) {
    auto outcome = call(name);
    ASSERT_FALSE(outcome) << name;
    EXPECT_EQ(outcome.error(), AppError::forbidden(message)) << name;
  }
  // Nothing of it reached the task.
  EXPECT_EQ(record->snapshot().revision, 1u);

  auto settings = agents->services().job_settings->get();
  settings.read_web = false;
  ASSERT_TRUE(agents->services().job_settings->save(settings));
  EXPECT_EQ(output(call("web_read")), tool::failure(agents::web::kWebReadingOff));
}

TEST_F(Tools, ConnectedToolsWithoutTheirServiceFailTheTurn) {
  make_task();
  for (std::string_view name :
       {"connector_search", "connector_execute", "mcp_list_tools", "mcp_call_tool"}) {
    auto outcome = call(name);
    ASSERT_FALSE(outcome) << name;
    EXPECT_EQ(outcome.error(), AppError::forbidden(connectors::turn_tools::kNotConfigured)) << name;
  }
  EXPECT_EQ(record->snapshot().revision, 1u);
}

TEST_F(Tools, AJobThatMayNotScheduleCannotCreateARoutine) {
  make_task();
  auto outcome = call("schedule_routine");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), AppError::forbidden(agents::tools::kMayNotCreateRoutines));
}

// The timetable is offered only to a helper's own job that has the routine store and the
// helper's file workspace (the saved helper and the history that keeps its files); a job
// without any of them is neither offered it nor may create a routine.
TEST_F(Tools, OnlyAHelpersJobWithItsWorkspaceIsOfferedTheTimetable) {
  const helpers::Helper saved = add_helper();
  struct Case {
    std::string_view name;
    bool store;
    bool history;
    bool saved_helper;
    bool offered;
  } cases[] = {
      {"store, history and saved helper", true, true, true, true},
      {"no routine store", false, true, true, false},
      {"no history", true, false, true, false},
      {"no saved helper", true, true, false, false},
  };
  for (const auto& c : cases) {
    tool::TaskServices services;
    if (c.store) services.routines = std::make_shared<routines::Routines>();
    if (c.history) services.history = history;
    make_registry(services);
    // The task names its helper in every case; only the turn's saved helper differs.
    make_task(models::TaskMode::Agent, "Plan my week.", saved.id);
    helper = c.saved_helper ? std::optional(saved) : std::nullopt;
    ToolView view(*agents, record, request(), {}, helper);
    const auto entries = table.entries(view.turn);
    const bool listed = std::any_of(entries.begin(), entries.end(), [](const Sorted& e) {
      return e.contains("name") && e["name"] == "set_job_timetable";
    });
    EXPECT_EQ(listed, c.offered) << c.name;
    if (c.offered) continue;
    EXPECT_EQ(output(call("set_job_timetable")), tool::failure(agents::tools::kMayNotRepeat))
        << c.name;
    auto refused = call("schedule_routine");
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error(), AppError::forbidden(agents::tools::kMayNotCreateRoutines)) << c.name;
  }
}

// With the routine store in the task services, a helper's job gives itself a timetable (a
// routine tied to its task, counted as its first run) and a "schedule_routine" call creates one
// through the store's own checks; a cancelled task creates nothing.
TEST_F(Tools, AHelpersJobSchedulesItselfInTheRoutineStore) {
  auto store = std::make_shared<routines::Routines>();
  tool::TaskServices services;
  services.routines = store;
  services.history = history;
  make_registry(services);
  helper = add_helper();
  const std::string helper_id = helper->id;

  make_task(models::TaskMode::Agent, "Plan my week.", helper_id);
  const auto scheduled = output(call(
      "set_job_timetable", models::json::Value{{"action", "schedule"},
                                               {"title", "Week plan"},
                                               {"task", nullptr},
                                               {"time", "9am"},
                                               {"days", models::json::Value::array({"weekdays"})},
                                               {"interval_minutes", nullptr}}));
  EXPECT_EQ(scheduled["ok"], true) << scheduled;
  EXPECT_EQ(scheduled["repeat"]["schedule"], "Every weekday at 09:00");
  ASSERT_EQ(store->all().size(), 1u);
  EXPECT_EQ(store->all()[0].task_id, record->snapshot().id);
  EXPECT_EQ(store->all()[0].run_count, 1u);
  EXPECT_EQ(store->all()[0].task, "Plan my week.");

  // The same job cannot become a second routine.
  const auto twice = output(
      call("schedule_routine",
           models::json::Value{{"title", "Other"}, {"task", "x"}, {"interval_minutes", 60u}}));
  EXPECT_EQ(twice["error"],
            "This conversation already runs as the routine \"Week plan\". Change that routine "
            "instead.");
  const auto events = record->snapshot().events;
  EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                          [](const auto& e) { return e.message == "Setting up a routine."; }));

  make_task(models::TaskMode::Agent, "Check the prices.", helper_id);
  const auto created =
      output(call("schedule_routine", models::json::Value{{"title", " Prices "},
                                                          {"task", "Check the prices."},
                                                          {"interval_minutes", 60u}}));
  EXPECT_EQ(created["routine"]["title"], "Prices") << created;
  EXPECT_EQ(created["routine"]["schedule"], "Every hour");
  EXPECT_EQ(created["note"], routines::kSavedNote);
  EXPECT_EQ(store->all().size(), 2u);

  make_task(models::TaskMode::Agent, "Later.", helper_id);
  record->cancel();
  auto cancelled = call("schedule_routine",
                        models::json::Value{{"title", "T"}, {"task", "x"}, {"time", "09:00"}});
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), AppError::cancelled());
  EXPECT_EQ(store->all().size(), 2u);
}

TEST_F(Tools, UnknownNamesAndTheServicesOwnSearchGoToTheDesktopTools) {
  make_task();
  // In chat the desktop tools refuse every name before anything else.
  ToolView view(*agents, record, request(models::TaskMode::Chat));
  for (std::string_view name : {"Job_notes", "", "web_search", "run_shell"}) {
    auto outcome = table.run(view.turn, name, tool::Call{"c1", models::json::Value::object()});
    ASSERT_TRUE(outcome) << name;
    ASSERT_FALSE(*outcome) << name;
    EXPECT_EQ(outcome->error(), AppError::forbidden(agents::kNoDesktopTools)) << name;
  }
  // A table without the desktop's fragment runs none of them.
  tool::Table bare;
  bare.merge(agents::tools::job_tools());
  EXPECT_FALSE(bare.run(view.turn, "run_shell", tool::Call{"c1", models::json::Value::object()}));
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
            tool::failure("Task cancelled."));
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
