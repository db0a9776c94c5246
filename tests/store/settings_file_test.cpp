// The settings file every small JSON store keeps: what reads as the record, what counts as
// damage, the move aside of a damaged file before the first save or removal over it, and saves
// that replace the file whole or leave it exactly as it was.

#include "store/settings_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/link_swapper.hpp"
#include "support/note_record.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace json = models::json;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

using testing_support::Note;

// A file of notes that an older version wrote as a bare list.
struct Notes {
  uint32_t version = 1;
  std::vector<Note> notes;
};

constexpr auto fields(json::Of<Notes>) {
  std::tuple members{
      json::required("version", &Notes::version),
      json::required("notes", &Notes::notes),
  };
  return json::record<Notes>(json::UnknownKeys::refuse, members);
}

const std::string kSaveFailed = "Could not save the note.";

store::SettingsFormat<Note> note_format(uint64_t limit = 1024) {
  return {.limit = limit, .save_failed = kSaveFailed};
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The names of the folder other than `kept`.
std::vector<std::string> others_in(const fs::path& dir, const std::string& kept) {
  auto names = names_in(dir);
  std::erase(names, kept);
  return names;
}

TEST(SettingsFile, ReadsTheRecordOnlyFromOneUsableDocument) {
  struct Case {
    std::string name;
    std::optional<std::string> content;  // none: no file
    std::optional<std::string> text;     // the record's text, or none for nothing
    bool damaged;
  } cases[] = {
      {"missing", std::nullopt, std::nullopt, false},
      {"empty", "", std::nullopt, true},
      {"white space only", " \n\t\r\n", std::nullopt, true},
      {"not JSON", "{broken", std::nullopt, true},
      {"text after the value", R"({"text":"a"} x)", std::nullopt, true},
      {"a second value", R"({"text":"a"}{"text":"b"})", std::nullopt, true},
      {"a member twice", R"({"text":"a","text":"b"})", std::nullopt, true},
      {"a required member missing", R"({"size":1})", std::nullopt, true},
      {"a wrong type", R"({"text":1})", std::nullopt, true},
      {"a list", R"([{"text":"a"}])", std::nullopt, true},
      {"failing the store's check", R"({"text":"refused"})", std::nullopt, true},
      {"line breaks after the value", "{\"text\":\"a\"}\r\n\n \t", "a", false},
      {"white space before the value", "\n {\"text\":\"b\",\"other\":[1]}", "b", false},
      // The form a save writes is read without a tree; every other form the general way, to
      // the same record and the same refusals.
      {"as a save writes it", R"({"text":"a \"q\"\n\u0001","size":3})", "a \"q\"\n\x01", false},
      {"members in another order", R"({"size":3,"text":"c"})", "c", false},
      {"an escape a save never writes", R"({"text":"\u0041\/","size":0})", "A/", false},
      {"a member twice after the written form", R"({"text":"a","size":1,"size":2})", std::nullopt,
       true},
      {"a raw control character", "{\"text\":\"a\tb\",\"size\":0}", std::nullopt, true},
      {"a member of another name in the written form", R"({"text":"d","size":0,"x":1})", "d",
       false},
  };
  auto format = note_format();
  format.usable = [](const Note& note) { return note.text != "refused"; };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path path = dir / "note.json";
    if (c.content) write_file(path, *c.content);
    store::SettingsFile<Note> file(path, format);
    auto loaded = file.load();
    EXPECT_EQ(file.damaged(), c.damaged) << c.name;
    ASSERT_EQ(loaded.has_value(), c.text.has_value()) << c.name;
    if (c.text) {
      EXPECT_EQ(loaded->text, *c.text) << c.name;
    }
    // Loading changes nothing on disk.
    EXPECT_EQ(names_in(dir.path()).size(), c.content ? 1u : 0u) << c.name;
  }
}

