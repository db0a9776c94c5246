/*
 * Exercises the lexicon store, both without a file and on a temporary folder, from adding and
 * changing entries to what a restart reads back. A change first passes the rules on its text, then
 * looks up its id if it has one, then is saved; memory keeps the new state only when the save
 * worked. Tests compare whole errors, so they pin which refusal wins when several apply. Save
 * failures are produced by putting a folder where the file belongs, and restarts by opening a
 * second store on the same folder.
 */
#include "dictation/lexicon/lexicon_store.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dictation/lexicon/messages.hpp"
#include "models/ids.hpp"
#include "support/link_swapper.hpp"
#include "support/temp_dir.hpp"

namespace lx = dictation::lexicon;
namespace fs = std::filesystem;
using models::AppError;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

AppError bad(std::string_view message) {
  return AppError::bad_request(message);
}
// An id that no entry has and a save that failed are different kinds of error, so a test that
// expects one does not accept the other.
const AppError kGone = AppError::not_found(lx::kEntryGone);
const AppError kSaveFailed = AppError::storage(lx::kSaveFailed);

// Gives distinct texts for filling a list up to its limit, where duplicates would be refused.
std::string numbered(int i) {
  return "word" + std::to_string(i);
}

// Only the start of the name is compared, since the rest varies. The directory is listed in no
// particular order, so index the result only after checking that it holds one path.
std::vector<fs::path> set_aside(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with("dictation-lexicon.json.unreadable-"))
      out.push_back(e.path());
  return out;
}

// A store on a folder of its own; `break_saves` puts a directory where the file goes, so every
// save fails until `mend_saves`.
struct StoreOnDisk {
  // The order of these members matters: the store and the file path are both built from dir, so
  // dir has to be declared first.
  TempDir dir;
  lx::LexiconStore store = lx::LexiconStore::open(dir.path());
  fs::path file = dir / "dictation-lexicon.json";

  // Removing a file that does not exist is no error, so this works before the first save too. What
  // was saved is lost; a test that needs the old contents has to move the file away itself.
  void break_saves() {
    fs::remove(file);
    fs::create_directory(file);
  }
  // Leaves no file at all, not the old one. The store still has its lexicon in memory, and the
  // next save writes it out.
  void mend_saves() { fs::remove(file); }
  // Reads the folder afresh, so it shows what reached the disk and not what the first store
  // remembers.
  lx::LexiconStore reopen() const { return lx::LexiconStore::open(dir.path()); }
};

}  // namespace

TEST(LexiconStore, AddWordCleansTextAndRefusesBadTextsDuplicatesAndAFullList) {
  lx::LexiconStore store;
  auto added = store.add_word("  Kubernetes  ", true, lx::Source::manual, 42);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->text, "Kubernetes");
  EXPECT_TRUE(added->starred);
  EXPECT_EQ(added->uses, 0u);
  EXPECT_EQ(added->added_at, 42u);
  EXPECT_EQ(added->source, lx::Source::manual);
  EXPECT_TRUE(models::parses_as_uuid(added->id));
  // The length pins the 36-character form of the id, with its hyphens.
  EXPECT_EQ(added->id.size(), 36u);

  // Duplicates are found by folded form, while the message quotes the new text as cleaned, not the
  // one already stored.
  EXPECT_EQ(store.add_word(" kubernetes ", false, lx::Source::manual, 1).error(),
            bad("\u201ckubernetes\u201d is already in your words."));
  // Just over the limit, empty, and with a tab or a line break inside. Sixty letters, tried next,
  // are the longest that pass.
  for (const std::string& text :
       {std::string(61, 'a'), std::string(""), std::string("a\tb"), std::string("a\nb")})
    EXPECT_EQ(store.add_word(text, false, lx::Source::manual, 1).error(), bad(lx::kBadWordText));
  EXPECT_TRUE(store.add_word(std::string(60, 'a'), false, lx::Source::manual, 1));

  // The list's size numbers the next word, so no text comes twice. The ASSERT also ends the test
  // if an add is refused; otherwise the size would stop growing and the loop would not end.
  while (store.get().words.size() < lx::kMaxWords)
    ASSERT_TRUE(store.add_word(numbered(store.get().words.size()), false, lx::Source::manual, 1));
  EXPECT_EQ(store.add_word("one more", false, lx::Source::manual, 1).error(), bad(lx::kWordsFull));
  // A duplicate of a full list still hears that it is a duplicate.
  EXPECT_EQ(store.add_word("KUBERNETES", false, lx::Source::manual, 1).error(),
            bad("\u201cKUBERNETES\u201d is already in your words."));
  EXPECT_EQ(store.get().words.size(), lx::kMaxWords);
}

