#pragma once
// The folders the targets of store files write into: in memory where the system has it (the
// stores sync what they write, and a disk would make each run wait for it), and the names a
// folder holds, to check that a store leaves only its own file behind.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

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

}  // namespace fuzz
