// The session and recovery routes through the router, without a socket, over a service whose
// spool lives in a temporary data folder: starting, sending parts, finishing into one text,
// discarding, and recovering what a session left behind.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <thread>

#include "dictation/routes/routes.hpp"
#include "models/ids.hpp"
#include "service_fixture.hpp"
#include "support/eventually.hpp"
#include "support/route_harness.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace dictation_test;
using testing_support::ScriptedAnswer;
namespace json = models::json;
namespace fs = std::filesystem;

// The length 16 is given because the literal holds NUL bytes; without it the string would stop
// after the size field's first byte. With the 32 filler bytes the recording is 48 bytes long,
// which the listing test counts on.
const std::string kWav = std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16) + std::string(32, '\x01');
const std::string kNoLongerActive =
    "This dictation is no longer active. Your recording may be available to recover in Home.";
const std::string kMissing = "Part of this recording is missing. You can recover it from Home.";

// Falls back to the whole body when there is no "error" key, so a failed comparison shows what the
// route really sent.
std::string error_of(const http::Response& r) {
  return json::Sorted::parse(r.body).value("error", "(no error) " + r.body);
}

// The JSON body the fake transcription service answers with for one part.
std::string text_answer(std::string text) {
  return json::dump(json::Sorted{{"text", std::move(text)}});
}

using testing_support::eventually;

// One test's world: a temporary data folder, the in-memory service with its fake model service,
// the same dictation bound to that folder, and a router over it. The order of the members matters,
// because each initializer reads those above it: `d` needs `data` and `s`, `harness` needs `d`,
// and `spool` needs `data`.
struct Api {
  testing_support::TempDir data;
  Service s;
  std::shared_ptr<dictation::Dictation> d = dictation::Dictation::with_data_dir(s.d, data.path());
  testing_support::RouteHarness harness{{.dictation = d}, dictation::routes::routes()};
  fs::path spool = data / "dictation-spool";

  // Scripts one successful transcription for each text. Which part gets which text depends on the
  // order the requests arrive in, so a test with several different texts sends its parts through
  // transcribed_part().
  void transcripts(std::vector<std::string> texts) {
    std::vector<ScriptedAnswer> answers;
    for (auto& t : texts) answers.push_back(ScriptedAnswer::json(200, text_answer(std::move(t))));
    s.fake.script(kTranscriptions, std::move(answers));
  }
  // Filters by target because the fake records clean-up requests in the same list.
  size_t transcriptions() const {
    size_t n = 0;
    for (const auto& r : s.fake.requests())
      if (r.target == kTranscriptions) ++n;
    return n;
  }

  http::Response start(std::string body = R"({"mimeType":"audio/wav"})") const {
    return harness.post("/dictation/sessions", std::move(body));
  }
  // Uses EXPECT because gtest's ASSERT macros only work in functions that return void. A refused
  // start therefore gives an empty id and the test runs on with it.
  std::string open(std::string body = R"({"mimeType":"audio/wav"})") const {
    auto reply = start(std::move(body));
    EXPECT_EQ(reply.status, 200) << reply.body;
    return json::Sorted::parse(reply.body).value("sessionId", "");
  }
  // Posts one part, base64-encoded as the route wants it. A 200 only means that the part was
  // accepted; its transcription may still be running.
  http::Response part(const std::string& id, uint32_t index,
                      const std::string& audio = kWav) const {
    return harness.post(
        "/dictation/sessions/" + id + "/parts",
        json::dump(json::Sorted{{"index", index}, {"audioBase64", models::base64::encode(audio)}}));
  }
  // Sends a part and waits until its transcription has ended, so that scripted answers go to
  // the parts in the order they were sent.
  void transcribed_part(const std::string& id, uint32_t index) {
    // Read before the part is sent, since the request may reach the fake before the post returns.
    const size_t before = transcriptions();
    ASSERT_EQ(part(id, index).status, 200);
    // Both conditions are needed. The count shows that the request went out, and the full pool
    // shows that it ended; the pool alone would also be full before the transcription had started.
    // No other transcription may be running meanwhile.
    ASSERT_TRUE(eventually([&] {
      return transcriptions() == before + 1 &&
             d->sessions().permits()->available() == dictation::session::kTranscriptionPermits;
    }));
  }
  // Leaves clean-up off by default, so a plain finish needs only transcription answers to be
  // scripted.
  http::Response finish(const std::string& id, std::string body = R"({"cleanup":false})") const {
    return harness.post("/dictation/sessions/" + id + "/finish", std::move(body));
  }
  http::Response recover(const std::string& id) const {
    return harness.post("/dictation/recovery/" + id + "/transcribe", "{}");
  }
  // The recovery listing as an array, newest recording first.
  json::Sorted recordings() const {
    auto reply = harness.get("/dictation/recovery");
    EXPECT_EQ(reply.status, 200);
    return json::Sorted::parse(reply.body)["recordings"];
  }
  size_t history_entries() const {
    return json::Sorted::parse(harness.get("/dictation/history").body)["entries"].size();
  }

