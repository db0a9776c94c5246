// Routines through the real runtime, its model calls answered by the fake model service: a
// routine is created, refused, changed, paused and deleted with the routes' texts and saved in
// its file's form; a run starts a task of its helper whose prompt is the run text; a helper's
// job gives itself a timetable through its tool; a damaged routines file stops the start-up, and
// one whose link loops starts empty.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "models/json.hpp"
#include "support/agent_peers.hpp"
#include "support/fake_model_service.hpp"
#include "support/runtime_fixture.hpp"

namespace {

using namespace e2e;
using testing_support::FakeModelService;
using testing_support::ScriptedAnswer;
namespace json = models::json;

// Creating a helper and running a task both reach the model at this path, so requests and scripted
// answers for the two share it.
const std::string kResponses = "/v1/responses";

// The response id and token counts are fixed filler that no test here checks. Only the output
// items differ from turn to turn.
ScriptedAnswer turn_reply(json::Sorted output) {
  return completed_reply(std::move(output),
                         {.id = "resp_t", .input_tokens = 10, .output_tokens = 3});
}

// Opened in binary mode so that the bytes are compared as they were saved. A file that can't be
// opened reads as an empty string.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct RoutinesRuntime : KeyedRuntime {
  // The welcome texts are scripted before the post, so that the model's answer is ready when the
  // helper is created. Returns an empty id if the reply has none.
  std::string helper() {
    openai.script(kResponses,
                  plain_reply(R"({"welcomeMessages":["Hi."],"starterPrompts":["Go"]})"));
    auto created = post(
        "/helpers",
        {{"name", "Mail"}, {"role", "Reads mail"}, {"description", "Reads and sums up my mail."}});
    EXPECT_EQ(created.status, 200) << created.body;
    return body_of(created).value("id", "");
  }
  // Requests to other paths are skipped. A body that isn't valid JSON becomes a discarded value
  // instead of throwing, because exceptions are switched off in the parse call.
  std::vector<json::Sorted> model_requests() const {
    std::vector<json::Sorted> out;
    for (auto& r : openai.requests())
      if (r.target == kResponses) out.push_back(json::Sorted::parse(r.body, nullptr, false));
    return out;
  }
  json::Sorted task(const std::string& id) { return body_of(call("GET", "/agents/" + id)); }
  // Polls the task route without sleeping, for up to 30 seconds on a clock that changes to the
  // system time can't move. Only the wanted status ends the wait early, so a task that ends in
  // another state uses up the full time. After that a failure is recorded and the last view is
  // returned, so the caller goes on with it.
  json::Sorted wait_task(const std::string& id, const std::string& status) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    json::Sorted t;
    while (std::chrono::steady_clock::now() < until) {
      t = task(id);
      if (t.value("status", "") == status) return t;
      std::this_thread::yield();
    }
    ADD_FAILURE() << "task " << id << " never became " << status << ": " << json::dump(t);
    return t;
  }
};

TEST(RoutinesE2e, CreatedChangedRunAndDeletedThroughTheRoutes) {
  RoutinesRuntime r;
  r.start();
  const std::string helper = r.helper();
  ASSERT_FALSE(helper.empty());

  EXPECT_EQ(r.call("GET", "/routines").body, R"({"routines":[]})");
  // An interval of 5 minutes is below the 15-minute minimum, so the request is refused with the
  // text that names both limits.
  auto refused = r.post("/routines", {{"helperId", helper},
                                      {"title", "Digest"},
                                      {"task", "Sum up my inbox."},
                                      {"schedule", {{"kind", "interval"}, {"minutes", 5}}}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body,
            R"({"error":"Routines repeat between every 15 minutes and once a week."})");

  auto created = r.post("/routines", {{"helperId", helper},
                                      {"title", "Digest"},
                                      {"task", "Sum up my inbox."},
                                      {"schedule", {{"kind", "interval"}, {"minutes", 60}}}});
  ASSERT_EQ(created.status, 200) << created.body;
  const json::Sorted view = body_of(created);
  const std::string id = view["id"];
  EXPECT_EQ(view["description"], "Every hour");
  // The file is read as soon as the route has answered, so the routine must be saved before the
  // reply goes out. The two checks fix the two-space indent, version and id as the first members,
  // consecutiveFailures as the last, and no newline at the end. What lies between isn't compared.
  const std::string saved = file_text(r.rt->data_dir + "/routines.json");
  EXPECT_TRUE(saved.starts_with("{\n  \"version\": 1,\n  \"routines\": [\n    {\n      \"id\": \"" +
                                id + "\",\n"))
      << saved;
  EXPECT_TRUE(saved.ends_with("\"consecutiveFailures\": 0\n    }\n  ]\n}")) << saved;

  auto updated = r.post("/routines/" + id + "/update", {{"title", "Inbox digest"}});
  EXPECT_EQ(body_of(updated)["title"], "Inbox digest");
  // Paused here so that the run below has something to undo.
  EXPECT_EQ(body_of(r.post("/routines/" + id + "/pause", {{"paused", true}}))["paused"], true);

  // The run unpauses it and starts a task of its helper whose prompt is the run text.
  r.openai.script(kResponses, turn_reply(json::Sorted::array({message_item("3 new mails.")})));
  auto ran = r.post("/routines/" + id + "/run", json::Sorted::object());
  ASSERT_EQ(ran.status, 200) << ran.body;
  const json::Sorted run_view = body_of(ran);
  EXPECT_EQ(run_view["lastState"], "running");
  EXPECT_EQ(run_view["paused"], false);
  const std::string task_id = run_view["taskId"];
  const json::Sorted done = r.wait_task(task_id, "completed");
  EXPECT_EQ(done["routineId"], id);
  EXPECT_EQ(done["helperId"], helper);
  EXPECT_EQ(done["mode"], "agent");
  const std::string prompt = done["prompt"];
  // The prompt carries the new title, not "Digest", so a run uses the routine as last updated. The
  // schedule's description appears in it in lower case.
  EXPECT_TRUE(
      prompt.starts_with("[Routine \"Inbox digest\", run 1, every hour] Scheduled run 1 "
                         "of this routine, started by Ostrel"))
      << prompt;
  // There are at least two requests because the helper's creation made one as well. The last is
  // the task's own turn.
  const auto requests = r.model_requests();
  ASSERT_GE(requests.size(), 2u);
  // The search text has backslashes before the quotes because it is looked up in dumped JSON,
  // where the quotes of the title are escaped.
  EXPECT_NE(json::dump(requests.back()["input"]).find("[Routine \\\"Inbox digest\\\", run 1"),
            std::string::npos);

  // The first delete succeeds and the repeat gets 404, so deleting is not silently accepted twice.
  EXPECT_EQ(r.post("/routines/" + id + "/delete", json::Sorted::object()).body,
            R"({"deleted":true})");
  auto gone = r.post("/routines/" + id + "/delete", json::Sorted::object());
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.body, R"({"error":"That routine no longer exists."})");
}

