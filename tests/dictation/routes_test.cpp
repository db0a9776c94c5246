// The /dictation routes through the router, without a socket: the transcribe road with its
// refusals and its busy guard, cancel, and the preferences and history routes as they are wired.

#include <gtest/gtest.h>

#include <filesystem>

#include "dictation/routes/routes.hpp"
#include "models/ids.hpp"
#include "provider/transcription.hpp"
#include "service_fixture.hpp"
#include "support/route_harness.hpp"
#include "support/set_aside.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace dictation_test;
using testing_support::MultipartPart;
using testing_support::ScriptedAnswer;
namespace json = models::json;

// The length of 16 is passed because the header holds zero bytes, at the first of which a plain
// string literal would end. It carries the RIFF and WAVE marks that the format check needs; the 32
// bytes after it are filler, for 48 in all.
const std::string kWav = std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16) + std::string(32, '\x01');

// `extra` goes in just before the closing brace, so it has to begin with a comma. `cleanup` is
// fixed to false here; tests that want it true write out their own body, as a second `cleanup`
// would name the member twice.
std::string transcribe_body(std::string extra = "", std::string mime = "audio/wav",
                            std::string audio = models::base64::encode(kWav)) {
  return R"({"audioBase64":")" + audio + R"(","mimeType":")" + mime + R"(","cleanup":false)" +
         extra + "}";
}

// Every test or case makes its own, so scripted answers, recorded requests and history start out
// empty. s comes before harness because the harness is initialised from s.d.
struct Api {
  Service s;
  testing_support::RouteHarness harness{{.dictation = s.d}, dictation::routes::routes()};

  // Scripts a successful answer of the transcription service, and has to be called before the
  // request that is to receive it.
  void transcript(std::string text) {
    s.fake.script(kTranscriptions,
                  ScriptedAnswer::json(200, json::dump(json::Sorted{{"text", std::move(text)}})));
  }
  http::Response transcribe(std::string body) const {
    return harness.post("/dictation/transcribe", std::move(body));
  }
  // Reads back what was sent to the transcription service, counting requests from 0. An index
  // without a request throws, while a body that is not multipart gives an empty list, so the
  // checks on its parts fail instead of the test breaking off.
  std::vector<MultipartPart> form(size_t index = 0) const {
    auto sent = s.fake.requests().at(index);
    return testing_support::parse_multipart(sent.header("content-type").value_or(""), sent.body)
        .value_or(std::vector<MultipartPart>{});
  }
  // Checks the status first, so a failing history route is not mistaken for an empty history.
  json::Sorted history() const {
    auto reply = harness.get("/dictation/history");
    EXPECT_EQ(reply.status, 200);
    return json::Sorted::parse(reply.body);
  }
};

// Returns all parts of that name in the order sent, since a form repeats a name such as keywords[]
// once for each value.
std::vector<std::string> parts_named(const std::vector<MultipartPart>& parts,
                                     std::string_view name) {
  std::vector<std::string> out;
  for (const auto& p : parts)
    if (p.name == name) out.push_back(p.data);
  return out;
}

// The keywords a transcription sent beyond the client's own command words.
std::vector<std::string> hints_sent(const std::vector<MultipartPart>& parts) {
  // The client's own words come first in the form, and asking it for its keywords without hints
  // gives their number. The min keeps the start inside the list when fewer were sent, in which
  // case the result is empty.
  auto sent = parts_named(parts, "keywords[]");
  const size_t own = provider::transcription_keywords({}).size();
  return std::vector<std::string>(sent.begin() + std::min(own, sent.size()), sent.end());
}

// Falls back to the whole body, so a failed comparison shows the reply that had no error member.
std::string error_of(const http::Response& r) {
  return json::Sorted::parse(r.body).value("error", "(no error) " + r.body);
}

