// An agent task driving a simulated Mac through the real runtime in hosted mode: the fake relay
// streams the model's tool calls, the scene of OSTREL_SIM_DESKTOP is what the task sees and
// clicks, and the scene's log shows what was clicked. The first click asks for the user's consent;
// after the answer the click goes through; a click on Send waits on a one-way door that the
// one-way routes list and decide.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "models/json.hpp"
#include "support/desk_runtime.hpp"
#include "support/dictation_peers.hpp"
#include "support/fake_model_service.hpp"
#include "support/model_replies.hpp"
#include "support/runtime_fixture.hpp"

namespace {

using namespace e2e;
using testing_support::ScriptedAnswer;
using testing_support::replies::call_item;
using testing_support::replies::completed_reply;
using testing_support::replies::message_item;
namespace json = models::json;

const std::string kDeviceToken = "tvd_" + std::string(40, 'W') + "-5_";
const std::string kResponses = "/api/v1/responses";

// A chat app with a harmless button and a Send button; nobody touches the mouse or keyboard.
const std::string kScene = R"({
  "permissions": {"accessibility": true, "screenCapture": true},
  "displays": [{"id": 1, "bounds": [0, 0, 1440, 900], "main": true}],
  "pointer": [700, 450],
  "idleSeconds": 30,
  "apps": [{"pid": 610, "bundleId": "com.example.chat", "name": "Messages", "frontmost": true,
    "path": "/Applications/Messages.app/Contents/MacOS/Messages",
    "windows": [{"id": 21, "title": "Chat with Ann", "bounds": [100, 80, 800, 600],
      "root": {"id": "chat", "role": "AXWindow", "children": [
        {"id": "search", "role": "AXButton", "title": "Search", "frame": [120, 100, 80, 30]},
        {"id": "send", "role": "AXButton", "title": "Send", "frame": [780, 620, 80, 30]}]}}]}]
})";

// Pixels of the capture: the scene's display has one pixel per point.
const json::Sorted kClickSearch{{"x", 160}, {"y", 115}, {"button", "left"}};
const json::Sorted kClickSend{{"x", 820}, {"y", 635}, {"button", "left"}};

// A reply that captures the screen and then clicks at the point.
ScriptedAnswer look_and_click(const std::string& n, const json::Sorted& click) {
  return completed_reply(
      json::Sorted::array({call_item("take_screen_snapshot", "snap_" + n, json::Sorted::object()),
                           call_item("desktop_click", "click_" + n, click)}));
}

ScriptedAnswer look(const std::string& n) {
  return completed_reply(json::Sorted::array(
      {call_item("take_screen_snapshot", "snap_" + n, json::Sorted::object())}));
}

ScriptedAnswer answer(const std::string& text) {
  return completed_reply(json::Sorted::array({message_item(text)}));
}

json::Sorted body_of(const testing_support::HttpReply& reply) {
  return json::Sorted::parse(reply.body, nullptr, false);
}

// The elements the scene's log shows clicked, in order.
std::vector<std::string> clicked(const std::filesystem::path& log) {
  std::vector<std::string> out;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    auto v = json::Value::parse(line, nullptr, false);
    if (v.is_object() && v.value("op", "") == "click" && v["element"].is_string())
      out.push_back(v["element"]);
  }
  return out;
}

struct DesktopRuntime : HostedDesk {
  void start() { HostedDesk::start(kScene, kDeviceToken); }

  testing_support::HttpReply call(std::string_view method, const std::string& path,
                                  std::optional<std::string> body = std::nullopt) {
    return send(rt->port, method, path, std::move(body));
  }

  // Asks the runtime until `done` holds for its answer to GET `path`.
  json::Sorted wait_for(const std::string& path,
                        const std::function<bool(const json::Sorted&)>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    json::Sorted seen;
    while (std::chrono::steady_clock::now() < until) {
      seen = body_of(call("GET", path));
      if (done(seen)) return seen;
      std::this_thread::yield();
    }
    ADD_FAILURE() << path << " never reached the state: " << json::dump(seen);
    return seen;
  }

  json::Sorted wait_status(const std::string& id, const std::string& status) {
    return wait_for("/agents/" + id,
                    [&](const json::Sorted& t) { return t.value("status", "") == status; });
  }

  // The output the model was given for a call, from the requests the relay saw.
  std::optional<std::string> output_of(const std::string& call_id) {
    for (const auto& r : relay.requests()) {
      if (r.target != kResponses) continue;
      auto body = json::Sorted::parse(r.body, nullptr, false);
      for (const auto& item : body["input"]) {
        if (item.value("type", "") == "function_call_output" &&
            item.value("call_id", "") == call_id)
          return item.value("output", "");
      }
    }
    return std::nullopt;
  }
};

