// Voice memory, reply languages and the call debrief through the real runtime, with the model
// service faked: memory appends, clears, compacts and survives a restart; a voice session folds
// earlier days in the background; the reply languages live as long as the process and reach both
// a voice session and a task; a recorded recap yields its items.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "models/ids.hpp"
#include "models/json.hpp"
#include "support/agent_peers.hpp"
#include "support/eventually.hpp"
#include "support/fake_model_service.hpp"
#include "support/runtime_fixture.hpp"

namespace {

using namespace e2e;
using testing_support::FakeModelService;
using testing_support::ScriptedAnswer;
namespace json = models::json;

// 24 × 60 × 60 × 1000 milliseconds. UTC days all have this length on the system clock, so taking
// it from now lands at the same time of day on the previous date.
constexpr uint64_t kDay = 86'400'000;

// The one text part of a completed plain answer.
ScriptedAnswer answer_text(const std::string& text) {
  // The text is often JSON itself. It travels as a string inside the message, so dumping the reply
  // escapes its quotes. The explicit array keeps a single message a one-element list.
  json::Sorted reply{{"status", "completed"},
                     {"output", json::Sorted::array({message_item(text)})}};
  return ScriptedAnswer::json(200, json::dump(reply));
}

// Member order matters: data is built from keep, and rt, declared last, is destroyed first, while
// the fake service and the data folder still exist.
struct VoiceRuntime {
  FakeModelService openai;
  testing_support::TempDir keep;
  std::filesystem::path data = keep / "data";
  std::unique_ptr<Runtime> rt;

  // Each call uses the same data folder and the same fake service, so a second start finds what
  // the first process left on disk. A failed ASSERT returns from this function only, not from the
  // test that called it.
  void start() {
    // Local days are those of UTC for the runtime as for the test.
    testing_support::ChildOptions options{
        {}, {{"OSTREL_TEST_OPENAI_BASE_URL", openai.url("/v1")}, {"TZ", "UTC"}}};
    rt = std::make_unique<Runtime>(options, R"(,"apiKey":"sk-e2e-voice")", data.string());
    ASSERT_NE(rt->port, 0);
  }
  // The old process must end with status 0 before the new one opens the same folder. If it does
  // not, the function returns early and starts nothing.
  void restart() {
    ASSERT_EQ(rt->stop(), 0);
    rt.reset();
    start();
  }
  testing_support::HttpReply call(std::string_view method, const std::string& path,
                                  std::optional<std::string> body = std::nullopt) {
    return send(rt->port, method, path, std::move(body));
  }
  // The memory file as it would have been left with one line of yesterday (UTC).
  void leave_yesterday(const std::string& text) {
    // Call this before start(): the folder may not exist yet, and the file has to be there when
    // the runtime first reads it. The text is pasted into the JSON unescaped, so it must hold no
    // quotes or backslashes.
    std::filesystem::create_directories(data);
    const uint64_t at = models::now_ms() - kDay;
    testing_support::write_file(data / "voice-memory.json",
                                R"({"version":2,"entries":[{"at":)" + std::to_string(at) +
                                    R"(,"role":"user","text":")" + text + R"("}]})");
  }
  static std::string yesterday() {
    // now_ms() counts milliseconds while time_t here counts seconds, hence the division by 1000.
    const std::time_t seconds = static_cast<std::time_t>((models::now_ms() - kDay) / 1000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    // A date such as 2025-05-14 takes 10 characters plus the terminator, so 16 is enough.
    char day[16];
    std::strftime(day, sizeof day, "%Y-%m-%d", &utc);
    return day;
  }
};

TEST(VoiceE2e, MemoryAppendsClearsCompactsAndSurvivesARestart) {
  VoiceRuntime v;
  v.leave_yesterday("Asked for the dentist");
  // The summary must carry the date of the stored entry, which is why the answer is built with
  // yesterday() and not with a fixed day.
  v.openai.script("/v1/responses", answer_text(R"({"days":[{"day":")" + VoiceRuntime::yesterday() +
                                               R"(","summary":"Asked about a dentist."}]})"));
  v.start();
  // Inside the raw string, \n is a JSON escape, so the runtime receives a real line break. The
  // expected text shows the ends trimmed and the inner run of white space reduced to one space.
  auto appended =
      v.call("POST", "/voice/memory/append", R"({"role":"user","text":" Hello\n there "})");
  ASSERT_EQ(appended.status, 200) << appended.body;
  EXPECT_NE(appended.body.find(R"("role":"user","text":"Hello there"})"), std::string::npos);

  // Two entries exist now, one of yesterday and one of today. Only yesterday's is folded, giving
  // one entry and one day; the second call finds just today's entry and skips it as recent.
  auto folded = v.call("POST", "/voice/memory/compact", "{}");
  EXPECT_EQ(folded.body, R"({"folded":1,"days":1})");
  EXPECT_EQ(v.call("POST", "/voice/memory/compact", "{}").body,
            R"({"folded":0,"days":0,"skipped":"recent"})");

  // A new process has only the files to go by, so the entry and the day summary listed next must
  // have been written to disk.
  v.restart();
  auto listed = body_of(v.call("GET", "/voice/memory"));
  ASSERT_EQ(listed["entries"].size(), 1u);
  EXPECT_EQ(listed["entries"][0]["text"], "Hello there");
  ASSERT_EQ(listed["days"].size(), 1u);
  EXPECT_EQ(listed["days"][0]["text"], "Asked about a dentist.");

  EXPECT_EQ(v.call("POST", "/voice/memory/clear", "{}").body, R"({"cleared":true})");
  // Restarting after the clear shows that the stored memory was emptied too, not just the copy
  // held by the process.
  v.restart();
  EXPECT_EQ(v.call("GET", "/voice/memory").body, R"({"days":[],"entries":[],"screens":[]})");
  EXPECT_EQ(v.rt->stop(), 0);
}

