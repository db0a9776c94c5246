#pragma once
// The copies a store sets aside of a file it could not use ("<name>.unreadable-<ms>"), as the
// store tests look for them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// The copies of the file `name` set aside in `dir`.
inline std::vector<std::filesystem::path> set_aside_copies(const std::filesystem::path& dir,
                                                           std::string_view name) {
  const std::string prefix = std::string(name) + ".unreadable-";
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path());
  return out;
}

// Checks that the link that stood in the file's place, pointing at `target`, is the one copy set
// aside, or, when `kept` is false, that nothing was set aside.
inline void expect_link_set_aside(const std::vector<std::filesystem::path>& copies, bool kept,
                                  const std::filesystem::path& target) {
  if (!kept) {
    EXPECT_TRUE(copies.empty());
    return;
  }
  ASSERT_EQ(copies.size(), 1u);
  ASSERT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(copies[0])));
  EXPECT_EQ(std::filesystem::read_symlink(copies[0]), target);
}

}  // namespace testing_support
