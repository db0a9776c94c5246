// The runtime at work, for someone who has neither a Mac nor a model key: it starts `ostrel` on a
// simulated desk (a TextEdit note with the keyboard in its text and a Bold button beside it) with
// the fake model service of the tests on 127.0.0.1 standing in for the model provider, then
//   1. dictates into the note: POST /dictation/target, /dictation/transcribe and /dictation/insert,
//      the stand-in transcribing the recording;
//   2. runs one agent task whose stand-in model looks at the screen and clicks Bold: the first
//      click asks for the mouse and keyboard, the demo answers yes, and the next click goes
//      through;
// and prints what the desk's log shows the runtime did. Everything lives in a temporary folder
// that goes with the program.
//   build/demo/ostrel_demo [RUNTIME]      (default: the `ostrel` of the same build folder)

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "models/ids.hpp"
#include "models/json.hpp"
#include "support/fake_model_service.hpp"
#include "support/http_client.hpp"
#include "support/model_replies.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::HttpReply;
using testing_support::ScriptedAnswer;
using testing_support::replies::call_item;
using testing_support::replies::completed_reply;
using testing_support::replies::message_item;
namespace json = models::json;

// A made-up key: the stand-in accepts any, and the runtime must still never show it.
const std::string kKey = "sk-demo-" + std::string(24, 'x') + "-not-a-real-key";
const std::string kSaid = "Running ten minutes late, see you at the station.";

constexpr const char* kScene = R"({
  "permissions": {"accessibility": true, "screenCapture": true},
  "displays": [{"id": 1, "bounds": [0, 0, 1440, 900], "main": true}],
  "pointer": [700, 450],
  "idleSeconds": 30,
  "apps": [{"pid": 501, "bundleId": "com.apple.TextEdit", "name": "TextEdit", "frontmost": true,
    "path": "/System/Applications/TextEdit.app/Contents/MacOS/TextEdit",
    "windows": [{"id": 11, "title": "Notes.txt", "bounds": [100, 80, 800, 600],
      "root": {"id": "window", "role": "AXWindow", "frame": [100, 80, 800, 600], "children": [
        {"id": "bold", "role": "AXButton", "title": "Bold", "frame": [120, 100, 60, 30],
         "actions": ["AXPress"]},
        {"id": "body", "role": "AXTextArea", "value": "Dear Ann,\n", "selection": [10, 0],
         "frame": [110, 150, 780, 510], "focused": true,
         "settable": ["AXValue", "AXSelectedText", "AXSelectedTextRange"]}]}}]}]
})";

// The middle of the Bold button, in pixels of the capture (the display has one pixel per point).
const json::Sorted kClickBold{{"x", 150}, {"y", 115}, {"button", "left"}};

// A short WAV recording: the runtime checks its header, the stand-in transcribes any bytes.
const std::string kWav =
    std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16) + std::string(3200, '\x02');

// Thrown to stop the demo; unwinding stops the runtime and removes the temporary folder.
struct Stopped {
  std::string what;
};

[[noreturn]] void fail(const std::string& what) {
  throw Stopped{what};
}

