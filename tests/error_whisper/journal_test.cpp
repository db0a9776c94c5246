// The journal's records, its search and its file.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "error_whisper/journal/book.hpp"
#include "error_whisper/journal/store.hpp"
#include "models/json.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace journal = error_whisper::journal;
using journal::Book;
using journal::clip;
using journal::Entry;

// A fixed time in milliseconds that the tests pass in as the present, so no result depends on the
// real clock. Offsets from it place sightings, snoozes and fixes exactly on either side of a time
// limit. It is unsigned, but large enough that the subtractions used here do not wrap.
constexpr uint64_t kNow = 1'800'000'000'000;

// Makes an entry seen once: both times are equal and count keeps its default of 1, which the Views
// test prints. Tests that need a summary, steps or a message set them afterwards.
Entry entry(std::string id, std::string signature, uint64_t last_seen, std::string fix = "") {
  Entry e;
  e.id = std::move(id);
  e.signature = std::move(signature);
  e.first_seen = e.last_seen = last_seen;
  e.fix = std::move(fix);
  return e;
}

// Pads a number to the form valid_id accepts, twelve lower-case hex digits; 26 becomes
// "00000000001a". The buffer holds these twelve and the closing zero.
std::string hex_id(size_t n) {
  char buffer[13];
  std::snprintf(buffer, sizeof buffer, "%012zx", n);
  return buffer;
}

TEST(Clip, CollapsesAndCuts) {
  EXPECT_EQ(clip("  one\t\n two  ", 80), "one two");
  // A text exactly at the limit is left whole and gets no ellipsis.
  EXPECT_EQ(clip(std::string(80, 'a'), 80), std::string(80, 'a'));
  // The text has 82 characters. The first 80 end in a space, which is dropped before the ellipsis
  // is added, so 79 letters remain.
  EXPECT_EQ(clip(std::string(79, 'a') + " bc", 80), std::string(79, 'a') + "\u2026");
  // The literal is split because in one piece the "b" would be read as another hex digit of the
  // escape. The control character becomes a space.
  EXPECT_EQ(clip("a\x01"
                 "b",
                 80),
            "a b");
  EXPECT_TRUE(journal::valid_id(journal::new_id()));
  EXPECT_FALSE(journal::valid_id("ABCDEF012345"));
}

// Text already in clipped form is kept as it is; text one step from it is still clipped.
TEST(Clip, KeepsOnlyWhatIsAlreadyInItsForm) {
  // The cases sit on the borders of the form: a doubled, leading or trailing space, a delete
  // character, a no-break space, and a length of exactly 10 or 11. The cut text has 10 characters
  // plus the ellipsis, so a result can be one character longer than the limit.
  const struct {
    std::string_view text;
    size_t limit;
    std::string_view clipped;
  } cases[] = {
      {"", 10, ""},
      {"one two", 10, "one two"},
      {"one  two", 10, "one two"},
      {" one", 10, "one"},
      {"one ", 10, "one"},
      {"one\x7ftwo", 10, "one two"},
      {"abcdefghij", 10, "abcdefghij"},
      {"abcdefghijk", 10, "abcdefghij\u2026"},
      {"caf\u00e9  au lait", 20, "caf\u00e9 au lait"},
      {"a\u00a0b", 10, "a b"},
  };
  for (const auto& c : cases) EXPECT_EQ(clip(c.text, c.limit), c.clipped) << c.text;
}