  // A recording left in the spool, written as a session writes it.
  std::string spooled(const std::map<uint32_t, std::string>& parts, std::string mime = "audio/wav",
                      std::string language = "en", uint64_t created_at = kWallNow - 1000) {
    std::string id = models::new_uuid();
    fs::create_directories(spool / id);
    testing_support::write_file(
        spool / id / "meta.json",
        json::dump(
            json::Sorted{{"createdAt", created_at}, {"mimeType", mime}, {"language", language}}));
    // Any type but audio/wav gets the webm ending, so the audio/ogg recording of the refusal test
    // holds a "0000.webm".
    const std::string ext = mime == "audio/wav" ? "wav" : "webm";
    for (const auto& [index, bytes] : parts) {
      // Large enough for any index: ten digits, ".webm" and the closing NUL make exactly 16. Index
      // 3 of a WAV recording gives "0003.wav".
      char name[16];
      std::snprintf(name, sizeof name, "%04u.%s", index, ext.c_str());
      testing_support::write_file(spool / id / name, bytes);
    }
    return id;
  }
};

// The values of a form field in the order they were sent, since names such as "keywords[]" repeat.
// A body that does not parse as multipart gives an empty list, so the caller's expectation fails
// rather than the helper.
std::vector<std::string> form_values(const testing_support::RecordedRequest& sent,
                                     std::string_view name) {
  std::vector<std::string> out;
  auto parts =
      testing_support::parse_multipart(sent.header("content-type").value_or(""), sent.body);
  for (const auto& p : parts.value_or(std::vector<testing_support::MultipartPart>{}))
    if (p.name == name) out.push_back(p.data);
  return out;
}

bool has(const std::vector<std::string>& values, const std::string& v) {
  return std::ranges::find(values, v) != values.end();
}

TEST(SessionRoutes, StartOpensASessionOrSaysWhyNot) {
  Api api;
  // The codecs parameter is accepted here and dropped from the stored type: meta.json below holds
  // plain "audio/webm".
  auto reply = api.start(R"({"mimeType":"audio/webm;codecs=opus","language":"de"})");
  ASSERT_EQ(reply.status, 200) << reply.body;
  std::string id = json::Sorted::parse(reply.body)["sessionId"];
  EXPECT_EQ(reply.body, R"({"maxMinutes":20,"sessionId":")" + id + R"("})");
  // The whole file can be compared as text because the fixture's wall clock stands still at
  // kWallNow.
  EXPECT_EQ(testing_support::read_file(api.spool / id / "meta.json"),
            R"({"createdAt":)" + std::to_string(kWallNow) +
                R"(,"mimeType":"audio/webm","language":"de","transcriptionContext":"general"})");

  struct Case {
    std::string body;
    uint16_t status;
    std::string text;  // the error, or the start of a plain-text refusal
  } cases[] = {
      {R"({"mimeType":"audio/wav","language":"EN"})", 400,
       "Dictation language must be auto or a two-letter lowercase language code."},
      // The language and dictionary are looked at before the type.
      {R"({"mimeType":"audio/ogg","language":"EN"})", 400,
       "Dictation language must be auto or a two-letter lowercase language code."},
      {R"({"mimeType":"audio/ogg","dictionary":["a","A"]})", 400,
       "Dictionary entries must be unique."},
      {R"({"mimeType":"audio/ogg"})", 400,
       "Dictation supports WebM, WAV and MP4 audio recordings."},
      {R"({"mimeType":"audio/wav","sessionId":"x"})", 422,
       "Failed to deserialize the JSON body into the target type: sessionId: unknown field"},
      {R"({"language":"en"})", 422,
       "Failed to deserialize the JSON body into the target type: missing field `mimeType`"},
  };
  for (const auto& c : cases) {
    auto refused = api.start(c.body);
    EXPECT_EQ(refused.status, c.status) << c.body;
    // A body that does not fit the expected shape is refused in plain text, so the raw reply is
    // compared, and only its start. The other refusals are JSON with an "error" key.
    if (c.status == 422)
      EXPECT_TRUE(refused.body.starts_with(c.text)) << refused.body;
    else
      EXPECT_EQ(error_of(refused), c.text) << c.body;
  }
  // Only the first start opened a session; the array form is read too.
  EXPECT_EQ(std::distance(fs::directory_iterator(api.spool), {}), 1);
  // In the array form the values stand in the order mimeType, language.
  EXPECT_EQ(api.start(R"(["audio/mp4","auto"])").status, 200);
  EXPECT_EQ(api.start().status, 200);
  // Three sessions are open by now: the first start, the array form and the default one. The
  // refused starts took no place, and the fourth session is turned away.
  auto busy = api.start();
  EXPECT_EQ(busy.status, 429);
  EXPECT_EQ(error_of(busy), "Dictation is busy. Finish the current dictation first.");
}