TEST(SettingsFile, AStoreMayReadAnOlderFormOfItsFile) {
  auto format = store::SettingsFormat<Notes>{.limit = 1024};
  format.read = [](const json::Value& value) -> json::Read<Notes> {
    if (!value.is_array()) return json::read<Notes>(value);
    auto notes = json::read<std::vector<Note>>(value);
    if (!notes) return std::unexpected(std::move(notes).error());
    return Notes{1, std::move(*notes)};
  };
  TempDir dir;
  for (const std::string content :
       {R"({"version":1,"notes":[{"text":"a"}]})", R"([{"text":"a"}])"}) {
    write_file(dir / "notes.json", content);
    auto loaded = store::load_record(dir / "notes.json", format);
    ASSERT_TRUE(loaded.record) << content;
    EXPECT_FALSE(loaded.damaged) << content;
    ASSERT_EQ(loaded.record->notes.size(), 1u) << content;
    EXPECT_EQ(loaded.record->notes[0].text, "a") << content;
  }
  write_file(dir / "notes.json", R"([{"size":1}])");
  EXPECT_TRUE(store::load_record(dir / "notes.json", format).damaged);
}

TEST(SettingsFile, TheLimitIsInclusiveAndALargerFileIsDamagedUnread) {
  TempDir dir;
  const fs::path path = dir / "note.json";
  const std::string head = R"({"text":")";
  const std::string tail = R"("})";
  const size_t limit = 100;
  write_file(path, head + std::string(limit - head.size() - tail.size(), 'x') + tail);
  ASSERT_EQ(fs::file_size(path), limit);
  EXPECT_TRUE(store::load_record(path, note_format(limit)).record);

  write_file(path, head + std::string(limit + 1 - head.size() - tail.size(), 'x') + tail);
  auto loaded = store::load_record(path, note_format(limit));
  EXPECT_FALSE(loaded.record);
  EXPECT_TRUE(loaded.damaged);
}

TEST(SettingsFile, ALinkOrAFolderAtThePathReadsAsNothingAndIsNoDamage) {
  TempDir dir;
  write_file(dir / "real.json", R"({"text":"a"})");
  fs::create_symlink(dir / "real.json", dir / "link.json");
  fs::create_directory(dir / "folder.json");
  for (const char* name : {"link.json", "folder.json"}) {
    auto loaded = store::load_record(dir / name, note_format());
    EXPECT_FALSE(loaded.record) << name;
    EXPECT_FALSE(loaded.damaged) << name;
  }
  auto with_nul = store::load_record(fs::path(std::string("real.json\0x", 11)), note_format());
  EXPECT_FALSE(with_nul.record);
  EXPECT_FALSE(with_nul.damaged);
}

// A store that reads through links reads the link's target, and a save replaces the link with the
// file. A link that loops, leads nowhere or to a folder is damage: the link is moved aside before
// the first save (its target left alone). A folder in place of the file is never moved: the save
// fails on it.
TEST(SettingsFile, ThroughLinksALinkThatLeadsNowhereIsDamage) {
  auto format = note_format();
  format.follow_links = true;
  TempDir dir;
  write_file(dir / "real.json", R"({"text":"a"})");
  fs::create_symlink(dir / "real.json", dir / "note.json");
  store::SettingsFile<Note> linked(dir / "note.json", format);
  auto loaded = linked.load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->text, "a");
  EXPECT_FALSE(linked.damaged());
  ASSERT_TRUE(linked.save(Note{"b"}));
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dir / "note.json")));
  EXPECT_EQ(read_file(dir / "note.json"), R"({"text":"b","size":0})");
  EXPECT_EQ(read_file(dir / "real.json"), R"({"text":"a"})");

  for (const char* target : {"note.json", "gone.json", "folder"}) {
    SCOPED_TRACE(target);
    TempDir other;
    fs::create_directory(other / "folder");
    fs::create_symlink(other / target, other / "note.json");
    store::SettingsFile<Note> file(other / "note.json", format);
    EXPECT_FALSE(file.load());
    EXPECT_TRUE(file.damaged());
    ASSERT_TRUE(file.save(Note{"new"}));
    EXPECT_EQ(read_file(other / "note.json"), R"({"text":"new","size":0})");
    auto aside = others_in(other.path(), "note.json");
    std::erase(aside, "folder");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(aside[0].starts_with("note.json.unreadable-")) << aside[0];
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(other / aside[0])));
  }

  TempDir other;
  fs::create_directory(other / "note.json");
  store::SettingsFile<Note> file(other / "note.json", format);
  EXPECT_FALSE(file.load());
  EXPECT_EQ(file.save(Note{"new"}).error(), models::AppError::storage(kSaveFailed));
  EXPECT_EQ(names_in(other.path()), std::vector<std::string>{"note.json"});
  EXPECT_TRUE(fs::is_directory(other / "note.json"));
}