TEST(TranscribeRoute, RefusalsComeInOrderAndReachNoService) {
  Api api;
  // Begins with the four bytes that open a WebM file; sent below as audio/wav, it is valid base64
  // whose content contradicts the stated type.
  const std::string webm = models::base64::encode("\x1A\x45\xDF\xA3 opus");
  // A body with two faults shows the order: with the id "a.b" and the language "EN", the id is
  // what gets reported. The oversized recording is 11,184,816 base64 characters, which stand for
  // 8,388,612 bytes, four more than 8 MiB. "UklGRg" has six characters, which is not a multiple of
  // four, so it is not accepted as base64.
  struct Case {
    std::string body;
    uint16_t status;
    std::string text;  // the error, or the start of a plain-text refusal
  } cases[] = {
      {transcribe_body(R"(,"dictationId":"")"), 400, "Invalid dictation id."},
      {transcribe_body(R"(,"dictationId":"a.b","language":"EN")"), 400, "Invalid dictation id."},
      {transcribe_body(R"(,"dictationId":")" + std::string(65, 'a') + "\""), 400,
       "Invalid dictation id."},
      {transcribe_body(R"(,"language":"EN")"), 400,
       "Dictation language must be auto or a two-letter lowercase language code."},
      {transcribe_body(R"(,"dictionary":["a","A"])"), 400, "Dictionary entries must be unique."},
      {transcribe_body("", "audio/ogg"), 400,
       "Dictation supports WebM, WAV and MP4 audio recordings."},
      {transcribe_body("", "audio/wav", std::string(11'184'816, 'A')), 400,
       "Dictation recording exceeds the 8 MiB limit."},
      {transcribe_body("", "audio/wav", "UklGRg"), 400, "Dictation audio must be valid base64."},
      {transcribe_body("", "audio/wav", ""), 400,
       "Dictation needs a recording between 1 byte and 8 MiB."},
      {transcribe_body("", "audio/wav", webm), 400,
       "Dictation recording does not match its audio format."},
      {R"({"audioBase64":"","mimeType":"audio/wav"})", 422,
       "Failed to deserialize the JSON body into the target type: missing field `cleanup`"},
      {transcribe_body(R"(,"purpose":"chat")"), 422,
       "Failed to deserialize the JSON body into the target type: purpose:"},
      {transcribe_body(R"(,"extra":1)"), 422,
       "Failed to deserialize the JSON body into the target type: extra: unknown field"},
  };
  for (const auto& c : cases) {
    auto reply = api.transcribe(c.body);
    EXPECT_EQ(reply.status, c.status) << c.body.substr(0, 200);
    // A 422 is plain text and is compared by its start; the other refusals are JSON and must match
    // in full.
    if (c.status == 422)
      EXPECT_TRUE(reply.body.starts_with(c.text)) << reply.body;
    else
      EXPECT_EQ(error_of(reply), c.text) << c.body.substr(0, 200);
  }
  // Holds for all cases together: no refused recording was sent on to the transcription service.
  EXPECT_EQ(api.s.fake.request_count(), 0u);
}

TEST(TranscribeRoute, ADictationIsTranscribedWithHintsFinishedAndKept) {
  Api api;
  // Gives the lexicon a word of its own, so that the hints below have two sources: this one and
  // the dictionary in the request.
  ASSERT_TRUE(api.s.d->lexicon().add_word("Ostrel", true, dictation::lexicon::Source::manual, 1));
  api.transcript(" hello from the ostrel team ");
  auto reply = api.transcribe(
      transcribe_body(R"(,"dictionary":[" Ann "],"durationMs":2500,"language":"en")"));
  ASSERT_EQ(reply.status, 200) << reply.body;
  auto body = json::Sorted::parse(reply.body);
  std::string id = body["historyId"];
  // The outer spaces of the transcript are gone from both texts, and without a clean-up the two
  // are equal. The id is taken from the reply because the service makes it.
  EXPECT_EQ(reply.body, R"({"category":"other","cleanupApplied":false,"historyId":")" + id +
                            R"(","mode":"exact","original":"hello from the ostrel team",)"
                            R"("text":"hello from the ostrel team"})");

  auto form = api.form();
  // The entries of the request come before the words of the lexicon, and Ann has lost its outer
  // spaces.
  EXPECT_EQ(hints_sent(form), (std::vector<std::string>{"Ann", "Ostrel"}));
  EXPECT_EQ(parts_named(form, "languages[]"), (std::vector<std::string>{"en"}));
  // cleanup false asks for the word-for-word prompt.
  EXPECT_EQ(parts_named(form, "prompt").size(), 1u);

  // The entry carries the id the reply gave, so a client can find the dictation again, and the
  // duration the client sent.
  auto entries = api.history()["entries"];
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["id"], id);
  EXPECT_EQ(entries[0]["durationMs"], 2500);
  // The words of the finished text were counted.
  EXPECT_EQ(api.s.d->lexicon().get().words[0].uses, 1u);
}

