// Parked work seen from outside: the real runtime on a simulated Mac saves what the scene shows
// and brings it back through `/usr/bin/open` and window moves, which the scene's log records.

#include <gtest/gtest.h>
#include <stdio.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.hpp"
#include "support/fake_extension.hpp"
#include "support/runtime_fixture.hpp"

namespace {

using namespace e2e;
using nlohmann::json;
using testing_support::read_file;
using testing_support::request_text;
using testing_support::write_file;
namespace fs = std::filesystem;

// TextEdit in front with a document, Safari behind it on a page.
json scene(bool textedit_shows_budget) {
  // Set up as an explicit array and filled with `push_back`, because a braced list holding a
  // single json value can turn into that value itself instead of a one-element array, depending on
  // the compiler. The second variant has a new id and no document, so the saved document no longer
  // counts as open.
  json textedit_windows = json::array();
  textedit_windows.push_back(
      textedit_shows_budget
          ? json{{"id", 11},
                 {"title", "Budget.txt"},
                 {"bounds", {100, 80, 800, 600}},
                 {"document", "file:///Users/a/Budget.txt"}}
          : json{{"id", 12}, {"title", "Untitled"}, {"bounds", {0, 0, 400, 300}}});
  // A braced list made up of pairs that start with a string becomes an object; other lists become
  // arrays. That is why the single display, Safari's window and the file carry an extra pair of
  // braces: with one pair fewer, `files` would be an object with a `path` key instead of a list of
  // one.
  return {
      {"permissions", {{"accessibility", true}, {"screenCapture", true}}},
      {"displays", {{{"id", 1}, {"bounds", {0, 0, 1440, 900}}, {"main", true}}}},
      {"apps",
       {{{"pid", 501},
         {"bundleId", "com.apple.TextEdit"},
         {"name", "TextEdit"},
         {"frontmost", true},
         {"path", "/System/Applications/TextEdit.app/Contents/MacOS/TextEdit"},
         {"windows", textedit_windows}},
        {{"pid", 502},
         {"bundleId", "com.apple.Safari"},
         {"name", "Safari"},
         {"path", "/Applications/Safari.app/Contents/MacOS/Safari"},
         {"windows",
          {{{"id", 21},
            {"title", "News"},
            {"bounds", {0, 30, 1200, 800}},
            {"document", "https://news.example/a"}}}}}}},
      {"files", {{{"path", "/Users/a/Budget.txt"}}}},
  };
}

// The order of the members matters. `scene_file` is built from `dir`, and `rt` comes last so that
// it is destroyed first, while the folder holding its scene and data is still there.
struct ParkRuntime {
  testing_support::TempDir dir;
  fs::path scene_file = dir / "scene.json";
  std::unique_ptr<Runtime> rt;

  // With `chrome_set_up`, the home folder holds the native host's manifest, so the runtime
  // welcomes the extension.
  explicit ParkRuntime(const std::string& parks_file = "", bool chrome_set_up = false) {
    // The scene, and any stored parks below, are on disk before the runtime starts, so its first
    // read finds them.
    write_file(scene_file, scene(true).dump());
    // An empty `parks_file` writes no file at all, so the runtime starts with nothing stored
    // rather than with an empty document.
    if (!parks_file.empty()) {
      fs::create_directories(dir / "data");
      write_file(dir / "data" / "parks.json", parks_file);
    }
    testing_support::ChildOptions options;
    options.env.emplace_back("OSTREL_SIM_DESKTOP", scene_file.string());
    if (chrome_set_up) {
      // HOME is pointed into the temporary folder, so the manifest is written there and stays out
      // of the Chrome folders of the account that runs the tests.
      const fs::path hosts =
          dir / "home/Library/Application Support/Google/Chrome/NativeMessagingHosts";
      fs::create_directories(hosts);
      write_file(hosts / "com.tarvik.browser.json", "{}");
      options.env.emplace_back("HOME", (dir / "home").string());
    }
    // The data folder lies inside `dir`, which lets the tests look at `parks.json` directly.
    rt = std::make_unique<Runtime>(options, "", (dir / "data").string());
  }
  // Stopping here makes a clean exit part of each test: a runtime that ends with another status
  // fails the test even when its own checks passed.
  ~ParkRuntime() { EXPECT_EQ(rt->stop(), 0); }

