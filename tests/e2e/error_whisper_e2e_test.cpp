// The error journal on the real binary: a scene that gains an error dialog is noticed through the
// polls, read into the journal with its personal details hidden, explained through the fake model
// service, snoozed and forgotten, and the watcher's thread ends 8 seconds after the last poll.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/desk_runtime.hpp"
#include "support/eventually.hpp"
#include "support/fake_model_service.hpp"
#include "support/runtime_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::request_text;

// The starting state: one ordinary window and no dialog, so a poll has nothing to report.
const char* kQuiet = R"({"permissions": {"accessibility": true},
  "apps": [{"pid": 501, "name": "Finder", "frontmost": true,
    "windows": [{"id": 20, "title": "Documents", "bounds": [0, 0, 800, 600],
      "root": {"role": "AXWindow", "subrole": "AXStandardWindow"}}]}]})";

// Adds window 21, a dialog, in front of the unchanged window 20 of the same process. Its text
// holds a mail address and a home folder path, so that the test can check both are hidden.
const char* kWithError = R"({"permissions": {"accessibility": true},
  "apps": [{"pid": 501, "name": "Finder", "frontmost": true,
    "windows": [
      {"id": 21, "title": "Sync failed", "bounds": [100, 100, 420, 180],
       "root": {"role": "AXWindow", "subrole": "AXDialog", "title": "Sync failed",
         "frame": [100, 100, 420, 180], "children": [
           {"role": "AXStaticText", "value": "Could not reach ann@example.com for /Users/ann/Sync."},
           {"role": "AXButton", "title": "OK"}]}},
      {"id": 20, "title": "Documents", "bounds": [0, 0, 800, 600],
       "root": {"role": "AXWindow", "subrole": "AXStandardWindow"}}]}]})";

struct Whisper : e2e::DeskRuntime {
  Whisper() : DeskRuntime(kQuiet) {}

  // Expects status 200, so it doesn't suit calls that should be refused. With no reply at all it
  // records a failure and returns a null value; a reply that isn't JSON makes the parse throw.
  nlohmann::json call(std::string method, std::string path, std::string body = "") {
    std::vector<std::string> headers = {e2e::bearer()};
    if (method == "POST") headers.push_back("Content-Type: application/json");
    auto reply = testing_support::exchange(rt->port, request_text(method, path, headers, body));
    EXPECT_TRUE(reply);
    if (!reply) return {};
    EXPECT_EQ(reply->status, 200) << path << " " << reply->body;
    return nlohmann::json::parse(reply->body);
  }

  // Finds the thread by its name in the /proc folder of the child process, so it works on Linux
  // only. The child must still be running, because listing a missing folder throws.
  bool watcher_thread_runs() const {
    for (const auto& task : std::filesystem::directory_iterator(
             "/proc/" + std::to_string(rt->child->pid()) + "/task")) {
      // A thread may end between the listing and this read. The name then stays empty and simply
      // doesn't match.
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      if (name == "error-whisper") return true;
    }
    return false;
  }
};