std::vector<std::string> event_texts(const json::Sorted& task) {
  std::vector<std::string> out;
  for (const auto& e : task["events"]) out.push_back(e.value("message", ""));
  return out;
}

bool has_event(const json::Sorted& task, const std::string& text) {
  const auto texts = event_texts(task);
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(AgentsDesktopE2e, ConsentThenAClickThenAOneWayDoorDecidedInTheApp) {
  struct Case {
    const char* name;
    json::Sorted decide;
    bool sent;
  } cases[] = {
      {"confirmed", {{"action", "confirm"}, {"typed", "Confirm."}}, true},
      {"cancelled", {{"action", "cancel"}, {"typed", ""}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DesktopRuntime d;
    d.relay.script(kResponses,
                   {look_and_click("1", kClickSearch), look_and_click("2", kClickSearch),
                    look_and_click("3", kClickSend), look("4"), answer("Done.")});
    d.start();
    ASSERT_NE(d.rt->port, 0);

    auto started = d.call("POST", "/agents",
                          json::dump(json::Sorted{{"prompt", "Tell Ann I'm on my way"},
                                                  {"mode", "agent"},
                                                  {"allowControl", true},
                                                  {"allowScreen", true}}));
    ASSERT_EQ(started.status, 202) << started.body;
    const std::string id = body_of(started).value("id", "");

    // The first click asks for the mouse and keyboard in the app under the point.
    auto waiting = d.wait_status(id, "waiting");
    ASSERT_TRUE(waiting.contains("pendingQuestion")) << json::dump(waiting);
    const auto& question = waiting["pendingQuestion"];
    EXPECT_EQ(question["purpose"], "computerUse");
    EXPECT_EQ(question["prompt"],
              "May I use the mouse and keyboard in Messages for the next 15 minutes? You can step "
              "in whenever you like: nudge the mouse or press Escape.");
    EXPECT_TRUE(has_event(waiting, "Asking to use your computer."));
    EXPECT_TRUE(clicked(d.log_file()).empty());

    auto answered = d.call("POST", "/agents/" + id + "/answer",
                           json::dump(json::Sorted{{"turnId", waiting["turnId"]},
                                                   {"questionId", question["id"]},
                                                   {"answer", "yes"},
                                                   {"allowControl", true},
                                                   {"allowScreen", true}}));
    ASSERT_EQ(answered.status, 202) << answered.body;

    // The answer granted a drive lease for the app; the click on Send waits on its door.
    auto listed = d.wait_for("/oneway", [](const json::Sorted& o) { return !o["doors"].empty(); });
    ASSERT_EQ(listed["doors"].size(), 1u) << json::dump(listed);
    const auto& door = listed["doors"][0];
    EXPECT_EQ(door["taskId"], id);
    EXPECT_EQ(door["kind"], "desktop");
    EXPECT_EQ(door["verb"], "send");
    EXPECT_EQ(door["place"], "Messages");
    EXPECT_EQ(door["label"], "Send");
    EXPECT_EQ(door["frame"], (json::Sorted{{"height", 30}, {"width", 80}, {"x", 780}, {"y", 620}}));
    ASSERT_EQ(listed["leases"].size(), 1u) << json::dump(listed);
    EXPECT_EQ(listed["leases"][0]["kind"], "drive");
    EXPECT_EQ(listed["leases"][0]["scope"], "Messages");
    EXPECT_EQ(listed["leases"][0]["taskId"], id);
    // The harmless click went through before the door opened; Send did not yet.
    EXPECT_EQ(clicked(d.log_file()), std::vector<std::string>{"search"});
    EXPECT_EQ(d.output_of("click_2"),
              "Input event delivered. Capture a new screen to verify its actual effect before any "
              "next action.");

    auto decided = d.call("POST", "/oneway/doors/" + door.value("id", ""), json::dump(c.decide));
    ASSERT_EQ(decided.status, 200) << decided.body;

    auto done = d.wait_status(id, "completed");
    EXPECT_EQ(done["result"], "Done.");
    EXPECT_TRUE(body_of(d.call("GET", "/oneway"))["doors"].empty());
    if (c.sent) {
      EXPECT_EQ(clicked(d.log_file()), (std::vector<std::string>{"search", "send"}));
      EXPECT_EQ(d.output_of("click_3"),
                "Input event delivered. Capture a new screen to verify its actual effect before "
                "any next action.");
    } else {
      EXPECT_EQ(clicked(d.log_file()), std::vector<std::string>{"search"});
      EXPECT_EQ(d.output_of("click_3"),
                json::dump(json::Sorted{
                    {"error",
                     "The user said no to this step, so it was not done. Do not try it again in "
                     "this request; tell the user it is ready for them to finish themselves."},
                    {"ok", false}}));
    }
    EXPECT_EQ(d.rt->stop(), 0);
  }
}

}  // namespace