TEST(LexiconStore, OnlyAWordAddedByHandComesOffTheSuppressedList) {
  lx::LexiconStore store;
  for (auto source : {lx::Source::learned, lx::Source::imported, lx::Source::migrated}) {
    ASSERT_TRUE(store.suppress("Kara"));
    ASSERT_TRUE(store.add_word("kara", false, source, 1));
    EXPECT_TRUE(store.get().is_suppressed("Kara"));
    // The word has to go again, or the next round's add would be refused as a duplicate.
    ASSERT_TRUE(store.remove_word(store.get().words.back().id));
  }
  // The text is compared folded, so " KARA " takes "Kara" off the list.
  ASSERT_TRUE(store.add_word(" KARA ", false, lx::Source::manual, 1));
  EXPECT_FALSE(store.get().is_suppressed("kara"));
}

TEST(LexiconStore, FixRules) {
  lx::LexiconStore store;
  auto added = store.add_fix(" jon ", " John ", lx::Source::manual, 7);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->heard, "jon");
  EXPECT_EQ(added->write, "John");
  EXPECT_EQ(added->added_at, 7u);
  // A change of letter case alone is a fix.
  EXPECT_TRUE(store.add_fix("github", "GitHub", lx::Source::manual, 1));
  // This comparison minds letter case, unlike the search for an existing fix below, where "JON"
  // meets "jon".
  EXPECT_EQ(store.add_fix("same", "same", lx::Source::manual, 1).error(), bad(lx::kSameSpelling));
  EXPECT_EQ(store.add_fix("JON", "Jonathan", lx::Source::manual, 1).error(),
            bad("There is already a fix for \u201cJON\u201d."));
  // The two sides have different limits: 60 characters for what is heard and 100 for what is
  // written. Each has its own message.
  EXPECT_EQ(store.add_fix(std::string(61, 'h'), "x", lx::Source::manual, 1).error(),
            bad(lx::kBadWordText));
  EXPECT_EQ(store.add_fix("h", std::string(101, 'w'), lx::Source::manual, 1).error(),
            bad(lx::kBadWriteText));
  EXPECT_EQ(store.add_fix("h", "two\nlines", lx::Source::manual, 1).error(),
            bad(lx::kBadWriteText));
  EXPECT_TRUE(store.add_fix("h", std::string(100, 'w'), lx::Source::manual, 1));

  // Only the heard side has to be unique, so every one of these fixes can write "x".
  while (store.get().fixes.size() < lx::kMaxFixes)
    ASSERT_TRUE(store.add_fix(numbered(store.get().fixes.size()), "x", lx::Source::manual, 1));
  EXPECT_EQ(store.add_fix("new", "x", lx::Source::manual, 1).error(), bad(lx::kFixesFull));
}

TEST(LexiconStore, QuickPhraseRules) {
  lx::LexiconStore store;
  auto added = store.add_phrase(" Sign-off! ", "Best,\r\nAnna", 9);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->cue, "Sign-off!");
  EXPECT_EQ(added->text, "Best,\nAnna");
  // Cues are compared without regard to case and punctuation, so "Sign-off!" and "sign off" are
  // the same cue, though the first is stored as typed.
  EXPECT_EQ(store.add_phrase("sign off", "x", 1).error(),
            bad("There is already a quick phrase for \u201csign off\u201d."));
  // One character is too short, two hyphens hold nothing that could be spoken as a word, and 61
  // characters are one too many.
  for (const std::string& cue : {std::string("x"), std::string("--"), std::string(61, 'c')})
    EXPECT_EQ(store.add_phrase(cue, "x", 1).error(), bad(lx::kBadCue));
  // A text of nothing but blanks and line breaks counts as empty.
  EXPECT_EQ(store.add_phrase("my address", " \r\n \n", 1).error(), bad(lx::kBadPhraseText));
  EXPECT_EQ(store.add_phrase("long one", std::string(4001, 'x'), 1).error(),
            bad(lx::kBadPhraseText));
  // The cue's refusal wins over the text's.
  EXPECT_EQ(store.add_phrase("x", std::string(4001, 'x'), 1).error(), bad(lx::kBadCue));
  // 4,000 characters is the most a phrase may hold. The cue is still free, because the refused
  // attempt with the same cue left nothing behind.
  EXPECT_TRUE(store.add_phrase("long one", std::string(4000, 'x'), 1));

  while (store.get().phrases.size() < lx::kMaxPhrases)
    ASSERT_TRUE(store.add_phrase(numbered(store.get().phrases.size()), "x", 1));
  EXPECT_EQ(store.add_phrase("one more", "x", 1).error(), bad(lx::kPhrasesFull));
}