// What is read is what was opened: a link swapped in between a look at the entry and its opening
// is never followed to a file the store does not own.
TEST(SettingsFile, ALinkSwappedInWhileLoadingIsNeverFollowed) {
  TempDir dir;
  const fs::path path = dir / "note.json";
  auto seen = testing_support::read_while_swapped(
      path, R"({"text":"own"})", R"({"text":"secret"})", [&]() -> std::optional<std::string> {
        auto loaded = store::load_record(path, note_format());
        if (!loaded.record) return std::nullopt;
        return R"({"text":")" + loaded.record->text + R"("})";
      });
  EXPECT_EQ(seen.followed, 0u);
  EXPECT_GT(seen.own, 0u);
  EXPECT_GT(seen.nothing, 0u);
}

TEST(SettingsFile, SavesTheRecordInItsLayoutOwnerOnly) {
  struct Case {
    store::Layout layout;
    std::string bytes;
  } cases[] = {
      {store::Layout::compact, "{\"text\":\"h\u00e9 \\\"x\\\"\",\"size\":7}"},
      {store::Layout::indented, "{\n  \"text\": \"h\u00e9 \\\"x\\\"\",\n  \"size\": 7\n}"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto format = note_format();
    format.layout = c.layout;
    store::SettingsFile<Note> file(dir / "note.json", format);
    ASSERT_TRUE(file.save(Note{"h\u00e9 \"x\"", 7}));
    EXPECT_EQ(read_file(dir / "note.json"), c.bytes);
    EXPECT_EQ(fs::status(dir / "note.json").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"note.json"});
    // What was saved reads back.
    EXPECT_EQ(file.load()->size, 7u);
  }
}

// A record of every kind of member a compact store keeps, and one inside it whose own writer gives
// another shape than its declaration.
enum class Tone { calm, loud };
constexpr json::EnumTable<Tone, 2> spellings(Tone) {
  return {{{Tone::calm, "calm"}, {Tone::loud, "loud"}}};
}

struct Stamp {
  uint64_t at = 0;
  json::Value to_json() const { return json::Value{{"stamped", at}}; }
};
constexpr auto fields(json::Of<Stamp>) {
  std::tuple members{json::required("at", &Stamp::at)};
  return json::record<Stamp>(json::UnknownKeys::skip, members);
}

struct Sheet {
  std::string title;
  int64_t offset = 0;
  std::optional<Tone> tone;
  std::optional<uint64_t> seen;
  bool hidden = false;
  std::vector<Note> notes;
  std::map<std::string, uint32_t> counts;
  json::Value extra;
};
constexpr auto fields(json::Of<Sheet>) {
  using S = Sheet;
  std::tuple members{json::required("title", &S::title),
                     json::defaulted("offset", &S::offset),
                     json::optional("tone", &S::tone),
                     json::optional("seen", &S::seen).or_null(),
                     json::defaulted("hidden", &S::hidden).omit_empty(),
                     json::required("notes", &S::notes),
                     json::defaulted("counts", &S::counts),
                     json::defaulted("extra", &S::extra)};
  return json::record<S>(json::UnknownKeys::skip, members);
}

struct StampedSheet {
  Sheet sheet;
  std::vector<Stamp> stamps;
};
constexpr auto fields(json::Of<StampedSheet>) {
  std::tuple members{json::required("sheet", &StampedSheet::sheet),
                     json::required("stamps", &StampedSheet::stamps)};
  return json::record<StampedSheet>(json::UnknownKeys::skip, members);
}