TEST(TranscribeRoute, InstructionsTurnsAndPracticeLeaveNoEntry) {
  // The lexicon holds one word in each case, so a purpose that uses hints sends exactly one and an
  // instruction sends none.
  struct Case {
    std::string extra;
    bool finished;  // a finished text rather than the bare transcript
    bool hints;
  } cases[] = {
      {R"(,"instruction":true,"cleanup":true)", false, false},
      {R"(,"purpose":"turn")", false, true},
      {R"(,"purpose":"practice")", true, true},
  };
  for (const auto& c : cases) {
    Api api;
    ASSERT_TRUE(api.s.d->lexicon().add_word("Ostrel", true, dictation::lexicon::Source::manual, 1));
    api.transcript("hello there");
    std::string body = transcribe_body(c.extra);
    // This case brings its own `cleanup`, so the body is built without transcribe_body, which
    // would add a second one.
    if (c.extra.find("\"cleanup\":true") != std::string::npos)
      body = R"({"audioBase64":")" + models::base64::encode(kWav) + R"(","mimeType":"audio/wav")" +
             c.extra + "}";
    auto reply = api.transcribe(body);
    ASSERT_EQ(reply.status, 200) << c.extra << reply.body;
    // There is no historyId in the reply, which matches the empty history checked below.
    EXPECT_EQ(reply.body, R"({"category":"other","cleanupApplied":false,"mode":"exact",)"
                          R"("original":"hello there","text":"hello there"})")
        << c.extra;
    EXPECT_EQ(api.history()["entries"].size(), 0u) << c.extra;
    EXPECT_EQ(hints_sent(api.form()).size(), c.hints ? 1u : 0u) << c.extra;
    // Only a finished text asks for the word-for-word prompt (cleanup is false here).
    EXPECT_EQ(parts_named(api.form(), "prompt").size(), c.finished ? 1u : 0u) << c.extra;
    // Also holds for the instruction, although its body asks for a clean-up.
    EXPECT_EQ(api.s.cleanup_requests(), 0u);
  }
}

TEST(TranscribeRoute, TheTranscriptMustHoldSpeech) {
  // Blank text and a missing text member are told apart by their messages, though both end in a
  // 503 and leave no entry.
  struct Case {
    std::string answer;
    std::string error;
  } cases[] = {
      {R"({"text":"   "})", "No usable speech was transcribed. Try recording again."},
      {R"({"transcript":"hi"})", "Transcription returned no text. Try recording again."},
  };
  for (const auto& c : cases) {
    Api api;
    // Scripted directly, because the transcript helper always writes a text member and one case
    // needs an answer without it.
    api.s.fake.script(kTranscriptions, ScriptedAnswer::json(200, c.answer));
    auto reply = api.transcribe(transcribe_body());
    EXPECT_EQ(reply.status, 503);
    EXPECT_EQ(error_of(reply), c.error);
    EXPECT_EQ(api.history()["entries"].size(), 0u);
  }
}