TEST(LexiconStore, UpdatesCheckTextBeforeTheIdAndKeepTheRest) {
  lx::LexiconStore store;
  auto kara = *store.add_word("Kara", false, lx::Source::learned, 5);
  auto zoe = *store.add_word("Zoe", false, lx::Source::manual, 6);
  ASSERT_TRUE(store.suppress("Kira"));

  // An id that matches nothing shows the order of the checks: a bad text and a duplicate are both
  // reported first, and only an acceptable text gets as far as the missing id.
  EXPECT_EQ(store.update_word("no-such-id", std::string(61, 'a'), std::nullopt).error(),
            bad(lx::kBadWordText));
  EXPECT_EQ(store.update_word("no-such-id", "zoe", std::nullopt).error(),
            bad("\u201czoe\u201d is already in your words."));
  EXPECT_EQ(store.update_word("no-such-id", "Other", std::nullopt).error(), kGone);
  // With neither a text nor a star given, the call succeeds and answers the entry as it is.
  EXPECT_EQ(store.update_word(kara.id, std::nullopt, std::nullopt), kara);

  // "kira" is on the suppressed list and is accepted all the same. Only the text and the star
  // change; id, source and time stay those of the original word.
  auto changed = store.update_word(kara.id, " kira ", true);
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->text, "kira");
  EXPECT_TRUE(changed->starred);
  EXPECT_EQ(changed->id, kara.id);
  EXPECT_EQ(changed->source, lx::Source::learned);
  EXPECT_EQ(changed->added_at, 5u);
  // Its own text in another case is no duplicate; the suppressed list is left alone.
  EXPECT_TRUE(store.update_word(zoe.id, "ZOE", std::nullopt));
  EXPECT_TRUE(store.get().is_suppressed("kira"));

  auto sig = *store.add_phrase("my sig", "Best", 3);
  ASSERT_TRUE(store.add_phrase("my address", "Street 1", 3));
  // The same order holds for phrases: the cue and the text are judged before the id is looked up.
  EXPECT_EQ(store.update_phrase("no-such-id", "x", std::nullopt).error(), bad(lx::kBadCue));
  EXPECT_EQ(store.update_phrase("no-such-id", std::nullopt, "\x07").error(),
            bad(lx::kBadPhraseText));
  EXPECT_EQ(store.update_phrase(sig.id, "My-Address", std::nullopt).error(),
            bad("There is already a quick phrase for \u201cMy-Address\u201d."));
  EXPECT_EQ(store.update_phrase("no-such-id", "new cue", std::nullopt).error(), kGone);
  // The phrase's own cue in another case does not clash with itself, and the line ending is
  // normalised as it is on adding.
  auto renamed = store.update_phrase(sig.id, "My Sig", "Best,\r\nAnna");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->cue, "My Sig");
  EXPECT_EQ(renamed->text, "Best,\nAnna");
  EXPECT_EQ(renamed->added_at, 3u);
}

