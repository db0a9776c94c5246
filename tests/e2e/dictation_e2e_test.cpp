// Dictation through the real runtime in hosted mode: the fake relay transcribes and cleans up,
// the stores live in the data folder across a restart, and the refusals are what the app sees.
// On a simulated desktop, the text goes into the captured field of another app, written directly
// or pasted, and the scene's log shows what was typed where.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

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

// The relay's recorded authorization header is compared with this value, so both runtimes of the
// restart test must be started with it.
const std::string kDeviceToken = "tvd_" + std::string(40, 'D') + "-9_";
// The explicit length of 16 keeps the zero bytes, at which a plain C string would end: 4 for RIFF,
// 4 for the size, 8 for "WAVEfmt ". With the 64 filler bytes the recording has 80.
const std::string kWav = std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16) + std::string(64, '\x02');
// The product's word is in lower case here and capitalised in kCleaned, so the two texts can be
// told apart wherever a reply or an entry carries one of them.
const std::string kSaid = "um so the ostrel team will meet tomorrow at the office";
const std::string kCleaned = "So the Ostrel team will meet tomorrow at the office.";

// Has to run before the runtime starts on this folder. The temporary stream is closed at the end
// of its statement, so the file is complete on return. The word starts with zero uses, which the
// restart test later expects to have become one.
void seed_lexicon(const std::filesystem::path& data) {
  std::filesystem::create_directories(data);
  std::ofstream(data / "dictation-lexicon.json")
      << R"({"version":1,"words":[{"id":"w1","text":"Ostrel","starred":true,"uses":0,)"
         R"("source":"manual","addedAt":1}],"fixes":[],"phrases":[],"suppressed":[],)"
         R"("legacyMigrated":false})";
}

// Picks the recorded requests whose target equals `path` exactly; a query string would make it
// differ.
std::vector<testing_support::RecordedRequest> sent_to(const FakeModelService& relay,
                                                      std::string_view path) {
  std::vector<testing_support::RecordedRequest> out;
  for (auto& r : relay.requests())
    if (r.target == path) out.push_back(r);
  return out;
}