TEST(TranscribeRoute, ThePromptFollowsTheCleanupLevel) {
  // The request asks for a clean-up both times, so only the stored preference can make the
  // difference: "none" sends the word-for-word prompt, "polished" sends no prompt.
  for (auto level : {"none", "polished"}) {
    Api api;
    ASSERT_EQ(
        api.harness.post("/dictation/preferences", std::string(R"({"cleanup":")") + level + "\"}")
            .status,
        200);
    api.transcript("hi");
    auto reply = api.transcribe(R"({"audioBase64":")" + models::base64::encode(kWav) +
                                R"(","mimeType":"audio/wav","cleanup":true})");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(parts_named(api.form(), "prompt").size(), std::string(level) == "none" ? 1u : 0u);
  }
}

TEST(TranscribeRoute, AThirdAtOnceIsBusyAndAPermitComesBack) {
  Api api;
  // Stays unused until a permit is free, since the two requests refused before that never reach
  // the service.
  api.transcript("hello");
  // Two permits are all there are, so holding both here stands for two dictations in progress.
  auto one = api.s.d->take_busy();
  auto two = api.s.d->take_busy();
  ASSERT_TRUE(one && two);
  auto busy = api.transcribe(transcribe_body());
  EXPECT_EQ(busy.status, 429);
  EXPECT_EQ(error_of(busy), "Dictation is busy. Try again shortly.");
  // The checks come first: a bad request is still told what is wrong with it.
  EXPECT_EQ(error_of(api.transcribe(transcribe_body(R"(,"language":"EN")"))),
            "Dictation language must be auto or a two-letter lowercase language code.");
  // Neither the busy refusal nor the bad language led to a request.
  EXPECT_EQ(api.s.fake.request_count(), 0u);

  { auto done = std::move(*one); }
  // The permit moved into the block above was given back at its end, while `two` is still held.
  // One permit is therefore free, and each request from here on succeeds only if the one before it
  // returned that permit.
  EXPECT_EQ(api.transcribe(transcribe_body()).status, 200);
  // The permit of a request is given back on failure as on success.
  api.s.fake.script(kTranscriptions, ScriptedAnswer::json(200, R"({"text":" "})"));
  // A blank transcript makes the request fail after it has taken its permit, which is the path on
  // which a permit could be lost.
  EXPECT_EQ(api.transcribe(transcribe_body()).status, 503);
  api.transcript("again");
  EXPECT_EQ(api.transcribe(transcribe_body()).status, 200);
}

TEST(TranscribeRoute, ThePermitIsHeldThroughTheCleanup) {
  Api api;
  api.transcript("um so we should meet tomorrow at the office");
  api.s.answer_cleanups({"So we should meet tomorrow at the office."});
  // Both start as the opposite of what is expected, so the test also fails if the clean-up never
  // runs.
  bool second_free = false, third_free = true;
  // Runs while the request waits for its clean-up. Both permits taken here live until the function
  // returns, so the third is asked for while the request and `second` hold theirs. Had the request
  // given its permit back after the transcription, the third would be free.
  api.s.during_cleanup = [&] {
    auto second = api.s.d->take_busy();
    auto third = api.s.d->take_busy();
    second_free = second.has_value();
    third_free = third.has_value();
  };
  auto reply = api.transcribe(R"({"audioBase64":")" + models::base64::encode(kWav) +
                              R"(","mimeType":"audio/wav","cleanup":true})");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_TRUE(second_free);
  EXPECT_FALSE(third_free);
  // Confirms that the clean-up took place and its answer was used.
  EXPECT_EQ(json::Sorted::parse(reply.body)["cleanupApplied"], true);
}