TEST(LexiconStore, RemovalsAndWhatTheyPutOnTheSuppressedList) {
  lx::LexiconStore store;
  auto word = *store.add_word("Kara", false, lx::Source::imported, 1);
  // The two fixes differ in source, and that decides what their removal leaves on the suppressed
  // list.
  auto learned = *store.add_fix("jon", "John", lx::Source::learned, 1);
  auto manual = *store.add_fix("teh", "the", lx::Source::manual, 1);
  auto phrase = *store.add_phrase("my sig", "Best", 1);

  ASSERT_TRUE(store.remove_word(word.id));
  ASSERT_TRUE(store.remove_fix(learned.id));
  ASSERT_TRUE(store.remove_fix(manual.id));
  ASSERT_TRUE(store.remove_phrase(phrase.id));
  lx::Lexicon now = store.get();
  EXPECT_TRUE(now.words.empty());
  EXPECT_TRUE(now.fixes.empty());
  EXPECT_TRUE(now.phrases.empty());
  // A removed word leaves its text and a removed learned fix leaves the form it writes, "John",
  // not "jon". The fix added by hand and the phrase leave nothing. The list is in order of
  // removal.
  EXPECT_EQ(now.suppressed, (std::vector<std::string>{"Kara", "John"}));

  // Each id is tried against all three kinds, so a removed id is gone everywhere and not only in
  // its own list.
  for (auto id : {word.id, learned.id, phrase.id}) {
    EXPECT_EQ(store.remove_word(id).error(), kGone);
    EXPECT_EQ(store.remove_fix(id).error(), kGone);
    EXPECT_EQ(store.remove_phrase(id).error(), kGone);
  }
}

TEST(LexiconStore, SuppressCutsLongTextsAndDropsTheOldestOfAFullList) {
  lx::LexiconStore store;
  // Blanks are trimmed before the cut, so the 100 characters kept are all letters.
  std::string long_text = "  " + std::string(150, 'y') + "  ";
  ASSERT_TRUE(store.suppress(long_text));
  EXPECT_EQ(store.get().suppressed, (std::vector<std::string>{std::string(100, 'y')}));
  // Only the stored text is cut. Asking for the full 150 letters does not find it.
  EXPECT_FALSE(store.get().is_suppressed(std::string(150, 'y')));
  // Suppressed again, it is not kept twice.
  ASSERT_TRUE(store.suppress(long_text));
  EXPECT_EQ(store.get().suppressed.size(), 1u);
  // A blank text is no error, but it adds nothing.
  ASSERT_TRUE(store.suppress("   "));
  EXPECT_EQ(store.get().suppressed.size(), 1u);

  // 499 numbered texts join the one already there and make exactly 500.
  for (int i = 1; i < 500; ++i) ASSERT_TRUE(store.suppress(numbered(i)));
  ASSERT_EQ(store.get().suppressed.size(), 500u);
  ASSERT_TRUE(store.suppress("WORD7"));  // already there in another case
  EXPECT_EQ(store.get().suppressed.size(), 500u);
  // Suppressing a known text again does not move it or push anything out, so the oldest entry is
  // still in front.
  EXPECT_EQ(store.get().suppressed.front(), std::string(100, 'y'));
  // A new text on the full list drops the oldest, the long one, so "word1" moves to the front and
  // the size stays 500.
  ASSERT_TRUE(store.suppress("fresh"));
  lx::Lexicon now = store.get();
  EXPECT_EQ(now.suppressed.size(), 500u);
  EXPECT_EQ(now.suppressed.front(), "word1");
  EXPECT_EQ(now.suppressed.back(), "fresh");
}

TEST(LexiconStore, SuppressSavesEvenWhenNothingChanged) {
  StoreOnDisk disk;
  ASSERT_TRUE(disk.store.suppress("Kara"));
  disk.break_saves();
  // Neither call would alter the list: "kara" is already on it and the second text is empty. The
  // error shows that a save is tried anyway.
  EXPECT_EQ(disk.store.suppress("kara").error(), kSaveFailed);
  EXPECT_EQ(disk.store.suppress("").error(), kSaveFailed);
}

