// The /park routes over a desk and a Chrome in memory: listing, saving, restoring, removing and
// forgetting parks, and what their bodies are refused with.

#include "park/routes.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "fake_chrome.hpp"
#include "fake_desk.hpp"
#include "park/parks.hpp"
#include "support/eventually.hpp"
#include "support/route_harness.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = models::json;
using park::Frame;
using park::ParkedApp;
using park::ParkedWindow;
using park_testing::FakeChrome;
using park_testing::FakeDesk;
using park_testing::tabs_answer;

// These tests send raw request bodies through a route harness and compare status, body text and
// what is left in the store. The fixture opens a real store in a temporary folder and gives it,
// with the fake desk and the fake Chrome, to one Parks object that the routes work on. Tests steer
// the next request by changing the fakes' fields, so a change meant for a restore has to come
// after the save. The desk starts out showing this one TextEdit window, which is why a park saved
// without a name is called "Budget".
const ParkedApp kTextEdit{
    "com.apple.TextEdit",
    "TextEdit",
    "/System/Applications/TextEdit.app",
    {ParkedWindow{"Budget.txt", "/Users/a/Budget.txt", std::nullopt, Frame{100, 80, 800, 600}}}};

class ParkRoutes : public ::testing::Test {
 protected:
  // The fakes are filled in after Parks has been built. That works because Parks holds the same
  // objects through shared pointers. Chrome starts disconnected, so a plain save has no tabs, and
  // its gaps stay empty as well.
  ParkRoutes()
      : parks(std::make_shared<park::Parks>(park::Store::open(dir.path()), desk, chrome)),
        harness({.parks = parks}, park::routes()) {
    desk->shown = {kTextEdit};
    desk->paths = {{"/Users/a/Budget.txt", park::PathKind::File}};
    chrome->is_connected = false;
  }

  // The checks here are EXPECT because ASSERT cannot be used in a function that returns a value. A
  // body that does not parse is returned as an empty Value, and the caller's own checks then fail
  // on it.
  json::Value ok(const http::Response& response) {
    EXPECT_EQ(response.status, 200) << response.body;
    auto value = json::parse(response.body);
    return value ? *value : json::Value();
  }

  // Each call parks the same desk again under a new id. The default "{}" shows that a save needs
  // no members at all.
  json::Value saved(std::string body = "{}") { return ok(harness.post("/park/save", body)); }

  // Members are built in the order they are declared. The folder, desk and chrome must stay above
  // parks, and parks above harness, because the constructor uses each of them to build the next.
  testing_support::TempDir dir;
  std::shared_ptr<FakeDesk> desk = std::make_shared<FakeDesk>();
  std::shared_ptr<FakeChrome> chrome = std::make_shared<FakeChrome>();
  std::shared_ptr<park::Parks> parks;
  testing_support::RouteHarness harness;
};

TEST_F(ParkRoutes, AnEmptyListAndASavedParkWithMembersInByteOrder) {
  EXPECT_EQ(harness.get("/park").body, R"({"max":12,"parks":[],"trusted":true})");
  // The pointer is sent as whole numbers and is expected back as 5.0 and 6.0, since coordinates
  // are kept as floating point.
  auto response = harness.post("/park/save", R"({"note":"Half done","pointer":{"x":5,"y":6}})");
  ASSERT_EQ(response.status, 200) << response.body;
  auto body = *json::parse(response.body);
  // The id and the creation time are made during the save, so they are read from the response and
  // spliced into the expected text. Everything else is compared byte for byte.
  const std::string id = body["park"]["id"];
  const std::string at = std::to_string(body["park"]["createdAt"].get<uint64_t>());
  EXPECT_EQ(response.body,
            R"({"park":{"apps":[{"appId":"com.apple.TextEdit","name":"TextEdit",)"
            R"("path":"/System/Applications/TextEdit.app","windows":[{"document":)"
            R"("/Users/a/Budget.txt","frame":{"height":600.0,"width":800.0,"x":100.0,)"
            R"("y":80.0},"title":"Budget.txt"}]}],"createdAt":)" +
                at + R"(,"gaps":[],"id":")" + id +
                R"(","name":"Budget","note":"Half done","pointer":{"x":5.0,"y":6.0},)"
                R"("tabs":[]},"trusted":true})");
  auto listed = ok(harness.get("/park"));
  ASSERT_EQ(listed["parks"].size(), 1u);
  EXPECT_EQ(listed["parks"][0]["id"], id);
  EXPECT_TRUE(fs::exists(dir / "parks.json"));
}