TEST(VoiceE2e, AVoiceSessionFoldsEarlierDaysAndFollowsItsLanguages) {
  VoiceRuntime v;
  v.leave_yesterday("Planned the trip");
  v.openai.script("/v1/realtime/client_secrets",
                  ScriptedAnswer::json(200, R"({"value":"ek_1","expires_at":1700000060,)"
                                            R"("session":{"model":"gpt-realtime-2.1"}})"));
  v.openai.script("/v1/responses", answer_text(R"({"days":[{"day":")" + VoiceRuntime::yesterday() +
                                               R"(","summary":"Planned a trip."}]})"));
  v.start();
  auto secret =
      send(v.rt->port, "POST", "/realtime/client-secret", R"({"languages":["ja","de"]})", false);
  ASSERT_EQ(secret.status, 200) << secret.body;
  // The secret's reply does not wait for the folding, so the test polls the memory until a day
  // summary appears.
  ASSERT_TRUE(testing_support::eventually(
      [&] { return !body_of(v.call("GET", "/voice/memory"))["days"].empty(); }));
  auto listed = body_of(v.call("GET", "/voice/memory"));
  EXPECT_EQ(listed["days"][0]["text"], "Planned a trip.");
  EXPECT_TRUE(listed["entries"].empty());

  auto sent = v.openai.requests();
  // Exactly two calls reach the model service, in this order: the secret for the session, then the
  // summary of the earlier day.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].target, "/v1/realtime/client_secrets");
  const std::string instructions =
      json::Sorted::parse(sent[0].body)["session"]["instructions"].get<std::string>();
  // The language rule closes the instructions. The first language in the request, ja, is also the
  // fallback for any language outside the list.
  EXPECT_TRUE(instructions.ends_with(
      " Reply language: the user is comfortable in Japanese (ja) and German (de). Match the one "
      "of these they just used; for any other language, answer in Japanese (ja). Keep names, "
      "code and quoted text as they are."))
      << instructions;
  EXPECT_EQ(sent[1].target, "/v1/responses");
  EXPECT_EQ(v.rt->stop(), 0);
}

