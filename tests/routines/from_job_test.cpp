// Routines from a helper's job: which tasks may schedule, the routine a "schedule_routine" call
// creates with its result, and the refusals that create nothing.

#include "routines/store/from_job.hpp"

#include <gtest/gtest.h>

#include "models/ids.hpp"

namespace routines_test {
namespace {

namespace json = models::json;

// A fixed time in milliseconds, so that run times can be compared exactly.
constexpr uint64_t kNow = 1'800'000'000'000;

// New ids on each call keep two jobs from counting as the same conversation.
models::AgentTask job() {
  models::AgentTask t;
  t.id = models::new_uuid();
  t.helper_id = models::new_uuid();
  return t;
}

json::Value args(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return *v;
}

TEST(RoutinesFromJobs, OnlyAHelpersOwnJobOutsideARoutineMaySchedule) {
  models::AgentTask own = job();
  models::AgentTask no_helper = job();
  no_helper.helper_id.reset();
  models::AgentTask run = job();
  run.routine_id = "r";
  struct Case {
    const models::AgentTask& task;
    std::string_view text;
    bool may;
  };
  // The marker is the word with its bracket, a blank and a double quote, ten characters at the
  // start of the text. The text alone is enough to refuse, even for a task with no routine id.
  const Case cases[] = {
      {own, "Plan my week", true},
      {own, "[Routine \"", false},
      {own, "[Routine \"Digest\", run 2", false},
      {own, "[Routine ", true},  // nine characters: no marker
      {own, "", true},
      {no_helper, "Plan my week", false},
      {run, "Plan my week", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(routines::job_can_schedule(c.task, c.text), c.may) << c.text;
}

TEST(RoutinesFromJobs, CreatesTheJobsRoutineAsItsFirstRun) {
  routines::Routines store;
  const models::AgentTask task = job();
  auto made = routines::create_from_job(
      store, task, "Plan my week",
      args(
          R"({"title":" Weekly plan ","task":"Plan the week.","time":"09:00","weekdays":[1,2,3,4,5]})"),
      kNow);
  ASSERT_TRUE(made) << made.error().message;
  // The job that makes the routine counts as its first run, hence a run count of 1 and a last run
  // of now.
  const auto routine = store.all().at(0);
  EXPECT_EQ(routine.task_id, task.id);
  EXPECT_EQ(routine.helper_id, *task.helper_id);
  EXPECT_EQ(routine.run_count, 1u);
  EXPECT_EQ(routine.last_run_at, kNow);
  // Comparing whole dumps also catches extra keys. The title is trimmed, days 1 to 5 read as
  // "Every weekday", and the next run is taken from the stored routine rather than worked out
  // here.
  EXPECT_EQ(json::dump(*made), json::dump(json::Value{{"routine",
                                                       {{"id", routine.id},
                                                        {"title", "Weekly plan"},
                                                        {"schedule", "Every weekday at 09:00"},
                                                        {"nextRunAt", routine.next_run_at}}},
                                                      {"note", routines::kSavedNote}}));

  // The same task again: its conversation already has a routine, so even valid arguments are a
  // conflict.
  auto second = routines::create_from_job(
      store, task, "Again", args(R"({"title":"Other","task":"x","interval_minutes":60})"), kNow);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().status, 409);
  EXPECT_EQ(second.error().message,
            "This conversation already runs as the routine \"Weekly plan\". Change that routine "
            "instead.");

  // A new job, so there is no conflict. With an interval given, the weekday 9 is not objected to
  // and a null time counts as absent.
  auto interval = routines::create_from_job(
      store, job(), "x",
      args(R"({"title":"T","task":"x","interval_minutes":60,"weekdays":[9],"time":null})"), kNow);
  ASSERT_TRUE(interval) << interval.error().message;
  EXPECT_EQ((*interval)["routine"]["schedule"], "Every hour");
  // 60 minutes after now is 3,600,000 ms.
  EXPECT_EQ((*interval)["routine"]["nextRunAt"], kNow + 3'600'000);
}

TEST(RoutinesFromJobs, RefusalsCreateNothing) {
  routines::Routines store;
  models::AgentTask run = job();
  run.routine_id = "r";
  struct Case {
    models::AgentTask task;
    const char* arguments;
    int status;
    std::string message;
  };
  // The first case has valid arguments, so its 403 comes from the task alone. The others fail on
  // both time and interval, neither of them, an unknown key, a missing task, a time that is a
  // number, an interval that is too short, and an hour of one digit.
  const Case cases[] = {
      {run, R"({"title":"T","task":"x","time":"09:00"})", 403, std::string(routines::kNotOwnJob)},
      {job(), R"({"title":"T","task":"x","time":"09:00","interval_minutes":60})", 400,
       std::string(routines::kTimeOrInterval)},
      {job(), R"({"title":"T","task":"x"})", 400, std::string(routines::kTimeOrInterval)},
      {job(), R"({"title":"T","task":"x","days":["mon"],"time":"09:00"})", 400,
       std::string(routines::kInvalidArguments)},
      {job(), R"({"title":"T","time":"09:00"})", 400, std::string(routines::kInvalidArguments)},
      {job(), R"({"title":"T","task":"x","time":9})", 400,
       std::string(routines::kInvalidArguments)},
      {job(), R"({"title":"T","task":"x","interval_minutes":5})", 400,
       std::string(routines::kIntervalBounds)},
      {job(), R"({"title":"T","task":"x","time":"9:00"})", 400, std::string(routines::kBadTime)},
  };
  // One store serves all the cases, so a routine made by mistake in any of them would show up in
  // the final check.
  for (const Case& c : cases) {
    auto made = routines::create_from_job(store, c.task, "x", args(c.arguments), kNow);
    ASSERT_FALSE(made) << c.arguments;
    EXPECT_EQ(made.error().status, c.status) << c.arguments;
    EXPECT_EQ(made.error().message, c.message) << c.arguments;
  }
  EXPECT_TRUE(store.all().empty());
}

}  // namespace
}  // namespace routines_test
