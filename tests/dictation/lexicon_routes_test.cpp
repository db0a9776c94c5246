// The lexicon routes through the router, without a socket: each route's main path, the refusals
// of the body reader and of the store (which leave the lexicon as it was), the migration's size
// check, a failed save, the try-out over the local stages, and the filter of learning suggestions.

#include <gtest/gtest.h>

#include <filesystem>

#include "dictation/routes/lexicon_routes.hpp"
#include "dictation/routes/routes.hpp"
#include "service_fixture.hpp"
#include "support/route_harness.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace dictation_test;
namespace json = models::json;
using dictation::lexicon::Source;

// Each test makes its own, so entries never carry over from one test to another. The order of the
// members matters: harness is initialised from s.d, so s has to be declared before it.
struct Api {
  Service s;
  testing_support::RouteHarness harness{{.dictation = s.d}, dictation::routes::routes()};

  // Takes the path below /dictation/lexicon and returns the response unchecked, for tests that
  // expect a refusal.
  http::Response post(const std::string& path, std::string body) const {
    return harness.post("/dictation/lexicon" + path, std::move(body));
  }
  // For steps that must succeed. The body is copied into the request rather than moved, because
  // the failure message prints it afterwards.
  json::Sorted ok_post(const std::string& path, std::string body) const {
    auto reply = post(path, body);
    EXPECT_EQ(reply.status, 200) << path << " " << body << ": " << reply.body;
    return json::Sorted::parse(reply.body);
  }
  // Gives the reply as raw text, so that comparing two of them covers every list and flag at once.
  std::string lexicon() const { return harness.get("/dictation/lexicon").body; }
};

// When there is no error member, the whole body becomes the result, so a failed comparison shows
// what came back. The body has to be JSON; plain-text refusals are compared without this helper.
std::string error_of(const http::Response& r) {
  return json::Sorted::parse(r.body).value("error", "(no error) " + r.body);
}

TEST(LexiconRoutes, AnEmptyLexiconAndItsExport) {
  Api api;
  EXPECT_EQ(api.lexicon(),
            R"({"fixes":[],"legacyMigrated":false,"phrases":[],"suppressed":[],"words":[]})");
  auto exported = api.harness.get("/dictation/lexicon/export");
  EXPECT_EQ(exported.status, 200);
  // The export leaves out `suppressed` and `legacyMigrated`, and adds members that tell what kind
  // of document it is and which version.
  EXPECT_EQ(exported.body,
            R"({"app":"Tarvik","fixes":[],"kind":"dictation-words","phrases":[],"version":1,)"
            R"("words":[]})");
}

TEST(LexiconRoutes, AWordIsAddedUpdatedAndRemoved) {
  Api api;
  auto word = api.ok_post("/words/add", R"({"text":" Ostrel "})");
  // The service makes the id, so the test fixes only its length and puts the value it received
  // into the expected reply.
  const std::string id = word["id"];
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(word,
            json::Sorted::parse(R"({"addedAt":)" + std::to_string(kWallNow) + R"(,"id":")" + id +
                                R"(","source":"manual","starred":false,"text":"Ostrel",)"
                                R"("uses":0})"));

  // The id alone, and null members, change nothing.
  for (const std::string extra : {"", R"(,"text":null)", R"(,"starred":null)"})
    EXPECT_EQ(api.ok_post("/words/update", R"({"id":")" + id + "\"" + extra + "}"), word) << extra;

  // An update changes only the members it names: starring keeps the text, and the renaming after
  // it keeps the star.
  auto starred = api.ok_post("/words/update", R"({"id":")" + id + R"(","starred":true})");
  EXPECT_EQ(starred["starred"], true);
  EXPECT_EQ(starred["text"], "Ostrel");
  auto renamed = api.ok_post("/words/update", R"({"id":")" + id + R"(","text":"Ostrels"})");
  EXPECT_EQ(renamed["text"], "Ostrels");
  EXPECT_EQ(renamed["starred"], true);
  // A list of exactly one entry, equal to the last reply, shows that the updates changed the word
  // in place and added no second one.
  EXPECT_EQ(json::Sorted::parse(api.lexicon())["words"], json::Sorted::array({renamed}));

  EXPECT_EQ(api.ok_post("/words/remove", R"({"id":")" + id + "\"}").dump(), R"({"ok":true})");
  // Removal suppresses the text the word had at the end, Ostrels; its earlier spelling, Ostrel, is
  // not in the list.
  auto after = json::Sorted::parse(api.lexicon());
  EXPECT_TRUE(after["words"].empty());
  // A removed word is not suggested again.
  EXPECT_EQ(after["suppressed"], json::Sorted::array({"Ostrels"}));
}