  // Sends an authorised request. The JSON content type goes out only with a body, and `json_type`
  // set to false leaves it off to provoke the 415 refusal. When no reply comes, the test is marked
  // failed and an empty reply is returned, so callers can still read its fields.
  testing_support::HttpReply call(const std::string& method, const std::string& target,
                                  std::optional<std::string> body = std::nullopt,
                                  bool json_type = true) {
    std::vector<std::string> headers{bearer()};
    if (body && json_type) headers.emplace_back("Content-Type: application/json");
    auto reply = testing_support::exchange(rt->port, request_text(method, target, headers, body));
    EXPECT_TRUE(reply) << method << " " << target;
    return reply.value_or(testing_support::HttpReply{});
  }
  // The check does not stop the test, and the parse is told not to throw: a body that is not JSON
  // gives a discarded value, with the body itself printed when the status is wrong.
  json ok(const testing_support::HttpReply& reply) {
    EXPECT_EQ(reply.status, 200) << reply.body;
    return json::parse(reply.body, nullptr, false);
  }

  // Replaces the scene as a user's desktop changes, and waits until the runtime's desktop shows it.
  void show(const json& next) {
    // The new scene is written beside the old one and renamed over it. A rename within one folder
    // swaps the file in one step, so the runtime can't read a half-written scene.
    const fs::path staged = dir / "next.json";
    write_file(staged, next.dump());
    ASSERT_EQ(::rename(staged.c_str(), scene_file.c_str()), 0);
    // The runtime notices the change in its own time, so the log is polled for the reload. A
    // failed ASSERT leaves this function but not the test that called it.
    ASSERT_TRUE(testing_support::eventually([&] {
      return read_file(dir / "scene.json.log").find(R"("op":"reload")") != std::string::npos;
    }));
  }

  // The argument vectors of the tools the runtime ran on the desktop, in order.
  std::vector<std::string> runs() {
    std::vector<std::string> out;
    std::string log = read_file(dir / "scene.json.log");
    size_t start = 0;
    while (start < log.size()) {
      size_t end = log.find('\n', start);
      // The last line may have no newline yet; it then runs to the end of the log.
      if (end == std::string::npos) end = log.size();
      // A line caught while still being written fails to parse, gives a discarded value and is
      // skipped by the object check below.
      json line = json::parse(log.substr(start, end - start), nullptr, false);
      // The whole argument vector is kept as compact JSON text, so a test compares the arguments,
      // their order and their boundaries in one string.
      if (line.is_object() && line["op"] == "run") out.push_back(line["argv"].dump());
      start = end + 1;
    }
    return out;
  }
};

TEST(ParkE2e, SavesTheScenesWorkAndBringsItBack) {
  ParkRuntime park;
  EXPECT_EQ(park.call("GET", "/park").body, R"({"max":12,"parks":[],"trusted":true})");

  json saved = park.ok(park.call("POST", "/park/save", R"({"note":"Halfway"})"));
  EXPECT_EQ(saved["trusted"], true);
  const json& p = saved["park"];
  // The request gave a note but no name. The runtime chose one, here the front document's title
  // without its extension.
  EXPECT_EQ(p["name"], "Budget");
  // Front app first. The app path is the executable's path cut after `.app`, a file address
  // becomes a plain path under `document`, and a web address goes under `url`. Bounds [100, 80,
  // 800, 600] become x 100, y 80, width 800, height 600. Parsing and dumping the expected text
  // evens out spacing and key order, but the numbers must be written as 600.0, since a dump tells
  // that from 600.
  EXPECT_EQ(p["apps"].dump(), json::parse(R"([{"appId":"com.apple.TextEdit","name":"TextEdit",
              "path":"/System/Applications/TextEdit.app","windows":[{"document":"/Users/a/Budget.txt",
              "frame":{"height":600.0,"width":800.0,"x":100.0,"y":80.0},"title":"Budget.txt"}]},
              {"appId":"com.apple.Safari","name":"Safari","path":"/Applications/Safari.app",
              "windows":[{"frame":{"height":800.0,"width":1200.0,"x":0.0,"y":30.0},
              "title":"News","url":"https://news.example/a"}]}])")
                                  .dump());
  EXPECT_TRUE(fs::exists(park.dir / "data" / "parks.json"));

  // The document's window was closed since; another one stands in the app.
  park.show(scene(false));
  // The query is in lower case and the park is named "Budget", so the match ignores case.
  json report = park.ok(park.call("POST", "/park/restore", R"({"query":"budget"})"));
  EXPECT_EQ(report["reopened"], json::array({"Budget.txt in TextEdit"}));
  EXPECT_EQ(report["alreadyOpen"], json::array({"news.example in Safari"}));
  // Two windows were saved, one in each app, and both are counted, including the one that was
  // already open.
  EXPECT_EQ(report["placed"], 2) << report.dump();
  EXPECT_EQ(report["removed"], true);
  // Safari's page is open already, so Safari is only brought forward; TextEdit comes last, in
  // front, with its document.
  EXPECT_EQ(
      park.runs(),
      (std::vector<std::string>{
          R"(["/usr/bin/open","-a","/Applications/Safari.app"])",
          R"(["/usr/bin/open","-a","/System/Applications/TextEdit.app","/Users/a/Budget.txt"])"}));
  std::string log = read_file(park.dir / "scene.json.log");
  // The saved corner of the document's window. The Untitled window stands at 0, 0, so this
  // position can't come from the changed scene.
  EXPECT_NE(log.find(R"("attribute":"AXPosition","value":[100.0,80.0])"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(park.dir / "data" / "parks.json")) << "the only park came back";

  EXPECT_EQ(park.call("POST", "/park/restore", "{}").body,
            R"({"error":"Nothing is parked right now."})");
}