TEST(LexiconStore, RecordUseCountsWordsOncePerDictationAndQuickPhrasesPerHit) {
  StoreOnDisk disk;
  auto& store = disk.store;
  // Nothing to count writes nothing: the file does not even appear.
  store.record_use("We met at Cafe.", {});
  EXPECT_FALSE(fs::exists(disk.file));

  ASSERT_TRUE(store.add_word("Caf\u00e9 Noir", false, lx::Source::manual, 1));
  ASSERT_TRUE(store.add_word("note", false, lx::Source::manual, 1));
  ASSERT_TRUE(store.add_phrase("my sig", "Best", 1));
  ASSERT_TRUE(store.add_phrase("my address", "Street 1", 1));
  const std::string before = read_file(disk.file);
  // "notes" is not a use of "note": words match whole. The equal file contents show that no count
  // changed.
  store.record_use("These notes are old.", {});
  EXPECT_EQ(read_file(disk.file), before);

  // Positions index the phrase list. Phrase 1 was used twice and counts twice, and 7 is past the
  // two phrases there are, so it is passed over.
  const size_t positions[] = {1, 1, 7};
  // The word stands here twice, in different letter case, and still counts once.
  store.record_use("We met at Caf\u00e9 Noir. caf\u00e9 noir again!", positions);
  lx::Lexicon now = store.get();
  EXPECT_EQ(now.words[0].uses, 1u);
  EXPECT_EQ(now.words[1].uses, 0u);
  EXPECT_EQ(now.phrases[0].uses, 0u);
  EXPECT_EQ(now.phrases[1].uses, 2u);
  EXPECT_EQ(disk.reopen().get().phrases[1].uses, 2u);

  // A failed save only loses the counts.
  disk.break_saves();
  store.record_use("a note", {});
  // The new count is kept in memory only if it could be saved, so it stays at 0.
  EXPECT_EQ(store.get().words[1].uses, 0u);
}

// 4294967295 is the largest count 32 bits hold. One more use must leave it there, for words and
// phrases alike, and not wrap round to 0.
TEST(LexiconStore, UseCountsStopAtTheTop) {
  TempDir dir;
  write_file(
      dir / "dictation-lexicon.json",
      R"({"version":1,"words":[{"id":"a","text":"Kara","uses":4294967295,"source":"manual","addedAt":1}],)"
      R"("phrases":[{"id":"b","cue":"my sig","text":"Best","uses":4294967295,"addedAt":1}]})");
  auto store = lx::LexiconStore::open(dir.path());
  const size_t positions[] = {0};
  store.record_use("kara", positions);
  EXPECT_EQ(store.get().words[0].uses, 4294967295u);
  EXPECT_EQ(store.get().phrases[0].uses, 4294967295u);
}

TEST(LexiconStore, MigrationRunsOnceOnTheFirstThousandTexts) {
  StoreOnDisk disk;
  ASSERT_TRUE(disk.store.add_word("Kara", false, lx::Source::manual, 1));
  std::vector<std::string> texts = {"kara", "", "two\nlines", "Zoe", "zoe"};
  // Five texts are there already, so the loop adds word0 to word1494 and the first 1,000 texts end
  // with word994.
  for (int i = 0; texts.size() < 1500; ++i) texts.push_back(numbered(i));

  disk.break_saves();
  EXPECT_EQ(disk.store.migrate_legacy(texts, 9).error(), kSaveFailed);
  // The mark that the migration is done must not outlive a failed save, or the second try below
  // would do nothing.
  EXPECT_FALSE(disk.store.get().legacy_migrated);
  EXPECT_EQ(disk.store.get().words.size(), 1u);
  disk.mend_saves();

  // Of the first 1,000 texts four are refused; the rest of the list is not looked at.
  auto added = disk.store.migrate_legacy(texts, 9);
  ASSERT_TRUE(added);
  // "kara" is a duplicate, the next is empty, the third has a line break and "zoe" repeats "Zoe".
  // That leaves "Zoe" and word0 to word994, which is 996; with "Kara" from before the list holds
  // 997.
  EXPECT_EQ(*added, 996u);
  lx::Lexicon now = disk.store.get();
  EXPECT_TRUE(now.legacy_migrated);
  EXPECT_EQ(now.words.size(), 997u);
  EXPECT_EQ(now.words[1].text, "Zoe");
  EXPECT_EQ(now.words[1].source, lx::Source::migrated);
  EXPECT_FALSE(now.words[1].starred);
  EXPECT_EQ(now.words[1].added_at, 9u);

  const std::string saved = read_file(disk.file);
  // The mark alone stops a second run: "brand new" would be accepted, yet the answer is 0 and the
  // file is not changed.
  EXPECT_EQ(disk.store.migrate_legacy(std::vector<std::string>{"brand new"}, 10), 0u);
  EXPECT_EQ(read_file(disk.file), saved);
}

