#include "dictation/store/json_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace ds = dictation::store;
namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// A small record of the shape the stores keep: one required member, unknown ones skipped.
struct Note {
  std::string text;
  uint32_t size = 0;
};

constexpr auto fields(models::json::Of<Note>) {
  namespace json = models::json;
  std::tuple members{
      json::required("text", &Note::text),
      json::defaulted("size", &Note::size),
  };
  return json::record<Note>(json::UnknownKeys::skip, members);
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(DictationJsonRead, GivesTheRecordOnlyForOneValidDocumentWithWhiteSpaceAfter) {
  struct Case {
    std::string name;
    std::optional<std::string> content;  // none: no file
    std::optional<std::string> text;     // the record's text, or none for nothing
    bool damaged;
  } cases[] = {
      {"missing", std::nullopt, std::nullopt, false},
      {"empty", "", std::nullopt, true},
      {"white space only", " \n\t\r\n", std::nullopt, true},
      {"text after the value", R"({"text":"a"} x)", std::nullopt, true},
      {"a second value", R"({"text":"a"}{"text":"b"})", std::nullopt, true},
      {"a member twice", R"({"text":"a","text":"b"})", std::nullopt, true},
      {"a required member missing", R"({"size":1})", std::nullopt, true},
      {"a wrong type", R"({"text":1})", std::nullopt, true},
      {"line breaks after the value", "{\"text\":\"a\"}\r\n\n \t", "a", false},
      {"white space before the value", "\n {\"text\":\"b\",\"other\":[1]}", "b", false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path file = dir / "note.json";
    if (c.content) write_file(file, *c.content);
    auto loaded = ds::load_json<Note>(file, 1024);
    EXPECT_EQ(loaded.damaged, c.damaged) << c.name;
    auto read = ds::read_json<Note>(file, 1024);
    ASSERT_EQ(read.has_value(), c.text.has_value()) << c.name;
    if (c.text) {
      EXPECT_EQ(read->text, *c.text) << c.name;
    }
  }
}

TEST(DictationJsonRead, TheLimitIsInclusiveAndALargerFileIsNotRead) {
  TempDir dir;
  const fs::path file = dir / "note.json";
  const std::string head = R"({"text":")";
  const std::string tail = R"("})";
  const size_t limit = 100;
  write_file(file, head + std::string(limit - head.size() - tail.size(), 'x') + tail);
  ASSERT_EQ(fs::file_size(file), limit);
  EXPECT_TRUE(ds::read_json<Note>(file, limit));

  write_file(file, head + std::string(limit + 1 - head.size() - tail.size(), 'x') + tail);
  auto loaded = ds::load_json<Note>(file, limit);
  EXPECT_FALSE(loaded.record);
  EXPECT_TRUE(loaded.damaged);
}

TEST(DictationJsonRead, ALinkOrAFolderAtThePathReadsAsNothingAndIsNotDamage) {
  TempDir dir;
  write_file(dir / "real.json", R"({"text":"a"})");
  fs::create_symlink(dir / "real.json", dir / "link.json");
  fs::create_directory(dir / "folder.json");
  for (const char* name : {"link.json", "folder.json"}) {
    auto loaded = ds::load_json<Note>(dir / name, 1024);
    EXPECT_FALSE(loaded.record) << name;
    EXPECT_FALSE(loaded.damaged) << name;
  }
  EXPECT_FALSE(ds::read_json<Note>(fs::path(std::string("real.json\0x", 11)), 1024));
}

TEST(DictationJsonWrite, WritesCompactDeclaredOrderOwnerOnlyAndCreatesTheFolderChain) {
  TempDir dir;
  const fs::path file = dir / "a" / "b" / "note.json";
  ASSERT_TRUE(ds::write_json(file, Note{"h\u00e9 \"x\"", 7}, "the note"));
  EXPECT_EQ(read_file(file), "{\"text\":\"h\u00e9 \\\"x\\\"\",\"size\":7}");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"note.json"});
}