TEST(LexiconRoutes, FixesAndQuickPhrases) {
  Api api;
  auto fix = api.ok_post("/fixes/add", R"({"heard":"chat gpt","write":"ChatGPT"})");
  EXPECT_EQ(fix["source"], "manual");
  EXPECT_EQ(fix["addedAt"], kWallNow);
  EXPECT_EQ(fix["heard"], "chat gpt");
  EXPECT_EQ(fix["write"], "ChatGPT");

  // The text may have several lines, and its line ends are normalised: \r\n goes in and \n is
  // stored and returned.
  auto phrase = api.ok_post("/phrases/add", R"({"cue":"my sig","text":"Best regards,\r\nAnn"})");
  const std::string id = phrase["id"];
  EXPECT_EQ(phrase, json::Sorted::parse(R"({"addedAt":)" + std::to_string(kWallNow) +
                                        R"(,"cue":"my sig","id":")" + id +
                                        R"(","text":"Best regards,\nAnn","uses":0})"));
  // A null text counts as absent, so changing the cue leaves the two-line text as it was.
  auto recued =
      api.ok_post("/phrases/update", R"({"id":")" + id + R"(","cue":"sign off","text":null})");
  EXPECT_EQ(recued["cue"], "sign off");
  EXPECT_EQ(recued["text"], "Best regards,\nAnn");
  auto retexted = api.ok_post("/phrases/update", R"({"id":")" + id + R"(","text":"Ann"})");
  EXPECT_EQ(retexted["cue"], "sign off");
  EXPECT_EQ(retexted["text"], "Ann");

  // Each list must hold exactly the entry that the last add or update returned, which ties the
  // replies to what is stored.
  auto lexicon = json::Sorted::parse(api.lexicon());
  EXPECT_EQ(lexicon["fixes"], json::Sorted::array({fix}));
  EXPECT_EQ(lexicon["phrases"], json::Sorted::array({retexted}));

  EXPECT_EQ(api.ok_post("/fixes/remove", R"({"id":")" + std::string(fix["id"]) + "\"}").dump(),
            R"({"ok":true})");
  EXPECT_EQ(api.ok_post("/phrases/remove", R"({"id":")" + id + "\"}").dump(), R"({"ok":true})");
  lexicon = json::Sorted::parse(api.lexicon());
  EXPECT_TRUE(lexicon["fixes"].empty());
  EXPECT_TRUE(lexicon["phrases"].empty());
}

