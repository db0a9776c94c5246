// The lexicon's folder when the store opens: copies of the lexicon left by saves that were cut
// short go, everything else stays.

#include <filesystem>

#include <gtest/gtest.h>

#include "dictation/lexicon/lexicon_store.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace lx = dictation::lexicon;
using testing_support::read_file;
using testing_support::write_file;

TEST(LexiconStore, OpeningRemovesTheCopiesOfInterruptedSaves) {
  testing_support::TempDir dir;
  const std::string lexicon =
      R"({"version":1,"words":[{"id":"a","text":"Kara","source":"manual","addedAt":1}]})";
  write_file(dir / "dictation-lexicon.json", lexicon);
  // The name alone decides: ".tmp" and six more characters in a regular file. Its contents are a
  // readable lexicon and it still goes.
  write_file(dir / ".tmpL3x1c0", R"({"version":1,"words":[]})");
  // Five characters after ".tmp" are one too few, so this file stays.
  write_file(dir / ".tmpL3x1c", "not the writer's name");
  // The folder and the link below have matching names but are not regular files.
  fs::create_directory(dir / ".tmpF0lder");
  fs::create_symlink(dir / "dictation-lexicon.json", dir / ".tmpL1nked");

  auto store = lx::LexiconStore::open(dir.path());
  ASSERT_EQ(store.get().words.size(), 1u);
  // symlink_status looks at the entry itself, where exists on the path would follow a link.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / ".tmpL3x1c0")));
  EXPECT_TRUE(fs::is_regular_file(dir / ".tmpL3x1c"));
  EXPECT_TRUE(fs::is_directory(dir / ".tmpF0lder"));
  EXPECT_TRUE(fs::is_symlink(dir / ".tmpL1nked"));
  EXPECT_EQ(read_file(dir / "dictation-lexicon.json"), lexicon);
}

}  // namespace