TEST(DictationJsonWrite, AFailedSaveIsOne503AndLeavesNoTemporaryBehind) {
  TempDir dir;
  const auto failed = models::AppError::storage("Could not save the note.");
  // The rename cannot replace a folder that holds something: the folder stays as it was.
  fs::create_directory(dir / "note.json");
  write_file(dir / "note.json" / "inside", "kept");
  EXPECT_EQ(ds::write_json(dir / "note.json", Note{"a"}, "the note").error(), failed);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"note.json"});
  EXPECT_EQ(read_file(dir / "note.json" / "inside"), "kept");

  // A folder that cannot be made, and paths without a folder.
  write_file(dir / "plain", "x");
  EXPECT_EQ(ds::write_json(dir / "plain" / "sub" / "note.json", Note{"a"}, "the note").error(),
            failed);
  EXPECT_EQ(ds::write_json(fs::path("/"), Note{"a"}, "the note").error(), failed);
  EXPECT_EQ(ds::write_json(fs::path(""), Note{"a"}, "the note").error(), failed);
  EXPECT_EQ(read_file(dir / "plain"), "x");
}

TEST(DictationJsonWrite, ASaveReplacesALinkItselfAndLeavesItsTargetAlone) {
  TempDir dir;
  write_file(dir / "real.json", R"({"text":"old"})");
  fs::create_symlink(dir / "real.json", dir / "note.json");
  ASSERT_TRUE(ds::write_json(dir / "note.json", Note{"new"}, "the note"));
  EXPECT_FALSE(fs::is_symlink(dir / "note.json"));
  EXPECT_EQ(read_file(dir / "note.json"), R"({"text":"new","size":0})");
  EXPECT_EQ(read_file(dir / "real.json"), R"({"text":"old"})");
}

TEST(DictationCleanLine, KeepsOneTrimmedLineOfAtMostTheMaximum) {
  const std::string accented60 = [] {
    std::string s;
    for (int i = 0; i < 60; ++i) s += "\u00e9";
    return s;
  }();
  struct Case {
    std::string text;
    size_t max;
    std::optional<std::string> expected;
  } cases[] = {
      {"  word  ", 60, "word"},
      {"\u00a0word\u2003", 60, "word"},
      {"two words", 60, "two words"},
      {"a\nb", 60, std::nullopt},
      {"a\tb", 60, std::nullopt},
      {"a\u0085b", 60, std::nullopt},
      {"a\x7f", 60, std::nullopt},
      {"", 60, std::nullopt},
      {" \t\n", 60, std::nullopt},
      {std::string(61, 'a'), 60, std::nullopt},
      {std::string(60, 'a'), 60, std::string(60, 'a')},
      {accented60, 60, accented60},
      {accented60 + "\u00e9", 60, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ds::clean_line(c.text, c.max), c.expected) << c.text;
}

TEST(DictationJsonFile, ADamagedFileIsMovedAsideBeforeTheFirstSaveOrRemoval) {
  for (const bool removing : {false, true}) {
    TempDir dir;
    write_file(dir / "note.json", "{broken");
    ds::JsonFile file(dir / "note.json");
    EXPECT_FALSE(file.load<Note>(1024));
    EXPECT_TRUE(file.damaged());
    EXPECT_EQ(names_in(dir.path()),
              std::vector<std::string>{"note.json"});  // loading moves nothing

    if (removing)
      ASSERT_TRUE(file.remove("Could not clear the note."));
    else
      ASSERT_TRUE(file.save(Note{"new"}, "the note"));
    auto names = names_in(dir.path());
    std::erase(names, "note.json");
    ASSERT_EQ(names.size(), 1u) << removing;
    EXPECT_TRUE(names[0].starts_with("note.json.unreadable-")) << names[0];
    EXPECT_EQ(read_file(dir / names[0]), "{broken");
    EXPECT_EQ(fs::exists(dir / "note.json"), !removing);

    // Only the first save moves a file.
    ASSERT_TRUE(file.save(Note{"newer"}, "the note"));
    EXPECT_EQ(names_in(dir.path()).size(), 2u);
  }
}

TEST(DictationJsonFile, RemovingAMissingFileSucceedsAndAFolderInTheWayFails) {
  TempDir dir;
  ds::JsonFile file(dir / "note.json");
  EXPECT_TRUE(file.remove("Could not clear the note."));
  fs::create_directory(dir / "note.json");
  EXPECT_EQ(file.remove("Could not clear the note.").error(),
            models::AppError::storage("Could not clear the note."));
}
