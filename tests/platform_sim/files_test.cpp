// The simulated file system: what the scene lists, the folders on the way to it, and the apps'
// bundles.

#include <gtest/gtest.h>

#include "platform/sim/simulated_mac.hpp"
#include "scenes.hpp"

namespace {

using platform::FileKind;
using namespace sim_scenes;

TEST(Files, TheSceneListsEntriesAndTheFoldersThatHoldThemAndTheAppsBundles) {
  auto scene = read_scene(R"({
    "apps": [{"pid": 7, "name": "Numbers",
              "path": "/Applications/Numbers.app/Contents/MacOS/Numbers"}],
    "files": [{"path": "/Users/a/Budget.numbers", "kind": "folder"},
              {"path": "/Users/a/notes.txt"}]
  })",
                          "/nonexistent");
  ASSERT_TRUE(scene) << scene.error().message;
  SimulatedMac mac(*scene);
  platform::Files& files = mac.files();
  struct Case {
    std::string path;
    FileKind kind;
  } cases[] = {
      {"/Users/a/Budget.numbers", FileKind::folder},
      {"/Users/a/notes.txt", FileKind::file},
      {"/Users/a", FileKind::folder},
      {"/Users", FileKind::folder},
      {"/", FileKind::folder},
      {"/Users/a/notes", FileKind::missing},
      {"/Users/a/notes.txt/x", FileKind::missing},
      {"/Applications/Numbers.app", FileKind::folder},
      {"/Applications/Numbers.app/Contents/MacOS/Numbers", FileKind::file},
      {"/Applications/Pages.app", FileKind::missing},
      {"", FileKind::missing},
      {std::string("/Users\0/a", 9), FileKind::missing},
  };
  for (const auto& c : cases) EXPECT_EQ(files.kind(c.path), c.kind) << c.path;

  auto refused = read_scene(R"({"files": [{"path": "/x", "kind": "link"}]})", "/nonexistent");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            R"(files[0].kind: unknown variant `link`, expected `file` or `folder`)");
}

TEST(Files, APlatformWithoutFilesHasNone) {
  platform::install(nullptr);
  EXPECT_EQ(platform::current()->files().kind("/"), FileKind::missing);
}

}  // namespace
