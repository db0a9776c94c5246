/*
 * Sends requests to the dictation preference and history routes through a harness and checks
 * statuses, JSON bodies and the files left on disk. Each test builds its own Api, whose two stores
 * share one temporary folder; a request runs through the harness into a lambda that calls the
 * route function with those stores and kNow. The tests also use the stores directly, to seed
 * entries and to see what a reply leaves out. Retention is judged against the time passed in, so
 * the order and age of the seeded entries decide the results.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/route.hpp"
#include "dictation/routes/history_routes.hpp"
#include "dictation/routes/preferences_routes.hpp"
#include "dictation/store/json_file.hpp"
#include "support/route_harness.hpp"
#include "support/temp_dir.hpp"

namespace dr = dictation::routes;
namespace dh = dictation::history;
namespace dp = dictation::prefs;
namespace fs = std::filesystem;
using dictation::prefs::Retention;
using testing_support::TempDir;

namespace {

// In milliseconds. It is large enough that going back ten days cannot wrap the unsigned value. The
// listing test spells the same number out in its expected body, so the two must change together.
constexpr uint64_t kNow = 10'000'000'000'000;

// The routes over stores of their own, as the dictation router will wrap them, with a fixed clock.
struct Api {
  // Member order matters: the folder must exist before the stores open on it, and because members
  // are destroyed in reverse it also outlives them. The harness comes last because its routes
  // refer back to this object.
  TempDir dir;
  dp::PrefsStore prefs = dp::PrefsStore::open(dir.path());
  dh::HistoryStore history = dh::HistoryStore::open(dir.path());
  testing_support::RouteHarness harness{{}, routes()};

  // Each lambda captures this, so a handler uses whatever the store members hold when the request
  // arrives. That lets a test replace history after the harness is built, but it also means an Api
  // must stay where it was constructed and not be copied or moved.
  app::Routes routes() {
    using Reply = models::Result<http::Response>;
    app::Routes r;
    r.push_back(app::get("/dictation/preferences", [this](app::AppState&, const app::Incoming&) {
      return Reply(app::answer(dr::preferences_reply(prefs)));
    }));
    r.push_back(app::post_json<dp::PreferencesPatch>(
        "/dictation/preferences",
        [this](app::AppState&, const app::Incoming&, const dp::PreferencesPatch& patch) {
          return app::answer(dr::update_preferences(prefs, history, patch, kNow));
        }));
    r.push_back(app::get_query<dr::HistoryQuery>(
        "/dictation/history",
        [this](app::AppState&, const app::Incoming&, const dr::HistoryQuery& q) {
          return Reply(app::answer(dr::history_listing(history, prefs, q, kNow)));
        }));
    r.push_back(
        app::post_raw("/dictation/history/delete", [this](app::AppState&, const app::Incoming& in) {
          return app::answer(dr::delete_history(history, in.request.body));
        }));
    r.push_back(
        app::post_raw("/dictation/history/clear", [this](app::AppState&, const app::Incoming&) {
          return app::answer(dr::clear_history(history));
        }));
    return r;
  }

  // Stores directly, without going through a route, and under month retention whatever the
  // preferences say. Pruning is relative to `at`, so older entries must be added before newer
  // ones. A failed add is recorded as a test failure and gives an empty id instead of throwing.
  std::string add(std::string_view text, uint64_t at = kNow) {
    auto id = history.add({text, text, 2000, std::nullopt, dh::Kind::dictation, false},
                          Retention::month, true, at);
    EXPECT_TRUE(id);
    return id.value_or("");
  }
  // Counts through the route, so the current retention preference applies. The limit of 1000 keeps
  // the default of 100 from hiding entries.
  size_t entries(std::string target = "/dictation/history?limit=1000") const {
    auto reply = harness.get(std::move(target));
    EXPECT_EQ(reply.status, 200) << reply.body;
    return models::json::Sorted::parse(reply.body)["entries"].size();
  }
};

}  // namespace

TEST(PreferencesRoutes, GetAnswersTheSettingsSortedWithTheTranscriptionMember) {
  Api api;
  auto reply = api.harness.get("/dictation/preferences");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body,
            R"({"appModes":[],"cleanup":"polished","history":"week","insertion":"pasteAndRestore",)"
            R"("learn":true,"modes":{"code":"code","documents":"polished","email":"polished",)"
            R"("messages":"relaxed","other":"polished","teamChat":"relaxed","terminal":"exact"},)"
            R"("nearbyText":"localOnly","private":false,"quietVoice":false,"sounds":true,)"
            R"("transcription":"own-key","voiceEdit":true})");
  // Reading the defaults must not write them: the file first appears with a change.
  EXPECT_FALSE(fs::exists(api.dir / "dictation-preferences.json"));
}

TEST(PreferencesRoutes, PostChangesSavesAndPrunesTheHistory) {
  Api api;
  api.add("ten days old", kNow - 10 * dh::kDayMs);  // oldest first: each add prunes at its time
  api.add("recent", kNow - 1);
  // An empty change answers the settings without `transcription`, writes the file and prunes.
  auto reply = api.harness.post("/dictation/preferences", "{}");
  EXPECT_EQ(reply.status, 200);
  auto body = models::json::Sorted::parse(reply.body);
  EXPECT_FALSE(body.contains("transcription"));
  // The GET body has twelve members; without transcription eleven are left.
  EXPECT_EQ(body.size(), 11u);
  EXPECT_TRUE(fs::exists(api.dir / "dictation-preferences.json"));
  // Listing with month retention would still show a ten-day-old entry that was only filtered out.
  // One result proves that the default week retention really removed it from the store.
  EXPECT_EQ(api.history.list(std::nullopt, 10, Retention::month, kNow).size(), 1u);

  reply = api.harness.post("/dictation/preferences", R"({"history":"day","sounds":false})");
  EXPECT_EQ(reply.status, 200);
  EXPECT_TRUE(reply.body.find(R"("history":"day")") != std::string::npos) << reply.body;
  EXPECT_FALSE(api.prefs.get().sounds);
  // The remaining entry is one millisecond old, so a day's retention keeps it.
  EXPECT_EQ(api.entries(), 1u);

  reply = api.harness.post("/dictation/preferences", R"({"history":"off"})");
  EXPECT_EQ(reply.status, 200);
  // Turning history off deletes the file rather than leaving an empty list in it.
  EXPECT_FALSE(fs::exists(api.dir / "dictation-history.json"));
  EXPECT_TRUE(api.history.list(std::nullopt, 10, Retention::month, kNow).empty());
}

TEST(PreferencesRoutes, PrivateClearsTheHistoryOnEveryAcceptedPost) {
  Api api;
  // Sharing is set while private is still off; the next test gets a 400 for the same patch with
  // private on. The later check then shows that turning private on leaves the stored nearbyText
  // value as it was.
  ASSERT_EQ(api.harness.post("/dictation/preferences", R"({"nearbyText":"share"})").status, 200);
  api.add("one");
  auto reply = api.harness.post("/dictation/preferences", R"({"private":true})");
  EXPECT_EQ(reply.status, 200);
  EXPECT_TRUE(reply.body.find(R"("nearbyText":"share")") != std::string::npos) << reply.body;
  EXPECT_TRUE(api.history.list(std::nullopt, 10, Retention::month, kNow).empty());
  EXPECT_FALSE(fs::exists(api.dir / "dictation-history.json"));
}

TEST(PreferencesRoutes, RefusalsChangeNeitherSettingsNorHistory) {
  Api api;
  api.add("kept");
  // This accepted post clears "kept", so the single entry counted further down is "kept again".
  // Since private stays on, a refused post that still ran the clearing step would bring that count
  // to zero.
  ASSERT_EQ(
      api.harness.post("/dictation/preferences", R"({"private":true,"history":"month"})").status,
      200);
  api.add("kept again");
  const std::string before = api.harness.get("/dictation/preferences").body;
  // 422 is for JSON that parses but does not fit the patch, such as an unknown member. 400 is for
  // text that is not JSON and for patches refused over their values or the settings in force.
  struct Case {
    std::string body;
    int status;
  } cases[] = {
      {R"({"modes":{"messages":"exact"}})", 422},
      {R"({"colour":"red"})", 422},
      {R"({"nearbyText":"share"})", 400},
      {R"({"appModes":[{"app":"a/b","mode":"code"}]})", 400},
      {"not json", 400},
  };
  for (const Case& c : cases) {
    auto reply = api.harness.post("/dictation/preferences", c.body);
    EXPECT_EQ(reply.status, c.status) << c.body << " " << reply.body;
  }
  EXPECT_EQ(api.harness.get("/dictation/preferences").body, before);
  EXPECT_EQ(api.history.list(std::nullopt, 10, Retention::month, kNow).size(), 1u);

  // A failed save: 503, and the old settings still answer.
  fs::remove(api.dir / "dictation-preferences.json");
  // A non-empty folder under the file's name can neither be replaced by a file nor removed by a
  // plain delete, so the save fails even for root, where permission bits would not stop it.
  fs::create_directory(api.dir / "dictation-preferences.json");
  testing_support::write_file(api.dir / "dictation-preferences.json" / "inside", "x");
  auto reply = api.harness.post("/dictation/preferences", R"({"private":false})");
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(reply.body, R"({"error":"Could not save dictation preferences."})");
  EXPECT_EQ(api.harness.get("/dictation/preferences").body, before);
  EXPECT_EQ(api.history.list(std::nullopt, 10, Retention::month, kNow).size(), 1u);
}

TEST(HistoryRoutes, ListsSortedEntriesWithRetentionAndStats) {
  Api api;
  const std::string id = api.add("Hello there");
  // Supplies the method and finishMs members of the expected entry.
  api.history.mark(id, dh::Method::direct, 42);
  auto reply = api.harness.get("/dictation/history");
  EXPECT_EQ(reply.status, 200);
  // The retention shown is the preference (week), not the month used when adding. wordsPerMinute
  // is null here, although two words in 2000 ms would work out at 60.
  EXPECT_EQ(reply.body,
            R"({"entries":[{"at":10000000000000,"durationMs":2000,"finishMs":42,"id":")" + id +
                R"(","kind":"dictation","method":"direct","original":"Hello there",)"
                R"("text":"Hello there","words":2}],"retention":"week",)"
                R"("stats":{"weekDictations":1,"weekWords":2,"wordsPerMinute":null}})");
}

TEST(HistoryRoutes, TheQueryStringDecidesSearchAndLimit) {
  Api api;
  const std::string q200(200, 'q');
  std::vector<dh::Entry> entries;
  // 1100 entries exceed the largest limit of 1000, so the cap shows. They lie one millisecond
  // apart, all well inside the default week, and each search text occurs in exactly one of them.
  for (int i = 0; i < 1100; ++i) {
    dh::Entry e;
    e.id = "e" + std::to_string(i);
    e.at = kNow - i;
    e.text = e.original = i == 7 ? "Needle in it" : i == 9 ? q200 : "hay";
    entries.push_back(std::move(e));
  }
  ASSERT_TRUE(dictation::store::write_json(api.dir / "dictation-history.json",
                                           dh::HistoryFile{1, std::move(entries)}, "history"));
  // The file was written behind the open store's back, so a fresh store is opened on it; the
  // handlers pick it up through the member.
  api.history = dh::HistoryStore::open(api.dir.path());
  // A numeric limit out of range is clamped: 0 gives 1 and 5000 gives 1000. "%20NEEDLE+" decodes
  // to the word with a space on either side and still matches, so the search trims and ignores
  // case. A blank query counts as none. So does one of 201 characters, which gives the default 100
  // entries, while 200 characters are still searched for.
  struct Case {
    std::string target;
    size_t entries;
  } cases[] = {
      {"/dictation/history", 100},
      {"/dictation/history?limit=0", 1},
      {"/dictation/history?limit=5000", 1000},
      {"/dictation/history?limit=3&other=x", 3},
      {"/dictation/history?query=%20NEEDLE+", 1},
      {"/dictation/history?query=+++", 100},
      {"/dictation/history?query=" + q200, 1},
      {"/dictation/history?query=" + q200 + "q", 100},
  };
  for (const Case& c : cases) EXPECT_EQ(api.entries(c.target), c.entries) << c.target;
  // Unlike a limit that is merely too large, these are refused: negative, not a number, empty,
  // given twice, or too big for 64 bits.
  for (const char* bad : {"/dictation/history?limit=-1", "/dictation/history?limit=ten",
                          "/dictation/history?limit=", "/dictation/history?limit=1&limit=2",
                          "/dictation/history?limit=99999999999999999999"}) {
    auto reply = api.harness.get(bad);
    EXPECT_EQ(reply.status, 400) << bad << " " << reply.body;
  }
}

TEST(HistoryRoutes, RetentionOffAndEntriesOutsideTheWindowAreLeftOut) {
  Api api;
  api.add("old", kNow - 2 * dh::kDayMs);
  api.add("recent", kNow - 1);
  // The file keeps the older entry; a day's view leaves it out of entries and stats.
  dp::PreferencesPatch day;
  day.history = Retention::day;
  // Updating the store directly skips the pruning that the preferences route does, so both entries
  // stay stored and only the listing can leave one out.
  ASSERT_TRUE(api.prefs.update(day));
  auto body = models::json::Sorted::parse(api.harness.get("/dictation/history").body);
  EXPECT_EQ(body["entries"].size(), 1u);
  // Two days old is within the week, yet the entry is not counted: the stats cover only what the
  // retention window lets through.
  EXPECT_EQ(body["stats"]["weekDictations"], 1);
  EXPECT_EQ(body["retention"], "day");
  EXPECT_EQ(api.history.list(std::nullopt, 10, Retention::month, kNow).size(), 2u);

  dp::PreferencesPatch off;
  off.history = Retention::off;
  ASSERT_TRUE(api.prefs.update(off));
  // Both entries are still stored, but retention off hides them and brings the stats to zero.
  EXPECT_EQ(api.harness.get("/dictation/history").body,
            R"({"entries":[],"retention":"off",)"
            R"("stats":{"weekDictations":0,"weekWords":0,"wordsPerMinute":null}})");
}

TEST(HistoryRoutes, DeleteAndClearAnswerOk) {
  Api api;
  const std::string id = api.add("one");
  api.add("two");
  // Deleting an id that does not exist is a success and removes nothing, so a client may repeat a
  // delete.
  auto reply = api.harness.post("/dictation/history/delete", "no-such-id");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"ok":true})");
  EXPECT_EQ(api.harness.post("/dictation/history/delete", id).body, R"({"ok":true})");
  EXPECT_EQ(api.entries(), 1u);
  EXPECT_EQ(api.harness.post("/dictation/history/clear", "").body, R"({"ok":true})");
  EXPECT_FALSE(fs::exists(api.dir / "dictation-history.json"));
  // Clearing again with the file already gone also succeeds.
  EXPECT_EQ(api.harness.post("/dictation/history/clear", "").body, R"({"ok":true})");

  // Store errors pass through.
  api.add("three");
  fs::remove(api.dir / "dictation-history.json");
  fs::create_directory(api.dir / "dictation-history.json");
  testing_support::write_file(api.dir / "dictation-history.json" / "inside", "x");
  reply = api.harness.post("/dictation/history/clear", "");
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(reply.body, R"({"error":"Could not clear your dictation history."})");
  // The id matches nothing, but the delete still reports the failing save.
  reply = api.harness.post("/dictation/history/delete", "x");
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(reply.body, R"({"error":"Could not save your dictation history."})");
}
