// Voice edit through the real runtime on a simulated Mac in hosted mode: the selection of a scene
// field is captured, rewritten by the fake relay, placed back by the insert route, and listed in
// the history as an edit.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "models/json.hpp"
#include "support/dictation_peers.hpp"
#include "support/fake_model_service.hpp"
#include "support/runtime_fixture.hpp"

namespace {

using namespace e2e;
using testing_support::FakeModelService;
using testing_support::HttpReply;
using testing_support::ScriptedAnswer;
namespace json = models::json;

// The string is 47 characters long: a prefix of four, 40 times E and an ending of three. It goes
// into the runtime's settings and into the header check below, so both sides must use this
// constant.
const std::string kDeviceToken = "tvd_" + std::string(40, 'E') + "-7_";

// The selection [0, 20] covers the whole value, which is 20 characters long. Replacing the
// selection therefore leaves nothing of the old text, and the test can compare the complete field
// with the rewritten sentence. A longer value needs a new range here.
const std::string kScene = R"({
  "permissions": {"accessibility": true, "screenCapture": true},
  "apps": [{"pid": 501, "bundleId": "com.apple.TextEdit", "name": "TextEdit", "frontmost": true,
    "windows": [{"id": 11, "bounds": [100, 80, 800, 600],
      "root": {"id": "w1", "role": "AXWindow", "children": [
        {"id": "body", "role": "AXTextArea", "value": "hi ann, see you soon", "selection": [0, 20],
         "frame": [110, 120, 780, 540], "settable": ["AXValue", "AXSelectedText"],
         "focused": true}]}}]}]
})";

// The value of the last field line the scene log holds for the element.
std::optional<std::string> last_field_value(const std::filesystem::path& log,
                                            std::string_view element) {
  // Stays empty when the log can't be opened or holds no matching line, so a comparison with the
  // expected text then fails instead of matching an empty string.
  std::optional<std::string> value;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    // Exceptions are switched off for the parse: a broken or half-written line gives a value that
    // is no object and is skipped.
    auto v = json::Value::parse(line, nullptr, false);
    // The object check has to come first, because value() throws on anything else. A later match
    // overwrites an earlier one, which is how the last line wins.
    if (v.is_object() && v.value("op", "") == "field" && v.value("element", "") == element)
      value = v.value("value", "");
  }
  return value;
}

TEST(DictationEditE2e, AVoiceEditRewritesTheSelectionAndIsListedAsAnEdit) {
  // Declared before the relay and the runtime, so it is destroyed after them and the scene stays
  // on disk while the runtime runs.
  testing_support::TempDir dir;
  const auto scene = dir / "scene.json";
  testing_support::write_file(scene, kScene);
  FakeModelService relay;
  const std::string rewritten = "Hello Ann, I look forward to seeing you soon.";
  relay.script("/api/v1/responses", ScriptedAnswer::json(200, model_text_answer(rewritten)));

  testing_support::ChildOptions options;
  options.env.emplace_back("OSTREL_SIM_DESKTOP", scene.string());
  Runtime rt(options, R"(,"desktopInput":true)" + hosted_line(relay, kDeviceToken));
  ASSERT_NE(rt.port, 0);

  auto ticket = send(rt.port, "POST", "/dictation/target", R"({"purpose":"edit"})");
  ASSERT_EQ(ticket.status, 200) << ticket.body;
  // This id ties the calls together: the edit and the insert below both name the target captured
  // here.
  const std::string id = json::Sorted::parse(ticket.body)["targetId"];

  auto edited = send(rt.port, "POST", "/dictation/edit",
                     json::dump(json::Sorted{{"targetId", id}, {"instruction", "make it formal"}}));
  ASSERT_EQ(edited.status, 200) << edited.body;
  auto reply = json::Sorted::parse(edited.body);
  EXPECT_EQ(reply["text"], rewritten);
  EXPECT_EQ(reply["replacesSelection"], true);
  const std::string history_id = reply["historyId"];

  auto sent = relay.requests();
  // Exactly one request is expected, which also makes the index 0 below valid.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("authorization"), "Bearer " + kDeviceToken);
  // The edit call sent just an id and an instruction, so the runtime must have added the selected
  // text itself.
  EXPECT_NE(sent[0].body.find("hi ann, see you soon"), std::string::npos);

  // The history id from the edit goes along with the text, so the insert refers to the entry that
  // already exists. The count of one entry below checks that no second one appears.
  auto inserted = send(
      rt.port, "POST", "/dictation/insert",
      json::dump(json::Sorted{{"targetId", id}, {"text", rewritten}, {"historyId", history_id}}));
  ASSERT_EQ(inserted.status, 200) << inserted.body;
  EXPECT_EQ(last_field_value(std::filesystem::path(scene.string() + ".log"), "body"), rewritten);

  auto listed = testing_support::exchange(
      rt.port, testing_support::request_text("GET", "/dictation/history", {bearer()}));
  ASSERT_TRUE(listed);
  auto entries = json::Sorted::parse(listed->body)["entries"];
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["id"], history_id);
  EXPECT_EQ(entries[0]["kind"], "edit");
  // For an edit, the original is the spoken instruction, not the text that was selected.
  EXPECT_EQ(entries[0]["original"], "make it formal");
  EXPECT_EQ(entries[0]["text"], rewritten);
}

}  // namespace
