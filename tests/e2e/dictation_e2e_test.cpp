// Dictation through the real runtime in hosted mode: the fake relay transcribes and cleans up,
// the stores live in the data folder across a restart, and the refusals are what the app sees.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "models/ids.hpp"
#include "models/json.hpp"
#include "support/fake_model_service.hpp"
#include "support/runtime_fixture.hpp"

namespace {

using namespace e2e;
using testing_support::FakeModelService;
using testing_support::HttpReply;
using testing_support::ScriptedAnswer;
namespace json = models::json;

const std::string kDeviceToken = "tvd_" + std::string(40, 'D') + "-9_";
const std::string kWav = std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16) + std::string(64, '\x02');
const std::string kSaid = "um so the ostrel team will meet tomorrow at the office";
const std::string kCleaned = "So the Ostrel team will meet tomorrow at the office.";

std::string hosted_line(const FakeModelService& relay) {
  return R"(,"hosted":{"baseUrl":")" + relay.origin() + R"(/","token":")" + kDeviceToken + "\"}";
}

HttpReply send(uint16_t port, std::string_view method, std::string_view path,
               std::optional<std::string> body = std::nullopt, bool json_type = true) {
  std::vector<std::string> headers{bearer()};
  if (body && json_type) headers.emplace_back("Content-Type: application/json");
  auto reply = testing_support::exchange(
      port, testing_support::request_text(method, path, headers, body.value_or("")));
  EXPECT_TRUE(reply) << path;
  return reply.value_or(HttpReply{});
}

std::string cleaned_answer(const std::string& text) {
  json::Value a = *json::parse(
      R"({"id":"resp_1","status":"completed","output":[{"type":"message","role":"assistant",)"
      R"("content":[{"type":"output_text"}]}],"usage":{"input_tokens":30,"output_tokens":5}})");
  a["output"][0]["content"][0]["text"] = json::dump(json::Sorted{{"text", text}});
  return json::dump(a);
}

void seed_lexicon(const std::filesystem::path& data) {
  std::filesystem::create_directories(data);
  std::ofstream(data / "dictation-lexicon.json")
      << R"({"version":1,"words":[{"id":"w1","text":"Ostrel","starred":true,"uses":0,)"
         R"("source":"manual","addedAt":1}],"fixes":[],"phrases":[],"suppressed":[],)"
         R"("legacyMigrated":false})";
}

std::vector<testing_support::RecordedRequest> sent_to(const FakeModelService& relay,
                                                      std::string_view path) {
  std::vector<testing_support::RecordedRequest> out;
  for (auto& r : relay.requests())
    if (r.target == path) out.push_back(r);
  return out;
}

json::Sorted body_of(const HttpReply& reply) {
  return json::Sorted::parse(reply.body, nullptr, false);
}

TEST(DictationE2e, ADictationIsCleanedUpKeptCancelledAndSurvivesARestart) {
  testing_support::TempDir keep;
  const std::filesystem::path data = keep / "data";
  seed_lexicon(data);
  FakeModelService relay;
  relay.script("/api/v1/audio/transcriptions",
               ScriptedAnswer::json(200, json::dump(json::Sorted{{"text", kSaid}})));
  relay.script("/api/v1/responses", ScriptedAnswer::json(200, cleaned_answer(kCleaned)));

  std::string history_id;
  {
    Runtime rt({}, hosted_line(relay), data.string());
    ASSERT_NE(rt.port, 0);
    json::Sorted request{{"audioBase64", models::base64::encode(kWav)},
                         {"mimeType", "audio/wav"},
                         {"cleanup", true},
                         {"dictationId", "dict-e2e-1"},
                         {"durationMs", 1800}};
    auto reply = send(rt.port, "POST", "/dictation/transcribe", json::dump(request));
    ASSERT_EQ(reply.status, 200) << reply.body;
    auto finished = body_of(reply);
    history_id = finished.value("historyId", "");
    ASSERT_FALSE(history_id.empty());
    EXPECT_EQ(reply.body, R"({"category":"other","cleanupApplied":true,"historyId":")" +
                              history_id + R"(","mode":"polished","original":")" + kSaid +
                              R"(","plain":")" + kSaid + R"(","text":")" + kCleaned + R"("})");

    // One transcription form carrying the lexicon's word, one clean-up request.
    auto forms = sent_to(relay, "/api/v1/audio/transcriptions");
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].header("authorization"), "Bearer " + kDeviceToken);
    auto parts = testing_support::parse_multipart(forms[0].header("content-type").value_or(""),
                                                  forms[0].body);
    ASSERT_TRUE(parts);
    bool hinted = false;
    for (const auto& p : *parts) hinted = hinted || (p.name == "keywords[]" && p.data == "Ostrel");
    EXPECT_TRUE(hinted);
    auto cleanups = sent_to(relay, "/api/v1/responses");
    ASSERT_EQ(cleanups.size(), 1u);
    EXPECT_NE(cleanups[0].body.find("um so the ostrel team"), std::string::npos);

    auto listed = body_of(send(rt.port, "GET", "/dictation/history"));
    ASSERT_EQ(listed["entries"].size(), 1u);
    EXPECT_EQ(listed["entries"][0]["id"], history_id);
    EXPECT_EQ(listed["entries"][0]["text"], kCleaned);
    EXPECT_EQ(listed["entries"][0]["durationMs"], 1800);

    auto prefs = send(rt.port, "POST", "/dictation/preferences",
                      R"({"cleanup":"light","history":"month","sounds":false})");
    ASSERT_EQ(prefs.status, 200) << prefs.body;

    auto cancelled = send(rt.port, "POST", "/dictation/cancel", R"({"dictationId":"dict-e2e-1"})");
    EXPECT_EQ(cancelled.status, 200);
    EXPECT_EQ(cancelled.body, R"({"marked":true,"ok":true})");
    EXPECT_EQ(body_of(send(rt.port, "GET", "/dictation/history"))["entries"][0]["cancelled"], true);
    EXPECT_EQ(rt.stop(), 0);
  }

  // The same data folder: the history (with its mark) and the preferences are still there.
  Runtime again({}, hosted_line(relay), data.string());
  ASSERT_NE(again.port, 0);
  auto listed = body_of(send(again.port, "GET", "/dictation/history"));
  ASSERT_EQ(listed["entries"].size(), 1u);
  EXPECT_EQ(listed["entries"][0]["id"], history_id);
  EXPECT_EQ(listed["entries"][0]["cancelled"], true);
  EXPECT_EQ(listed["retention"], "month");
  auto prefs = body_of(send(again.port, "GET", "/dictation/preferences"));
  EXPECT_EQ(prefs["cleanup"], "light");
  EXPECT_EQ(prefs["sounds"], false);
  EXPECT_EQ(prefs["transcription"], "own-key");
  // The lexicon file counted the word's use.
  std::ifstream lexicon_file(data / "dictation-lexicon.json");
  std::string lexicon((std::istreambuf_iterator<char>(lexicon_file)), {});
  EXPECT_NE(lexicon.find(R"("text":"Ostrel","starred":true,"uses":1)"), std::string::npos)
      << lexicon;
  EXPECT_EQ(relay.request_count(), 2u);
}