TEST(Sighting, CountsOnlyAfterTwoMinutesAndKeepsTheFirstTexts) {
  Book book;
  auto first = book.sighting("sig one", "Mail", "Title", "Message", kNow);
  EXPECT_FALSE(first.previous);
  // One millisecond short of two minutes, the sighting moves last_seen but not the count. The
  // blank app does not replace "Mail", and the first title stays although a new one is given.
  auto again = book.sighting("sig one", "  ", "Other", "Other", kNow + 119'999);
  ASSERT_TRUE(again.previous);
  EXPECT_EQ(again.entry.id, first.entry.id);
  EXPECT_EQ(again.entry.count, 1u);
  EXPECT_EQ(again.entry.last_seen, kNow + 119'999);
  EXPECT_EQ(again.entry.app, "Mail");
  EXPECT_EQ(again.entry.title, "Title");
  // This is exactly 120,000 ms after the last sighting, so the count rises to 2. A name that is
  // not blank does replace the app, and previous holds the time before this sighting.
  auto later = book.sighting("sig one", "Mailer", "", "", kNow + 239'999);
  EXPECT_EQ(later.entry.count, 2u);
  EXPECT_EQ(later.entry.app, "Mailer");
  EXPECT_EQ(later.previous->seen_at, kNow + 119'999);
  // A time before last_seen must not move it back. It must not be counted either: the times are
  // unsigned, so a plain subtraction would wrap to a huge gap.
  auto earlier = book.sighting("sig one", "", "", "", kNow);
  EXPECT_EQ(earlier.entry.last_seen, kNow + 239'999);
  EXPECT_EQ(earlier.entry.count, 2u);
}

TEST(Sighting, TheCapSparesTheNewEntryAndFixedOnes) {
  Book book;
  // Fills the book to its cap of 200, oldest first, with a fix on the oldest entry.
  for (size_t i = 0; i < 200; ++i)
    book.entries.push_back(
        entry(hex_id(i), "s" + std::to_string(i), kNow + i, i == 0 ? "fixed" : ""));
  // The new entry makes 201, so one has to go. By time it would be the new one itself, then entry
  // 0, but the first is spared as new and the second for its fix. Entry 1 is dropped, which moves
  // entry 2 to index 1.
  book.sighting("brand new", "", "", "", kNow - 1'000'000);
  ASSERT_EQ(book.entries.size(), 200u);
  EXPECT_EQ(book.entries.front().id, hex_id(0));
  EXPECT_EQ(book.entries[1].id, hex_id(2));
  EXPECT_EQ(book.entries.back().signature, "brand new");
}

TEST(Answer, KeepsThreeNonEmptySteps) {
  Book book;
  book.entries.push_back(entry(hex_id(1), "s", kNow));
  // The blank step is removed before the cut to three, so "four" still gets in and "five" does
  // not. An unknown id changes nothing and returns false.
  EXPECT_TRUE(book.answer(hex_id(1), " Sum ", {"one", "  ", "three", "four", "five"}));
  EXPECT_EQ(book.entries[0].summary, "Sum");
  EXPECT_EQ(book.entries[0].steps, (std::vector<std::string>{"one", "three", "four"}));
  EXPECT_FALSE(book.answer(hex_id(2), "x", {}));
}

TEST(Snooze, OnePerAppAndAtMostForty) {
  Book book;
  book.snooze("Mail", kNow + 10, kNow);
  // App names are compared without regard to case, so this replaces the end time instead of adding
  // a second snooze.
  book.snooze("MAIL", kNow + 20, kNow);
  ASSERT_EQ(book.snoozed.size(), 1u);
  EXPECT_EQ(book.snoozed[0].until, kNow + 20);
  // A snooze that ends at the present moment is no snooze, which is how one is taken back.
  book.snooze("mail", kNow, kNow);
  EXPECT_TRUE(book.snoozed.empty());
  // The forty end between 100 and 139 ms from now. The one added next ends after 50 ms, so it is
  // dropped although it is the newest: the cap keeps those that last longest.
  for (int i = 0; i < 40; ++i) book.snooze("app" + std::to_string(i), kNow + 100 + i, kNow);
  book.snooze("late", kNow + 50, kNow);
  ASSERT_EQ(book.snoozed.size(), 40u);
  EXPECT_TRUE(std::none_of(book.snoozed.begin(), book.snoozed.end(),
                           [](const auto& s) { return s.app == "late"; }));
}

TEST(Views, LeaveOutWhatIsEmpty) {
  journal::Previous previous;
  previous.entry_id = "0123456789ab";
  previous.seen_at = 5;
  previous.count = 2;
  // An empty fix, its time and empty steps are left out of a Previous, but exact is written even
  // when false.
  EXPECT_EQ(models::json::dump(models::json::write(previous)),
            R"({"entryId":"0123456789ab","exact":false,"seenAt":5,"count":2})");
  previous.fix = "f";
  previous.fixed_at = 7;
  previous.steps = {"s"};
  EXPECT_EQ(
      models::json::dump(models::json::write(previous)),
      R"({"entryId":"0123456789ab","exact":false,"seenAt":5,"count":2,"fix":"f","fixedAt":7,"steps":["s"]})");
  // An EntryView does write an empty fix and empty steps. It leaves out the message and the
  // signature, both of which are set here.
  Entry e = entry("0123456789ab", "sig", 9);
  e.message = "secret message";
  EXPECT_EQ(
      models::json::dump(models::json::write(journal::EntryView(e))),
      R"({"id":"0123456789ab","app":"","title":"","summary":"","steps":[],"fix":"","firstSeen":9,"lastSeen":9,"count":1})");
}

TEST(FixTarget, TheLatestWithinTwoHours) {
  Book book;
  // One millisecond past two hours is too old to be picked without an id; exactly two hours, as in
  // the next entries, still counts.
  book.entries.push_back(entry(hex_id(1), "a", kNow - 7'200'001));
  EXPECT_FALSE(book.fix_target(std::nullopt, kNow));
  book.entries.push_back(entry(hex_id(2), "b", kNow - 7'200'000));
  book.entries.push_back(entry(hex_id(3), "c", kNow - 7'200'000));
  // Entries 1 and 2 were seen at the same time, and the later one in the book wins.
  EXPECT_EQ(book.fix_target(std::nullopt, kNow), 2u);
  // An id given by the caller is taken whatever its age. An unknown id gives nothing rather than
  // falling back to the latest entry.
  EXPECT_EQ(book.fix_target(hex_id(1), kNow), 0u);
  EXPECT_FALSE(book.fix_target(hex_id(9), kNow));
}

TEST(Find, ExactFirstThenOneCandidateTested) {
  // The last two entries share a signature to show how ties are settled: the exact search returns
  // the first of them, index 1, and the search by likeness the last, index 2.
  std::vector<Entry> entries = {entry(hex_id(1), "the disk is full error <n>", kNow),
                                entry(hex_id(2), "could not open the file report", kNow),
                                entry(hex_id(3), "could not open the file report", kNow)};
  auto exact = journal::find(entries, "could not open the file report");
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->index, 1u);
  EXPECT_TRUE(exact->exact);
  auto similar = journal::find(entries, "could not open the file report now");
  ASSERT_TRUE(similar);
  EXPECT_EQ(similar->index, 2u);
  EXPECT_FALSE(similar->exact);
  EXPECT_FALSE(journal::find(entries, "   "));
  EXPECT_FALSE(journal::find(entries, "nothing alike here"));
  EXPECT_FALSE(journal::find({}, "x"));
}

TEST(Find, NumbersMustBeTheSame) {
  std::vector<Entry> entries = {entry(hex_id(1), "error code 43 while saving the document", kNow)};
  // Apart from the number the texts are the same, so likeness alone would match them. A missing
  // number is refused too, while one changed word with the same number is accepted.
  EXPECT_FALSE(journal::find(entries, "error code 36 while saving the document"));
  EXPECT_FALSE(journal::find(entries, "error code while saving the document"));
  EXPECT_TRUE(journal::find(entries, "error code 43 while saving this document"));
}

TEST(Find, Bm25CountsQueryTermsOnce) {
  std::vector<Entry> entries = {entry(hex_id(1), "a b c", kNow), entry(hex_id(2), "d e", kNow)};
  // Repeating the words of a query must not raise the scores.
  EXPECT_EQ(journal::bm25(entries, "a b"), journal::bm25(entries, "a b a b"));
  EXPECT_DOUBLE_EQ(journal::trigram_similarity("abc", "abc"), 1.0);
  EXPECT_TRUE(journal::bm25({}, "a").empty());
}

// Gives each test a journal path in a temporary folder of its own. The tests write raw text to it
// and load that, or save through a Store and look at the bytes.
class JournalFile : public ::testing::Test {
 protected:
  std::filesystem::path path() const { return dir_ / "error-journal.json"; }
  // The stream is a temporary and closes at the end of the statement, so the text is on disk
  // before a test loads it.
  void write(const std::string& text) { std::ofstream(path()) << text; }
  std::string read() const {
    std::ifstream in(path());
    return {std::istreambuf_iterator<char>(in), {}};
  }
  testing_support::TempDir dir_;
};

TEST_F(JournalFile, RoundTripsInItsOwnLayout) {
  error_whisper::Store store = error_whisper::Store::load(path(), kNow);
  Book book;
  book.entries.push_back(entry("0123456789ab", "sig", kNow));
  book.entries[0].fixed_at = kNow;
  book.snoozed.push_back({"Mail", kNow + 5});
  ASSERT_TRUE(store.persist(book));
  // The text is compared as a whole, so the order of the keys is part of the layout. fixedAt
  // appears because it was set above.
  EXPECT_EQ(
      read(),
      "{\"version\":1,\"entries\":[{\"id\":\"0123456789ab\",\"signature\":\"sig\",\"app\":\"\","
      "\"title\":\"\",\"message\":\"\",\"summary\":\"\",\"steps\":[],\"fix\":\"\",\"firstSeen\":" +
          std::to_string(kNow) + ",\"lastSeen\":" + std::to_string(kNow) +
          ",\"count\":1,\"fixedAt\":" + std::to_string(kNow) +
          "}],\"snoozed\":[{\"app\":\"Mail\",\"until\":" + std::to_string(kNow + 5) + "}]}");
  struct stat st {};
  ASSERT_EQ(::stat(path().c_str(), &st), 0);
  // The file may be read and written by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(error_whisper::Store::load(path(), kNow).book(), book);
}

TEST_F(JournalFile, UnusableFilesLoadEmpty) {
  const std::string good_entry =
      R"({"id":"0123456789ab","signature":"s","app":"","title":"","message":"","firstSeen":1,"lastSeen":1,"count":1})";
  // Another version, no version, a repeated key and text that is not JSON each make the file
  // unusable. So does one incomplete entry: the good one beside it is not rescued.
  for (const std::string& text :
       {std::string(R"({"version":2})"), std::string(R"({"entries":[]})"),
        std::string(R"({"version":1,"version":1})"),
        "{\"version\":1,\"entries\":[" + good_entry + "," + R"({"id":"x"}]})",
        std::string("not json")}) {
    write(text);
    EXPECT_TRUE(error_whisper::Store::load(path(), kNow).book().entries.empty()) << text;
  }
  // An unknown key does no harm, and good_entry loads although it has no summary, steps or fix.
  write(R"({"version":1,"x":{"y":1},"entries":[)" + good_entry + "]}");
  EXPECT_EQ(error_whisper::Store::load(path(), kNow).book().entries.size(), 1u);
  std::string padded = "{\"version\":1,\"entries\":[" + good_entry + "]}";
  // Trailing spaces are valid JSON, so the size alone decides: a file of exactly kJournalLimit
  // bytes loads, and one more byte makes it unusable.
  write(padded + std::string(error_whisper::kJournalLimit - padded.size(), ' '));
  EXPECT_EQ(error_whisper::Store::load(path(), kNow).book().entries.size(), 1u);
  write(padded + std::string(error_whisper::kJournalLimit - padded.size() + 1, ' '));
  EXPECT_TRUE(error_whisper::Store::load(path(), kNow).book().entries.empty());
}

TEST_F(JournalFile, AnUnusableFileIsMovedAsideBeforeTheFirstSave) {
  write(R"({"version":2,"entries":[]})");
  error_whisper::Store store = error_whisper::Store::load(path(), kNow);
  ASSERT_TRUE(store.persist(Book{}));
  EXPECT_EQ(read(), R"({"version":1,"entries":[],"snoozed":[]})");
  size_t aside = 0;
  for (const auto& f : std::filesystem::directory_iterator(dir_.path()))
    if (f.path().filename().string().starts_with("error-journal.json.unreadable-")) ++aside;
  // The old file must survive under another name, since saving would otherwise overwrite a journal
  // that could not be read.
  EXPECT_EQ(aside, 1u);
}

TEST_F(JournalFile, LoadRepairsWhatItKeeps) {
  // The first entry is kept and mended: its signature is trimmed, a count of 0 becomes 1, and
  // last_seen rises from 3 to first_seen, 9. The second repeats its id and the third has capitals
  // in it, so these two are dropped without making the file unusable.
  std::string text = R"({"version":1,"entries":[
    {"id":"0123456789ab","signature":" s ","app":"","title":"","message":"","firstSeen":9,"lastSeen":3,"count":0},
    {"id":"0123456789ab","signature":"t","app":"","title":"","message":"","firstSeen":1,"lastSeen":1,"count":1},
    {"id":"0123456789AB","signature":"u","app":"","title":"","message":"","firstSeen":1,"lastSeen":1,"count":1}],
    "snoozed":[)";
  // Of 45 snoozes in force, the first 40 stay, so the last one kept is a39. The one added after
  // the loop has ended long ago and is dropped.
  for (int i = 0; i < 45; ++i)
    text += (i ? "," : "") + std::string(R"({"app":"a)") + std::to_string(i) + R"(","until":)" +
            std::to_string(kNow + 1) + "}";
  text += R"(,{"app":"gone","until":1}]})";
  write(text);
  Book book = error_whisper::Store::load(path(), kNow).book();
  ASSERT_EQ(book.entries.size(), 1u);
  EXPECT_EQ(book.entries[0].signature, "s");
  EXPECT_EQ(book.entries[0].count, 1u);
  EXPECT_EQ(book.entries[0].last_seen, 9u);
  ASSERT_EQ(book.snoozed.size(), 40u);
  EXPECT_EQ(book.snoozed.back().app, "a39");
}

TEST_F(JournalFile, AFailedSaveLeavesTheJournal) {
  error_whisper::JournalCell cell;
  // The folder does not exist, so the save has to fail. The change was made by then, and the read
  // below shows that it has been undone.
  cell.open(dir_ / "missing-folder", kNow);
  auto changed = cell.change([](Book& book) -> models::Status {
    book.snooze("Mail", kNow + 60'000, kNow);
    return {};
  });
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().status, 503);
  EXPECT_EQ(changed.error().message, error_whisper::kSaveFailed);
  EXPECT_TRUE(cell.read([](const Book& b) { return b.snoozed.empty(); }));
  // A cell that was never opened has no file to save to. Its changes succeed and stay in memory.
  error_whisper::JournalCell memory_only;
  EXPECT_TRUE(memory_only.change([](Book& b) -> models::Status {
    b.snooze("Mail", kNow + 1, kNow);
    return {};
  }));
  EXPECT_EQ(memory_only.read([](const Book& b) { return b.snoozed.size(); }), 1u);
}

}  // namespace
