#pragma once
// The folders the targets of store files write into: in memory where the system has it (the
// stores sync what they write, and a disk would make each run wait for it), and the names a
// folder holds, to check that a store leaves only its own file behind (and, after a save, at most
// one file it could not keep whole, set aside).

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "property.hpp"
#include "support/temp_dir.hpp"

namespace fuzz {

inline void use_memory_folders() {
  static const bool done = [] {
    std::error_code ec;
    if (std::filesystem::is_directory("/dev/shm", ec)) ::setenv("TMPDIR", "/dev/shm", 1);
    return true;
  }();
  (void)done;
}

inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    names.push_back(entry.path().filename().string());
  return names;
}

// The folder holds the store's file `name` alone, with these bytes: opening it wrote nothing.
inline void check_opened_untouched(const std::filesystem::path& folder, std::string_view name,
                                   std::string_view bytes) {
  check(names_in(folder) == std::vector<std::string>{std::string(name)} &&
            testing_support::read_file(folder / name) == bytes,
        "opening the store writes nothing");
}

// After a save over what a store opened from `bytes`: the folder holds the store's file `name`
// and nothing else but at most one file kept aside, which the store keeps, with every byte it
// had, when it could not keep the file whole.
inline void check_kept_aside(const std::filesystem::path& folder, std::string_view name,
                             std::string_view bytes, bool kept_whole) {
  std::vector<std::string> aside;
  for (const auto& found : names_in(folder)) {
    if (found == name) continue;
    check(found.starts_with(std::string(name) + ".unreadable-"),
          "a save leaves the store's file and nothing else but a file kept aside");
    aside.push_back(found);
  }
  check(aside.size() <= 1, "a file is kept aside once");
  if (!kept_whole)
    check(aside.size() == 1 && testing_support::read_file(folder / aside[0]) == bytes,
          "a file the store could not keep whole is kept aside with every byte it had");
}

}  // namespace fuzz