// Parsing does not throw: a plain-text body becomes a discarded value, for which is_object() is
// false. The table of refusals relies on this to tell its two kinds of reply apart.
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
  relay.script("/api/v1/responses", ScriptedAnswer::json(200, model_text_answer(kCleaned)));

  // Declared outside the block so that the entry made by the first runtime can be looked up in the
  // second.
  std::string history_id;
  {
    // The block ends this runtime's life before the next one opens the same data folder.
    Runtime rt({}, hosted_line(relay, kDeviceToken), data.string());
    ASSERT_NE(rt.port, 0);
    // The dictationId is chosen by the caller; the cancel request further down names the dictation
    // by it, not by the history id the runtime assigns.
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
    // The whole body is compared, so an added, lost or reordered member fails the test. Both
    // `original` and `plain` hold the transcript as the relay gave it, and only `text` holds the
    // cleaned sentence.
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
    // The form may carry other parts, so any single match is enough.
    for (const auto& p : *parts) hinted = hinted || (p.name == "keywords[]" && p.data == "Ostrel");
    EXPECT_TRUE(hinted);
    auto cleanups = sent_to(relay, "/api/v1/responses");
    ASSERT_EQ(cleanups.size(), 1u);
    // The clean-up request must contain the raw transcript, including the filler "um" that the
    // cleaned text lacks.
    EXPECT_NE(cleanups[0].body.find("um so the ostrel team"), std::string::npos);

    auto listed = body_of(send(rt.port, "GET", "/dictation/history"));
    ASSERT_EQ(listed["entries"].size(), 1u);
    EXPECT_EQ(listed["entries"][0]["id"], history_id);
    EXPECT_EQ(listed["entries"][0]["text"], kCleaned);
    EXPECT_EQ(listed["entries"][0]["durationMs"], 1800);

    // The values differ from what a restart without the saved file could show: clean-up, for one,
    // is "polished" in a fresh runtime, as the refusals test checks.
    auto prefs = send(rt.port, "POST", "/dictation/preferences",
                      R"({"cleanup":"light","history":"month","sounds":false})");
    ASSERT_EQ(prefs.status, 200) << prefs.body;

    // The dictation has already finished, so cancelling marks its history entry and does not
    // remove it; `marked` reports that an entry was found.
    auto cancelled = send(rt.port, "POST", "/dictation/cancel", R"({"dictationId":"dict-e2e-1"})");
    EXPECT_EQ(cancelled.status, 200);
    EXPECT_EQ(cancelled.body, R"({"marked":true,"ok":true})");
    EXPECT_EQ(body_of(send(rt.port, "GET", "/dictation/history"))["entries"][0]["cancelled"], true);
    // A clean exit is required before the folder is used again, and it is checked here because the
    // restart below depends on what was stored.
    EXPECT_EQ(rt.stop(), 0);
  }

  // The same data folder: the history (with its mark) and the preferences are still there.
  Runtime again({}, hosted_line(relay, kDeviceToken), data.string());
  // Everything checked from here on can only come from the data folder, since this process has
  // handled no dictation itself.
  ASSERT_NE(again.port, 0);
  auto listed = body_of(send(again.port, "GET", "/dictation/history"));
  ASSERT_EQ(listed["entries"].size(), 1u);
  EXPECT_EQ(listed["entries"][0]["id"], history_id);
  EXPECT_EQ(listed["entries"][0]["cancelled"], true);
  EXPECT_EQ(listed["retention"], "month");
  auto prefs = body_of(send(again.port, "GET", "/dictation/preferences"));
  EXPECT_EQ(prefs["cleanup"], "light");
  EXPECT_EQ(prefs["sounds"], false);
  // The earlier request did not name this preference, so it shows that a partial update leaves the
  // other members in place.
  EXPECT_EQ(prefs["transcription"], "own-key");
  // The lexicon file counted the word's use.
  std::ifstream lexicon_file(data / "dictation-lexicon.json");
  // The empty braces make the end-of-stream iterator, so the whole file is read.
  std::string lexicon((std::istreambuf_iterator<char>(lexicon_file)), {});
  // The seeded count was 0 and one dictation contained the word, hence 1. The fragment also
  // depends on the file keeping text, starred and uses next to each other in this order.
  EXPECT_NE(lexicon.find(R"("text":"Ostrel","starred":true,"uses":1)"), std::string::npos)
      << lexicon;
  // One transcription and one clean-up: neither the cancelling, the preferences nor the restart
  // may cause another request to the relay.
  EXPECT_EQ(relay.request_count(), 2u);
}