TEST(SessionRoutes, TheWordForWordPromptFollowsTheCleanupLevel) {
  Api api;
  // Has to come before the session is opened, because the start writes the context into meta.json.
  ASSERT_EQ(api.harness.post("/dictation/preferences", R"({"cleanup":"none"})").status, 200);
  std::string id = api.open();
  EXPECT_NE(testing_support::read_file(api.spool / id / "meta.json")
                .find(R"("transcriptionContext":"wordForWord")"),
            std::string::npos);
}

// Sends bad parts to one open session and checks that each gets its own refusal. The bad bodies
// that carry a valid index all use 1, and a good part 1 is still accepted at the end, so a refused
// part does not use up its index.
TEST(SessionRoutes, PartsAreCheckedBeforeTheyAreKept) {
  Api api;
  api.transcripts({"heard"});
  std::string id = api.open();
  auto post = [&](std::string body) {
    return api.harness.post("/dictation/sessions/" + id + "/parts", std::move(body));
  };
  auto with_audio = [](std::string base64) {
    return R"({"index":1,"audioBase64":")" + base64 + "\"}";
  };
  ASSERT_EQ(api.part(id, 0).status, 200);
  // Repeating an index is refused at once. A jump forward is not: the "gap" case of the failing
  // finishes sends 0 and then 2, gets 200 for both, and is refused only at the finish.
  EXPECT_EQ(api.part(id, 0).body.find("out of order") != std::string::npos, true);
  // The two long texts differ by one character. 11,184,812 characters are 2,796,203 groups of four
  // and decode to 8,388,609 zero bytes, which are refused for not being audio; one character more
  // is refused for its length. The other cases cover missing or broken base64 padding, a WebM
  // header in a WAV session, and indexes just outside 32 unsigned bits (-1 and 4294967296).
  struct Case {
    std::string body;
    uint16_t status;
    std::string text;
  } cases[] = {
      // The length check lets the longest text through to the exact size check of the sessions.
      {with_audio(std::string(11'184'812, 'A')), 400,
       "This part of the recording is not valid audio."},
      {with_audio(std::string(11'184'813, 'A')), 400, "This part of the recording is too large."},
      {with_audio("UklGRg"), 400, "Dictation audio must be valid base64."},
      {with_audio("UklGRg= ="), 400, "Dictation audio must be valid base64."},
      {with_audio(models::base64::encode("\x1A\x45\xDF\xA3 webm")), 400,
       "This part of the recording is not valid audio."},
      {R"({"index":-1,"audioBase64":""})", 422,
       "Failed to deserialize the JSON body into the target type: index:"},
      {R"({"index":4294967296,"audioBase64":""})", 422,
       "Failed to deserialize the JSON body into the target type: index:"},
      {R"({"audioBase64":""})", 422,
       "Failed to deserialize the JSON body into the target type: missing field `index`"},
      {R"({"index":1,"audioBase64":"","extra":1})", 422,
       "Failed to deserialize the JSON body into the target type: extra: unknown field"},
  };
  for (const auto& c : cases) {
    auto reply = post(c.body);
    // Cut to 80 characters because two of the bodies are over 11 million characters long.
    EXPECT_EQ(reply.status, c.status) << c.body.substr(0, 80);
    if (c.status == 422)
      EXPECT_TRUE(reply.body.starts_with(c.text)) << reply.body;
    else
      EXPECT_EQ(error_of(reply), c.text) << c.body.substr(0, 80);
  }
  // The array form, and a session that is not open.
  auto array = post(R"([1,")" + models::base64::encode(kWav) + R"("])");
  EXPECT_EQ(array.status, 200);
  EXPECT_EQ(array.body, R"({"accepted":true})");
  auto unknown = api.part(models::new_uuid(), 0);
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(error_of(unknown), kNoLongerActive);
  // The file name is the index in four digits with the ending of the session's type.
  EXPECT_TRUE(fs::exists(api.spool / id / "0000.wav"));
  EXPECT_TRUE(fs::exists(api.spool / id / "0001.wav"));
}