TEST(ParkE2e, TabsOpenInTheDefaultBrowserWhileChromeIsNotConnected) {
  // The park is written by hand and holds tabs but no apps, and no extension is set up, so the
  // restore has nothing to do but find a place for two addresses.
  ParkRuntime park(R"([{"id":"tabs1","name":"Reading","createdAt":5,"tabs":[
    {"title":"A","url":"https://a.example/x?token=1"},{"title":"B","url":"https://b.example"}]}])");
  json report = park.ok(park.call("POST", "/park/restore", R"({"id":"tabs1"})"));
  EXPECT_EQ(report["tabs"].dump(), R"({"alreadyOpen":0,"elsewhere":2,"reopened":0})");
  EXPECT_EQ(report["fallbacks"].back(),
            "Chrome isn’t connected to Tarvik, so 2 tabs opened in your default browser instead.");
  // One `open` for each address, without `-a`, which leaves the choice of browser to the system.
  // The query string is passed on whole.
  EXPECT_EQ(park.runs(),
            (std::vector<std::string>{R"(["/usr/bin/open","https://a.example/x?token=1"])",
                                      R"(["/usr/bin/open","https://b.example"])"}));
}

TEST(ParkE2e, ChromesTabsAreKeptThroughTheExtensionAndOpenedThereAgain) {
  ParkRuntime park("", true);
  testing_support::FakeExtension extension(park.rt->bridge_dir());
  ASSERT_TRUE(extension.connected());
  ASSERT_TRUE(extension.greet(extension.hello()));
  // The greeting and the status route are separate paths into the runtime, so the status is polled
  // until it reports the connection. A save sent earlier could find no browser to ask.
  ASSERT_TRUE(testing_support::eventually([&] {
    return park.call("GET", "/browser/status").body.find(R"("connected":true)") !=
           std::string::npos;
  }));

  // The save asks Chrome for its tabs; the extension answers while the request waits.
  std::optional<models::json::Value> asked;
  // The save does not return until Chrome has answered, so the answer has to come from a second
  // thread; answering after the call on this one would leave both sides waiting.
  std::thread chrome([&] {
    asked = extension.answer_next(
        models::json::Value::parse(R"({"tabs":[{"title":"Plan","url":"https://plan.example/q"},)"
                                   R"({"title":"Mail","url":"https://mail.example/"}]})"));
  });
  json saved = park.ok(park.call("POST", "/park/save", "{}"));
  // Joined before any ASSERT can leave the test, because destroying a thread that is still
  // joinable ends the process. `asked` is read only after this point, so it needs no lock.
  chrome.join();
  ASSERT_TRUE(asked);
  EXPECT_EQ((*asked)["command"]["action"], "tabs");
  ASSERT_TRUE(saved["park"]["tabs"].is_array()) << saved.dump();
  ASSERT_EQ(saved["park"]["tabs"].size(), 2u) << saved.dump();
  EXPECT_EQ(saved["park"]["tabs"][0]["url"], "https://plan.example/q");
  EXPECT_EQ(saved["park"]["tabs"][1]["url"], "https://mail.example/");

  // The restore opens them in Chrome again: it asks which tabs Chrome shows (none of the park's),
  // then the extension is asked to open each address.
  const std::string id = saved["park"]["id"].get<std::string>();
  std::vector<std::string> opened;
  std::thread answering([&] {
    // Each command gets the same empty tab list, which tells the restore that none of the park's
    // tabs is open. The loop ends after two `open` commands, or when no further command arrives,
    // so the join below can't wait for ever.
    while (opened.size() < 2) {
      auto command = extension.answer_next(models::json::Value::parse(R"({"tabs":[]})"));
      if (!command) return;
      if ((*command)["command"]["action"] == "open")
        opened.push_back((*command)["command"]["url"].get<std::string>());
    }
  });
  json report = park.ok(park.call("POST", "/park/restore", R"({"id":")" + id + R"("})"));
  answering.join();
  // The counterpart of the test before it: with Chrome connected the two tabs count as reopened,
  // not as elsewhere.
  EXPECT_EQ(report["tabs"].dump(), R"({"alreadyOpen":0,"elsewhere":0,"reopened":2})");
  EXPECT_EQ(opened, (std::vector<std::string>{"https://plan.example/q", "https://mail.example/"}));
  // None of them went to the default browser.
  for (const std::string& run : park.runs()) EXPECT_EQ(run.find("https://"), std::string::npos);
}

TEST(ParkE2e, TwelveParksAtMostAndEveryRefusalHolds) {
  ParkRuntime park;
  std::string first;
  // The scene stays the same, yet twelve saves make twelve parks: equal content is not merged.
  for (int i = 0; i < 12; ++i) {
    json saved = park.ok(park.call("POST", "/park/save", "{}"));
    if (i == 0) first = saved["park"]["id"];
  }
  auto full = park.call("POST", "/park/save", "{}");
  EXPECT_EQ(full.status, 400);
  EXPECT_EQ(full.body, R"({"error":"You have 12 things parked. Unpark or remove one first."})");
  // Still twelve, so the refused save stored nothing.
  EXPECT_EQ(park.ok(park.call("GET", "/park"))["parks"].size(), 12u);

  // A known field with an unacceptable value, such as a name of 61 characters or the id of no
  // park, gets 400. A field the route does not know gets 422.
  struct Refusal {
    std::string target, body;
    int status;
  } refusals[] = {
      {"/park/save", R"({"name":")" + std::string(61, 'n') + R"("})", 400},
      {"/park/save", R"({"colour":"red"})", 422},
      {"/park/restore", R"({"query":")" + std::string(201, 'q') + R"("})", 400},
      {"/park/restore", R"({"id":"gone"})", 400},
      {"/park/remove", R"({"id":"a_b"})", 400},
      {"/park/forget", R"({"all":true})", 422},
  };
  for (const auto& r : refusals)
    EXPECT_EQ(park.call("POST", r.target, r.body).status, r.status) << r.target << " " << r.body;
  EXPECT_EQ(park.call("POST", "/park/save", "{}", false).status, 415);

  // Removing one park makes room again: 12 - 1 + 1 = 12, so the next save succeeds and forgetting
  // reports 12.
  EXPECT_EQ(park.call("POST", "/park/remove", R"({"id":")" + first + R"("})").body,
            R"({"removed":true})");
  park.ok(park.call("POST", "/park/save", "{}"));
  EXPECT_EQ(park.call("POST", "/park/forget", "{}").body, R"({"forgotten":12})");
  EXPECT_FALSE(fs::exists(park.dir / "data" / "parks.json"));
}

}  // namespace