TEST(LexiconRoutes, RefusalsLeaveTheLexiconAsItWas) {
  Api api;
  // One entry of each kind is stored first, so that the cases below can run into duplicates and
  // can name ids that exist.
  const std::string word = api.ok_post("/words/add", R"({"text":"Ostrel"})")["id"];
  const std::string phrase = api.ok_post("/phrases/add", R"({"cue":"sig","text":"Ann"})")["id"];
  api.ok_post("/fixes/add", R"({"heard":"jon","write":"John"})");
  // Taken once and compared after all cases, so a refused request that still changed something
  // would show up there.
  const std::string before = api.lexicon();

  // The part that the 422 refusals of the body reader share; what follows it names the member at
  // fault.
  const std::string kShape = "Failed to deserialize the JSON body into the target type: ";
  const std::string kGone = "That entry no longer exists.";
  const std::string kWordText = "Use a single-line word or phrase of up to 60 characters.";
  // The reader's cases come before the store's. A null `starred` is refused when adding, though an
  // update takes null as absent, and an empty text in an update is a bad value, not an absent one.
  // Duplicates are found regardless of case, and the message quotes the new spelling: ostrel
  // against the stored Ostrel. The store answers 404 for an unknown id and 400 for a value it does
  // not accept.
  struct Case {
    std::string path;
    std::string body;
    uint16_t status;
    std::string text;  // the error, or the start of a plain-text refusal
  } cases[] = {
      // The body reader.
      {"/words/add", R"({"text":"a","starred":false,"uses":3})", 422,
       kShape + "uses: unknown field `uses`"},
      {"/words/add", R"({"text":"a","starred":null})", 422, kShape + "starred:"},
      {"/words/add", R"({"starred":true})", 422, kShape + "missing field `text`"},
      {"/words/add", R"({"text":"a","text":"b"})", 422, kShape},
      {"/words/update", R"({"text":"a"})", 422, kShape + "missing field `id`"},
      {"/words/remove", R"({"id":1})", 422, kShape + "id:"},
      {"/fixes/add", R"({"heard":"a"})", 422, kShape + "missing field `write`"},
      {"/phrases/update", R"({"id":"x","cue":"ab","uses":1})", 422, kShape + "uses:"},
      {"/migrate", R"({"words":"a"})", 422, kShape + "words:"},
      {"/import", R"({"format":"json"})", 422, kShape + "missing field `data`"},
      {"/suppress", R"({"text":"a","x":1})", 422, kShape + "x:"},
      {"/try", R"({"text":"a","code":null})", 422, kShape + "code:"},
      {"/words/add", "not json", 400, "Failed to parse the request body as JSON"},
      // The store.
      {"/words/add", R"({"text":"ostrel"})", 400, "\u201costrel\u201d is already in your words."},
      {"/words/add", R"({"text":"two\nlines"})", 400, kWordText},
      {"/words/update", R"({"id":")" + word + R"(","text":"   "})", 400, kWordText},
      {"/words/update", R"({"id":")" + word + R"(","text":""})", 400, kWordText},
      {"/words/update", R"({"id":"nope"})", 404, kGone},
      {"/words/update", R"({"id":"nope","starred":true})", 404, kGone},
      {"/words/remove", R"({"id":"nope"})", 404, kGone},
      {"/fixes/remove", R"({"id":"nope"})", 404, kGone},
      {"/phrases/remove", R"({"id":"nope"})", 404, kGone},
      {"/phrases/update", R"({"id":"nope","text":"x"})", 404, kGone},
      {"/phrases/update", R"({"id":")" + phrase + R"(","cue":"s"})", 400,
       "Say-this cues need 2 to 60 characters on one line."},
      {"/fixes/add", R"({"heard":"Jon","write":"Johnny"})", 400,
       "There is already a fix for \u201cJon\u201d."},
      {"/fixes/add", R"({"heard":"same","write":"same"})", 400,
       "A fix needs a different spelling."},
      {"/import", R"({"format":"xml","data":"[]"})", 400, "Import a .json or .csv file."},
      {"/import", R"({"format":"json","data":"{"})", 400, "This file is not valid JSON."},
  };
  for (const auto& c : cases) {
    auto reply = api.post(c.path, c.body);
    EXPECT_EQ(reply.status, c.status) << c.path << " " << c.body << ": " << reply.body;
    // Refusals of the reader are plain text and are compared by their start, since the details
    // after it may vary. Refusals of the store are JSON and must match in full. For status 400 the
    // first character decides: "not json" gets plain text, while the duplicate ostrel gets an
    // object with an error member.
    if (c.status >= 422 || (c.status == 400 && !reply.body.starts_with("{")))
      EXPECT_TRUE(reply.body.starts_with(c.text)) << c.path << " " << c.body << ": " << reply.body;
    else
      EXPECT_EQ(error_of(reply), c.text) << c.path << " " << c.body;
  }
  // The body is valid, but it is sent without a content type, and that alone is enough for a 415.
  auto untyped = api.harness.post("/dictation/lexicon/words/add", R"({"text":"a"})", std::nullopt);
  EXPECT_EQ(untyped.status, 415);
  EXPECT_EQ(api.lexicon(), before);
}

TEST(LexiconRoutes, SuppressSavesEvenATextAlreadyThere) {
  Api api;
  // The second round sends a text that is already suppressed: it is answered like the first, and
  // the trimmed text stays in the list once.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(api.ok_post("/suppress", R"({"text":" Ostrel "})").dump(), R"({"ok":true})");
  EXPECT_EQ(json::Sorted::parse(api.lexicon())["suppressed"], json::Sorted::array({"Ostrel"}));
}

TEST(LexiconRoutes, MigrationMovesAThousandWordsOnce) {
  Api api;
  // Numbers the words from word0, so that none is a duplicate and the count of added words equals
  // n.
  auto words = [](size_t n) {
    json::Sorted list = json::Sorted::array();
    for (size_t i = 0; i < n; ++i) list.push_back("word" + std::to_string(i));
    return json::Sorted{{"words", list}}.dump();
  };
  // One word over the limit refuses the whole list. The migrated flag must stay false, because
  // once it is set a later migration adds nothing.
  auto refused = api.post("/migrate", words(1001));
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(error_of(refused), "Too many words to move.");
  EXPECT_EQ(json::Sorted::parse(api.lexicon())["legacyMigrated"], false);

  // Exactly 1000 words are still within the limit.
  EXPECT_EQ(api.ok_post("/migrate", words(1000)).dump(), R"({"added":1000})");
  auto lexicon = json::Sorted::parse(api.lexicon());
  EXPECT_EQ(lexicon["legacyMigrated"], true);
  EXPECT_EQ(lexicon["words"].size(), 1000u);
  EXPECT_EQ(lexicon["words"][0]["source"], "migrated");
  EXPECT_EQ(lexicon["words"][0]["addedAt"], kWallNow);
  // The word is new, yet nothing is added: after the first successful migration the flag turns
  // every further one into an answer of zero.
  EXPECT_EQ(api.ok_post("/migrate", R"({"words":["fresh"]})").dump(), R"({"added":0})");
}

TEST(LexiconRoutes, ImportCountsWhatItAddsAndSkips) {
  Api api;
  // Gives the import something to run into: its "ann" matches this word except for case and is
  // skipped.
  api.ok_post("/words/add", R"({"text":"Ann"})");
  json::Sorted document = {
      {"words", json::Sorted::array({json::Sorted{{"text", "Ostrel"}, {"starred", true}},
                                     json::Sorted{{"text", "ann"}}})},
      {"fixes", json::Sorted::array({json::Sorted{{"heard", "jon"}, {"write", "John"}}})},
      {"phrases", json::Sorted::array({json::Sorted{{"cue", "sig"}, {"text", "Ann"}}})},
  };
  // `data` is a string that holds the document, not a nested object, so the document is dumped
  // first and the outer dump then escapes it.
  auto summary =
      api.ok_post("/import", json::Sorted{{"format", "json"}, {"data", document.dump()}}.dump());
  // Ostrel is the one word added and "ann" the one entry skipped; the fix and the phrase are both
  // new.
  EXPECT_EQ(summary.dump(), R"({"fixes":1,"phrases":1,"skipped":1,"words":1})");
  auto lexicon = json::Sorted::parse(api.lexicon());
  // Ann stands at index 0, so the imported Ostrel follows it at index 1.
  EXPECT_EQ(lexicon["words"][1]["source"], "imported");
  EXPECT_EQ(lexicon["words"][1]["starred"], true);
  // What the export writes, an import reads back.
  auto exported = api.harness.get("/dictation/lexicon/export").body;
  // A second, empty service takes the export. Both words count as added there and nothing is
  // skipped, so the export carried each entry in a form the import accepts.
  Api other;
  EXPECT_EQ(
      other.ok_post("/import", json::Sorted{{"format", "json"}, {"data", exported}}.dump()).dump(),
      R"({"fixes":1,"phrases":1,"skipped":0,"words":2})");
}

TEST(LexiconRoutes, AFailedSaveAnswers503AndChangesNothing) {
  // Set up without Api, because the harness here is built on the result of with_data_dir.
  Service s;
  testing_support::TempDir dir;
  // A folder inside the temporary one, so that the test can remove it and put a file in its place.
  const auto data = dir / "data";
  std::filesystem::create_directory(data);
  auto d = dictation::Dictation::with_data_dir(s.d, data);
  testing_support::RouteHarness harness{{.dictation = d}, dictation::routes::routes()};
  // A first save that succeeds shows that the folder worked before the test breaks it, and leaves
  // a word to remove later.
  ASSERT_EQ(harness.post("/dictation/lexicon/words/add", R"({"text":"Ostrel"})").status, 200);
  const std::string before = harness.get("/dictation/lexicon").body;

  // The data folder is gone and a file stands in its place: nothing can be written there.
  std::filesystem::remove_all(data);
  // With only the folder removed, a save might create it again; a file of the same name prevents
  // that.
  testing_support::write_file(data, "");
  // The removal needs the id of a stored word, or it would be answered with 404 before any save is
  // tried.
  const std::string id = json::Sorted::parse(before)["words"][0]["id"];
  for (const auto& [path, body] : std::vector<std::pair<std::string, std::string>>{
           {"/words/add", R"({"text":"Ann"})"},
           {"/words/remove", R"({"id":")" + id + "\"}"},
           {"/suppress", R"({"text":"Ann"})"},
           {"/migrate", R"({"words":["Ann"]})"},
       }) {
    auto reply = harness.post("/dictation/lexicon" + path, body);
    EXPECT_EQ(reply.status, 503) << path;
    EXPECT_EQ(error_of(reply), "Could not save your dictation words.") << path;
  }
  // The lexicon in memory is also unchanged, so a change that could not be saved is not shown as
  // if it had been kept.
  EXPECT_EQ(harness.get("/dictation/lexicon").body, before);
}