TEST(SessionRoutes, AFinishJoinsThePartsInOrderAndDeletesTheSpool) {
  Api api;
  ASSERT_TRUE(api.d->lexicon().add_word("Ostrel", true, dictation::lexicon::Source::manual, 1));
  // The spaces around "Ann" are deliberate: the keyword is expected to go out trimmed, next to the
  // lexicon's own word "Ostrel".
  std::string id = api.open(R"({"mimeType":"audio/wav","language":"en","dictionary":[" Ann "]})");
  api.transcripts({" First sentence here. "});
  api.transcribed_part(id, 0);
  // An empty transcript in the middle must add nothing to the joined text, not even a second space
  // between its neighbours.
  api.transcripts({""});
  api.transcribed_part(id, 1);
  api.transcripts({"Second one."});
  api.transcribed_part(id, 2);

  auto reply = api.finish(id, R"({"cleanup":false,"durationMs":61000})");
  ASSERT_EQ(reply.status, 200) << reply.body;
  auto body = json::Sorted::parse(reply.body);
  EXPECT_EQ(body["original"], "First sentence here. Second one.");
  EXPECT_EQ(body["mode"], "exact");
  ASSERT_TRUE(body.contains("historyId"));
  EXPECT_FALSE(fs::exists(api.spool / id));
  EXPECT_EQ(api.s.cleanup_requests(), 0u);

  // Every part went out with the session's language and hints.
  for (const auto& sent : api.s.fake.requests()) {
    EXPECT_EQ(form_values(sent, "languages[]"), std::vector<std::string>{"en"});
    EXPECT_TRUE(has(form_values(sent, "keywords[]"), "Ann"));
    EXPECT_TRUE(has(form_values(sent, "keywords[]"), "Ostrel"));
  }
  auto entries = json::Sorted::parse(api.harness.get("/dictation/history").body)["entries"];
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["durationMs"], 61000);

  // The session is gone: a second finish, a part and a discard of it.
  auto again = api.finish(id);
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(error_of(again), kNoLongerActive);
  EXPECT_EQ(api.part(id, 3).status, 404);
  // Unlike finish and part, discard replies ok for a session that is already gone, so a client may
  // repeat it.
  EXPECT_EQ(api.harness.post("/dictation/sessions/" + id + "/discard", "{}").body,
            R"({"ok":true})");
}

// The purpose overrides the request: each case asks for clean-up, yet "turn" gets none. "practice"
// is cleaned but leaves no history entry, and only "dictation" gets both.
TEST(SessionRoutes, ThePurposeDecidesCleanupAndRecord) {
  struct Case {
    std::string purpose;
    size_t cleanups;
    size_t entries;
  } cases[] = {{"dictation", 1, 1}, {"turn", 0, 0}, {"practice", 1, 0}};
  for (const auto& c : cases) {
    // A new world for each case, so that the request and history counts start at zero.
    Api api;
    api.transcripts({"um so we should meet tomorrow at the office"});
    api.s.answer_cleanups({"So we should meet tomorrow at the office."});
    std::string id = api.open();
    ASSERT_EQ(api.part(id, 0).status, 200);
    // The part's transcription may still be running here; the finish waits for it.
    auto reply = api.finish(id, R"({"cleanup":true,"purpose":")" + c.purpose + "\"}");
    ASSERT_EQ(reply.status, 200) << c.purpose << reply.body;
    EXPECT_EQ(api.s.cleanup_requests(), c.cleanups) << c.purpose;
    EXPECT_EQ(api.history_entries(), c.entries) << c.purpose;
    EXPECT_EQ(json::Sorted::parse(reply.body)["cleanupApplied"], c.cleanups == 1) << c.purpose;
  }
}

