#pragma once
// What the store tests look at around a file a store could not use: the copies it sets aside
// ("<name>.unreadable-<ms>"), and the file a link in its place led to.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "support/temp_dir.hpp"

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

// What `path` holds when it is a regular file (read through links), none otherwise: taken before
// a save, to check afterwards that the file a link led to was left as it was.
inline std::optional<std::string> regular_file_text(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return read_file(path);
}

}  // namespace testing_support