TEST(DictationE2e, RefusalsGiveTheirStatusAndText) {
  FakeModelService relay;
  Runtime rt({}, hosted_line(relay, kDeviceToken));
  ASSERT_NE(rt.port, 0);
  const std::string wav = models::base64::encode(kWav);
  // `extra` goes in just before the closing brace, so it must be empty or begin with a comma, such
  // as `,"language":"eng"`. The rest of the body is valid, which leaves the added member as the
  // only thing to refuse.
  auto transcribe = [&](std::string extra) {
    return R"({"audioBase64":")" + wav + R"(","mimeType":"audio/wav","cleanup":true)" + extra + "}";
  };
  // The rows share one runtime and do not build on each other. The answer to paste-last is 404
  // only because no row completes a dictation, so a row that succeeds in making history would
  // change it.
  struct Case {
    std::string method;
    std::string path;
    // Without a value the request has no body, as for the GET row; this differs from an empty
    // text.
    std::optional<std::string> body;
    // False sends the body without the JSON content type, which the rows expecting 415 need.
    bool json_type;
    int status;
    // A JSON error must equal this text in full, while a plain-text reply only has to start with
    // it, because its end may hold parser details. An empty text matches any plain reply and
    // leaves just the status to check.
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
      {"POST", "/dictation/target", R"({"purpose":"shout"})", true, 422,
       "Failed to deserialize the JSON body into the target type: purpose: unknown variant"},
      {"POST", "/dictation/target", "{}", false, 415,
       "Expected request with `Content-Type: application/json`"},
      {"POST", "/dictation/target", "{}", true, 403,
       "Typing into other apps is off in this runtime: only the Tarvik app turns it on. Your "
       "text is still available to copy."},
      {"POST", "/dictation/insert", "[", true, 400, "Failed to parse the request body as JSON"},
      {"POST", "/dictation/insert", R"({"targetId":"t1"})", true, 422,
       "Failed to deserialize the JSON body into the target type: missing field `text`"},
      {"POST", "/dictation/insert", std::string(12 * 1024 * 1024 + 1, ' '), true, 413,
       "Failed to buffer the request body: length limit exceeded"},
      {"POST", "/dictation/insert", R"({"targetId":"t1","text":"hi"})", true, 409,
       "The dictation destination is missing, expired or already used. Your text is still "
       "available."},
      {"POST", "/dictation/paste-last", R"({"again":true})", true, 422,
       "Failed to deserialize the JSON body into the target type: again: unknown field"},
      {"POST", "/dictation/paste-last", "{}", true, 404, "There are no recent words to paste yet."},
  };
  for (const auto& c : cases) {
    auto reply = send(rt.port, c.method, c.path, c.body, c.json_type);
    // The cut to 200 characters matters for the row whose body is 12 * 1024 * 1024 + 1 =
    // 12,582,913 spaces, which would otherwise fill the failure message.
    EXPECT_EQ(reply.status, c.status) << c.path << " " << c.body.value_or("").substr(0, 200);
    auto body = body_of(reply);
    // The shape of the reply, not the row, decides which comparison is made.
    if (body.is_object() && body.contains("error"))
      EXPECT_EQ(body["error"], c.text) << c.path;
    else
      EXPECT_TRUE(reply.body.starts_with(c.text)) << c.path << ": " << reply.body;
  }
  // The preferences were left as they were, and nothing reached the relay.
  EXPECT_EQ(body_of(send(rt.port, "GET", "/dictation/preferences"))["cleanup"], "polished");
  EXPECT_EQ(relay.request_count(), 0u);
}

// A TextEdit note with the caret at its end, the user's clipboard holding text and HTML.
constexpr const char* kNoteScene = R"({
  "permissions": {"accessibility": true},
  "apps": [{"pid": 501, "bundleId": "com.apple.TextEdit", "name": "TextEdit", "frontmost": true,
    "windows": [{"id": 11, "title": "Notes.txt", "bounds": [100, 80, 800, 600],
      "root": {"id": "w1", "role": "AXWindow", "frame": [100, 80, 800, 600], "children": [
        {"id": "body", "role": "AXTextArea", "value": "Dear Ann,\n", "selection": [10, 0],
         "frame": [110, 120, 780, 540], "focused": true,
         "settable": ["AXValue", "AXSelectedText", "AXSelectedTextRange"]}]}}]}],
  "pasteboard": {"changeCount": 7,
    "items": [{"public.utf8-plain-text": "old clipboard", "public.html": "<b>old clipboard</b>"}]}
})";

// A Terminal: its text is never written directly, so dictated text is pasted.
constexpr const char* kTerminalScene = R"({
  "permissions": {"accessibility": true},
  "apps": [{"pid": 601, "bundleId": "com.apple.Terminal", "name": "Terminal", "frontmost": true,
    "windows": [{"id": 21, "title": "bash", "bounds": [100, 80, 800, 600],
      "root": {"id": "w2", "role": "AXWindow", "frame": [100, 80, 800, 600], "children": [
        {"id": "shell", "role": "AXTextArea", "value": "$ ", "selection": [2, 0],
         "frame": [110, 120, 780, 540], "focused": true,
         "settable": ["AXValue", "AXSelectedText", "AXSelectedTextRange"]}]}}]}],
  "pasteboard": {"changeCount": 7,
    "items": [{"public.utf8-plain-text": "old clipboard", "public.html": "<b>old clipboard</b>"}]}
})";