TEST(LexiconStore, AFailedSaveAnswers503AndLeavesMemoryAndFileAsTheyWere) {
  StoreOnDisk disk;
  auto kara = *disk.store.add_word("Kara", false, lx::Source::manual, 1);
  auto fix = *disk.store.add_fix("jon", "John", lx::Source::learned, 1);
  auto sig = *disk.store.add_phrase("my sig", "Best", 1);
  const lx::Lexicon before = disk.store.get();
  const std::string saved = read_file(disk.file);

  // The file's place is taken by a folder: every kind of change must fail whole.
  fs::rename(disk.file, disk.dir / "kept.json");
  fs::create_directory(disk.file);
  std::vector<models::Status> outcomes;
  // Adds, updates and the import answer different types, so this keeps only success or the error
  // and lets all outcomes share one list. Removals and suppress already answer a status.
  auto status = [](auto r) {
    return r ? models::Status{} : models::Status(std::unexpected(r.error()));
  };
  outcomes.push_back(status(disk.store.add_word("Zoe", false, lx::Source::manual, 1)));
  outcomes.push_back(status(disk.store.update_word(kara.id, "Kira", true)));
  outcomes.push_back(disk.store.remove_word(kara.id));
  outcomes.push_back(status(disk.store.add_fix("teh", "the", lx::Source::manual, 1)));
  outcomes.push_back(disk.store.remove_fix(fix.id));
  outcomes.push_back(status(disk.store.add_phrase("my address", "Street 1", 1)));
  outcomes.push_back(status(disk.store.update_phrase(sig.id, "sig", std::nullopt)));
  outcomes.push_back(disk.store.remove_phrase(sig.id));
  outcomes.push_back(disk.store.suppress("Kira"));
  // The import is tried with a word and a fix that would both be accepted, so the error comes from
  // the save and neither may stay.
  outcomes.push_back(status(disk.store.import({"csv", "Zoe\nteh,the\n"}, 1)));
  for (size_t i = 0; i < outcomes.size(); ++i)
    EXPECT_EQ(outcomes[i].error(), kSaveFailed) << "change " << i;
  lx::Lexicon after = disk.store.get();
  // Comparing the dumps covers every field the view shows, so a half-undone change in any list
  // would be seen.
  EXPECT_EQ(models::json::dump(lx::view(after)), models::json::dump(lx::view(before)));
  EXPECT_EQ(read_file(disk.dir / "kept.json"), saved);
  // Refusals come before the save and keep their own answers.
  EXPECT_EQ(disk.store.remove_word("no-such-id").error(), kGone);

  // A data folder that cannot be made fails the same way.
  write_file(disk.dir / "plain-file", "x");
  // A folder cannot be made below a plain file. Opening still gives a store that can be read, and
  // the failure shows only when something has to be saved.
  auto blocked = lx::LexiconStore::open(disk.dir / "plain-file" / "data");
  EXPECT_EQ(blocked.add_word("Kara", false, lx::Source::manual, 1).error(), kSaveFailed);
  EXPECT_TRUE(blocked.get().words.empty());
}