void say(const std::string& line) {
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

// What the model service streams back for one turn of the agent task.
ScriptedAnswer completed(json::Sorted output) {
  return completed_reply(std::move(output), {.id = "resp_demo"});
}

ScriptedAnswer look_and_click(const std::string& n) {
  return completed(
      json::Sorted::array({call_item("take_screen_snapshot", "snap_" + n, json::Sorted::object()),
                           call_item("desktop_click", "click_" + n, kClickBold)}));
}

ScriptedAnswer look(const std::string& n) {
  return completed(json::Sorted::array(
      {call_item("take_screen_snapshot", "snap_" + n, json::Sorted::object())}));
}

ScriptedAnswer answer(const std::string& text) {
  return completed(json::Sorted::array({message_item(text, "msg_demo")}));
}

std::string random_token() {
  return models::new_uuid() + "-" + models::new_uuid();
}

class Api {
 public:
  Api(uint16_t port, std::string token) : port_(port), token_(std::move(token)) {}

  // One request; its answer's status must be `expected`.
  json::Sorted call(std::string_view method, const std::string& path, int expected,
                    const std::optional<json::Sorted>& body = std::nullopt) const {
    std::vector<std::string> headers{"Authorization: Bearer " + token_};
    if (body) headers.emplace_back("Content-Type: application/json");
    std::optional<HttpReply> reply = testing_support::exchange(
        port_, testing_support::request_text(
                   method, path, headers, body ? std::optional(json::dump(*body)) : std::nullopt));
    if (!reply) fail("no answer to " + std::string(method) + " " + path);
    if (reply->status != expected)
      fail(std::string(method) + " " + path + " answered " + std::to_string(reply->status) + ": " +
           reply->body);
    return json::Sorted::parse(reply->body, nullptr, false);
  }

  // Asks for the task until `done` holds for it, at most 20 seconds.
  json::Sorted follow(const std::string& id,
                      const std::function<bool(const json::Sorted&)>& done) const {
    const auto until = std::chrono::steady_clock::now() + 20s;
    json::Sorted task;
    while (std::chrono::steady_clock::now() < until) {
      task = call("GET", "/agents/" + id, 200);
      if (done(task)) return task;
      std::this_thread::sleep_for(20ms);
    }
    fail("the task did not get there: " + json::dump(task));
  }

 private:
  uint16_t port_;
  std::string token_;
};

void dictate(const Api& api) {
  say("\n1. A dictation into the note");
  json::Sorted ticket = api.call("POST", "/dictation/target", 200, json::Sorted::object());
  say("  POST /dictation/target      the focused field: " + ticket.value("app", "") + ", tier " +
      ticket.value("tier", ""));
  json::Sorted finished = api.call("POST", "/dictation/transcribe", 200,
                                   json::Sorted{{"audioBase64", models::base64::encode(kWav)},
                                                {"mimeType", "audio/wav"},
                                                {"cleanup", false},
                                                {"targetId", ticket.value("targetId", "")}});
  say("  POST /dictation/transcribe  text: " +
      json::dump(json::Sorted(finished.value("text", ""))));
  json::Sorted placed = api.call("POST", "/dictation/insert", 200,
                                 json::Sorted{{"targetId", ticket.value("targetId", "")},
                                              {"text", finished.value("text", "")},
                                              {"historyId", finished.value("historyId", "")}});
  say("  POST /dictation/insert      " + json::dump(placed));
}

void run_task(const Api& api) {
  say("\n2. An agent task that clicks Bold");
  json::Sorted started = api.call("POST", "/agents", 202,
                                  json::Sorted{{"prompt", "Make my note bold"},
                                               {"mode", "agent"},
                                               {"allowControl", true},
                                               {"allowScreen", true}});
  const std::string id = started.value("id", "");
  say("  POST /agents                task " + id);

  json::Sorted waiting = api.follow(id, [](const json::Sorted& t) {
    return t.value("status", "") == "waiting" && t.contains("pendingQuestion");
  });
  const json::Sorted& question = waiting["pendingQuestion"];
  say("  the task asks:              " + question.value("prompt", ""));
  api.call("POST", "/agents/" + id + "/answer", 202,
           json::Sorted{{"turnId", waiting["turnId"]},
                        {"questionId", question["id"]},
                        {"answer", "yes"},
                        {"allowControl", true},
                        {"allowScreen", true}});
  say("  POST /agents/ID/answer      yes");

  json::Sorted done = api.follow(id, [](const json::Sorted& t) {
    const std::string status = t.value("status", "");
    return status == "completed" || status == "failed" || status == "cancelled";
  });
  if (done.value("status", "") != "completed") fail("the task ended " + json::dump(done));
  say("  its steps, as GET /agents/ID lists them:");
  for (const auto& e : done["events"]) say("    " + e.value("message", ""));
  say("  its answer:                 " + done.value("result", ""));
}

// The desk's log, one JSON object a line, without the scene's own loading.
void show_log(const std::filesystem::path& log) {
  say("\n3. What the desk's log (scene.json.log) shows the runtime did");
  std::istringstream in(testing_support::read_file(log));
  for (std::string line; std::getline(in, line);) {
    json::Value v = json::Value::parse(line, nullptr, false);
    if (!v.is_object() || v.value("op", "") == "load") continue;
    say("  " + line);
  }
}

void demo(const std::filesystem::path& runtime) {
  if (!std::filesystem::exists(runtime)) fail("no runtime binary at " + runtime.string());
  const auto began = std::chrono::steady_clock::now();

  testing_support::TempDir work;
  const std::filesystem::path scene = work / "scene.json";
  testing_support::write_file(scene, kScene);

  testing_support::FakeModelService model;
  model.script("/v1/audio/transcriptions",
               ScriptedAnswer::json(200, json::dump(json::Sorted{{"text", kSaid}})));
  // The first click asks for consent and is not done; after the answer the turn looks again and
  // clicks, then looks once more to see what the click did before it answers.
  model.script("/v1/responses", {look_and_click("1"), look_and_click("2"), look("3"),
                                 answer("I clicked Bold in your note.")});

  testing_support::ChildOptions options;
  options.env.emplace_back("OSTREL_SIM_DESKTOP", scene.string());
  options.env.emplace_back("OSTREL_TEST_OPENAI_BASE_URL", model.url("/v1"));
  options.env.emplace_back("OSTREL_PORT", std::nullopt);
  testing_support::Child child(runtime.string(), options);
  if (!child.started()) fail("the runtime did not start");

  const std::string token = random_token();
  const std::string data = (work / "data").string();
  auto line = [&](const std::string& key) {
    return json::dump(
        json::Value{{"token", token}, {"apiKey", key}, {"dataDir", data}, {"desktopInput", true}});
  };
  say("The runtime " + runtime.string() + " on a simulated desk:");
  say("  TextEdit's note \"Notes.txt\" holds \"Dear Ann,\\n\" with the keyboard at its end; a Bold "
      "button beside it.");
  say("  A stand-in model service on " + model.origin() +
      " (OSTREL_TEST_OPENAI_BASE_URL) transcribes and plays the model.");
  say("  Start-up line on standard input: " + line("(a made-up key, not shown)"));
  if (!child.write_stdin(line(kKey) + "\n")) fail("cannot write the start-up line");
  auto ready = child.read_line(10s);
  std::smatch m;
  if (!ready || !std::regex_match(*ready, m, std::regex(R"(\{"port":([0-9]+),"type":"ready"\})")))
    fail("no ready line: " + ready.value_or(child.read_stderr(1s)));
  say("  Ready line: " + *ready);
  const Api api(static_cast<uint16_t>(std::stoi(m[1])), token);

  dictate(api);
  run_task(api);

  // Closing its standard input is how the desktop app stops the runtime.
  child.close_stdin();
  auto status = child.wait(10s);
  if (!status || *status != 0) fail("the runtime did not stop cleanly");

  show_log(scene.string() + ".log");
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - began);
  say("\nThe stand-in model service was asked " + std::to_string(model.request_count()) +
      " times; the demo took " + std::to_string(took.count()) + " ms.");
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path runtime =
      argc > 1 ? std::filesystem::path(argv[1])
               : std::filesystem::path(argv[0]).parent_path().parent_path() / "ostrel";
  try {
    demo(runtime);
    return 0;
  } catch (const Stopped& stopped) {
    say("\nThe demo stopped: " + stopped.what);
    return 1;
  }
}