// A failed finish closes the session but keeps its folder, so the audio can still be had through
// recovery. The exception is a session with no parts, whose folder goes because it holds nothing
// to recover. In "all empty" one scripted answer has to serve both parts.
TEST(SessionRoutes, AFinishThatFailsLeavesTheRecordingToRecover) {
  struct Case {
    std::string name;
    std::vector<uint32_t> parts;
    std::vector<ScriptedAnswer> answers;
    // 0 means that the exact status is left open and only a refusal of 400 or above is required;
    // an empty `error` likewise goes unchecked.
    uint16_t status;
    std::string error;
    bool listed;  // the folder shows in the recovery listing afterwards
  } cases[] = {
      {"gap", {0, 2}, {ScriptedAnswer::json(200, text_answer("hi"))}, 400, kMissing, true},
      {"no part", {}, {}, 400, kMissing, false},
      {"all empty",
       {0, 1},
       {ScriptedAnswer::json(200, text_answer(" "))},
       503,
       "No usable speech was transcribed. Try recording again.",
       true},
      {"part failed twice",
       {0},
       {ScriptedAnswer::json(500, R"({"error":{"message":"down"}})")},
       0,
       "",
       true},
      {"finishing refused",
       {0},
       {ScriptedAnswer::json(200, text_answer("scratch that"))},
       400,
       "Nothing is left to insert after your take-back.",
       true},
  };
  for (const auto& c : cases) {
    Api api;
    api.s.fake.script(kTranscriptions, c.answers);
    std::string id = api.open();
    for (uint32_t index : c.parts) ASSERT_EQ(api.part(id, index).status, 200) << c.name;
    auto reply = api.finish(id, R"({"cleanup":true})");
    if (c.status) {
      EXPECT_EQ(reply.status, c.status) << c.name << reply.body;
    }
    EXPECT_GE(reply.status, 400) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(error_of(reply), c.error) << c.name;
    }
    // The failed finish used the session up, so it cannot simply be tried again.
    EXPECT_EQ(api.finish(id).status, 404) << c.name;
    auto listed = api.recordings();
    EXPECT_EQ(listed.size(), c.listed ? 1u : 0u) << c.name;
    if (c.listed) {
      EXPECT_EQ(listed[0]["id"], id) << c.name;
    }
    EXPECT_EQ(fs::exists(api.spool / id), c.listed) << c.name;
    EXPECT_EQ(api.history_entries(), 0u) << c.name;
  }
}

TEST(SessionRoutes, TheDictationIdIsCheckedAndTheSessionStaysOpen) {
  Api api;
  api.transcripts({"hello"});
  std::string id = api.open();
  ASSERT_EQ(api.part(id, 0).status, 200);
  // One character too long, a space, and empty. All three are refused before the session is
  // closed, so the client can finish again with a good id.
  for (std::string bad : {std::string(65, 'a'), std::string("a b"), std::string("")}) {
    auto reply = api.finish(id, R"({"cleanup":false,"dictationId":")" + bad + "\"}");
    EXPECT_EQ(reply.status, 400) << bad;
    EXPECT_EQ(error_of(reply), "Invalid dictation id.") << bad;
  }
  EXPECT_TRUE(api.d->sessions().is_open(id));
  // The array form puts cleanup first, the purpose fourth and the dictation id last. 64 characters
  // is the longest id accepted, against the 65 refused above.
  auto reply = api.finish(id, R"([false,null,null,"dictation",")" + std::string(64, 'a') + "\"]");
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(api.finish(models::new_uuid()).status, 404);
  // This session is already finished, so 422 instead of 404 shows that the body is checked before
  // the session is looked up.
  EXPECT_EQ(api.finish(id, R"({"cleanup":false,"purpose":"chat"})").status, 422);
}

TEST(SessionRoutes, ACancelOfTheSessionReachesItsFinish) {
  Api api;
  api.transcripts({"um so we should meet tomorrow at the office"});
  api.s.answer_cleanups({"So we should meet tomorrow at the office."});
  std::string id = api.open();
  ASSERT_EQ(api.part(id, 0).status, 200);
  // Runs inside the finish, after transcription and just before the clean-up request is sent, so
  // the cancel arrives while the finish is surely under way. The finish still replies 200 and
  // marks both its reply and the history entry as cancelled.
  api.s.during_cleanup = [&] {
    EXPECT_EQ(api.harness.post("/dictation/cancel", R"({"sessionId":")" + id + "\"}").status, 200);
  };
  auto reply = api.finish(id, R"({"cleanup":true,"targetId":""})");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(json::Sorted::parse(reply.body)["cancelled"], true);
  EXPECT_EQ(
      json::Sorted::parse(api.harness.get("/dictation/history").body)["entries"][0]["cancelled"],
      true);
}

