// What every dictation file shares beyond the shared settings file (tested with it): compact
// text, the folder chain made, one save error; and the one-line check.

#include "dictation/store/json_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/note_record.hpp"
#include "support/temp_dir.hpp"

namespace ds = dictation::store;
namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

using testing_support::Note;

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(DictationJsonWrite, WritesCompactDeclaredOrderOwnerOnlyAndCreatesTheFolderChain) {
  TempDir dir;
  const fs::path file = dir / "a" / "b" / "note.json";
  ASSERT_TRUE(ds::write_json(file, Note{"h\u00e9 \"x\"", 7}, "the note"));
  EXPECT_EQ(read_file(file), "{\"text\":\"h\u00e9 \\\"x\\\"\",\"size\":7}");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"note.json"});
  auto read = ds::read_json<Note>(file, 1024);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->text, "h\u00e9 \"x\"");
  EXPECT_EQ(read->size, 7u);
  // The limit is inclusive.
  EXPECT_TRUE(ds::read_json<Note>(file, fs::file_size(file)));
  EXPECT_FALSE(ds::read_json<Note>(file, fs::file_size(file) - 1));
  EXPECT_FALSE(ds::read_json<Note>(dir / "missing.json", 1024));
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