// A sign-in form with the keyboard in its password field.
constexpr const char* kPasswordScene = R"({
  "permissions": {"accessibility": true},
  "apps": [{"pid": 701, "bundleId": "com.example.Bank", "name": "Bank", "frontmost": true,
    "windows": [{"id": 31, "title": "Sign in", "bounds": [100, 80, 400, 300],
      "root": {"id": "w3", "role": "AXWindow", "frame": [100, 80, 400, 300], "children": [
        {"id": "password", "role": "AXTextField", "subrole": "AXSecureTextField", "value": "",
         "selection": [0, 0], "frame": [120, 120, 200, 24], "focused": true,
         "settable": ["AXValue", "AXSelectedText", "AXSelectedTextRange"]}]}}]}]
})";

// The scene file the runtime watches, and the log it writes beside it.
struct Desk {
  // Must stay above `scene`, whose initialiser uses it; members are initialised in the order of
  // declaration.
  testing_support::TempDir dir;
  std::filesystem::path scene = dir / "scene.json";

  // Writes the first scene at once, so a Desk has to exist before the runtime that is pointed at
  // it.
  explicit Desk(const char* first) { testing_support::write_file(scene, first); }

  // Reads the file anew on every call, one JSON value per line, so polling callers see what the
  // runtime has added since.
  std::vector<json::Value> log() const {
    std::vector<json::Value> out;
    // The suffix is added to the full name, giving scene.json.log, and does not replace the
    // extension.
    std::istringstream in(
        testing_support::read_file(std::filesystem::path(scene.string() + ".log")));
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) out.push_back(json::Value::parse(line));
    return out;
  }
  // Keeps the log's order, so back() is the latest entry of that kind and the size serves as a
  // running count.
  std::vector<json::Value> log_of(std::string_view op) const {
    std::vector<json::Value> out;
    for (auto& line : log())
      if (line["op"] == op) out.push_back(line);
    return out;
  }

  // Replaces the scene as a test would, and waits until the runtime's desktop has loaded it.
  bool replace(const char* next) {
    // Counted before the rename: a reload that came in between would otherwise already be in the
    // count, and the wait would never see it grow.
    const size_t reloads = log_of("reload").size();
    // The new scene is written under another name in the same folder and then renamed over the old
    // one, so a reader finds either the old scene or the new one in full, never a half-written
    // file.
    auto staged = dir / "scene.json.next";
    testing_support::write_file(staged, next);
    std::filesystem::rename(staged, scene);
    return until([&] { return log_of("reload").size() > reloads; });
  }

  // Tries up to 500 times with 10 ms between, about 5 seconds plus the time the checks take, then
  // once more after the last sleep. False means the condition never held.
  static bool until(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }
};

// The desk must outlive the runtime started with these options; the tests declare it first, so it
// is destroyed last.
testing_support::ChildOptions on_desk(const Desk& desk) {
  testing_support::ChildOptions options;
  options.env.emplace_back("OSTREL_SIM_DESKTOP", desk.scene.string());
  return options;
}

// The value the log last showed for the element.
std::optional<std::string> last_value(const Desk& desk, std::string_view element) {
  // Stays empty when no "field" line names the element, which is different from a logged empty
  // string. The password check below depends on that difference.
  std::optional<std::string> value;
  for (auto& line : desk.log_of("field"))
    if (line["element"] == element) value = line["value"].get<std::string>();
  return value;
}

// Clean-up is off, so a dictation needs only the transcription answer from the relay. The target
// id links the recording to the ticket taken before it.
std::string transcribe_for(const std::string& target_id) {
  return json::dump(json::Sorted{{"audioBase64", models::base64::encode(kWav)},
                                 {"mimeType", "audio/wav"},
                                 {"cleanup", false},
                                 {"targetId", target_id}});
}

std::string error_of(const HttpReply& reply) {
  // The reply must be a JSON object, since value() throws on other kinds. If the object has no
  // error member, the fallback puts the whole body in the failure message.
  return body_of(reply).value("error", "(no error) " + reply.body);
}