TEST(DictationE2e, RefusalsGiveTheirStatusAndText) {
  FakeModelService relay;
  Runtime rt({}, hosted_line(relay));
  ASSERT_NE(rt.port, 0);
  const std::string wav = models::base64::encode(kWav);
  auto transcribe = [&](std::string extra) {
    return R"({"audioBase64":")" + wav + R"(","mimeType":"audio/wav","cleanup":true)" + extra + "}";
  };
  struct Case {
    std::string method;
    std::string path;
    std::optional<std::string> body;
    bool json_type;
    int status;
    std::string text;  // the error message, or the start of a plain-text refusal
  } cases[] = {
      {"POST", "/dictation/transcribe", transcribe(R"(,"dictationId":"no spaces")"), true, 400,
       "Invalid dictation id."},
      {"POST", "/dictation/transcribe", transcribe(R"(,"language":"eng")"), true, 400,
       "Dictation language must be auto or a two-letter lowercase language code."},
      {"POST", "/dictation/transcribe",
       R"({"audioBase64":")" + wav + R"(","mimeType":"audio/ogg","cleanup":true})", true, 400,
       "Dictation supports WebM, WAV and MP4 audio recordings."},
      {"POST", "/dictation/transcribe", transcribe(""), false, 415,
       "Expected request with `Content-Type: application/json`"},
      {"POST", "/dictation/transcribe", "{", true, 400, "Failed to parse the request body as JSON"},
      {"POST", "/dictation/transcribe", R"({"audioBase64":"","mimeType":"audio/wav"})", true, 422,
       "Failed to deserialize the JSON body into the target type: missing field `cleanup`"},
      {"POST", "/dictation/cancel", R"({"historyId":"a.b"})", true, 400,
       "Invalid dictation to cancel."},
      {"POST", "/dictation/history/clear", R"({"all":true})", true, 422,
       "Failed to deserialize the JSON body into the target type"},
      {"POST", "/dictation/history/delete", "{}", true, 422,
       "Failed to deserialize the JSON body into the target type: missing field `id`"},
      {"POST", "/dictation/preferences", R"({"cleanup":"max"})", true, 422,
       "Failed to deserialize the JSON body into the target type"},
      {"POST", "/dictation/preferences", R"({"appModes":[{"app":"bad/app","mode":"code"}]})", true,
       400, "An app in your writing modes is invalid."},
      {"GET", "/dictation/history?limit=ten", std::nullopt, false, 400, ""},
  };
  for (const auto& c : cases) {
    auto reply = send(rt.port, c.method, c.path, c.body, c.json_type);
    EXPECT_EQ(reply.status, c.status) << c.path << " " << c.body.value_or("");
    auto body = body_of(reply);
    if (body.is_object() && body.contains("error"))
      EXPECT_EQ(body["error"], c.text) << c.path;
    else
      EXPECT_TRUE(reply.body.starts_with(c.text)) << c.path << ": " << reply.body;
  }
  // The preferences were left as they were, and nothing reached the relay.
  EXPECT_EQ(body_of(send(rt.port, "GET", "/dictation/preferences"))["cleanup"], "polished");
  EXPECT_EQ(relay.request_count(), 0u);
}

}  // namespace