TEST_F(ParkRoutes, SavingReadsTheTabGroupWhenChromeIsConnected) {
  chrome->is_connected = true;
  // Chrome reports a web page and a local file. Only the web address is kept, and leaving the
  // other out is not recorded as a gap.
  chrome->answer = [](const json::Value&, std::stop_token) {
    return models::Result<json::Value>(tabs_answer({"https://a.example", "file:///x"}));
  };
  auto park = saved()["park"];
  EXPECT_EQ(json::dump(park["tabs"]),
            R"([{"title":"T https://a.example","url":"https://a.example"}])");
  EXPECT_EQ(park["gaps"], json::Value::array());

  // Chrome is still connected but fails to answer. The save succeeds all the same, with no tabs
  // and one gap that says why.
  chrome->answer = [](const json::Value&, std::stop_token) {
    return models::Result<json::Value>(std::unexpected(models::AppError::unreachable("late")));
  };
  park = saved()["park"];
  EXPECT_EQ(park["tabs"], json::Value::array());
  EXPECT_EQ(park["gaps"], json::Value::array({std::string(park::kChromeGap)}));
}

TEST_F(ParkRoutes, SavingRefusalsLeaveNoTrace) {
  // Both bodies are well formed and break a length rule, 61 characters for a name and 401 for a
  // note, so they get 400 and a sentence for the user.
  struct Case {
    std::string body;
    int status;
    std::string error;
  } cases[] = {
      {R"({"name":")" + std::string(61, 'n') + R"("})", 400,
       R"({"error":"Keep the name under 60 characters."})"},
      {R"({"note":")" + std::string(401, 'n') + R"("})", 400,
       R"({"error":"Keep the note to a few sentences."})"},
  };
  for (const auto& c : cases) {
    auto response = harness.post("/park/save", c.body);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.error);
  }
  // These bodies have the wrong shape: a number for a name, an unknown member, and the same member
  // twice. They get 422 rather than 400.
  for (std::string body :
       std::vector<std::string>{R"({"name":1})", R"({"title":"x"})", R"({"name":"a","name":"b"})"})
    EXPECT_EQ(harness.post("/park/save", body).status, 422) << body;
  // An exception from the desk becomes a 503 with a plain message.
  desk->throws = true;
  auto stopped = harness.post("/park/save", "{}");
  EXPECT_EQ(stopped.status, 503);
  EXPECT_EQ(stopped.body, R"({"error":"Parking stopped. Try again."})");
  // No save in this test succeeded, so this one check covers all the refusals above.
  EXPECT_FALSE(fs::exists(dir / "parks.json"));
}

TEST_F(ParkRoutes, TheTwelfthParkIsTheLast) {
  // The twelve saves have equal content and still count as twelve parks; nothing merges
  // duplicates.
  for (int i = 0; i < 12; ++i) saved();
  auto full = harness.post("/park/save", "{}");
  EXPECT_EQ(full.status, 400);
  EXPECT_EQ(full.body, R"({"error":"You have 12 things parked. Unpark or remove one first."})");
  EXPECT_EQ(ok(harness.get("/park"))["parks"].size(), 12u);
}

TEST_F(ParkRoutes, RestoreBringsTheParkBackAndRemovesIt) {
  const std::string id = saved(R"({"name":"Budget work"})")["park"]["id"];
  // The query matches part of the name and ignores case: "budget" finds "Budget work".
  auto response = harness.post("/park/restore", R"({"query":"budget"})");
  ASSERT_EQ(response.status, 200) << response.body;
  auto report = *json::parse(response.body);
  // The report keeps an order of its own, from "park" to "removed", unlike the sorted body of a
  // save. The keys are collected as they come so that the order itself is checked.
  std::vector<std::string> members;
  for (const auto& [key, value] : report.items()) members.push_back(key);
  EXPECT_EQ(members, (std::vector<std::string>{"park", "reopened", "alreadyOpen", "broughtForward",
                                               "placed", "missing", "fallbacks", "tabs",
                                               "needsAccessibility", "removed"}));
  EXPECT_EQ(report["park"]["id"], id);
  EXPECT_EQ(json::dump(report["reopened"]), R"(["Budget.txt in TextEdit"])");
  EXPECT_EQ(json::dump(report["tabs"]), R"({"reopened":0,"alreadyOpen":0,"elsewhere":0})");
  EXPECT_EQ(report["removed"], true);
  EXPECT_EQ(ok(harness.get("/park"))["parks"], json::Value::array());

  // With nothing parked, even a request by id gets this general message. The message about parked
  // work being gone needs at least one other park to exist.
  auto again = harness.post("/park/restore", R"({"id":")" + id + R"("})");
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.body, R"({"error":"Nothing is parked right now."})");
}