// A compact file is written without a JSON tree where the record writes as declared; its bytes
// are the tree's compact dump all the same, and a text that is not UTF-8 fails the save either way.
TEST(SettingsFile, ACompactFileHoldsTheBytesOfTheRecordsDump) {
  static_assert(store::compact::writes_as_declared<Sheet>());
  static_assert(!store::compact::writes_as_declared<StampedSheet>());
  const std::vector<Sheet> sheets = {
      {},
      {"t\u00e9\u2028\"\\/\b\f\n\r\t\x01\x1f\x7f",
       -42,
       Tone::loud,
       7,
       true,
       {{"a", 1}, {"\xf0\x9f\x98\x80", 0}},
       {{"k\"", 3}, {"", 0}},
       json::Value{{"z", 1.5}, {"a", json::Value::array({nullptr, true, -0.0, 1e300})}}},
      {"x", 0, std::nullopt, std::nullopt, false, {}, {}, json::Value("just text")},
  };
  for (const Sheet& sheet : sheets) {
    TempDir dir;
    store::SettingsFile<Sheet> file(dir / "sheet.json", store::SettingsFormat<Sheet>{});
    ASSERT_TRUE(file.save(sheet));
    EXPECT_EQ(read_file(dir / "sheet.json"), json::dump(json::write(sheet)));
    StampedSheet stamped{sheet, {{1}, {2}}};
    store::SettingsFile<StampedSheet> other(dir / "stamped.json",
                                            store::SettingsFormat<StampedSheet>{});
    ASSERT_TRUE(other.save(stamped));
    EXPECT_EQ(read_file(dir / "stamped.json"), json::dump(json::write(stamped)));
    EXPECT_NE(read_file(dir / "stamped.json").find(R"({"stamped":2})"), std::string::npos);
  }
  for (const std::string& bad :
       {std::string("\xff"), std::string("a\xc3"), std::string("\xed\xa0\x80")}) {
    TempDir dir;
    store::SettingsFile<Sheet> file(dir / "sheet.json", store::SettingsFormat<Sheet>{});
    Sheet sheet;
    sheet.notes = {{"ok", 1}, {bad, 2}};
    EXPECT_FALSE(file.save(sheet)) << testing::PrintToString(bad);
    EXPECT_FALSE(fs::exists(dir / "sheet.json"));
  }
}

TEST(SettingsFile, AMissingFolderChainIsMadeOnlyWhenTheStoreAsks) {
  TempDir dir;
  const fs::path path = dir / "a" / "b" / "note.json";
  EXPECT_EQ(store::save_record(path, Note{"a"}, note_format()).error(),
            models::AppError::storage(kSaveFailed));
  EXPECT_FALSE(fs::exists(dir / "a"));

  auto format = note_format();
  format.create_folders = true;
  ASSERT_TRUE(store::save_record(path, Note{"a"}, format));
  EXPECT_EQ(read_file(path), R"({"text":"a","size":0})");
}

TEST(SettingsFile, AFailedSaveIsThe503AndLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  const auto failed = models::AppError::storage(kSaveFailed);
  auto format = note_format();
  format.create_folders = true;
  // The rename cannot replace a folder that holds something: the folder stays as it was.
  fs::create_directory(dir / "note.json");
  write_file(dir / "note.json" / "inside", "kept");
  store::SettingsFile<Note> file(dir / "note.json", format);
  EXPECT_EQ(file.save(Note{"a"}).error(), failed);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"note.json"});
  EXPECT_EQ(read_file(dir / "note.json" / "inside"), "kept");

  // A folder that cannot be made, and paths without a folder or with a NUL.
  write_file(dir / "plain", "x");
  EXPECT_EQ(store::save_record(dir / "plain" / "sub" / "note.json", Note{"a"}, format).error(),
            failed);
  EXPECT_EQ(read_file(dir / "plain"), "x");
  EXPECT_EQ(store::save_record(fs::path("/"), Note{"a"}, format).error(), failed);
  EXPECT_EQ(store::save_record(fs::path(""), Note{"a"}, format).error(), failed);
  EXPECT_EQ(store::save_record(dir / std::string("note.json\0x", 11), Note{"a"}, format).error(),
            failed);
}

