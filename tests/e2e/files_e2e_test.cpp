// Generated files and the agent folder through the real runtime and a fake model service: a
// helper's task writes a generated file that the file route hands out, and, once the desktop app
// has named an agent folder, works in its own folder there, where paths that climb out or go
// through a link are refused.

#include <gtest/gtest.h>

#include <filesystem>

#include "models/ids.hpp"
#include "storage/history_store.hpp"
#include "support/agent_peers.hpp"
#include "support/fake_model_service.hpp"
#include "support/runtime_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace e2e;
using testing_support::ScriptedAnswer;
namespace json = models::json;
using json::Sorted;

const std::string kDeviceToken = "tvd_" + std::string(40, 'F') + "-7_";

// Wraps the items as one completed model reply. Several calls in one list are several tool calls
// in the same turn.
ScriptedAnswer calls(std::vector<Sorted> items) {
  return completed_reply(Sorted(std::move(items)));
}

// A reply with a message and no tool call, used below to end a task.
ScriptedAnswer answer(const std::string& text) {
  return calls({message_item(text)});
}

// The output the model was given for that call in any request.
Sorted output_of(const std::vector<Sorted>& bodies, const std::string& call_id) {
  // Searches the requests in order and returns the first match, so call ids must be unique within
  // a test. The output is itself JSON in a string and needs its own parse.
  for (const auto& body : bodies)
    for (const auto& item : body["input"])
      if (item.value("type", "") == "function_call_output" && item.value("call_id", "") == call_id)
        return Sorted::parse(item["output"].get<std::string>(), nullptr, false);
  // A missing output is reported by its call id, and the null value returned lets the remaining
  // checks run.
  ADD_FAILURE() << "no output for " << call_id;
  return {};
}

// The constructor prepares the data folder but starts nothing. The helper must be saved before
// start() is called, because the runtime reads the history from that folder.
struct FilesRuntime : TaskRuntime {
  FilesRuntime() : TaskRuntime(kDeviceToken) {
    // A saved helper in the history the runtime starts from.
    auto history = storage::HistoryStore::open(data);
    EXPECT_TRUE(history) << history.error().message;
    helper.id = models::new_uuid();
    // The slug uses the first eight characters of the id, which gives the helper a second name;
    // the test uses both in routes.
    helper.slug = "helper-" + helper.id.substr(0, 8);
    helper.name = "Ledger";
    helper.role = "Bookkeeper";
    helper.description = "Keeps the books";
    helper.created_at = helper.updated_at = 1'700'000'000'000;
    helper.welcome_messages = {"Hello."};
    EXPECT_TRUE((*history)->add_helper(helper));
  }
  // Status 202 means the task was accepted, not done, so callers wait for its status before they
  // look at results.
  std::string start_for_helper(const std::string& prompt) {
    auto reply = post("/agents", {{"prompt", prompt}, {"mode", "chat"}, {"helperId", helper.id}});
    EXPECT_EQ(reply.status, 202) << reply.body;
    return body_of(reply).value("id", "");
  }
  helpers::Helper helper;
};