// The three scenes run against one runtime and one growing log, so the order matters: the check
// that nothing was pasted has to come before the terminal, and the later one expects a single
// paste in the entire log.
TEST(DictationE2e, TheTextGoesIntoTheCapturedFieldAndTheHistorySaysHow) {
  Desk desk(kNoteScene);
  FakeModelService relay;
  relay.script("/api/v1/audio/transcriptions",
               ScriptedAnswer::json(200, json::dump(json::Sorted{{"text", "see you at noon"}})));
  // The extra member allows typing into other apps. It starts with a comma because it continues
  // the members that hosted_line() returns.
  Runtime rt(on_desk(desk), hosted_line(relay, kDeviceToken) + R"(,"desktopInput":true)");
  ASSERT_NE(rt.port, 0);

  // The road: a ticket for the focused note, the recording transcribed, the text inserted.
  auto target = send(rt.port, "POST", "/dictation/target", "{}");
  ASSERT_EQ(target.status, 200) << target.body;
  auto ticket = body_of(target);
  const std::string id = ticket.value("targetId", "");
  // The ticket lasts 1,500,000 ms, which is 25 minutes. There is no selection because the scene's
  // range [10, 0] has length zero: a caret after the ten characters of "Dear Ann," and its line
  // break.
  EXPECT_EQ(target.body, R"({"app":"com.apple.TextEdit","category":"documents",)"
                         R"("expiresInMs":1500000,"hasSelection":false,"targetId":")" +
                             id + R"(","tier":"direct"})");
  auto finished = send(rt.port, "POST", "/dictation/transcribe", transcribe_for(id));
  ASSERT_EQ(finished.status, 200) << finished.body;
  // The text is taken from the reply rather than from the relay's script, so the checks of the
  // field compare with what the runtime really handed out.
  const std::string text = body_of(finished).value("text", "");
  const std::string history_id = body_of(finished).value("historyId", "");
  ASSERT_FALSE(text.empty());
  // The history id lets the runtime record on that entry how the text was delivered; finishMs is
  // passed along to be found there again.
  auto insert =
      json::Sorted{{"targetId", id}, {"text", text}, {"historyId", history_id}, {"finishMs", 1234}};
  auto inserted = send(rt.port, "POST", "/dictation/insert", json::dump(insert));
  ASSERT_EQ(inserted.status, 200) << inserted.body;
  EXPECT_EQ(inserted.body, R"({"confirmed":true,"inserted":true,"method":"direct"})");
  // The caret stood at the end, so the insertion appends and the existing line is kept.
  EXPECT_EQ(last_value(desk, "body"), "Dear Ann,\n" + text);
  EXPECT_TRUE(desk.log_of("paste").empty());
  // The newest entry comes first: after the second dictation, the same index gives that one.
  auto entry = body_of(send(rt.port, "GET", "/dictation/history"))["entries"][0];
  EXPECT_EQ(entry["id"], history_id);
  EXPECT_EQ(entry["method"], "direct");
  EXPECT_EQ(entry["finishMs"], 1234);

  // A ticket serves one insertion.
  auto used = send(rt.port, "POST", "/dictation/insert", json::dump(insert));
  EXPECT_EQ(used.status, 409);
  EXPECT_EQ(error_of(used),
            "The dictation destination is missing, expired or already used. Your text is still "
            "available.");

  // A terminal takes no direct write: the text is pasted and the user's clipboard comes back.
  ASSERT_TRUE(desk.replace(kTerminalScene));
  // A new ticket is needed, as the first is used up and the desktop has changed. The terminal's
  // field has the same role and settable attributes as the note's, so the "paste" tier comes from
  // the app and not from the field.
  target = send(rt.port, "POST", "/dictation/target", "{}");
  ASSERT_EQ(target.status, 200) << target.body;
  ticket = body_of(target);
  EXPECT_EQ(ticket["tier"], "paste");
  EXPECT_EQ(ticket["category"], "terminal");
  const std::string terminal_id = ticket.value("targetId", "");
  finished = send(rt.port, "POST", "/dictation/transcribe", transcribe_for(terminal_id));
  ASSERT_EQ(finished.status, 200) << finished.body;
  const std::string pasted_text = body_of(finished).value("text", "");
  const std::string pasted_id = body_of(finished).value("historyId", "");
  // finishMs is left out here, and the entry checked further down must then lack it as well.
  inserted = send(rt.port, "POST", "/dictation/insert",
                  json::dump(json::Sorted{
                      {"targetId", terminal_id}, {"text", pasted_text}, {"historyId", pasted_id}}));
  ASSERT_EQ(inserted.status, 200) << inserted.body;
  EXPECT_EQ(inserted.body, R"({"confirmed":true,"inserted":true,"method":"paste"})");
  // The scene's caret is at 2, after the prompt and its space, so the text follows them.
  EXPECT_EQ(last_value(desk, "shell"), "$ " + pasted_text);
  ASSERT_EQ(desk.log_of("paste").size(), 1u);
  // The items come back whole, their types in the user's order.
  const json::Value users = json::Value::parse(
      R"([{"public.utf8-plain-text":"old clipboard","public.html":"<b>old clipboard</b>"}])");
  // Polled, because the clipboard may be given back after the reply. Only the last write counts:
  // the paste itself has to put the dictated text on the clipboard first.
  EXPECT_TRUE(Desk::until([&] {
    auto writes = desk.log_of("pasteboard-write");
    return !writes.empty() && writes.back()["items"] == users;
  })) << "the clipboard was not given back";
  auto pasted = body_of(send(rt.port, "GET", "/dictation/history"))["entries"][0];
  EXPECT_EQ(pasted["id"], pasted_id);
  EXPECT_EQ(pasted["method"], "paste");
  EXPECT_FALSE(pasted.contains("finishMs"));

  // A password field is never captured.
  ASSERT_TRUE(desk.replace(kPasswordScene));
  // The field's role is an ordinary AXTextField; its subrole AXSecureTextField sets it apart. The
  // refusal comes although this runtime may type, so it differs from the 403 given when desktop
  // input is off.
  auto secure = send(rt.port, "POST", "/dictation/target", "{}");
  EXPECT_EQ(secure.status, 403);
  EXPECT_EQ(error_of(secure),
            "Dictation cannot insert into a secure field. Your text is still available.");
  // No value was ever logged for this field, not even an empty one.
  EXPECT_EQ(last_value(desk, "password"), std::nullopt);
  EXPECT_EQ(rt.stop(), 0);
}