TEST(LexiconTryRoute, TheLocalStagesOnTypedText) {
  // "Scratch that" takes out the sentence before it along with itself: "Actually wait." goes and
  // "Send it today." stays. When nothing is left in front, the next sentence gets a capital, as in
  // "Buy bread".
  struct Case {
    std::string text;
    // Decides how spoken symbols are read: "ls dash la" becomes "ls -la" with it and stays as
    // typed without it.
    bool code;
    std::string result;
    // Counts the places where a cue was replaced, not the different phrases: "a sig b sig" gives 2
    // with one phrase.
    size_t phrases;
  } cases[] = {
      {"hello comma world period", false, "hello, world.", 0},
      {"Send it today. Actually wait. Scratch that. Send it tomorrow.", false,
       "Send it today. Send it tomorrow.", 0},
      {"buy milk. scratch that. buy bread", false, "Buy bread", 0},
      // Take-backs run with the clean-up on.
      {"meet on Monday, no, Tuesday", false, "meet on Tuesday", 0},
      {"at 3 pm actually 4 pm", false, "at 4 pm", 0},
      // Spoken lists run whatever the preferences say.
      {"Shopping list bullet eggs, bullet bread and bullet milk", false,
       "Shopping list:\n- Eggs\n- Bread\n- Milk", 0},
      {"Steps: number one open the file number two save it", false,
       "Steps:\n1. Open the file\n2. Save it", 0},
      // Code commands only with `code`.
      {"ls dash la", true, "ls -la", 0},
      {"ls dash la", false, "ls dash la", 0},
      {"snake case user id equals forty two", true, "user_id = 42", 0},
      // Fixes, after the other stages, on whole words.
      {"ask chat gpt now", false, "ask ChatGPT now", 0},
      {"ask chat, gpt", false, "ask chat, gpt", 0},
      // Quick phrases are counted and put back; the later stages leave them alone.
      {"thanks sig", false, "thanks Best regards", 1},
      {"a sig b sig", false, "a Best regards b Best regards", 2},
      {"braces: brace", false, "braces: {date}", 1},
  };
  Api api;
  // The heard form is two words, and they must stand side by side: "chat gpt" is rewritten, while
  // "chat, gpt" with a comma between is left alone.
  api.ok_post("/fixes/add", R"({"heard":"chat gpt","write":"ChatGPT"})");
  api.ok_post("/phrases/add", R"({"cue":"sig","text":"Best regards"})");
  // Doubled braces stand for literal ones, so this text comes out as {date} and not as a date.
  api.ok_post("/phrases/add", R"({"cue":"brace","text":"{{date}}"})");
  const std::string before = api.lexicon();
  for (const auto& c : cases) {
    auto reply = api.ok_post("/try", json::Sorted{{"text", c.text}, {"code", c.code}}.dump());
    // Fixes run last but do not change a quick phrase, which is put back exactly as it was stored.
    EXPECT_EQ(reply["text"], c.result) << c.text;
    EXPECT_EQ(reply["phrases"], c.phrases) << c.text;
  }
  // A trial counts no uses and keeps nothing.
  EXPECT_EQ(api.lexicon(), before);
  EXPECT_TRUE(api.s.history().empty());
}