TEST_F(ParkRoutes, ARestoreThatBringsNothingBackKeepsThePark) {
  saved();
  // The app is taken away after the save. The restore still answers 200, but with nothing brought
  // back the park must stay, or the user would lose it.
  desk->gone = {"com.apple.TextEdit"};
  auto report = ok(harness.post("/park/restore", "{}"));
  EXPECT_EQ(json::dump(report["missing"]), R"(["TextEdit isn’t on this Mac anymore"])");
  EXPECT_EQ(report["removed"], false);
  EXPECT_EQ(ok(harness.get("/park"))["parks"].size(), 1u);
}

TEST_F(ParkRoutes, ARestoreThatStopsKeepsTheParkAndLetsItGo) {
  saved();
  // This has to follow the save, because a desk that throws would stop the save too.
  desk->throws = true;
  auto stopped = harness.post("/park/restore", "{}");
  EXPECT_EQ(stopped.status, 503);
  EXPECT_EQ(stopped.body, R"({"error":"Unparking stopped. Try again."})");
  EXPECT_EQ(ok(harness.get("/park"))["parks"].size(), 1u);
  desk->throws = false;
  // A claim left behind by the stopped restore would turn this request into a 400 saying the park
  // is already being brought back.
  EXPECT_EQ(ok(harness.post("/park/restore", "{}"))["removed"], true)
      << "the stopped restore's claim is gone";
}

TEST_F(ParkRoutes, RestoreRequestsBreakingARuleAreRefused) {
  saved();
  // Seventeen displays are refused as a whole. The list is not cut down to a size that would be
  // accepted.
  json::Value displays = json::Value::array();
  for (int i = 0; i < 17; ++i)
    displays.push_back({{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}});
  for (std::string body :
       {std::string(R"({"id":""})"), R"({"id":")" + std::string(65, 'a') + R"("})",
        R"({"query":")" + std::string(201, 'q') + R"("})",
        json::dump(json::Value{{"displays", displays}})}) {
    auto response = harness.post("/park/restore", body);
    EXPECT_EQ(response.status, 400) << body;
    EXPECT_EQ(response.body, R"({"error":"Invalid unpark request."})") << body;
  }
  // The query alone would find the saved park, but an id that is given decides, so the unknown id
  // is refused and the query is not tried.
  auto unknown = harness.post("/park/restore", R"({"id":"nope","query":"budget"})");
  EXPECT_EQ(unknown.body, R"({"error":"That parked work is gone."})");
  // A null id counts as no id. This comes last because a restore that works takes the park away.
  EXPECT_EQ(harness.post("/park/restore", R"({"id":null})").status, 200);
}