TEST(SessionRoutes, DiscardClosesTheSessionAndDeletesItsFolder) {
  Api api;
  api.transcripts({"hello"});
  std::string id = api.open();
  ASSERT_EQ(api.part(id, 0).status, 200);
  // The first round closes the session; the repeat, an unknown id and a malformed one get the same
  // reply.
  for (std::string target : {id, id, models::new_uuid(), std::string("NOT-AN-ID")}) {
    auto reply = api.harness.post("/dictation/sessions/" + target + "/discard", "{}");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"ok":true})");
  }
  EXPECT_FALSE(fs::exists(api.spool / id));
  EXPECT_EQ(api.part(id, 1).status, 404);
  EXPECT_EQ(api.finish(id).status, 404);
  EXPECT_EQ(api.harness.post("/dictation/sessions/" + id + "/discard", R"({"x":1})").status, 422);
}

TEST(SessionRoutes, ADiscardDuringAFinishLeavesTheFinishToReply) {
  Api api;
  auto slow = ScriptedAnswer::json(200, text_answer("late words"));
  // Holds the transcription back for 300 ms, so that the finish is still waiting when the discard
  // comes in.
  slow.before_head = 300ms;
  api.s.fake.script(kTranscriptions, slow);
  std::string id = api.open();
  ASSERT_EQ(api.part(id, 0).status, 200);
  http::Response finished;
  std::thread finisher([&] { finished = api.finish(id); });
  // The session stops being open once the finish has taken it. Without this wait the discard could
  // come first and close the session, and the finish would find nothing.
  ASSERT_TRUE(eventually([&] { return !api.d->sessions().is_open(id); }));
  EXPECT_EQ(api.harness.post("/dictation/sessions/" + id + "/discard", "{}").status, 200);
  EXPECT_FALSE(fs::exists(api.spool / id));
  // The thread writes `finished`, so it may be read only after the join.
  finisher.join();
  EXPECT_EQ(finished.status, 200) << finished.body;
  EXPECT_EQ(json::Sorted::parse(finished.body)["original"], "late words");
}

TEST(RecoveryRoutes, ARecordingIsListedTranscribedFromItsFilesAndDeleted) {
  Api api;
  ASSERT_TRUE(api.d->lexicon().add_word("Ostrel", true, dictation::lexicon::Source::manual, 1));
  // Starts with the same header as a good part, so only its size can be the reason it is skipped.
  const std::string nine_mib = kWav + std::string(9 * 1024 * 1024, '\0');
  // Parts 0 and 3 are audio; 1 holds text and 2 is too large, so both are skipped; no gap is
  // reported.
  std::string id = api.spooled({{0, kWav}, {1, "just some text"}, {2, nine_mib}, {3, kWav}});
  // Made second but dated four seconds earlier, which shows that the listing goes by createdAt and
  // not by the order of creation.
  std::string older = api.spooled({{0, kWav}}, "audio/wav", "auto", kWallNow - 5000);

  auto listed = api.harness.get("/dictation/recovery");
  // The size counts the part files, including those the transcription will skip, but not
  // meta.json: 2 * 48 + 14 + 9,437,232 = 9,437,342 bytes in 4 parts.
  EXPECT_EQ(listed.body,
            R"({"recordings":[{"bytes":)" + std::to_string(2 * kWav.size() + 14 + nine_mib.size()) +
                R"(,"createdAt":)" + std::to_string(kWallNow - 1000) + R"(,"id":")" + id +
                R"(","parts":4},{"bytes":)" + std::to_string(kWav.size()) + R"(,"createdAt":)" +
                std::to_string(kWallNow - 5000) + R"(,"id":")" + older + R"(","parts":1}]})");

  api.transcripts({" first words ", "second words"});
  auto reply = api.recover(id);
  ASSERT_EQ(reply.status, 200) << reply.body;
  auto body = json::Sorted::parse(reply.body);
  EXPECT_EQ(body["original"], "first words second words");
  EXPECT_TRUE(body.contains("historyId"));
  EXPECT_EQ(api.history_entries(), 1u);
  // Four files but two requests: the skipped parts never reach the model service.
  ASSERT_EQ(api.transcriptions(), 2u);
  for (const auto& sent : api.s.fake.requests()) {
    if (sent.target != kTranscriptions) continue;
    // The language comes from the recording's meta.json, while the keyword comes from the lexicon
    // as it is now.
    EXPECT_EQ(form_values(sent, "languages[]"), std::vector<std::string>{"en"});
    EXPECT_TRUE(has(form_values(sent, "keywords[]"), "Ostrel"));
  }
  EXPECT_FALSE(fs::exists(api.spool / id));
  auto left = api.recordings();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["id"], older);
}