TEST(LexiconStore, ChangesSurviveARestartInTheFileFormat) {
  StoreOnDisk disk;
  ASSERT_TRUE(disk.store.add_word("Kara", true, lx::Source::manual, 11));
  ASSERT_TRUE(disk.store.add_fix("jon", "John", lx::Source::learned, 12));
  ASSERT_TRUE(disk.store.add_phrase("my sig", "Best,\n\tAnna \u00e9", 13));
  ASSERT_TRUE(disk.store.suppress("teh"));
  // Sets the migrated mark and adds a second word, so the expected file covers both.
  ASSERT_TRUE(disk.store.migrate_legacy(std::vector<std::string>{"Zoe"}, 14));

  const lx::Lexicon before = disk.store.get();
  const std::string file = read_file(disk.file);
  const auto& w = before.words[0];
  const auto& f = before.fixes[0];
  const auto& p = before.phrases[0];
  // The file has a fixed key order with the version first, unlike the view, whose keys are sorted.
  // Ids are made at random, so they are taken from the store and put into the expected text.
  EXPECT_EQ(
      file,
      R"({"version":1,"words":[{"id":")" + w.id +
          R"(","text":"Kara","starred":true,"uses":0,"source":"manual","addedAt":11},{"id":")" +
          before.words[1].id +
          R"(","text":"Zoe","starred":false,"uses":0,"source":"migrated","addedAt":14}],)"
          R"("fixes":[{"id":")" +
          f.id +
          R"(","heard":"jon","write":"John","source":"learned","addedAt":12}],)"
          R"("phrases":[{"id":")" +
          p.id +
          R"(","cue":"my sig","text":"Best,\n\tAnna )"
          "\u00e9"
          R"(","uses":0,"addedAt":13}],)"
          R"("suppressed":["teh"],"legacyMigrated":true})");
  // Only the owner may read and write the file; every other permission bit has to be off.
  EXPECT_EQ(fs::status(disk.file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  lx::Lexicon after = disk.reopen().get();
  EXPECT_EQ(models::json::dump(lx::view(after)), models::json::dump(lx::view(before)));
  // The app's view lists every object's keys in ascending order.
  EXPECT_TRUE(models::json::dump(lx::view(after.words[0])).starts_with(R"({"addedAt":11,"id":")"));
}

TEST(LexiconStore, AFileInAnyOtherFormReadsAsTheSameLexicon) {
  StoreOnDisk disk;
  ASSERT_TRUE(disk.store.add_word("Kara", true, lx::Source::manual, 11));
  ASSERT_TRUE(disk.store.add_fix("jon", "John", lx::Source::learned, 12));
  ASSERT_TRUE(disk.store.add_phrase("my sig", "Best,\n\tAnna \u00e9", 13));
  ASSERT_TRUE(disk.store.suppress("teh"));
  const std::string before = models::json::dump(lx::view(disk.store.get()));
  auto written = models::json::parse(read_file(disk.file));
  ASSERT_TRUE(written);
  // The members in the opposite order, and the same order laid out with indents.
  models::json::Value reversed = models::json::Value::object();
  // Only the top-level members change places; the records inside the lists keep their own order.
  std::vector<std::pair<std::string, models::json::Value>> members;
  for (const auto& [key, value] : written->items()) members.emplace_back(key, value);
  for (auto it = members.rbegin(); it != members.rend(); ++it) reversed[it->first] = it->second;
  // Each form replaces the whole file and is read by a new store, so the result cannot come from
  // the first store's memory.
  for (const std::string& form : {reversed.dump(), written->dump(2)}) {
    write_file(disk.file, form);
    EXPECT_EQ(models::json::dump(lx::view(disk.reopen().get())), before) << form;
  }
}

TEST(LexiconStore, StoresWithoutAFileAndCopiesShareOneLexicon) {
  lx::LexiconStore store;
  // With no path there is nowhere to save, and changes live in memory only.
  EXPECT_FALSE(store.path());
  // Copying the store does not copy the lexicon: a word added through one is seen through the
  // other.
  lx::LexiconStore copy = store;
  ASSERT_TRUE(copy.add_word("Kara", false, lx::Source::manual, 1));
  EXPECT_EQ(store.get().words.size(), 1u);
}

TEST(LexiconStore, AnUnreadableFileLoadsEmptyAndIsMovedAsideBeforeTheFirstSave) {
  // The word is well formed, but the bad fix makes the whole file unreadable, so "Kara" is not
  // loaded.
  const std::string damaged =
      R"({"version":1,"words":[{"id":"a","text":"Kara","source":"manual","addedAt":1}],)"
      R"("fixes":[{"id":"b","heard":"jon","write":"John","addedAt":1}]})";  // a fix without source
  // The letters alone reach the limit and the text around them takes the file over it. The JSON is
  // well formed, so its size is what counts here.
  std::string too_large =
      R"({"version":1,"suppressed":[")" + std::string(lx::kLexiconFileLimit, 'x') + R"("]})";
  for (const std::string& content :
       {damaged, std::string("not json"), std::string(""), too_large}) {
    TempDir dir;
    write_file(dir / "dictation-lexicon.json", content);
    auto store = lx::LexiconStore::open(dir.path());
    EXPECT_TRUE(store.get().words.empty());
    EXPECT_TRUE(set_aside(dir.path()).empty());  // loading changes nothing on disk

    ASSERT_TRUE(store.add_word("Zoe", false, lx::Source::manual, 1));
    auto aside = set_aside(dir.path());
    ASSERT_EQ(aside.size(), 1u);
    // The file is kept byte for byte, the empty one too, so its owner can still recover what was
    // in it.
    EXPECT_EQ(read_file(aside[0]), content);
    // The moved file holds the same private words, so it is readable by its owner only.
    EXPECT_EQ(fs::status(aside[0]).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // The new file starts from the empty lexicon, so "Zoe" is the only word in it.
    EXPECT_EQ(lx::LexiconStore::open(dir.path()).get().words.size(), 1u);
    // Only the first save moves the file.
    ASSERT_TRUE(store.add_word("Kira", false, lx::Source::manual, 1));
    // From the second save on, the file in place is the store's own and is simply replaced.
    EXPECT_EQ(set_aside(dir.path()).size(), 1u);
  }
}

TEST(LexiconStore, ASymbolicLinkCountsAsAbsentAndIsReplacedByTheNextSave) {
  TempDir dir;
  const std::string target_text =
      R"({"version":1,"words":[{"id":"a","text":"Kara","source":"manual","addedAt":1}]})";
  write_file(dir / "elsewhere.json", target_text);
  fs::create_symlink(dir / "elsewhere.json", dir / "dictation-lexicon.json");
  auto store = lx::LexiconStore::open(dir.path());
  // The target is a readable lexicon with one word, so an empty list shows that the link was not
  // followed.
  EXPECT_TRUE(store.get().words.empty());
  ASSERT_TRUE(store.add_word("Zoe", false, lx::Source::manual, 1));
  // The save puts a regular file where the link was. Writing through the link would have changed
  // the target, which is checked next.
  EXPECT_FALSE(fs::is_symlink(dir / "dictation-lexicon.json"));
  EXPECT_EQ(read_file(dir / "elsewhere.json"), target_text);
  // An absent file has nothing worth keeping, so the link is not moved aside as an unreadable file
  // would be.
  EXPECT_TRUE(set_aside(dir.path()).empty());
}

// A link swapped in for the file while the store opens is never followed to words that are not
// the store's own.
TEST(LexiconStore, ALinkSwappedInWhileOpeningIsNeverFollowed) {
  TempDir dir;
  const std::string own =
      R"({"version":1,"words":[{"id":"a","text":"Kara","source":"manual","addedAt":1}]})";
  const std::string secret =
      R"({"version":1,"words":[{"id":"b","text":"Secret","source":"manual","addedAt":1}]})";
  // The callback opens a store again and tells which contents it saw: the store's own, the link
  // target's, or nothing when no words were loaded.
  auto seen = testing_support::read_while_swapped(
      dir / "dictation-lexicon.json", own, secret, [&]() -> std::optional<std::string> {
        auto words = lx::LexiconStore::open(dir.path()).get().words;
        if (words.empty()) return std::nullopt;
        return words[0].text == "Kara" ? own : secret;
      });
  EXPECT_EQ(seen.followed, 0u);
  // These two keep the test honest: the openings must have met both the real file and the link, or
  // a zero above would prove nothing.
  EXPECT_GT(seen.own, 0u);
  EXPECT_GT(seen.nothing, 0u);
}

TEST(LexiconStore, AFileOverTheListLimitsKeepsTheFirstEntries) {
  TempDir dir;
  std::string json = R"({"version":3,"words":[)";
  for (int i = 0; i < 1200; ++i)
    json += std::string(i ? "," : "") + R"({"id":"id)" + std::to_string(i) + R"(","text":")" +
            numbered(i) + R"(","source":"manual","addedAt":1})";
  json += "]}";
  write_file(dir / "dictation-lexicon.json", json);
  auto store = lx::LexiconStore::open(dir.path());
  ASSERT_EQ(store.get().words.size(), 1000u);
  // The next save writes the shortened list, so the 200 words past the limit are then gone from
  // the file as well.
  ASSERT_TRUE(store.suppress("x"));
  auto reread = lx::LexiconStore::open(dir.path()).get();
  EXPECT_EQ(reread.words.size(), 1000u);
  EXPECT_EQ(reread.words.back().text, "word999");
  // A list that is too long does not make a file unreadable, so nothing is moved aside and no copy
  // of the longer list remains under such a name.
  EXPECT_TRUE(set_aside(dir.path()).empty());
}