TEST(VoiceE2e, ReplyLanguagesLastAsLongAsTheProcessAndReachATask) {
  VoiceRuntime v;
  v.openai.script("/v1/responses", completed_reply(json::Sorted::array({message_item("Hallo.")}),
                                                   {.input_tokens = 3, .output_tokens = 1}));
  v.start();
  EXPECT_EQ(v.call("GET", "/voice/languages").body, R"({"languages":[]})");
  EXPECT_EQ(v.call("POST", "/voice/languages", R"({"languages":["de"]})").body,
            R"({"languages":["de"]})");
  // An unknown code is refused as a whole, and the list read back afterwards is still the earlier
  // one.
  EXPECT_EQ(v.call("POST", "/voice/languages", R"({"languages":["xx"]})").status, 400);
  EXPECT_EQ(v.call("GET", "/voice/languages").body, R"({"languages":["de"]})");

  auto started = v.call("POST", "/agents", R"({"prompt":"Say hello.","mode":"chat"})");
  ASSERT_EQ(started.status, 202) << started.body;
  // The 202 reply can come before the task has asked the model anything, so the request must be
  // awaited before its body is read.
  ASSERT_TRUE(v.openai.wait_for_requests(1));
  const std::string instructions =
      json::Sorted::parse(v.openai.requests()[0].body)["instructions"].get<std::string>();
  // With a single language the wording changes from matching the user to always answering in that
  // language.
  EXPECT_NE(instructions.find(" Reply language: always answer in German (de), even when the user "
                              "speaks or types another language"),
            std::string::npos)
      << instructions;

  v.restart();
  EXPECT_EQ(v.call("GET", "/voice/languages").body, R"({"languages":[]})");
  // Checked after the restart: the empty list comes from the choice never having been saved under
  // this name.
  EXPECT_FALSE(std::filesystem::exists(v.data / "voice-languages.json"));
  EXPECT_EQ(v.rt->stop(), 0);
}

TEST(VoiceE2e, ARecordedCallYieldsItsDebriefItems) {
  VoiceRuntime v;
  v.openai.script("/v1/audio/transcriptions",
                  ScriptedAnswer::json(200, R"({"text":"Ann sends the sheet by Friday."})"));
  json::Sorted items = json::Sorted::array();
  // Titles run from Task 0 to Task 13. The request lists "task 0" as already known, which removes
  // the first despite the different case and leaves 13; the limit then keeps 12, beginning with
  // Task 1. Limiting before removing would leave only 11.
  for (int i = 0; i < 14; ++i)
    items.push_back({{"kind", "task"},
                     {"title", "Task " + std::to_string(i)},
                     {"owner", "Ann"},
                     {"due", "2025-05-16"},
                     {"start", ""},
                     {"minutes", 0},
                     {"people", {"Ann"}},
                     {"subject", ""},
                     {"body", ""},
                     {"quote", "sends the sheet"}});
  v.openai.script("/v1/responses",
                  answer_text(json::dump(json::Sorted{{"items", items}, {"summary", "A call."}})));
  v.start();
  // The first four bytes are taken by an explicit count, and the whole recording is sent as base64
  // because JSON cannot carry raw bytes.
  const std::string webm = std::string("\x1a\x45\xdf\xa3", 4) + "recap";
  auto reply = v.call("POST", "/debrief/extract",
                      R"({"audioBase64":")" + models::base64::encode(webm) +
                          R"(","mimeType":"audio/webm","now":"Wed 14 May 10:00",)"
                          R"("today":"2025-05-14","already":["task 0"]})");
  ASSERT_EQ(reply.status, 200) << reply.body;
  auto body = body_of(reply);
  EXPECT_EQ(body["transcript"], "Ann sends the sheet by Friday.");
  EXPECT_EQ(body["summary"], "A call.");
  ASSERT_EQ(body["items"].size(), 12u);
  EXPECT_EQ(body["items"][0]["title"], "Task 1");
  // Checked on the raw text because the order of keys is the point: transcript comes first, though
  // it would be last alphabetically.
  EXPECT_TRUE(reply.body.starts_with(R"({"transcript":)"));
  EXPECT_EQ(v.rt->stop(), 0);
}

}  // namespace