TEST_F(ParkRoutes, TabsReopenInTheGroupOrInTheDefaultBrowser) {
  chrome->is_connected = true;
  chrome->answer = [](const json::Value&, std::stop_token) {
    return models::Result<json::Value>(
        tabs_answer({"https://a.example", "https://b.example", "https://c.example"}));
  };
  saved();
  // The fake now tells commands apart. Asked for tabs, it reports a and c as open; any other
  // command succeeds. Of the three saved tabs, b alone has to be opened, hence one reopened and
  // two already open.
  chrome->answer = [](const json::Value& command, std::stop_token) {
    if (command["action"] == "tabs")
      return models::Result<json::Value>(tabs_answer({"https://a.example", "https://c.example"}));
    return models::Result<json::Value>(json::Value{{"ok", true}});
  };
  auto report = ok(harness.post("/park/restore", "{}"));
  EXPECT_EQ(json::dump(report["tabs"]), R"({"reopened":1,"alreadyOpen":2,"elsewhere":0})");
  // The session may end after the response has arrived, so the count is polled. The lock is needed
  // because another thread may be writing these fields.
  EXPECT_TRUE(testing_support::eventually([&] {
    std::lock_guard lock(chrome->mu);
    return chrome->sessions_ended == 1;
  }));
  {
    std::lock_guard lock(chrome->mu);
    EXPECT_EQ(chrome->sent.back(), R"({"action":"open","url":"https://b.example"})");
  }

  // The save below needs all three tabs again, and the previous answer would give it two.
  chrome->answer = [](const json::Value&, std::stop_token) {
    return models::Result<json::Value>(
        tabs_answer({"https://a.example", "https://b.example", "https://c.example"}));
  };
  saved();
  // Chrome goes away between save and restore, so the saved tabs are handed to the desk instead.
  chrome->is_connected = false;
  // The refused address is still tried and appears in opened_urls, but it is not counted: three
  // tries give two tabs elsewhere, and the sentence says two as well.
  desk->refused = {"https://b.example"};
  report = ok(harness.post("/park/restore", "{}"));
  EXPECT_EQ(desk->opened_urls, (std::vector<std::string>{"https://a.example", "https://b.example",
                                                         "https://c.example"}));
  EXPECT_EQ(json::dump(report["tabs"]), R"({"reopened":0,"alreadyOpen":0,"elsewhere":2})");
  EXPECT_EQ(report["fallbacks"].back(),
            "Chrome isn’t connected to Tarvik, so 2 tabs opened in your default browser instead.");
}

TEST_F(ParkRoutes, ASecondRestoreOfAParkBeingBroughtBackIsRefused) {
  const std::string id = saved()["park"]["id"];
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  // The first restore stops here, while it holds the claim. A promise can be set once, so a second
  // pass through this hook would throw; the second request must be refused before it gets this
  // far.
  desk->before_installed = [&, released] {
    entered.set_value();
    released.wait();
  };
  std::thread first([&] { EXPECT_EQ(harness.post("/park/restore", "{}").status, 200); });
  entered.get_future().wait();
  auto second = harness.post("/park/restore", R"({"id":")" + id + R"("})");
  // The first restore is let go and joined before the results are checked, because destroying a
  // thread that is still joinable ends the program.
  release.set_value();
  first.join();
  EXPECT_EQ(second.status, 400);
  EXPECT_EQ(second.body, R"({"error":"Tarvik is already bringing that back."})");
  EXPECT_EQ(ok(harness.get("/park"))["parks"], json::Value::array());
}

TEST_F(ParkRoutes, RemoveAndForget) {
  for (int i = 0; i < 3; ++i) saved();
  // These ids cannot belong to a park: empty, too long, with an underscore, or with letters
  // outside ASCII. They are refused before any search.
  for (std::string id :
       std::vector<std::string>{"", std::string(65, 'a'), "a_b", "\xC3\xA9t\xC3\xA9"}) {
    auto response = harness.post("/park/remove", json::dump(json::Value{{"id", id}}));
    EXPECT_EQ(response.status, 400) << id;
    EXPECT_EQ(response.body, R"({"error":"Choose parked work to remove."})");
  }
  // An id of the right form that matches nothing is no error; the answer just says that nothing
  // was removed.
  EXPECT_EQ(harness.post("/park/remove", R"({"id":"nope"})").body, R"({"removed":false})");
  for (std::string body : std::vector<std::string>{"{}", R"({"id":"a","x":1})"})
    EXPECT_EQ(harness.post("/park/remove", body).status, 422) << body;
  // Forget accepts no members, so even a harmless-looking one is refused and the three parks
  // survive until the next call.
  EXPECT_EQ(harness.post("/park/forget", R"({"all":true})").status, 422);
  EXPECT_EQ(harness.post("/park/forget", "{}").body, R"({"forgotten":3})");
  EXPECT_FALSE(fs::exists(dir / "parks.json"));
  // Forgetting an empty list succeeds with a count of zero.
  EXPECT_EQ(harness.post("/park/forget", "{}").body, R"({"forgotten":0})");
}

}  // namespace