TEST(DictationE2e, WithDesktopInputOffNothingIsTyped) {
  Desk desk(kNoteScene);
  FakeModelService relay;
  // Same scene as in the test above, but without the desktopInput member, so the refusal does not
  // stem from the desktop.
  Runtime rt(on_desk(desk), hosted_line(relay, kDeviceToken));
  ASSERT_NE(rt.port, 0);
  auto target = send(rt.port, "POST", "/dictation/target", "{}");
  EXPECT_EQ(target.status, 403);
  EXPECT_EQ(error_of(target),
            "Typing into other apps is off in this runtime: only the Tarvik app turns it on. Your "
            "text is still available to copy.");
  // A well-formed id that was never issued gets the same answer as a used ticket, so the caller
  // cannot distinguish the cases.
  auto inserted = send(rt.port, "POST", "/dictation/insert",
                       R"({"targetId":"0b5e3f9c-6a55-4b4e-9d61-1f2a3b4c5d6e","text":"hello"})");
  EXPECT_EQ(inserted.status, 409);
  EXPECT_EQ(error_of(inserted),
            "The dictation destination is missing, expired or already used. Your text is still "
            "available.");
  // The runtime is stopped before the log is read, so no later line can escape the check that
  // nothing but the scene's loading was logged.
  EXPECT_EQ(rt.stop(), 0);
  for (const auto& line : desk.log()) EXPECT_EQ(line["op"], "load") << line.dump();
}

}  // namespace