TEST(ErrorWhisperE2e, NoticedJournalledExplainedSnoozedAndForgotten) {
  Whisper w;
  ASSERT_NE(w.rt->port, 0);
  // The first poll has to come before the scene changes: it sets the watch going and shows that
  // the count of events begins at 0.
  auto first = w.call("POST", "/whisper/poll", "{}");
  EXPECT_EQ(first["watching"], true);
  EXPECT_EQ(first["latest"], 0);

  w.show(kWithError);
  nlohmann::json event;
  // Repeated polls give the watcher time to notice the dialog. The first event is copied out,
  // because the reply it came in is gone when the lambda returns.
  ASSERT_TRUE(testing_support::eventually([&] {
    auto polled = w.call("POST", "/whisper/poll", "{}");
    if (polled["events"].empty()) return false;
    event = polled["events"][0];
    return true;
  }));
  EXPECT_EQ(event["app"], "Finder");
  EXPECT_EQ(event["kind"], "alert");
  EXPECT_EQ(event["known"], false);

  auto reading = w.call("POST", "/whisper/read", R"({"pid":501})");
  EXPECT_EQ(reading["read"], true);
  // The address becomes [email] and /Users/ann becomes ~, while the rest of the sentence stays
  // readable.
  EXPECT_EQ(reading["lines"][0]["text"], "Could not reach [email] for ~/Sync.");
  std::string id = reading["entryId"];

  std::ifstream file(std::filesystem::path(w.rt->data_dir) / "error-journal.json");
  const std::string saved((std::istreambuf_iterator<char>(file)), {});
  // Finding the id proves that the entry has reached the file. Without this check, the two
  // searches below would also pass on an empty file.
  EXPECT_NE(saved.find(id), std::string::npos) << saved;
  EXPECT_EQ(saved.find("ann@example.com"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("/Users/ann"), std::string::npos) << saved;

  // This object is sent as a string inside the reply's output text, so the runtime has to parse
  // JSON twice: the reply first, then the text in it.
  nlohmann::json answer = {{"summary", "Finder could not reach the server."},
                           {"steps", {"Check the network"}},
                           {"focus", {0}},
                           {"press", 0},
                           {"caption", "This is the cause"}};
  nlohmann::json reply = {
      {"status", "completed"},
      {"output",
       {{{"type", "message"}, {"content", {{{"type", "output_text"}, {"text", answer.dump()}}}}}}}};
  w.openai.script("/v1/responses", testing_support::ScriptedAnswer::json(200, reply.dump()));
  // The innermost double braces make a list holding one object. The line sent is the one already
  // hidden by the read, not the text of the scene.
  nlohmann::json explain = {{"entryId", id},
                            {"app", "Finder"},
                            {"title", reading["title"]},
                            {"lines", {{{"id", 0}, {"text", reading["lines"][0]["text"]}}}},
                            {"buttons", {{{"id", 0}, {"text", "OK"}}}}};
  auto explained = w.call("POST", "/whisper/explain", explain.dump());
  EXPECT_EQ(explained["summary"], "Finder could not reach the server.");
  EXPECT_EQ(explained["focus"], nlohmann::json({0}));
  EXPECT_EQ(explained["press"], 0);
  // Stops the test if there was no request, since the next line reads the first one.
  ASSERT_EQ(w.openai.request_count(), 1u);
  auto sent = nlohmann::json::parse(w.openai.requests()[0].body);
  EXPECT_EQ(sent["text"]["format"]["name"], "error_explanation");
  EXPECT_EQ(sent["store"], false);

  auto journal = w.call("GET", "/whisper/journal");
  ASSERT_EQ(journal["entries"].size(), 1u);
  // The summary was stored with the entry named by entryId, so the explanation added no second
  // entry.
  EXPECT_EQ(journal["entries"][0]["summary"], "Finder could not reach the server.");

  auto snoozed = w.call("POST", "/whisper/snooze", R"({"app":"Finder","minutes":30})");
  EXPECT_EQ(snoozed["snoozed"][0]["app"], "Finder");
  // An empty object names no entry, and the whole journal is cleared.
  auto forgotten = w.call("POST", "/whisper/forget", "{}");
  EXPECT_EQ(forgotten["forgotten"], true);
  EXPECT_TRUE(w.call("GET", "/whisper/journal")["entries"].empty());

  // The thread ends by itself once no poll came for 8 seconds.
  ASSERT_TRUE(w.watcher_thread_runs());
  (void)w.call("POST", "/whisper/poll", "{}");
  // Taken after the reply to the last poll. From here on the test must not poll, as that would
  // keep the thread alive.
  const auto last_poll = std::chrono::steady_clock::now();
  // Looks at the thread list instead of calling the runtime. The limit of 20 seconds leaves room
  // above the 8 that must pass.
  ASSERT_TRUE(testing_support::eventually([&] { return !w.watcher_thread_runs(); }, 20s));
  // The lower bound catches a thread that ends too early, which the wait alone would accept.
  EXPECT_GE(std::chrono::steady_clock::now() - last_poll, 8s);
  EXPECT_EQ(w.rt->stop(), 0);
}

}  // namespace
