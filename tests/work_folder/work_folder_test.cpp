// The agent-folder setting, helper folder names and the path rules every folder operation
// follows: no link followed, no path out of its base.

#include "work_folder/work_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using models::AppError;
using testing_support::TempDir;
using testing_support::write_file;
using work_folder::WorkFolder;

TEST(HelperFolderName, FollowsTheNameRules) {
  const std::string hundred(100, 'a');
  struct Case {
    std::string name, folder;
  } cases[] = {
      {"Tax / Receipts", "Tax - Receipts"},
      {"a:b\\c", "a-b-c"},
      {"tab\there", "tab-here"},
      {"...", "Helper"},
      {"", "Helper"},
      {"   ", "Helper"},
      {" .x", ".x"},  // the dots go before the white space
      {"..Notes.. ", "Notes"},
      {"Notes.", "Notes"},
      {hundred, std::string(80, 'a')},
      // White space that only the trim takes leaves no "." or ".." behind: those would name the
      // agent folder itself or the folder above it.
      {"\u00A0..\u00A0", "Helper"},
      {"\u2003.\u2003", "Helper"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(work_folder::helper_folder_name(c.name), c.folder) << c.name;
  EXPECT_EQ(work_folder::helper_folder_name("Notes."), work_folder::helper_folder_name("Notes"));
}

TEST(WorkFolderSetting, AcceptsRealFoldersOnlyAndKeepsTheOldOneOnARefusal) {
  TempDir dir;
  fs::create_directory(dir / "agent");
  fs::create_directory_symlink(dir / "agent", dir / "link");
  write_file(dir / "file", "x");
  WorkFolder folder;
  EXPECT_FALSE(folder.root());
  EXPECT_FALSE(folder.helper_dir("Any"));
  ASSERT_TRUE(folder.configure((dir / "agent").string()));
  // A path of exactly 1,024 bytes that names a folder.
  std::string padded = (dir / "agent").string();
  while (padded.size() < 1022) padded += "/.";
  padded += padded.size() == 1022 ? "//" : "/";
  ASSERT_EQ(padded.size(), 1024u);
  EXPECT_TRUE(folder.configure(padded));
  ASSERT_TRUE(folder.configure((dir / "agent").string()));

  struct Case {
    std::string path;
    std::string_view message;
  } cases[] = {
      {padded + "/", "Choose an absolute agent folder."},
      {"~/agent", "Choose an absolute agent folder."},
      {"agent", "Choose an absolute agent folder."},
      {std::string("/tmp\0x", 6), "Choose an absolute agent folder."},
      {(dir / "missing").string(), "The agent folder does not exist."},
      {(dir / "link").string(), "The agent folder must be a real folder."},
      {(dir / "file").string(), "The agent folder must be a real folder."},
  };
  for (const auto& c : cases) {
    auto refused = folder.configure(c.path);
    ASSERT_FALSE(refused) << c.path;
    EXPECT_EQ(refused.error(), AppError::bad_request(c.message)) << c.path;
    EXPECT_EQ(folder.root(), dir / "agent");
  }
  EXPECT_EQ(folder.helper_dir("Tax / Receipts"), dir / "agent" / "Tax - Receipts");
  EXPECT_TRUE(folder.configure(""));
  EXPECT_FALSE(folder.root());
}

TEST(HelperFolder, IsMadeOnceAndMustBeARealFolder) {
  TempDir dir;
  fs::create_directory(dir / "agent");
  const fs::path helper = dir / "agent" / "Helper";
  ASSERT_TRUE(work_folder::ensure_helper_dir(helper));
  EXPECT_TRUE(fs::is_directory(helper));
  ASSERT_TRUE(work_folder::ensure_helper_dir(helper));

  write_file(dir / "agent" / "Filed", "x");
  fs::create_directory_symlink(dir.path(), dir / "agent" / "Linked");
  for (const char* name : {"Filed", "Linked"}) {
    auto refused = work_folder::ensure_helper_dir(dir / "agent" / name);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error(), AppError::forbidden("The helper folder is not a real folder."));
  }

  fs::remove_all(dir / "agent");
  auto gone = work_folder::ensure_helper_dir(helper);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), AppError::unavailable("The agent folder is no longer available."));
  write_file(dir / "agent", "now a file");
  EXPECT_EQ(work_folder::check_root(dir / "agent").error(),
            AppError::unavailable("The agent folder is no longer a real folder."));
}

TEST(Resolve, KeepsEveryPathInsideItsBase) {
  TempDir dir;
  const fs::path base = dir / "base";
  fs::create_directories(base / "a" / "b");
  write_file(base / "a" / "file.txt", "x");
  fs::create_directory_symlink(base / "a", base / "inside-link");
  fs::create_symlink(base / "a" / "file.txt", base / "a" / "b" / "last-link");
  const std::string outside = "Paths must stay inside the agent folder (no absolute paths or ..).";
  const std::string eight = "1/2/3/4/5/6/7/8";
  struct Case {
    std::string relative;
    std::optional<std::string> path;  // none: refused with `message`
    std::string message = {};
  } cases[] = {
      {"", base.string()},
      {".", base.string()},
      {"a//b/", (base / "a" / "b").string()},
      {"a/./b/./c.txt", (base / "a" / "b" / "c.txt").string()},
      {"missing/deeper/x.txt", (base / "missing" / "deeper" / "x.txt").string()},
      {"a/file.txt/under", (base / "a" / "file.txt" / "under").string()},
      {".hidden", (base / ".hidden").string()},
      {eight, (base / eight).string()},
      {"./a", std::nullopt, outside},
      {"/etc/passwd", std::nullopt, outside},
      {"..", std::nullopt, outside},
      {"a/../../x", std::nullopt, outside},
      {"a/..", std::nullopt, outside},
      {eight + "/9", std::nullopt, "That path is nested too deeply."},
      {std::string(121, 'n'), std::nullopt, "Use a shorter, readable file name."},
      {"tab\there", std::nullopt, "Use a shorter, readable file name."},
      {"bad\xff", std::nullopt, "Use a readable file name."},
      {std::string("a\0b", 3), std::nullopt, "Use a short path inside your helper folder."},
      {std::string(513, 'a'), std::nullopt, "Use a short path inside your helper folder."},
      {"inside-link/file.txt", std::nullopt, std::string(work_folder::kLinksRefused)},
      {"a/b/last-link", std::nullopt, std::string(work_folder::kLinksRefused)},
  };
  for (const auto& c : cases) {
    auto resolved = work_folder::resolve(base, c.relative);
    if (c.path) {
      ASSERT_TRUE(resolved) << c.relative << ": " << resolved.error().message;
      EXPECT_EQ(resolved->string(), *c.path) << c.relative;
    } else {
      ASSERT_FALSE(resolved) << c.relative;
      EXPECT_EQ(resolved.error(), AppError::forbidden(c.message)) << c.relative;
    }
  }
  EXPECT_TRUE(work_folder::resolve(base, std::string(120, 'n')));
}

}  // namespace