TEST(SettingsFile, ASaveIntoAFolderThatRefusesWritesLeavesTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  TempDir dir;
  fs::create_directory(dir / "locked");
  write_file(dir / "locked" / "note.json", R"({"text":"old"})");
  store::SettingsFile<Note> file(dir / "locked" / "note.json", note_format());
  ASSERT_TRUE(file.load());
  ::chmod((dir / "locked").c_str(), 0500);
  auto saved = file.save(Note{"new"});
  ::chmod((dir / "locked").c_str(), 0700);
  EXPECT_EQ(saved.error(), models::AppError::storage(kSaveFailed));
  EXPECT_EQ(read_file(dir / "locked" / "note.json"), R"({"text":"old"})");
  EXPECT_EQ(names_in(dir / "locked"), std::vector<std::string>{"note.json"});
}

TEST(SettingsFile, ASaveReplacesALinkItselfAndLeavesItsTargetAlone) {
  TempDir dir;
  write_file(dir / "real.json", R"({"text":"old"})");
  fs::create_symlink(dir / "real.json", dir / "note.json");
  store::SettingsFile<Note> file(dir / "note.json", note_format());
  EXPECT_FALSE(file.load());
  ASSERT_TRUE(file.save(Note{"new"}));
  EXPECT_FALSE(fs::is_symlink(dir / "note.json"));
  EXPECT_EQ(read_file(dir / "note.json"), R"({"text":"new","size":0})");
  EXPECT_EQ(read_file(dir / "real.json"), R"({"text":"old"})");
}

TEST(SettingsFile, ADamagedFileIsMovedAsideOwnerOnlyBeforeTheFirstSaveOrRemoval) {
  for (const bool removing : {false, true}) {
    TempDir dir;
    write_file(dir / "note.json", "{broken");
    ::chmod((dir / "note.json").c_str(), 0644);
    store::SettingsFile<Note> file(dir / "note.json", note_format());
    EXPECT_FALSE(file.load());
    EXPECT_TRUE(file.damaged());

    if (removing)
      ASSERT_TRUE(file.remove("Could not clear the note."));
    else
      ASSERT_TRUE(file.save(Note{"new"}));
    EXPECT_FALSE(file.damaged());
    auto aside = others_in(dir.path(), "note.json");
    ASSERT_EQ(aside.size(), 1u) << removing;
    EXPECT_TRUE(aside[0].starts_with("note.json.unreadable-")) << aside[0];
    EXPECT_EQ(read_file(dir / aside[0]), "{broken");
    EXPECT_EQ(fs::status(dir / aside[0]).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::exists(dir / "note.json"), !removing);
    if (!removing) {
      EXPECT_EQ(read_file(dir / "note.json"), R"({"text":"new","size":0})");
    }

    // Only the first save moves a file.
    ASSERT_TRUE(file.save(Note{"newer"}));
    EXPECT_EQ(others_in(dir.path(), "note.json"), aside);
    EXPECT_EQ(read_file(dir / "note.json"), R"({"text":"newer","size":0})");
  }
}

TEST(SettingsFile, ADamagedFileGoneBeforeTheSaveIsNoHindrance) {
  TempDir dir;
  write_file(dir / "note.json", "{broken");
  store::SettingsFile<Note> file(dir / "note.json", note_format());
  EXPECT_FALSE(file.load());
  fs::remove(dir / "note.json");
  ASSERT_TRUE(file.save(Note{"new"}));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"note.json"});
}

TEST(SettingsFile, ADamagedFileThatCannotBeMovedIsNeverWrittenOver) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  TempDir dir;
  fs::create_directory(dir / "locked");
  write_file(dir / "locked" / "note.json", "{broken");
  store::SettingsFile<Note> file(dir / "locked" / "note.json", note_format());
  EXPECT_FALSE(file.load());
  ::chmod((dir / "locked").c_str(), 0500);
  auto saved = file.save(Note{"new"});
  auto removed = file.remove("Could not clear the note.");
  ::chmod((dir / "locked").c_str(), 0700);
  EXPECT_EQ(saved.error(), models::AppError::storage(kSaveFailed));
  EXPECT_EQ(removed.error(), models::AppError::storage("Could not clear the note."));
  EXPECT_TRUE(file.damaged());
  EXPECT_EQ(read_file(dir / "locked" / "note.json"), "{broken");

  // Once the folder takes writes again, the next save moves it first.
  ASSERT_TRUE(file.save(Note{"new"}));
  EXPECT_EQ(others_in(dir / "locked", "note.json").size(), 1u);
}

