// Long dictations through the real runtime in hosted mode: a recording sent in parts is finished
// into one text, and recordings left unfinished when the runtime stopped are found again in the
// same data folder, recovered or thrown away.

#include <gtest/gtest.h>

#include <filesystem>

#include "models/ids.hpp"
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
namespace fs = std::filesystem;

const std::string kDeviceToken = "tvd_" + std::string(40, 'S') + "-7_";
// The length 16 is given because the header contains zero bytes; without it the string would end
// after the fifth character. With the 48 filler bytes a part is 64 bytes long, a size the recovery
// test counts on.
const std::string kWav = std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16) + std::string(48, '\x03');
const std::string kTranscriptions = "/api/v1/audio/transcriptions";
const std::string kResponses = "/api/v1/responses";
const std::string kSaid = "um so the ostrel team will meet tomorrow at the office";
const std::string kCleaned = "So the Ostrel team will meet tomorrow at the office.";

// Doesn't throw on a body that isn't JSON. The refusal test depends on this, because some refusals
// are plain text.
json::Sorted body_of(const HttpReply& reply) {
  return json::Sorted::parse(reply.body, nullptr, false);
}

// Counts requests whose target equals the path exactly; a target with a query added would not be
// counted.
size_t sent_to(const FakeModelService& relay, std::string_view path) {
  size_t n = 0;
  for (const auto& r : relay.requests())
    if (r.target == path) ++n;
  return n;
}

// A failed start is reported here, and a JSON object without the id gives an empty string.
std::string start_session(uint16_t port) {
  auto reply = send(port, "POST", "/dictation/sessions", R"({"mimeType":"audio/wav"})");
  EXPECT_EQ(reply.status, 200) << reply.body;
  return body_of(reply).value("sessionId", "");
}

// Sends the same recording count times, with indexes from 0 to count - 1 in rising order. A count
// of 3 sends 0, 1 and 2.
void send_parts(uint16_t port, const std::string& id, uint32_t count) {
  for (uint32_t index = 0; index < count; ++index) {
    auto reply = send(
        port, "POST", "/dictation/sessions/" + id + "/parts",
        json::dump(json::Sorted{{"index", index}, {"audioBase64", models::base64::encode(kWav)}}));
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, R"({"accepted":true})");
  }
}

TEST(DictationSessionsE2e, ThreePartsFinishIntoOneTranscript) {
  FakeModelService relay;
  // One scripted answer serves all three parts, so the joined original is the same sentence three
  // times with single spaces between.
  relay.script(kTranscriptions,
               ScriptedAnswer::json(200, json::dump(json::Sorted{{"text", kSaid}})));
  const std::string said = kSaid + " " + kSaid + " " + kSaid;
  const std::string cleaned = kCleaned + " " + kCleaned + " " + kCleaned;
  relay.script(kResponses, ScriptedAnswer::json(200, model_text_answer(cleaned)));
  Runtime rt({}, hosted_line(relay, kDeviceToken));
  ASSERT_NE(rt.port, 0);

  const std::string id = start_session(rt.port);
  // The spool keeps a folder per session, named by the session id. The path is worked out here so
  // the test can look at it both before and after the finish.
  const fs::path folder = fs::path(rt.data_dir) / "dictation-spool" / id;
  send_parts(rt.port, id, 3);
  // File names follow the zero-based part index, padded to four digits, so the third part is
  // 0002.wav.
  EXPECT_TRUE(fs::exists(folder / "0002.wav"));

  auto reply = send(rt.port, "POST", "/dictation/sessions/" + id + "/finish",
                    R"({"cleanup":true,"durationMs":95000,"dictationId":"long-1"})");
  ASSERT_EQ(reply.status, 200) << reply.body;
  auto finished = body_of(reply);
  EXPECT_EQ(finished["original"], said);
  EXPECT_EQ(finished["text"], cleaned);
  EXPECT_EQ(finished["cleanupApplied"], true);
  EXPECT_EQ(finished["mode"], "polished");

  // One transcription per part, one clean-up of the joined text.
  EXPECT_EQ(sent_to(relay, kTranscriptions), 3u);
  EXPECT_EQ(sent_to(relay, kResponses), 1u);
  // Covers the transcriptions and the clean-up alike.
  for (const auto& r : relay.requests())
    EXPECT_EQ(r.header("authorization"), "Bearer " + kDeviceToken);

  auto listed = body_of(send(rt.port, "GET", "/dictation/history"));
  ASSERT_EQ(listed["entries"].size(), 1u);
  EXPECT_EQ(listed["entries"][0]["id"], finished["historyId"]);
  // The duration comes from the finish call and isn't measured from the audio, which here is only
  // filler.
  EXPECT_EQ(listed["entries"][0]["durationMs"], 95000);
  // A successful finish removes the spooled audio. That is why the recovery list is empty and a
  // second finish finds no session.
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(send(rt.port, "GET", "/dictation/recovery").body, R"({"recordings":[]})");
  EXPECT_EQ(
      send(rt.port, "POST", "/dictation/sessions/" + id + "/finish", R"({"cleanup":true})").status,
      404);
}