TEST(RecoveryRoutes, TranscribeRefusesWhatCannotBeRecovered) {
  Api api;
  api.transcripts({"hello"});
  std::string open = api.open();
  // Waits for the transcription to end; a late request would otherwise upset the comparison with
  // `sent_before`.
  api.transcribed_part(open, 0);
  // A recording with a good WAV part whose meta.json is oversized by a 4,100-character extra
  // field. It is treated as if it did not exist.
  std::string big_meta = models::new_uuid();
  fs::create_directories(api.spool / big_meta);
  testing_support::write_file(api.spool / big_meta / "meta.json",
                              R"({"createdAt":1,"mimeType":"audio/wav","language":"auto","x":")" +
                                  std::string(4100, 'x') + "\"}");
  testing_support::write_file(api.spool / big_meta / "0000.wav", kWav);
  std::string text_only = api.spooled({{0, "not audio at all"}});
  std::string no_parts = api.spooled({});
  std::string ogg = api.spooled({{0, kWav}}, "audio/ogg");
  struct Case {
    std::string id;
    uint16_t status;
    std::string error;
  } cases[] = {
      {"not-an-id", 404, kNoLongerActive},
      {[&] {
         std::string upper = text_only;
         // The id in capitals must be refused as it stands, even where the file system ignores
         // case and would find the folder. The open session's id is refused too, because its
         // recording is still in use.
         for (char& ch : upper) ch = static_cast<char>(std::toupper(ch));
         return upper;
       }(),
       404, kNoLongerActive},
      {open, 404, kNoLongerActive},
      {models::new_uuid(), 404, kNoLongerActive},
      {big_meta, 404, kNoLongerActive},
      {ogg, 400, "Dictation supports WebM, WAV and MP4 audio recordings."},
      {text_only, 503, "No usable speech was found in this recording."},
      {no_parts, 503, "No usable speech was found in this recording."},
  };
  const size_t sent_before = api.transcriptions();
  for (const auto& c : cases) {
    auto reply = api.recover(c.id);
    EXPECT_EQ(reply.status, c.status) << c.id;
    EXPECT_EQ(error_of(reply), c.error) << c.id;
  }
  // None of the refusals cost a transcription request.
  EXPECT_EQ(api.transcriptions(), sent_before);
  // The open session goes on; the failed recordings are still on disk.
  EXPECT_EQ(api.part(open, 1).status, 200);
  EXPECT_TRUE(fs::exists(api.spool / text_only));
  EXPECT_EQ(
      api.harness.post("/dictation/recovery/" + text_only + "/transcribe", R"({"a":1})").status,
      422);

  // A service without a data folder has nothing to recover.
  Service memory;
  testing_support::RouteHarness in_memory{{.dictation = memory.d}, dictation::routes::routes()};
  EXPECT_EQ(in_memory.post("/dictation/recovery/" + text_only + "/transcribe", "{}").status, 404);
  EXPECT_EQ(in_memory.get("/dictation/recovery").body, R"({"recordings":[]})");
}

TEST(RecoveryRoutes, AFailedTranscriptionOrFinishKeepsTheFolder) {
  // The first case fails in the transcription, the second in the finishing after the retry
  // succeeded, as nothing is left after the take-back. Both must keep the folder. A status of 0
  // again means any refusal.
  struct Case {
    std::vector<ScriptedAnswer> answers;
    uint16_t status;
    size_t attempts;
  } cases[] = {
      // A failure is tried once more after the pause; the second answer is the reply.
      {{ScriptedAnswer::json(500, R"({"error":{"message":"down"}})")}, 0, 2},
      {{ScriptedAnswer::json(500, R"({"error":{"message":"down"}})"),
        ScriptedAnswer::json(200, text_answer("scratch that"))},
       400,
       2},
  };
  for (const auto& c : cases) {
    Api api;
    api.s.fake.script(kTranscriptions, c.answers);
    std::string id = api.spooled({{0, kWav}});
    auto reply = api.recover(id);
    EXPECT_GE(reply.status, 400);
    if (c.status) {
      EXPECT_EQ(reply.status, c.status) << reply.body;
    }
    EXPECT_EQ(api.transcriptions(), c.attempts);
    EXPECT_TRUE(fs::exists(api.spool / id / "0000.wav"));
    EXPECT_EQ(api.recordings().size(), 1u);
    EXPECT_EQ(api.history_entries(), 0u);
  }
}