TEST(LexiconTryRoute, ACueSaidTwiceIsExpandedForTheClockEachTime) {
  Api api;
  api.ok_post("/phrases/add", R"({"cue":"today","text":"it is {weekday}"})");
  auto reply = api.ok_post("/try", R"({"text":"today and today"})");
  EXPECT_EQ(reply["phrases"], 2);
  const std::string text = reply["text"];
  // A brace left in the text would mean that one of the two placeholders was not filled in.
  EXPECT_EQ(text.find('{'), std::string::npos) << text;
  // The part in front of " and " is the first expansion, such as "it is Monday"; the filled-in
  // phrase has no " and " of its own to confuse the search.
  const std::string first = text.substr(0, text.find(" and "));
  // The whole text must be that expansion twice, which fails if the second cue is left as spoken
  // or expanded differently.
  EXPECT_EQ(text, first + " and " + first);
  // English weekday names all end in "day", so the check holds whenever the test runs.
  EXPECT_TRUE(first.starts_with("it is ") && first.ends_with("day")) << text;
}

TEST(LexiconTryRoute, LengthAndTextChecks) {
  Api api;
  // Comes from the general text check, which runs before the try-out's own limit: 131,073
  // characters give this message and not the one about 4,000.
  const std::string kBad =
      "Dictation text is empty, too long or contains unsupported control characters.";
  const std::string kLong = "Try up to 4,000 characters.";
  // One code point that takes four bytes in UTF-8 and two units in UTF-16, so 4,000 of them tell a
  // count of characters apart from a count of either.
  const std::string astral = "\U0001F600";
  struct Case {
    std::string text;
    std::optional<std::string> error;
  } cases[] = {
      {std::string(4000, 'a'), std::nullopt},
      {std::string(4001, 'a'), kLong},
      // A character outside the Basic Multilingual Plane counts once.
      {[&] {
         // 4,000 of these are 16,000 bytes and are still accepted, so the limit does not count
         // bytes.
         std::string t;
         for (int i = 0; i < 4000; ++i) t += astral;
         return t;
       }(),
       std::nullopt},
      {[] {
         // Each addition is one accented letter in two bytes; 4,001 of them exceed the limit by a
         // single character.
         std::string t;
         for (int i = 0; i < 4001; ++i) t += "\xC3\xA9";
         return t;
       }(),
       kLong},
      {std::string(131'073, 'a'), kBad},
      {"   ", kBad},
      {"a\u0007b", kBad},
      {"a\u0085b", kBad},
  };
  for (const auto& c : cases) {
    // `code` is left out, which is allowed, although a null `code` is refused.
    auto reply = api.post("/try", json::Sorted{{"text", c.text}}.dump());
    if (c.error) {
      // The messages print the length of the text, since some of these texts would flood the log.
      EXPECT_EQ(reply.status, 400) << c.text.size();
      EXPECT_EQ(error_of(reply), *c.error) << c.text.size();
    } else {
      EXPECT_EQ(reply.status, 200) << c.text.size() << " " << reply.body.substr(0, 100);
    }
  }
}

// The filter looks at `write` alone, without regard to case or outer spaces. A suggestion goes
// when that text is a known word, the written form of a known fix or a suppressed text; its heard
// form plays no part.
TEST(DropKnown, KeepsOnlySuggestionsTheLexiconDoesNotCover) {
  using dictation::learn::Suggestion;
  using dictation::learn::SuggestionKind;
  // The filter works on a bare lexicon, so this test needs no service and no routes.
  dictation::lexicon::Lexicon lexicon;
  ASSERT_TRUE(lexicon.insert_word("Ostrel", false, Source::manual, 1));
  ASSERT_TRUE(lexicon.insert_fix("jon", "John", Source::manual, 1));
  lexicon.suppress_text("Annika");
  const std::vector<Suggestion> given = {
      {"ostril", " ostrel ", SuggestionKind::word},  // a known word, but for case and spaces
      {"Ostrel", "Ostrell", SuggestionKind::fix},    // its heard form is known, its write is not
      {"jonn", "JOHN", SuggestionKind::fix},         // a fix's written form
      {"john", "jon", SuggestionKind::fix},          // a fix's heard form is not known
      {"anika", "annika", SuggestionKind::word},     // suppressed
      {"x", "Y", SuggestionKind::word},
  };
  // The kept suggestions stay in their given order and are returned unchanged.
  const std::vector<Suggestion> kept = {given[1], given[3], given[5]};
  EXPECT_EQ(dictation::routes::drop_known(given, lexicon), kept);
  EXPECT_TRUE(dictation::routes::drop_known({}, lexicon).empty());
}

}  // namespace