TEST(RoutinesE2e, AHelpersJobGivesItselfATimetable) {
  RoutinesRuntime r;
  r.start();
  const std::string helper = r.helper();
  // Two turns are scripted: the model first calls the timetable tool, then ends the job with a
  // message once it has the tool's result. Arguments that don't apply are sent as null, here the
  // task text and the interval, since a time and days are given instead.
  r.openai.script(
      kResponses,
      {turn_reply(json::Sorted::array({call_item("set_job_timetable", "call_t1",
                                                 {{"action", "schedule"},
                                                  {"title", "Morning mail"},
                                                  {"task", nullptr},
                                                  {"time", "08:30"},
                                                  {"days", json::Sorted::array({"weekdays"})},
                                                  {"interval_minutes", nullptr}})})),
       turn_reply(json::Sorted::array({message_item("Scheduled.")}))});
  // The route answers 202 before the work is done, so the routines are only listed after the task
  // has completed.
  auto started = r.post("/agents", {{"prompt", "Sum up my mail every weekday morning."},
                                    {"mode", "agent"},
                                    {"helperId", helper}});
  ASSERT_EQ(started.status, 202) << started.body;
  const std::string task_id = body_of(started)["id"];
  r.wait_task(task_id, "completed");

  const json::Sorted listed = body_of(r.call("GET", "/routines"));
  ASSERT_EQ(listed["routines"].size(), 1u) << json::dump(listed);
  const json::Sorted routine = listed["routines"][0];
  // The routine is tied to the job that set it up, and that job already counts as its first run,
  // hence a runCount of 1.
  EXPECT_EQ(routine["taskId"], task_id);
  EXPECT_EQ(routine["title"], "Morning mail");
  EXPECT_EQ(routine["description"], "Every weekday at 08:30");
  EXPECT_EQ(routine["runCount"], 1);
}

TEST(RoutinesE2e, ADamagedRoutinesFileStopsTheStartUp) {
  testing_support::TempDir tmp;
  const auto data = tmp / "data";
  std::filesystem::create_directories(data);
  // The text is valid JSON, but the routine's id is a number and its other members are absent. The
  // damage is therefore in the content, not in the syntax.
  testing_support::write_file(data / "routines.json", R"({"version":1,"routines":[{"id":1}]})");
  testing_support::ChildOptions options;
  options.env.emplace_back("OSTREL_PORT", std::nullopt);
  testing_support::Child child(OSTREL_BINARY, options);
  ASSERT_TRUE(child.started());
  child.write_stdin(startup_line(data.string()));
  child.close_stdin();
  // The exact match means that this one line is all the runtime may print before it exits with 1.
  EXPECT_EQ(child.read_stderr(10s), "Ostrel runtime: The saved routines file is invalid.\n");
  EXPECT_EQ(child.wait(10s), 1);
  // The file is left as it was, and the Chrome bridge, whose set-up comes after the routines, left
  // no socket or rendezvous file behind.
  EXPECT_EQ(file_text((data / "routines.json").string()), R"({"version":1,"routines":[{"id":1}]})");
  EXPECT_FALSE(std::filesystem::exists(data / "browser" / "bridge.sock"));
  EXPECT_FALSE(std::filesystem::exists(data / "browser" / "bridge.json"));
}

// A routines file that is a link looping back to itself has no status to read: the runtime
// starts with no routines, and the link is left where it is.
TEST(RoutinesE2e, ARoutinesLinkThatLoopsStartsWithNoRoutines) {
  testing_support::TempDir tmp;
  const auto data = tmp / "data";
  std::filesystem::create_directories(data);
  // The target is a relative name, resolved in the folder that holds the link, so the link points
  // to itself.
  std::filesystem::create_symlink("routines.json", data / "routines.json");
  Runtime rt({}, "", data.string());
  ASSERT_NE(rt.port, 0) << rt.child->read_stderr(1s);
  EXPECT_EQ(send(rt.port, "GET", "/routines").body, R"({"routines":[]})");
  // symlink_status looks at the link itself. A call that follows links would fail on the loop.
  EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(data / "routines.json")));
}

}  // namespace