// A store that cannot keep all of a record (here: notes over 10 long lose their text) mends it on
// the way in; the file as it was is copied aside before the first save or removal over it, and
// stays in place until then.
store::SettingsFormat<Note> mending_format() {
  auto format = note_format();
  format.mend = [](Note& note) {
    if (note.text.size() <= 10) return false;
    note.text.clear();
    return true;
  };
  return format;
}

TEST(SettingsFile, AFileThatLoadsWithLossesIsCopiedAsideBeforeTheFirstSaveOrRemoval) {
  const std::string lossy = R"({"text":"more than ten","size":3})";
  for (const bool removing : {false, true}) {
    TempDir dir;
    write_file(dir / "note.json", lossy);
    store::SettingsFile<Note> file(dir / "note.json", mending_format());
    auto loaded = file.load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->text, "");
    EXPECT_EQ(loaded->size, 3u);
    EXPECT_TRUE(file.lossy());
    EXPECT_FALSE(file.damaged());
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"note.json"});

    if (removing)
      ASSERT_TRUE(file.remove("Could not clear the note."));
    else
      ASSERT_TRUE(file.save(Note{"new"}));
    EXPECT_FALSE(file.lossy());
    auto aside = others_in(dir.path(), "note.json");
    ASSERT_EQ(aside.size(), 1u) << removing;
    EXPECT_TRUE(aside[0].starts_with("note.json.unreadable-")) << aside[0];
    EXPECT_EQ(read_file(dir / aside[0]), lossy);
    EXPECT_EQ(fs::status(dir / aside[0]).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::exists(dir / "note.json"), !removing);

    // Only the first save copies.
    ASSERT_TRUE(file.save(Note{"newer"}));
    EXPECT_EQ(others_in(dir.path(), "note.json"), aside);
  }

  // A file that loads whole is never copied.
  TempDir dir;
  write_file(dir / "note.json", R"({"text":"short"})");
  store::SettingsFile<Note> file(dir / "note.json", mending_format());
  ASSERT_TRUE(file.load());
  EXPECT_FALSE(file.lossy());
  ASSERT_TRUE(file.save(Note{"new"}));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"note.json"});
}

TEST(SettingsFile, AFileThatLoadedWithLossesIsNotWrittenOverWhileItCannotBeCopied) {
  TempDir dir;
  const std::string lossy = R"({"text":"more than ten"})";
  write_file(dir / "note.json", lossy);
  store::SettingsFile<Note> file(dir / "note.json", mending_format());
  ASSERT_TRUE(file.load());
  // Grown past the limit since it was loaded, it cannot be copied whole.
  const std::string grown = R"({"text":")" + std::string(2000, 'x') + R"("})";
  write_file(dir / "note.json", grown);
  EXPECT_EQ(file.save(Note{"new"}).error(), models::AppError::storage(kSaveFailed));
  EXPECT_EQ(file.remove("Could not clear the note.").error(),
            models::AppError::storage("Could not clear the note."));
  EXPECT_TRUE(file.lossy());
  EXPECT_EQ(read_file(dir / "note.json"), grown);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"note.json"});

  // Once it can be copied, the next save copies it first.
  write_file(dir / "note.json", lossy);
  ASSERT_TRUE(file.save(Note{"new"}));
  auto aside = others_in(dir.path(), "note.json");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file(dir / aside[0]), lossy);
}