TEST(CancelRoute, MarksWhatItReachesAndRefusesBadIds) {
  Api api;
  api.transcript("hello");
  // The dictation is finished before it is cancelled, so the cancel has to reach its history entry
  // by the id the client chose.
  auto done = api.transcribe(transcribe_body(R"(,"dictationId":"dict-1")"));
  ASSERT_EQ(done.status, 200);
  // `marked` tells whether anything was found. An unknown id, or no id at all, is still answered
  // with 200, while an id of the wrong form is refused with 400.
  struct Case {
    std::string body;
    uint16_t status;
    std::string reply;
  } cases[] = {
      {R"({"dictationId":"dict-1"})", 200, R"({"marked":true,"ok":true})"},
      {R"({"historyId":"nothing"})", 200, R"({"marked":false,"ok":true})"},
      {"{}", 200, R"({"marked":false,"ok":true})"},
      {R"({"targetId":"a b"})", 400, R"({"error":"Invalid dictation to cancel."})"},
      {R"({"sessionId":""})", 400, R"({"error":"Invalid dictation to cancel."})"},
  };
  for (const auto& c : cases) {
    auto reply = api.harness.post("/dictation/cancel", c.body);
    EXPECT_EQ(reply.status, c.status) << c.body;
    EXPECT_EQ(reply.body, c.reply) << c.body;
  }
  auto refused = api.harness.post("/dictation/cancel", R"({"id":"x"})");
  EXPECT_EQ(refused.status, 422);
  // Searched for inside the body, because the message goes on to list the other members that are
  // accepted.
  EXPECT_NE(refused.body.find("unknown field `id`, expected one of `dictationId`"),
            std::string::npos)
      << refused.body;
  // The mark stays on the entry: it is kept in the history and shown as cancelled.
  EXPECT_EQ(api.history()["entries"][0]["cancelled"], true);
}

TEST(DictationRoutes, SharedRecordsAndMethods) {
  Api api;
  struct Case {
    std::string method;
    std::string target;
    // A POST without a value is sent as "{}" with no content type, which brings a 415; the other
    // methods are sent without a body.
    std::optional<std::string> body;
    uint16_t status;
    std::string text;  // the reply, or the start of a refusal; the Allow header for a 405
  } cases[] = {
      {"POST", "/dictation/history/clear", "{}", 200, R"({"ok":true})"},
      {"POST", "/dictation/history/clear", R"({"x":1})", 422,
       "Failed to deserialize the JSON body into the target type: x: unknown field `x`, there "
       "are no fields"},
      {"POST", "/dictation/history/clear", "[]", 422,
       "Failed to deserialize the JSON body into the target type"},
      {"POST", "/dictation/history/delete", R"({"id":"none"})", 200, R"({"ok":true})"},
      {"POST", "/dictation/history/delete", "{}", 422,
       "Failed to deserialize the JSON body into the target type: missing field `id`"},
      {"POST", "/dictation/history/delete", R"({"id":"a","more":1})", 422,
       "Failed to deserialize the JSON body into the target type: more: unknown field `more`"},
      {"POST", "/dictation/history/clear", std::nullopt, 415,
       "Expected request with `Content-Type: application/json`"},
      {"GET", "/dictation/history?limit=ten", std::nullopt, 400, ""},
      {"GET", "/dictation/transcribe", std::nullopt, 405, "POST"},
      {"PUT", "/dictation/preferences", std::nullopt, 405, "GET,HEAD,POST"},
      {"DELETE", "/dictation/history", std::nullopt, 405, "GET,HEAD"},
      {"GET", "/dictation/cancel", std::nullopt, 405, "POST"},
  };
  for (const auto& c : cases) {
    http::Response reply;
    if (c.method == "POST")
      reply = c.body ? api.harness.post(c.target, *c.body)
                     : api.harness.post(c.target, "{}", std::nullopt);
    else
      reply = api.harness.send(testing_support::request(c.method, c.target));
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.target;
    // For a 405 the header is what counts, as it names the methods the path does serve; HEAD is
    // listed wherever GET is.
    if (c.status == 405)
      EXPECT_EQ(reply.header("allow"), c.text) << c.target;
    else
      EXPECT_TRUE(reply.body.starts_with(c.text)) << c.target << ": " << reply.body;
  }

  // GET and POST on one path reach their own handlers.
  auto get = api.harness.get("/dictation/preferences");
  // The GET reply has a transcription member that the POST reply lacks, which shows that two
  // different handlers answered.
  EXPECT_EQ(json::Sorted::parse(get.body)["transcription"], "own-key");
  auto post = api.harness.post("/dictation/preferences", R"({"cleanup":"light"})");
  EXPECT_EQ(post.status, 200);
  EXPECT_FALSE(json::Sorted::parse(post.body).contains("transcription"));
  EXPECT_EQ(json::Sorted::parse(post.body)["cleanup"], "light");
  // Read from the service itself, so the level was stored and not merely repeated in the reply.
  EXPECT_EQ(api.s.d->prefs().get().cleanup, dictation::prefs::CleanupLevel::light);
}