TEST(FilesE2e, AGeneratedFileIsServedAndTheAgentFolderKeepsToItsRules) {
  FilesRuntime a;
  testing_support::TempDir agent;
  // The helper's folder carries the helper's name, "Ledger". It is not created yet, only its path
  // is worked out.
  const fs::path own = agent / "Ledger";
  fs::create_directories(agent / "elsewhere");
  testing_support::write_file(agent / "elsewhere" / "secret.txt", "secret");
  // The answers are used in order, two for each task: one with tool calls and one closing message.
  // The second task makes four calls in a single turn, and f1 must come before f2 so that the list
  // has a file to show.
  a.relay.script(
      kRelayResponses,
      {calls({call_item("write_artifact", "w1", {{"name", "sums.csv"}, {"content", "a,1\n"}})}),
       answer("Saved."),
       calls({call_item("folder_write", "f1", {{"path", "output/r.md"}, {"content", "# R"}}),
              call_item("folder_list", "f2", {{"path", "output"}}),
              call_item("folder_read", "f3", {{"path", "../elsewhere/secret.txt"}}),
              call_item("folder_read", "f4", {{"path", "link/secret.txt"}})}),
       answer("Filed.")});
  a.start();

  const std::string id = a.start_for_helper("Sum it up in a file.");
  auto done = a.wait_status(id, "completed");
  ASSERT_EQ(done["artifacts"].size(), 1u) << done;
  const std::string artifact = done["artifacts"][0]["id"];
  auto file = body_of(a.call("GET", "/agents/" + id + "/artifacts/" + artifact + "/file"));
  EXPECT_EQ(file["base64"], models::base64::encode("a,1\n"));
  EXPECT_EQ(file["artifact"]["name"], "sums.csv");
  auto listed = body_of(a.call("GET", "/helpers/" + a.helper.slug + "/artifacts"));
  ASSERT_EQ(listed["artifacts"].size(), 1u);
  // A valid task with an unknown artifact id gives 404.
  EXPECT_EQ(a.call("GET", "/agents/" + id + "/artifacts/" + models::new_uuid() + "/file").status,
            404);

  // The agent folder: its literal route, the setting, and the helper's folder in it.
  auto wrong = a.call("GET", "/agents/work-folder");
  // Answering 405 with the allowed method shows that "work-folder" is matched as a route of its
  // own and not taken for a task id.
  EXPECT_EQ(wrong.status, 405);
  EXPECT_EQ(wrong.header("allow"), "POST");
  // Before a folder is set the route still succeeds and says that none is configured.
  EXPECT_EQ(body_of(a.call("GET", "/helpers/" + a.helper.id + "/work-files")),
            (Sorted{{"configured", false}, {"files", Sorted::array()}}));
  auto set = a.post("/agents/work-folder", {{"path", agent.path().string()}});
  EXPECT_EQ(set.status, 200) << set.body;
  EXPECT_EQ(body_of(set), (Sorted{{"configured", true}}));
  // The folder and the link must exist before the second task starts, as call f4 goes through the
  // link. It leads to a folder beside the helper's own, still inside the agent folder.
  fs::create_directories(own);
  fs::create_directory_symlink(agent / "elsewhere", own / "link");

  const std::string second = a.start_for_helper("File the report.");
  a.wait_status(second, "completed");
  const auto bodies = a.request_bodies();
  // "# R" is three bytes long, and replaced is false because no such file was there before.
  EXPECT_EQ(output_of(bodies, "f1"),
            (Sorted{{"bytes", 3}, {"path", "output/r.md"}, {"replaced", false}}));
  EXPECT_EQ(output_of(bodies, "f2")["entries"][0]["name"], "r.md");
  // Refusals go back to the model as the output of the call. They don't fail the task, which still
  // ends as completed.
  EXPECT_EQ(
      output_of(bodies, "f3"),
      (Sorted{{"error", "Paths must stay inside the agent folder (no absolute paths or ..)."}}));
  EXPECT_EQ(output_of(bodies, "f4"),
            (Sorted{{"error", "Links are not followed in the agent folder."}}));
  EXPECT_EQ(testing_support::read_file(own / "output" / "r.md"), "# R");

  auto work = body_of(a.call("GET", "/helpers/" + a.helper.id + "/work-files"));
  EXPECT_EQ(work["configured"], true);
  EXPECT_EQ(work["folder"], "Ledger");
  // One file is listed, so the text file behind the link doesn't show up here either.
  ASSERT_EQ(work["files"].size(), 1u);
  EXPECT_EQ(work["files"][0]["path"], "output/r.md");
  auto preview =
      a.post("/helpers/" + a.helper.id + "/work-files/preview", {{"path", "output/r.md"}});
  EXPECT_EQ(preview.status, 200) << preview.body;
  EXPECT_EQ(body_of(preview)["text"], "# R");
  // An unknown field is refused even though the path is valid.
  EXPECT_EQ(
      a.post("/helpers/" + a.helper.id + "/work-files/preview", {{"path", "output/r.md"}, {"x", 1}})
          .status,
      422);
}

}  // namespace