TEST(DictationSessionsE2e, UnfinishedSessionsAreRecoverableAfterARestart) {
  // Holds the data folder for both runtimes, so it must outlive them.
  testing_support::TempDir keep;
  const std::string data = (keep / "data").string();
  const fs::path spool = fs::path(data) / "dictation-spool";
  FakeModelService relay;
  // The spaces around the text are deliberate: the parts must be trimmed before they are joined,
  // or the result would have extra spaces.
  relay.script(kTranscriptions,
               ScriptedAnswer::json(200, json::dump(json::Sorted{{"text", " recovered words "}})));

  // Declared outside the block because the ids are needed after the first runtime has gone.
  std::string kept, dropped;
  {
    Runtime rt({}, hosted_line(relay, kDeviceToken), data);
    ASSERT_NE(rt.port, 0);
    kept = start_session(rt.port);
    send_parts(rt.port, kept, 2);
    dropped = start_session(rt.port);
    send_parts(rt.port, dropped, 1);
    // Stops with both sessions still open; neither was finished or discarded, so their folders
    // stay in the spool.
    EXPECT_EQ(rt.stop(), 0);
  }

  Runtime again({}, hosted_line(relay, kDeviceToken), data);
  ASSERT_NE(again.port, 0);
  // No session survived the restart, but both recordings did.
  EXPECT_EQ(
      send(again.port, "POST", "/dictation/sessions/" + kept + "/finish", R"({"cleanup":false})")
          .status,
      404);
  auto listed = body_of(send(again.port, "GET", "/dictation/recovery"))["recordings"];
  ASSERT_EQ(listed.size(), 2u);
  // Keyed by id so that the test doesn't depend on the order of the list.
  std::map<std::string, json::Sorted> by_id;
  for (const auto& r : listed) by_id[r["id"]] = r;
  // Must stop the test on failure, since operator[] below would otherwise quietly insert an empty
  // entry for a missing id.
  ASSERT_TRUE(by_id.contains(kept) && by_id.contains(dropped));
  EXPECT_EQ(by_id[kept]["parts"], 2);
  // Two parts of 64 bytes give 128.
  EXPECT_EQ(by_id[kept]["bytes"], 2 * kWav.size());
  EXPECT_EQ(by_id[dropped]["parts"], 1);

  // Taken just before the recovery, so that the difference of 2 afterwards is one transcription
  // for each kept part.
  const size_t before = sent_to(relay, kTranscriptions);
  auto recovered = send(again.port, "POST", "/dictation/recovery/" + kept + "/transcribe", "{}");
  ASSERT_EQ(recovered.status, 200) << recovered.body;
  auto finished = body_of(recovered);
  EXPECT_EQ(finished["original"], "recovered words recovered words");
  EXPECT_TRUE(finished.contains("historyId"));
  EXPECT_EQ(sent_to(relay, kTranscriptions), before + 2);
  // Transcribing a recovered recording uses it up: its folder goes, as after a normal finish.
  EXPECT_FALSE(fs::exists(spool / kept));

  auto discarded = send(again.port, "POST", "/dictation/recovery/" + dropped + "/discard", "{}");
  EXPECT_EQ(discarded.status, 200);
  EXPECT_EQ(discarded.body, R"({"ok":true})");
  EXPECT_FALSE(fs::exists(spool / dropped));
  EXPECT_EQ(send(again.port, "GET", "/dictation/recovery").body, R"({"recordings":[]})");
  auto history = body_of(send(again.port, "GET", "/dictation/history"))["entries"];
  // The single entry is the recovered one; the discarded recording left no trace in the history.
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]["id"], finished["historyId"]);
}

TEST(DictationSessionsE2e, RefusalsGiveTheirStatusAndText) {
  FakeModelService relay;
  Runtime rt({}, hosted_line(relay, kDeviceToken));
  ASSERT_NE(rt.port, 0);
  // A well-formed id that no session was started with, so the refusals concern a missing session
  // and not a malformed id.
  const std::string unknown = models::new_uuid();
  // Some rows also fix the order of checks. The finish row with "a b" has an unknown session and a
  // bad dictation id and expects 400, so the id is checked before the session is looked up.
  // Discarding an unknown session is no error and gives 200.
  struct Case {
    std::string path;
    std::string body;
    int status;
    std::string text;  // the error message, or the start of a plain-text refusal
  } cases[] = {
      {"/dictation/sessions", R"({"mimeType":"audio/wav","language":"EN"})", 400,
       "Dictation language must be auto or a two-letter lowercase language code."},
      {"/dictation/sessions", R"({"mimeType":"audio/wav","extra":true})", 422,
       "Failed to deserialize the JSON body into the target type"},
      {"/dictation/sessions/" + unknown + "/parts",
       R"({"index":0,"audioBase64":")" + models::base64::encode(kWav) + "\"}", 404,
       "This dictation is no longer active. Your recording may be available to recover in Home."},
      {"/dictation/sessions/" + unknown + "/finish", R"({"cleanup":true,"dictationId":"a b"})", 400,
       "Invalid dictation id."},
      {"/dictation/sessions/" + unknown + "/finish", R"({"cleanup":true})", 404,
       "This dictation is no longer active. Your recording may be available to recover in Home."},
      {"/dictation/sessions/" + unknown + "/discard", "{}", 200, R"({"ok":true})"},
      {"/dictation/recovery/" + unknown + "/transcribe", "{}", 404,
       "This dictation is no longer active. Your recording may be available to recover in Home."},
      {"/dictation/recovery/" + unknown + "/discard", R"({"id":1})", 422,
       "Failed to deserialize the JSON body into the target type"},
  };
  for (const auto& c : cases) {
    auto reply = send(rt.port, "POST", c.path, c.body);
    EXPECT_EQ(reply.status, c.status) << c.path << " " << c.body;
    auto body = body_of(reply);
    // Replies come in two forms. A JSON error must match the whole message; anything else must
    // start with the expected text. The successful discard has no error field, so it takes the
    // second way too.
    if (body.is_object() && body.contains("error"))
      EXPECT_EQ(body["error"], c.text) << c.path;
    else
      EXPECT_TRUE(reply.body.starts_with(c.text)) << c.path << ": " << reply.body;
  }
  // None of these calls may cost a request to the relay, including the successful discard.
  EXPECT_EQ(relay.request_count(), 0u);
}

}  // namespace