TEST(RecoveryRoutes, TheTranscriptionWaitsForAPermitOfTheSessionPool) {
  Api api;
  api.transcripts({"waited"});
  std::string id = api.spooled({{0, kWav}});
  // Recovery shares this pool with the live sessions, so taking all its permits makes the recovery
  // wait.
  auto& pool = *api.d->sessions().permits();
  std::vector<models::Permit> held;
  for (size_t i = 0; i < dictation::session::kTranscriptionPermits; ++i)
    held.push_back(std::move(*pool.acquire()));
  http::Response reply;
  std::thread recovering([&] { reply = api.recover(id); });
  // One waiter proves that the recovery has reached the pool, so the zero requests checked next
  // mean it is held back and not merely slow to start.
  ASSERT_TRUE(eventually([&] { return pool.waiting() == 1; }));
  EXPECT_EQ(api.transcriptions(), 0u);
  // Destroying one permit gives it back, which is enough to let the recovery through.
  held.pop_back();
  recovering.join();
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(api.transcriptions(), 1u);
}

// A runtime killed while it removed a finished recording and while it wrote a part: the next
// start finishes the removal and drops the part's temporary file, and the recovery listing offers
// only the recording that is really left.
TEST(RecoveryRoutes, TheStartFinishesWhatAKilledRuntimeLeftInTheSpool) {
  Api killed;
  const std::string left = killed.spooled({{0, kWav}, {1, kWav}});
  // Stands for a part whose writing was cut off: eight bytes under a temporary name.
  testing_support::write_file(killed.spool / left / ".tmpQ1w2E3", kWav.substr(0, 8));
  const std::string finished = killed.spooled({{0, kWav}, {2, kWav}});
  // A removal first renames the folder with this prefix, so a folder found under such a name is
  // finished with and must not be offered again.
  const std::string leaving = std::string(dictation::session::kRemovingPrefix) + finished;
  fs::rename(killed.spool / finished, killed.spool / leaving);

  Service s;
  // The tidying happens while the dictation is bound to the folder, so the checks below hold
  // before any request is made. `killed` stays alive because it owns the temporary folder.
  auto restarted = dictation::Dictation::with_data_dir(s.d, killed.data.path());
  testing_support::RouteHarness harness{{.dictation = restarted}, dictation::routes::routes()};
  EXPECT_FALSE(fs::exists(killed.spool / leaving));
  EXPECT_FALSE(fs::exists(killed.spool / left / ".tmpQ1w2E3"));
  auto listed = json::Sorted::parse(harness.get("/dictation/recovery").body)["recordings"];
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], left);
  EXPECT_EQ(listed[0]["parts"], 2);
}

TEST(RecoveryRoutes, DiscardAlwaysRepliesOk) {
  Api api;
  api.transcripts({"hello"});
  std::string id = api.spooled({{0, kWav}});
  std::string open = api.open();
  ASSERT_EQ(api.part(open, 0).status, 200);
  std::string upper = id;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(ch));
  // The order matters: the capitals come first, while the folder still exists to be checked, then
  // the real id, its repeat, an unknown id and the id of an open session.
  for (std::string target : {upper, id, id, models::new_uuid(), open}) {
    auto reply = api.harness.post("/dictation/recovery/" + target + "/discard", "{}");
    EXPECT_EQ(reply.status, 200) << target;
    EXPECT_EQ(reply.body, R"({"ok":true})");
    // Only the valid id itself reaches its folder.
    if (target == upper) {
      EXPECT_TRUE(fs::exists(api.spool / id));
    }
  }
  EXPECT_FALSE(fs::exists(api.spool / id));
  EXPECT_EQ(api.recordings().size(), 0u);
  // The open session lost its folder but goes on.
  EXPECT_FALSE(fs::exists(api.spool / open));
  EXPECT_TRUE(api.d->sessions().is_open(open));
  EXPECT_EQ(api.part(open, 1).status, 200);
  // The route wants an object: an empty array is refused, although "{}" is accepted.
  EXPECT_EQ(api.harness.post("/dictation/recovery/" + id + "/discard", "[]").status, 422);
}

}  // namespace
