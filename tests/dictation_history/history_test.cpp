/*
 * Drives the dictation history through its public calls and checks both the list in memory and the
 * JSON file behind it. Pruning is tested first on plain vectors; the store tests then show when
 * those rules reach the file and when they shape only a returned view. Tests on disk use a
 * temporary folder of their own, and seeded files must be written before the store that reads them
 * is opened. The time is passed into each call that needs it, so window edges can be tested to the
 * millisecond.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dictation/history/entry.hpp"
#include "dictation/history/history_store.hpp"
#include "dictation/store/json_file.hpp"
#include "models/ids.hpp"
#include "support/temp_dir.hpp"

namespace dh = dictation::history;
namespace fs = std::filesystem;
namespace json = models::json;
using dictation::apps::Category;
using dictation::prefs::Retention;
using models::AppError;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// A fixed time in milliseconds. It is large enough that taking weeks or a month from it cannot
// wrap the unsigned value.
constexpr uint64_t kNow = 10'000'000'000'000;

dh::Entry entry(std::string id, uint64_t at, std::string text = "hello there") {
  dh::Entry e;
  e.id = std::move(id);
  e.at = at;
  // Words are counted and the original copied before `text` is moved from; moving it earlier could
  // leave both empty.
  e.words = dh::word_count(text);
  e.original = text;
  e.text = std::move(text);
  return e;
}

std::vector<std::string> ids(const std::vector<dh::Entry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.id);
  return out;
}

// The same text serves as what was heard and as the final text. The default of two seconds is long
// enough to count towards the pace in stats().
dh::NewEntry dictated(std::string_view text, uint64_t duration_ms = 2000) {
  return {text, text, duration_ms, Category::email, dh::Kind::dictation, false};
}

// A history file written directly, as a store would.
void seed(const fs::path& dir, std::vector<dh::Entry> entries) {
  // Entries are written in the order given, neither sorted nor pruned, which add() would not
  // allow. A failed ASSERT leaves only this helper, not the test that called it.
  ASSERT_TRUE(dictation::store::write_json(dir / "dictation-history.json",
                                           dh::HistoryFile{1, std::move(entries)}, "seed"));
}

// A directory is listed in no fixed order, so callers check the number of copies or read a lone
// one.
std::vector<fs::path> set_aside(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with("dictation-history.json.unreadable-"))
      out.push_back(e.path());
  return out;
}

// A store on a folder of its own; `break_saves` puts a folder where the file goes.
struct StoreOnDisk {
  // `dir` must stay the first member: `file` and `store` are initialised from it, in the order of
  // declaration, and it is destroyed after them.
  TempDir dir;
  fs::path file = dir / "dictation-history.json";
  dh::HistoryStore store = dh::HistoryStore::open(dir.path());

  // Needs a file already saved, since fs::rename throws when there is none. The file placed inside
  // matters as well: an empty folder could be deleted by a plain remove, and then clear() would
  // not fail.
  void break_saves() {
    fs::rename(file, dir / "kept.json");
    fs::create_directory(file);
    write_file(file / "inside", "x");
  }
};

}  // namespace

TEST(HistoryPrune, KeepsTheWindowAndAMinuteAheadNewestFirst) {
  std::vector<dh::Entry> list = {
      entry("week-old", kNow - dh::kWeekMs),
      entry("almost-week", kNow - dh::kWeekMs + 1),
      entry("ahead-60000", kNow + 60000),
      entry("ahead-60001", kNow + 60001),
      entry("now-a", kNow),
      entry("now-b", kNow),
  };
  dh::prune(list, Retention::week, kNow);
  // An entry exactly one week old is dropped and one a millisecond younger stays. Ahead of the
  // clock the limit is inclusive: 60,000 ms stays, 60,001 goes. "now-a" and "now-b" share a stamp
  // and keep their order.
  EXPECT_EQ(ids(list), (std::vector<std::string>{"ahead-60000", "now-a", "now-b", "almost-week"}));

  std::vector<dh::Entry> day = {entry("a", kNow - dh::kDayMs + 1), entry("b", kNow - dh::kDayMs)};
  dh::prune(day, Retention::day, kNow);
  EXPECT_EQ(ids(day), std::vector<std::string>{"a"});
  std::vector<dh::Entry> month = {entry("a", kNow - dh::kMonthMs + 1),
                                  entry("b", kNow - dh::kMonthMs)};
  dh::prune(month, Retention::month, kNow);
  EXPECT_EQ(ids(month), std::vector<std::string>{"a"});
  // The list still holds "a" here, and retention off removes even an entry inside every window.
  dh::prune(month, Retention::off, kNow);
  EXPECT_TRUE(month.empty());
  // A clock before the entries' stamps neither wraps nor keeps what lies far ahead.
  std::vector<dh::Entry> early = {entry("a", 0), entry("b", 60001)};
  dh::prune(early, Retention::week, 0);
  EXPECT_EQ(ids(early), std::vector<std::string>{"a"});
}

TEST(HistoryPrune, HoldsAThousandEntriesAndFourMebibytesOfText) {
  std::vector<dh::Entry> list;
  // Integer division gives the entries their stamps in pairs: e0 and e1 at kNow - 1000, e2 and e3
  // one millisecond later, up to e1000 alone at kNow - 500.
  for (int i = 0; i < 1001; ++i)
    list.push_back(entry("e" + std::to_string(i), kNow - 1000 + i / 2));
  dh::prune(list, Retention::week, kNow);
  ASSERT_EQ(list.size(), 1000u);
  // Newest first; equal stamps keep their order, so of e0 and e1 (the oldest) e1 is cut.
  EXPECT_EQ(ids({list.begin(), list.begin() + 3}),
            (std::vector<std::string>{"e1000", "e998", "e999"}));
  EXPECT_EQ(list.back().id, "e0");

  // 125,000 four-byte characters in each text: 1,000,000 bytes an entry with both texts.
  std::string big;
  for (int i = 0; i < 125000; ++i) big += "\U0001F600";
  std::vector<dh::Entry> heavy;
  for (int i = 0; i < 6; ++i) heavy.push_back(entry("h" + std::to_string(i), kNow - i, big));
  dh::prune(heavy, Retention::week, kNow);
  // Each entry counts 1,000,160 bytes, its two texts plus an overhead of 160. Four make 4,000,640,
  // under the limit of 4,194,304; a fifth would bring 5,000,800.
  EXPECT_EQ(ids(heavy), (std::vector<std::string>{"h0", "h1", "h2", "h3"}));  // 4,000,640 bytes

  // A total of exactly 4 MiB stays.
  std::vector<dh::Entry> exact = {entry("x", kNow, ""), entry("y", kNow - 1, "")};
  // The originals are empty, so the total is this text, one byte for "b" and two overheads, which
  // is exactly the limit. With "bb" it is one byte over, and one entry has to go.
  exact[0].text = std::string(dh::kMaxTotalBytes - 2 * dh::kEntryOverhead - 1, 'a');
  exact[1].text = "b";
  dh::prune(exact, Retention::week, kNow);
  EXPECT_EQ(exact.size(), 2u);
  exact[1].text = "bb";
  dh::prune(exact, Retention::week, kNow);
  EXPECT_EQ(exact.size(), 1u);
}

TEST(HistoryStore, AddRecordsTheEntryAndWritesTheFile) {
  StoreOnDisk disk;
  // The final text has two words and the original three, so the `words` value of 2 in the file
  // shows which of them is counted.
  auto id = disk.store.add(
      {"uh send it", "Send it.", 2500, Category::teamChat, dh::Kind::dictation, false},
      Retention::week, true, kNow);
  ASSERT_TRUE(id);
  EXPECT_TRUE(models::parses_as_uuid(*id));
  EXPECT_EQ(id->size(), 36u);
  auto edit_id =
      disk.store.add({"make it formal", "Please send it.", 0, std::nullopt, dh::Kind::edit, true},
                     Retention::week, true, kNow + 1);
  ASSERT_TRUE(edit_id);
  // The marked entry is no longer the newest, so this also shows that mark() finds its entry by
  // id.
  disk.store.mark(*id, dh::Method::paste, 345);
  // Newest first, with unset fields left out and not written as null: the edit has no category,
  // method or finishMs. `cancelled` appears only when true.
  EXPECT_EQ(read_file(disk.file),
            R"({"version":1,"entries":[{"id":")" + *edit_id +
                R"(","at":10000000000001,"kind":"edit","words":3,"durationMs":0,)"
                R"("original":"make it formal","text":"Please send it.","cancelled":true},)"
                R"({"id":")" +
                *id +
                R"(","at":10000000000000,"kind":"dictation","words":2,"durationMs":2500,)"
                R"("category":"teamChat","original":"uh send it","text":"Send it.",)"
                R"("method":"paste","finishMs":345}]})");
  // Only the owner may read or write the file, as it holds what the user said.
  EXPECT_EQ(fs::status(disk.file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  auto reopened = dh::HistoryStore::open(disk.dir.path());
  // The edit is stamped one millisecond after the `now` passed here; the minute allowed ahead
  // keeps it in both lists.
  EXPECT_EQ(reopened.list(std::nullopt, 10, Retention::week, kNow),
            disk.store.list(std::nullopt, 10, Retention::week, kNow));
}

TEST(HistoryStore, LongTextsAreCutAndCountedWhole) {
  dh::HistoryStore store;
  std::string text;
  // Each round adds a one-letter word and a space, so 65,536 rounds give 131,072 characters, and
  // the "x" after them is both the last character and the last word.
  for (int i = 0; i < 65536; ++i) text += "w ";
  text += "x";  // 131,073 characters, 65,537 words
  ASSERT_TRUE(store.add(dictated(text), Retention::week, true, kNow));
  auto stored = store.list(std::nullopt, 1, Retention::week, kNow).at(0);
  EXPECT_EQ(stored.text, text.substr(0, dh::kMaxEntryChars));
  EXPECT_EQ(stored.original.size(), dh::kMaxEntryChars);
  // Counted on the full text: a count taken after the cut would miss at least the last word.
  EXPECT_EQ(stored.words, 65537u);
  // Words as dictation counts them: apostrophes belong to words, runs of them alone do not count.
  EXPECT_EQ(dh::word_count("Don\u2019t 'stop' NOW, caf\u00e9 42 ''"), 5u);
}

TEST(HistoryStore, WithoutKeepAddEmptiesTheHistoryAndGivesNoId) {
  StoreOnDisk disk;
  EXPECT_FALSE(disk.store.add(dictated("one"), Retention::week, false, kNow));
  EXPECT_TRUE(fs::is_empty(disk.dir.path()));  // nothing was there, nothing is touched

  ASSERT_TRUE(disk.store.add(dictated("one"), Retention::week, true, kNow));
  ASSERT_TRUE(fs::exists(disk.file));
  // The missing id is no sign of failure here: the call records nothing and deletes what was
  // there, which the next two checks confirm.
  EXPECT_FALSE(disk.store.add(dictated("two"), Retention::off, false, kNow));
  EXPECT_FALSE(fs::exists(disk.file));
  EXPECT_TRUE(disk.store.list(std::nullopt, 10, Retention::week, kNow).empty());
}

TEST(HistoryStore, ListSearchesTextAndOriginalAndClampsTheLimit) {
  dh::HistoryStore store;
  ASSERT_TRUE(
      store.add({"raw Stra\u00dfe", "Final text", 1000, std::nullopt, dh::Kind::dictation, false},
                Retention::week, true, kNow - 2));
  ASSERT_TRUE(
      store.add({"first draft", "Meet the TEAM", 1000, std::nullopt, dh::Kind::dictation, false},
                Retention::week, true, kNow - 1));
  ASSERT_TRUE(store.add(dictated("nothing here"), Retention::week, true, kNow));
  // The entries are compared by final text, even where the match was found in the original.
  auto texts = [&](std::optional<std::string_view> q, size_t limit) {
    std::vector<std::string> out;
    for (const auto& e : store.list(q, limit, Retention::week, kNow)) out.push_back(e.text);
    return out;
  };
  using V = std::vector<std::string>;
  // The query is trimmed and both sides are lower-cased, so it is searched as "the team".
  EXPECT_EQ(texts("  tHe Team ", 10), V{"Meet the TEAM"});
  EXPECT_EQ(texts("STRASSE", 10), V{});  // lower-casing, not case folding
  EXPECT_EQ(texts("stra\u00dfe", 10), V{"Final text"});
  EXPECT_EQ(texts("DRAFT", 10), V{"Meet the TEAM"});
  // A query of spaces is empty once trimmed and filters nothing.
  EXPECT_EQ(texts("   ", 10), (V{"nothing here", "Meet the TEAM", "Final text"}));
  // A limit of 0 is raised to 1, so the newest entry still comes back.
  EXPECT_EQ(texts(std::nullopt, 0), V{"nothing here"});
  // All three texts contain an "e"; the limit keeps the two newest matches.
  EXPECT_EQ(texts("e", 2), (V{"nothing here", "Meet the TEAM"}));

  // With the three entries above this makes 1,103 additions, yet a request for 5,000 returns
  // 1,000.
  for (int i = 0; i < 1100; ++i) ASSERT_TRUE(store.add(dictated("x"), Retention::week, true, kNow));
  EXPECT_EQ(store.list(std::nullopt, 5000, Retention::week, kNow).size(), 1000u);
}

TEST(HistoryStore, ViewsPruneACopyAndLeaveTheFileAlone) {
  StoreOnDisk disk;
  seed(disk.dir.path(), {entry("old", kNow - 2 * dh::kWeekMs), entry("new", kNow - 1)});
  // The fixture's own store was opened while the folder was empty, so the seeded file needs a
  // store opened after it.
  auto store = dh::HistoryStore::open(disk.dir.path());
  const std::string before = read_file(disk.file);
  EXPECT_EQ(ids(store.list(std::nullopt, 10, Retention::week, kNow)),
            std::vector<std::string>{"new"});
  // The week view above left this entry out; it reappears under month retention because that view
  // pruned a copy and not the stored list.
  EXPECT_EQ(ids(store.list(std::nullopt, 10, Retention::month, kNow)),
            (std::vector<std::string>{"new", "old"}));
  EXPECT_TRUE(store.list(std::nullopt, 10, Retention::off, kNow).empty());
  EXPECT_EQ(store.last(Retention::week, kNow)->id, "new");
  EXPECT_EQ(read_file(disk.file), before);
}

TEST(HistoryStore, LastSkipsCancelledEntries) {
  dh::HistoryStore store;
  // An empty history has no last entry, and the result is empty rather than an error.
  EXPECT_FALSE(store.last(Retention::week, kNow));
  auto a = *store.add(dictated("first"), Retention::week, true, kNow - 1);
  auto b = *store.add(dictated("second"), Retention::week, true, kNow);
  ASSERT_TRUE(store.cancel(b));
  EXPECT_EQ(store.last(Retention::week, kNow)->id, a);
  ASSERT_TRUE(store.cancel(a));
  // Both entries are still in the history, but with each of them cancelled there is nothing to
  // return.
  EXPECT_FALSE(store.last(Retention::week, kNow));
}

TEST(HistoryStore, StatsCountTheWeeksDictationsAndTheirPace) {
  // Each call fills a fresh store in memory, so cases cannot affect one another. `ages` may be
  // shorter than `added`; an entry without an age is stamped kNow.
  auto stats_of = [](std::vector<dh::NewEntry> added, std::vector<uint64_t> ages = {}) {
    dh::HistoryStore store;
    for (size_t i = 0; i < added.size(); ++i) {
      const uint64_t age = i < ages.size() ? ages[i] : 0;
      // Month retention lets an entry exactly one week old be stored, so that leaving it out is
      // the work of stats() and not of pruning.
      auto id = store.add(added[i], Retention::month, true, kNow - age);
      EXPECT_TRUE(id);
    }
    return store.stats(Retention::month, kNow);
  };
  const std::string words250 = [] {
    std::string s;
    for (int i = 0; i < 250; ++i) s += "word ";
    return s;
  }();
  using S = dh::Stats;
  EXPECT_EQ(stats_of({}), (S{0, 0, std::nullopt}));
  // 250 words in 10 seconds is 25 a second, or 1,500 a minute.
  EXPECT_EQ(stats_of({dictated(words250, 10000)}), (S{250, 1, 1500}));
  // One millisecond less than ten seconds of recording gives no pace, while the words and the
  // dictation still count.
  EXPECT_EQ(stats_of({dictated(words250, 9999)}), (S{250, 1, std::nullopt}));
  // A recording under a second counts for the figures but not for the pace.
  EXPECT_EQ(stats_of({dictated(words250, 10000), dictated("one two", 999)}), (S{252, 2, 1500}));
  // dictated() makes an ordinary dictation, so the edit and the cancelled one each differ from a
  // counted entry in a single field.
  dh::NewEntry edit = dictated(words250, 10000);
  edit.kind = dh::Kind::edit;
  dh::NewEntry cancelled = dictated(words250, 10000);
  cancelled.cancelled = true;
  EXPECT_EQ(stats_of({edit, cancelled}), (S{0, 0, std::nullopt}));
  // Older than a week: outside the figures even under month retention.
  EXPECT_EQ(stats_of({dictated(words250, 10000)}, {dh::kWeekMs}), (S{0, 0, std::nullopt}));
  // Rounded halves away from zero: 1 word in 40 seconds is 1.5 words a minute.
  EXPECT_EQ(stats_of({dictated("one", 40000)}), (S{1, 1, 2}));
  // A missing pace is written as null, unlike the history file, where unset fields are left out.
  EXPECT_EQ(json::dump(json::write<json::Sorted>(S{3, 1, std::nullopt})),
            R"({"weekDictations":1,"weekWords":3,"wordsPerMinute":null})");
}

TEST(HistoryStore, CancelAndMark) {
  StoreOnDisk disk;
  auto id = *disk.store.add(dictated("one"), Retention::week, true, kNow);
  // An unknown id gives false, which a caller cannot tell from a failed save.
  EXPECT_FALSE(disk.store.cancel("no-such-id"));
  EXPECT_TRUE(disk.store.cancel(id));
  EXPECT_TRUE(disk.store.list(std::nullopt, 1, Retention::week, kNow)[0].cancelled);
  // Already cancelled: true, and the file is not written again.
  fs::remove(disk.file);
  EXPECT_TRUE(disk.store.cancel(id));
  // The deleted file serves as a probe: any save would have created it again.
  EXPECT_FALSE(fs::exists(disk.file));

  // The file is still missing at this point. A mark saves the whole history, so the store reopened
  // below finds the entry again.
  disk.store.mark(id, dh::Method::direct, 12);
  disk.store.mark(id, dh::Method::paste, std::nullopt);  // the last mark wins, finishMs cleared
  auto marked = disk.store.list(std::nullopt, 1, Retention::week, kNow)[0];
  EXPECT_EQ(marked.method, dh::Method::paste);
  EXPECT_FALSE(marked.finish_ms);
  EXPECT_EQ(dh::HistoryStore::open(disk.dir.path()).list(std::nullopt, 1, Retention::week, kNow)[0],
            marked);
  const std::string saved = read_file(disk.file);
  // mark() returns nothing, so an unknown id shows only in the file staying the same.
  disk.store.mark("no-such-id", dh::Method::direct, 1);
  EXPECT_EQ(read_file(disk.file), saved);
}

TEST(HistoryStore, RemoveAndClear) {
  StoreOnDisk disk;
  auto id = *disk.store.add(dictated("one"), Retention::week, true, kNow);
  // An id no entry has succeeds, and the file is rewritten.
  fs::remove(disk.file);
  EXPECT_TRUE(disk.store.remove("no-such-id"));
  EXPECT_TRUE(fs::exists(disk.file));
  // Removing the only entry removes the file.
  EXPECT_TRUE(disk.store.remove(id));
  EXPECT_FALSE(fs::exists(disk.file));
  EXPECT_TRUE(disk.store.list(std::nullopt, 10, Retention::week, kNow).empty());
  // Clearing succeeds even when the history is empty and its file already gone.
  EXPECT_TRUE(disk.store.clear());

  // Every entry with the id goes.
  seed(disk.dir.path(), {entry("twin", kNow), entry("other", kNow), entry("twin", kNow - 1)});
  auto store = dh::HistoryStore::open(disk.dir.path());
  ASSERT_TRUE(store.remove("twin"));
  EXPECT_EQ(ids(store.list(std::nullopt, 10, Retention::week, kNow)),
            std::vector<std::string>{"other"});
  ASSERT_TRUE(store.clear());
  EXPECT_FALSE(fs::exists(disk.file));
}

TEST(HistoryStore, EnforceWritesOnlyWhenItRemovesSomething) {
  StoreOnDisk disk;
  // Oldest first in the file: enforcing without removing anything leaves it so.
  seed(disk.dir.path(), {entry("old", kNow - 2 * dh::kWeekMs), entry("new", kNow - 1)});
  auto store = dh::HistoryStore::open(disk.dir.path());
  const std::string before = read_file(disk.file);
  ASSERT_TRUE(store.enforce(Retention::month, kNow));
  EXPECT_EQ(read_file(disk.file), before);

  ASSERT_TRUE(store.enforce(Retention::week, kNow));
  auto reopened = dh::HistoryStore::open(disk.dir.path());
  // Read with month retention on purpose: a week view would hide the old entry even if it were
  // still in the file.
  EXPECT_EQ(ids(reopened.list(std::nullopt, 10, Retention::month, kNow)),
            std::vector<std::string>{"new"});
  ASSERT_TRUE(store.enforce(Retention::off, kNow));
  EXPECT_FALSE(fs::exists(disk.file));
}

TEST(HistoryStore, AFailedSaveLeavesMemoryAsItWas) {
  StoreOnDisk disk;
  // Half a week old: recent enough for add() to keep under week retention, too old for the one-day
  // enforce() below, which therefore has something to remove and must try to save.
  auto old = *disk.store.add(dictated("two"), Retention::week, true, kNow - dh::kWeekMs / 2);
  auto id = *disk.store.add(dictated("one"), Retention::week, true, kNow);
  const auto before = disk.store.list(std::nullopt, 10, Retention::month, kNow);
  ASSERT_EQ(before.size(), 2u);
  // Done after both adds, so there is a saved file to move away and a list in memory to protect.
  disk.break_saves();
  const auto save_failed = AppError::storage("Could not save your dictation history.");
  const auto clear_failed = AppError::storage("Could not clear your dictation history.");

  EXPECT_FALSE(disk.store.add(dictated("three"), Retention::week, true, kNow));
  // A failed mark has no return value to show it; the comparison of lists at the end covers it.
  disk.store.mark(id, dh::Method::direct, 5);
  EXPECT_FALSE(disk.store.cancel(id));
  EXPECT_EQ(disk.store.remove(old).error(), save_failed);
  EXPECT_EQ(disk.store.enforce(Retention::day, kNow).error(), save_failed);
  EXPECT_EQ(disk.store.clear().error(), clear_failed);
  // Even an unknown id leads to a write, so here it reports the failed save and not success.
  EXPECT_EQ(disk.store.remove("no-such-id").error(), save_failed);
  // Gives no id with or without a failure, so only the final comparison shows that the entries
  // were not dropped.
  EXPECT_FALSE(disk.store.add(dictated("four"), Retention::week, false, kNow));
  EXPECT_EQ(disk.store.list(std::nullopt, 10, Retention::month, kNow), before);
}

TEST(HistoryStore, AnUnreadableFileOpensEmptyAndIsKeptAside) {
  const std::string without_words =
      R"({"version":1,"entries":[{"id":"a","at":1,"kind":"dictation","original":"x","text":"x"}]})";
  // Each content breaks one rule: `words` missing, `version` missing, `entries` missing, a
  // negative version, an unknown kind, and a repeated key within an entry.
  for (const std::string& content :
       {without_words, std::string(R"({"entries":[]})"), std::string(R"({"version":1})"),
        std::string(R"({"version":-1,"entries":[]})"),
        std::string(R"({"version":1,"entries":[{"id":"a","at":1,"kind":"note","words":1,)"
                    R"("original":"x","text":"x"}]})"),
        std::string(R"({"version":1,"entries":[{"id":"a","id":"b","at":1,"kind":"edit",)"
                    R"("words":1,"original":"x","text":"x"}]})")}) {
    TempDir dir;
    write_file(dir / "dictation-history.json", content);
    auto store = dh::HistoryStore::open(dir.path());
    EXPECT_TRUE(store.list(std::nullopt, 10, Retention::week, kNow).empty()) << content;
    auto id = store.add(dictated("fresh"), Retention::week, true, kNow);
    ASSERT_TRUE(id);
    // Looked for only after the add, because it is the first save, not opening, that moves the
    // damaged file aside.
    auto aside = set_aside(dir.path());
    ASSERT_EQ(aside.size(), 1u) << content;
    // The copy holds the old bytes unchanged, so nothing in the damaged file is lost to the new
    // one.
    EXPECT_EQ(read_file(aside[0]), content);
    EXPECT_EQ(ids(dh::HistoryStore::open(dir.path()).list(std::nullopt, 10, Retention::week, kNow)),
              std::vector<std::string>{*id});
  }
}

// What the user asked to forget does not stay in the folder: a clear removes the file, damaged or
// not, and every copy set aside of an earlier one, whoever made it; other files' copies stay.
TEST(HistoryStore, AClearLeavesNoCopyOfTheHistory) {
  const std::string readable =
      R"({"version":1,"entries":[{"id":"a","at":1,"kind":"dictation","words":1,"original":"x",)"
      R"("text":"x"}]})";
  struct Case {
    std::string name;
    std::string file;   // what the folder holds at open
    bool earlier_copy;  // a copy set aside by an earlier run lies beside it
    bool add_first;     // a dictation is recorded (and the damaged file moved aside) first
  } cases[] = {
      {"a damaged file", "{oops", false, false},
      {"a damaged file a save moved aside", "{oops", false, true},
      {"a copy left by an earlier run", readable, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir / "dictation-history.json";
    // `file` is damaged in two cases and readable in the third, where the older copy is the only
    // leftover of damage.
    write_file(file, c.file);
    if (c.earlier_copy) write_file(dir / "dictation-history.json.unreadable-1", "older");
    // A control: its name ends like a set-aside history copy but starts with another file's name,
    // so clear() must pass it by.
    write_file(dir / "other.json.unreadable-1", "another file's");
    auto store = dh::HistoryStore::open(dir.path());
    if (c.add_first) {
      ASSERT_TRUE(store.add(dictated("x"), Retention::week, true, kNow));
      // Makes sure that there is a copy for clear() to remove, or the check after it would prove
      // nothing.
      ASSERT_EQ(set_aside(dir.path()).size(), 1u);
    } else if (!c.earlier_copy) {
      // Nothing to empty: keep false leaves the file where it is.
      EXPECT_FALSE(store.add(dictated("x"), Retention::off, false, kNow));
      // The damaged file opened as an empty history, so emptying it found nothing to do and left
      // the bytes in place. The clear below removes the file all the same.
      EXPECT_EQ(read_file(file), c.file);
    }
    ASSERT_TRUE(store.clear());
    EXPECT_TRUE(store.list(std::nullopt, 10, Retention::week, kNow).empty());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(set_aside(dir.path()).empty());
    EXPECT_TRUE(fs::exists(dir / "other.json.unreadable-1"));
    // Nor does a later save keep a copy of what was cleared.
    ASSERT_TRUE(store.add(dictated("new"), Retention::week, true, kNow));
    EXPECT_TRUE(set_aside(dir.path()).empty());
  }
}

TEST(HistoryStore, ReadsTheFileLeniently) {
  TempDir dir;
  // A version other than 1 and unknown keys are accepted, and null in an optional field reads as
  // if the key were absent. The first entry also lacks `durationMs` and `cancelled`, which fall
  // back to 0 and false.
  write_file(dir / "dictation-history.json",
             R"({"version":7,"extra":true,"entries":[{"id":"a","at":5,"kind":"edit","words":2,)"
             R"("original":"o","text":"t","category":null,"method":null,"finishMs":null,"x":1},)"
             R"({"id":"b","at":9,"kind":"dictation","words":1,"durationMs":3,"category":"code",)"
             R"("original":"o","text":"t","method":"copy","finishMs":4,"cancelled":true}]})");
  // Taken as the file holds it: no pruning, the file's order.
  auto entries = dh::HistoryStore::open(dir.path()).list(std::nullopt, 10, Retention::week, 10);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].id, "b");  // the view sorts newest first
  EXPECT_EQ(entries[0].method, dh::Method::copy);
  EXPECT_EQ(entries[0].category, Category::code);
  EXPECT_EQ(entries[0].finish_ms, 4u);
  EXPECT_TRUE(entries[0].cancelled);
  EXPECT_EQ(entries[1].duration_ms, 0u);
  EXPECT_FALSE(entries[1].category || entries[1].method || entries[1].finish_ms);
  EXPECT_FALSE(entries[1].cancelled);
  // None of these oddities counts as damage, so the file is not moved aside.
  EXPECT_TRUE(set_aside(dir.path()).empty());
}

TEST(HistoryStore, CopiesShareOneHistoryAndAStoreInMemoryWritesNothing) {
  dh::HistoryStore store;
  // Copying a store does not copy its entries: what is added through one is seen through the
  // other, so a copy cannot serve as a snapshot.
  dh::HistoryStore copy = store;
  ASSERT_TRUE(copy.add(dictated("one"), Retention::week, true, kNow));
  EXPECT_EQ(store.list(std::nullopt, 10, Retention::week, kNow).size(), 1u);
  EXPECT_FALSE(store.path());
  // With no file behind the store there is nothing to delete, and that counts as success.
  EXPECT_TRUE(store.clear());
}