TEST(DictationRoutes, HistoryRoutesWorkOnTheServicesHistory) {
  Api api;
  api.transcript("first words");
  // The reply is kept for its historyId, which the deletion below needs.
  auto first = json::Sorted::parse(api.transcribe(transcribe_body()).body);
  api.transcript("second words");
  ASSERT_EQ(api.transcribe(transcribe_body()).status, 200);
  EXPECT_EQ(api.history()["entries"].size(), 2u);
  // Only the absence of the other entry is checked, which is what shows that the query filters.
  EXPECT_EQ(api.harness.get("/dictation/history?query=second").body.find("first words"),
            std::string::npos);

  auto removed = api.harness.post("/dictation/history/delete",
                                  json::dump(json::Sorted{{"id", first["historyId"]}}));
  EXPECT_EQ(removed.body, R"({"ok":true})");
  ASSERT_EQ(api.history()["entries"].size(), 1u);
  // The deletion took the named entry and left the other one.
  EXPECT_EQ(api.history()["entries"][0]["text"], "second words");
  EXPECT_EQ(api.harness.post("/dictation/history/clear", "{}").body, R"({"ok":true})");
  EXPECT_EQ(api.history()["entries"].size(), 0u);

  // Private on: the preferences route empties the history.
  api.transcript("third words");
  // An entry has to exist first, or the empty history at the end would prove nothing about the
  // preference.
  ASSERT_EQ(api.transcribe(transcribe_body()).status, 200);
  ASSERT_EQ(api.harness.post("/dictation/preferences", R"({"private":true})").status, 200);
  EXPECT_EQ(api.history()["entries"].size(), 0u);
}

// Every way the user empties the history leaves nothing of it in the data folder: neither the file
// nor the copy of a damaged file that a dictation's save moved aside. The answers stay as they are.
TEST(DictationRoutes, EmptyingTheHistoryLeavesNoCopyOfIt) {
  // `answer` is set only where the reply is the plain ok; for the preferences, the status alone is
  // checked.
  struct Case {
    std::string target;
    std::string body;
    std::optional<std::string> answer;
  } cases[] = {
      {"/dictation/history/clear", "{}", R"({"ok":true})"},
      {"/dictation/preferences", R"({"history":"off"})", std::nullopt},
      {"/dictation/preferences", R"({"private":true})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target + " " + c.body);
    // A new service and a new folder for each case, so a copy left by one cannot be counted in the
    // next.
    Api api;
    testing_support::TempDir dir;
    const std::filesystem::path file = dir / "dictation-history.json";
    // The damaged file has to be in place before the service is given the folder, so that the
    // later save finds it.
    testing_support::write_file(file, "{damaged");
    (void)dictation::Dictation::with_data_dir(api.s.d, dir.path());
    api.transcript("first words");
    ASSERT_EQ(api.transcribe(transcribe_body()).status, 200);
    // A function rather than a number, because the folder is counted once before the history is
    // emptied and once after.
    const auto copies = [&] {
      return testing_support::set_aside_copies(dir.path(), "dictation-history.json").size();
    };
    // Makes sure there is a copy to remove; without it, the final count of zero would pass for the
    // wrong reason.
    ASSERT_EQ(copies(), 1u);

    auto reply = api.harness.post(c.target, c.body);
    EXPECT_EQ(reply.status, 200) << reply.body;
    if (c.answer) {
      EXPECT_EQ(reply.body, *c.answer);
    }
    EXPECT_EQ(api.history()["entries"].size(), 0u);
    // The file must be gone altogether; one with an empty list in it would not pass.
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(copies(), 0u);
  }
}

}  // namespace