// A store asked to forget what it holds keeps nothing of it: a damaged file, or one that loaded
// with losses, is written over rather than kept aside, and copies set aside earlier go too.
TEST(SettingsFile, AClearKeepsNoCopyOfWhatTheFileHeld) {
  for (const std::string& bytes :
       {std::string("{broken"), std::string(R"({"text":"more than ten"})")}) {
    SCOPED_TRACE(bytes);
    TempDir dir;
    write_file(dir / "note.json.unreadable-1", "older");
    write_file(dir / "other.json.unreadable-1", "another file's");
    write_file(dir / "note.json", bytes);
    store::SettingsFile<Note> file(dir / "note.json", mending_format());
    (void)file.load();
    EXPECT_TRUE(file.damaged() || file.lossy());
    ASSERT_TRUE(file.clear(Note{""}));
    EXPECT_FALSE(file.damaged() || file.lossy());
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"note.json", "other.json.unreadable-1"}));
    EXPECT_EQ(read_file(dir / "note.json"), R"({"text":"","size":0})");
    ASSERT_TRUE(file.save(Note{"new"}));
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"note.json", "other.json.unreadable-1"}));
  }

  // A clear that cannot write leaves the file as it was.
  TempDir dir;
  fs::create_directory(dir / "note.json");
  store::SettingsFile<Note> file(dir / "note.json", note_format());
  EXPECT_EQ(file.clear(Note{""}).error(), models::AppError::storage(kSaveFailed));
  EXPECT_TRUE(fs::is_directory(dir / "note.json"));
}

// The same for a store whose forgetting removes its file: the file goes, damaged or not, and so
// does every copy set aside of it; nothing is moved or copied aside on the way.
TEST(SettingsFile, AnEraseKeepsNoCopyOfWhatTheFileHeld) {
  for (const std::string& bytes :
       {std::string("{broken"), std::string(R"({"text":"more than ten"})"),
        std::string(R"({"text":"short"})")}) {
    SCOPED_TRACE(bytes);
    TempDir dir;
    write_file(dir / "note.json.unreadable-1", "older");
    write_file(dir / "other.json.unreadable-1", "another file's");
    write_file(dir / "note.json", bytes);
    store::SettingsFile<Note> file(dir / "note.json", mending_format());
    (void)file.load();
    ASSERT_TRUE(file.erase("Could not clear the note."));
    EXPECT_FALSE(file.damaged() || file.lossy());
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"other.json.unreadable-1"});
    ASSERT_TRUE(file.save(Note{"new"}));
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"note.json", "other.json.unreadable-1"}));
  }

  // A missing file counts as erased; a folder in the way is left, and the erase fails with the
  // store's message.
  TempDir dir;
  store::SettingsFile<Note> file(dir / "note.json", note_format());
  EXPECT_TRUE(file.erase("Could not clear the note."));
  fs::create_directory(dir / "note.json");
  EXPECT_EQ(file.erase("Could not clear the note.").error(),
            models::AppError::storage("Could not clear the note."));
  EXPECT_TRUE(fs::is_directory(dir / "note.json"));
}

TEST(SettingsFile, RemovingAMissingFileSucceedsAndAFolderInTheWayFails) {
  TempDir dir;
  store::SettingsFile<Note> file(dir / "note.json", note_format());
  EXPECT_TRUE(file.remove("Could not clear the note."));
  fs::create_directory(dir / "note.json");
  EXPECT_EQ(file.remove("Could not clear the note.").error(),
            models::AppError::storage("Could not clear the note."));
  EXPECT_TRUE(fs::is_directory(dir / "note.json"));
}

TEST(SettingsFile, ABareArrayIsARecordToo) {
  // A store whose file is a bare JSON list of records, with no version member around it.
  TempDir dir;
  const fs::path path = dir / "notes.json";
  store::SettingsFile<std::vector<Note>> file(
      path, {.limit = 1024, .layout = store::Layout::indented, .save_failed = kSaveFailed});
  write_file(path, R"([{"text":"a","size":1},{"text":"b","extra":true}])");
  auto notes = file.load();
  ASSERT_TRUE(notes);
  ASSERT_EQ(notes->size(), 2u);
  EXPECT_EQ((*notes)[1].text, "b");
  EXPECT_FALSE(file.damaged());

  notes->push_back(Note{"c", 3});
  ASSERT_TRUE(file.save(*notes));
  EXPECT_EQ(read_file(path), R"([
  {
    "text": "a",
    "size": 1
  },
  {
    "text": "b",
    "size": 0
  },
  {
    "text": "c",
    "size": 3
  }
])");

  for (std::string damaged : {R"({"notes":[]})", R"([{"size":1}])", R"([1])"}) {
    write_file(path, damaged);
    EXPECT_FALSE(file.load()) << damaged;
    EXPECT_TRUE(file.damaged()) << damaged;
  }
}

}  // namespace
