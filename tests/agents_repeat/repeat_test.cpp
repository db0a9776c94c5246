// The job timetable tool over a routine store in memory: reading times and days, the checks of its
// arguments, its four actions and their outputs, and the job's copy of its routine.

#include "agents/repeat/repeat.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace json = models::json;
namespace repeat = agents::repeat;
using models::AppError;
using repeat::DailySchedule;
using repeat::IntervalSchedule;
using repeat::RoutineView;

constexpr uint64_t kNow = 1'700'000'000'000;
constexpr std::string_view kStoreRange =
    "Routines repeat between every 15 minutes and once a week.";

// A routine store in memory that records what it was asked to do.
class MemoryRoutines : public repeat::Routines {
 public:
  std::vector<RoutineView> list() const override { return routines; }
  models::Result<RoutineView> create(const repeat::NewRoutine& r, uint64_t now) override {
    calls.push_back("create");
    RoutineView v{"routine-" + std::to_string(routines.size() + 1),
                  r.helper_id,
                  r.title,
                  r.task,
                  repeat::schedule_json(r.schedule),
                  "in words",
                  false,
                  now + 60'000,
                  r.task_id};
    routines.push_back(v);
    return v;
  }
  models::Result<RoutineView> update(std::string_view id, const repeat::RoutineChange& c,
                                     uint64_t now) override {
    calls.push_back("update");
    RoutineView* v = find(id);
    if (!v) return std::unexpected(AppError::not_found("That routine no longer exists."));
    v->title = c.title;
    v->task = c.task;
    v->schedule = repeat::schedule_json(c.schedule);
    v->next_run_at = now + 120'000;
    return *v;
  }
  models::Result<RoutineView> set_paused(std::string_view id, bool paused, uint64_t) override {
    calls.push_back(paused ? "pause" : "resume");
    RoutineView* v = find(id);
    if (!v) return std::unexpected(AppError::not_found("That routine no longer exists."));
    v->paused = paused;
    return *v;
  }
  models::Status remove(std::string_view id) override {
    calls.push_back("remove");
    std::erase_if(routines, [&](const RoutineView& v) { return v.id == id; });
    return models::ok();
  }
  models::Status validate(const repeat::Schedule& s) const override {
    if (const auto* i = std::get_if<IntervalSchedule>(&s);
        i && (i->minutes < 15 || i->minutes > 10'080))
      return std::unexpected(AppError::bad_request(kStoreRange));
    return models::ok();
  }

  RoutineView* find(std::string_view id) {
    for (auto& v : routines)
      if (v.id == id) return &v;
    return nullptr;
  }

  std::vector<RoutineView> routines;
  std::vector<std::string> calls;
};

models::AgentTask helper_job() {
  models::AgentTask t;
  t.id = "task-1";
  t.helper_id = "helper-1";
  t.job.title = "Morning digest";
  t.job.request = "Summarise my inbox";
  return t;
}

json::Value args(std::string_view text) {
  return json::Value::parse(text);
}

std::string error_of(const models::Result<json::Sorted>& r) {
  return r ? "(no error)" : r.error().message;
}

TEST(RepeatParseTime, ReadsTwelveAndTwentyFourHourTimes) {
  struct Case {
    const char* text;
    const char* time;  // nullptr: refused
  } cases[] = {
      {"9am", "09:00"},     {"5:30 p.m.", "17:30"}, {"17", "17:00"},     {"12am", "00:00"},
      {"12pm", "12:00"},    {"09:05", "09:05"},     {" 9 AM ", "09:00"}, {"+9:+5", "09:05"},
      {"0:00", "00:00"},    {"23:59", "23:59"},     {"13pm", nullptr},   {"24:00", nullptr},
      {"9:5", nullptr},     {"0am", nullptr},       {"+", nullptr},      {"-1", nullptr},
      {"9:60", nullptr},    {"123", nullptr},       {"", nullptr},       {"am", nullptr},
      {"9:00:00", nullptr}, {"nine", nullptr},      {"9h", nullptr},     {"9:-5", nullptr},
  };
  for (const auto& c : cases) {
    auto time = repeat::parse_time(c.text);
    if (c.time) {
      ASSERT_TRUE(time) << c.text;
      EXPECT_EQ(*time, c.time) << c.text;
    } else {
      ASSERT_FALSE(time) << c.text << " gave " << *time;
      EXPECT_EQ(time.error(), AppError::bad_request(repeat::kBadTime)) << c.text;
    }
  }
}

TEST(RepeatParseDays, ReadsNamesGroupsAndNumbers) {
  using Days = std::vector<std::string>;
  using Numbers = std::vector<uint8_t>;
  struct Case {
    const char* name;
    Days days;
    std::optional<Numbers> numbers;  // none: refused
    std::string refusal = {};
  };
  const std::vector<Case> cases{
      {"weekdays", {"weekdays"}, Numbers{1, 2, 3, 4, 5}},
      {"one day three ways", {"Mon", "mon.", "1"}, Numbers{1}},
      {"weekdays and weekends are every day", {"weekdays", "weekends"}, Numbers{}},
      {"daily before a word that is no day", {"daily", "someday"}, Numbers{}},
      {"a word that is no day before daily",
       {"someday", "daily"},
       std::nullopt,
       "\"someday\" is not a day of the week."},
      {"forms of Tuesday", {"Tue", "tues", "Tuesday", "TUESDAYS."}, Numbers{2}},
      {"sorted", {"sat", "+0", "wed"}, Numbers{0, 3, 6}},
      {"none", {}, Numbers{}},
      {"seven", {"7"}, std::nullopt, "\"7\" is not a day of the week."},
      {"too short a name", {"mo"}, std::nullopt, "\"mo\" is not a day of the week."},
      {"too long a name",
       {"mondaymorning"},
       std::nullopt,
       "\"mondaymorning\" is not a day of the week."},
      {"quoted as given, cut to 20 characters",
       {"  not a day at all, really"},
       std::nullopt,
       "\"  not a day at all, \" is not a day of the week."},
      {"entries after the 14th are not read",
       {"mon", "mon", "mon", "mon", "mon", "mon", "mon", "mon", "mon", "mon", "mon", "mon", "mon",
        "mon", "nonsense"},
       Numbers{1}},
  };
  for (const auto& c : cases) {
    auto days = repeat::parse_days(c.days);
    if (c.numbers) {
      ASSERT_TRUE(days) << c.name << ": " << days.error().message;
      EXPECT_EQ(*days, *c.numbers) << c.name;
    } else {
      ASSERT_FALSE(days) << c.name;
      EXPECT_EQ(days.error(), AppError::bad_request(c.refusal)) << c.name;
    }
  }
}

TEST(RepeatCall, RefusesWhatItCannotDoBeforeTheStoreChanges) {
  models::AgentTask no_helper = helper_job();
  no_helper.helper_id.reset();
  models::AgentTask routine_run = helper_job();
  routine_run.routine_id = "routine-9";
  struct Case {
    const char* name;
    models::AgentTask task;
    std::string request;
    std::string arguments;
    AppError error;
  };
  const std::vector<Case> cases{
      {"no helper", no_helper, "x", R"({"action":"pause"})",
       AppError::forbidden(repeat::kNotOwnJob)},
      {"a routine's run", routine_run, "x", R"({"action":"schedule"})",
       AppError::forbidden(repeat::kNotOwnJob)},
      {"a scheduled run's prompt", helper_job(), "[Routine \"Digest\" ran",
       R"({"action":"cancel"})", AppError::forbidden(repeat::kNotOwnJob)},
      {"no action", helper_job(), "x", R"({"time":"9am"})",
       AppError::bad_request(repeat::kInvalidArguments)},
      {"an unknown member", helper_job(), "x", R"({"action":"schedule","every":"day"})",
       AppError::bad_request(repeat::kInvalidArguments)},
      {"days that are no list", helper_job(), "x", R"({"action":"schedule","days":"mon"})",
       AppError::bad_request(repeat::kInvalidArguments)},
      {"a negative interval", helper_job(), "x", R"({"action":"schedule","interval_minutes":-5})",
       AppError::bad_request(repeat::kInvalidArguments)},
      {"arguments that are no object", helper_job(), "x", R"(["schedule"])",
       AppError::bad_request(repeat::kInvalidArguments)},
      {"an unknown action", helper_job(), "x", R"({"action":"delete"})",
       AppError::bad_request(repeat::kUnknownAction)},
      {"pause without a timetable", helper_job(), "x", R"({"action":"pause"})",
       AppError::bad_request(repeat::kNoTimetableYet)},
      {"cancel without a timetable", helper_job(), "x", R"({"action":"cancel","title":null})",
       AppError::bad_request(repeat::kNoTimetableYet)},
      {"neither time nor interval", helper_job(), "x", R"({"action":"schedule","days":["mon"]})",
       AppError::bad_request(repeat::kTimeOrInterval)},
      {"both time and interval", helper_job(), "x",
       R"({"action":"schedule","time":"9am","interval_minutes":60})",
       AppError::bad_request(repeat::kTimeOrInterval)},
      {"a time it cannot read", helper_job(), "x", R"({"action":"schedule","time":"noon"})",
       AppError::bad_request(repeat::kBadTime)},
      {"a day it cannot read", helper_job(), "x",
       R"({"action":"schedule","time":"9am","days":["funday"]})",
       AppError::bad_request("\"funday\" is not a day of the week.")},
      {"an interval the store refuses", helper_job(), "x",
       R"({"action":"schedule","interval_minutes":10})", AppError::bad_request(kStoreRange)},
  };
  for (const auto& c : cases) {
    MemoryRoutines store;
    auto out = repeat::call(store, c.task, c.request, args(c.arguments), kNow);
    ASSERT_FALSE(out) << c.name;
    EXPECT_EQ(out.error(), c.error) << c.name;
    EXPECT_TRUE(store.calls.empty()) << c.name;
  }
}

TEST(RepeatCall, TheFirstScheduleCreatesTheJobsRoutine) {
  MemoryRoutines store;
  auto out = repeat::call(store, helper_job(), "this turn's request",
                          args(R"({"action":"schedule","title":null,"task":null,"time":"9am",)"
                               R"("days":["weekdays"],"interval_minutes":null})"),
                          kNow);
  ASSERT_TRUE(out) << error_of(out);
  EXPECT_EQ(json::dump(*out),
            R"({"note":")" + std::string(repeat::kScheduledNote) +
                R"(","ok":true,"repeat":{"nextRunAt":1700000060000,"paused":false,)"
                R"("schedule":"in words","title":"Morning digest"}})");
  ASSERT_EQ(store.routines.size(), 1u);
  const RoutineView& made = store.routines[0];
  EXPECT_EQ(made.helper_id, "helper-1");
  EXPECT_EQ(made.task_id, "task-1");
  EXPECT_EQ(made.task, "Summarise my inbox");
  EXPECT_EQ(made.schedule, args(R"({"kind":"daily","time":"09:00","weekdays":[1,2,3,4,5]})"));
}

TEST(RepeatCall, TitleAndTaskFallBackAndAreCut) {
  models::AgentTask untitled = helper_job();
  untitled.job.title.clear();
  untitled.job.request.clear();
  struct Case {
    const char* name;
    models::AgentTask task;
    std::string arguments;
    std::string title;
    std::string standing;
  };
  const std::vector<Case> cases{
      {"blank title and task: the job's", helper_job(),
       R"({"action":"schedule","title":"  ","task":"\n","interval_minutes":60})", "Morning digest",
       "Summarise my inbox"},
      {"nothing in the job: the default title and this turn's request", untitled,
       R"({"action":"schedule","interval_minutes":60})", "Repeating job", "this turn's request"},
      {"given texts untrimmed", helper_job(),
       R"({"action":"schedule","title":" Digest ","task":" Read it ","interval_minutes":60})",
       " Digest ", " Read it "},
      {"a 100-character title and a 5,000-character task are cut", helper_job(),
       json::dump(json::Value{{"action", "schedule"},
                              {"title", std::string(100, 't')},
                              {"task", std::string(5'000, 'k')},
                              {"interval_minutes", 60}}),
       std::string(80, 't'), std::string(4'000, 'k')},
  };
  for (const auto& c : cases) {
    MemoryRoutines store;
    auto out = repeat::call(store, c.task, "this turn's request", args(c.arguments), kNow);
    ASSERT_TRUE(out) << c.name << ": " << error_of(out);
    ASSERT_EQ(store.routines.size(), 1u) << c.name;
    EXPECT_EQ(store.routines[0].title, c.title) << c.name;
    EXPECT_EQ(store.routines[0].task, c.standing) << c.name;
  }
}

TEST(RepeatCall, LaterActionsChangeTheOneRoutineOfTheJob) {
  MemoryRoutines store;
  // Another job's routine comes first and is never touched.
  store.routines.push_back(RoutineView{"other", "helper-1", "Other", "x", json::Value::object(),
                                       "w", false, 1, "task-2"});
  const auto task = helper_job();
  ASSERT_TRUE(
      repeat::call(store, task, "r", args(R"({"action":"schedule","interval_minutes":30})"), kNow));

  auto paused = repeat::call(store, task, "r", args(R"({"action":"pause"})"), kNow);
  ASSERT_TRUE(paused) << error_of(paused);
  EXPECT_EQ((*paused)["note"], repeat::kPausedNote);
  EXPECT_EQ((*paused)["repeat"]["paused"], true);

  // Scheduling again updates the paused routine and resumes it.
  auto again = repeat::call(store, task, "r",
                            args(R"({"action":"schedule","title":"Digest","time":"17:30"})"), kNow);
  ASSERT_TRUE(again) << error_of(again);
  EXPECT_EQ((*again)["repeat"]["paused"], false);
  EXPECT_EQ((*again)["repeat"]["title"], "Digest");
  EXPECT_EQ(store.routines.size(), 2u);
  EXPECT_EQ(store.routines[1].schedule, args(R"({"kind":"daily","time":"17:30","weekdays":[]})"));

  auto resumed = repeat::call(store, task, "r", args(R"({"action":"resume"})"), kNow);
  ASSERT_TRUE(resumed);
  EXPECT_EQ((*resumed)["note"], repeat::kResumedNote);

  auto cancelled = repeat::call(store, task, "r", args(R"({"action":"cancel"})"), kNow);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(json::dump(*cancelled),
            R"({"note":")" + std::string(repeat::kCancelledNote) + R"(","ok":true,"repeat":null})");
  EXPECT_EQ(store.calls,
            (std::vector<std::string>{"create", "pause", "update", "resume", "resume", "remove"}));
  ASSERT_EQ(store.routines.size(), 1u);
  EXPECT_EQ(store.routines[0].id, "other");
}

TEST(RepeatCall, StoreErrorsPassUnchanged) {
  class Refusing : public MemoryRoutines {
    models::Result<RoutineView> create(const repeat::NewRoutine&, uint64_t) override {
      return std::unexpected(AppError::bad_request("You can keep up to 32 routines."));
    }
  } store;
  auto out = repeat::call(store, helper_job(), "r",
                          args(R"({"action":"schedule","interval_minutes":60})"), kNow);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), AppError::bad_request("You can keep up to 32 routines."));
}

TEST(RepeatTool, OffersTheTimetableFunctionWithAStrictSchema) {
  const json::Sorted tool = repeat::tool();
  EXPECT_EQ(tool["type"], "function");
  EXPECT_EQ(tool["name"], "set_job_timetable");
  EXPECT_EQ(tool["strict"], true);
  const std::string description = tool["description"];
  EXPECT_TRUE(description.starts_with("Give this job a timetable"));
  EXPECT_TRUE(description.ends_with("only once this call has succeeded."));
  EXPECT_EQ(std::ranges::count(description, '"'), 10);
  const json::Sorted& parameters = tool["parameters"];
  EXPECT_EQ(parameters["additionalProperties"], false);
  EXPECT_EQ(parameters["required"],
            json::Sorted::array({"action", "title", "task", "time", "days", "interval_minutes"}));
  EXPECT_EQ(parameters["properties"]["interval_minutes"]["type"],
            json::Sorted::array({"integer", "null"}));
  EXPECT_EQ(parameters["properties"]["title"]["maxLength"], 80);
  EXPECT_EQ(json::dump(parameters["properties"]["action"]),
            R"({"enum":["schedule","pause","resume","cancel"],"type":"string"})");
}

TEST(RepeatView, IsTheJobsCopyOfItsRoutine) {
  const RoutineView routine{"routine-1",
                            "helper-1",
                            "Digest",
                            "Read it",
                            args(R"({"kind":"interval","minutes":90})"),
                            "Every 90 minutes",
                            true,
                            kNow,
                            "task-1"};
  const agents::job::JobRepeat copy = repeat::view(routine);
  EXPECT_EQ(
      json::dump(copy.to_json()),
      R"({"routineId":"routine-1","title":"Digest","description":"Every 90 minutes",)"
      R"("paused":true,"nextRunAt":1700000000000,"schedule":{"kind":"interval","minutes":90}})");
}

}  // namespace
