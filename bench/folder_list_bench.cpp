// Listing a folder of 10,000 files through the folder tool (the path checks, the walk from the
// base folder's handle, the metadata of the first 200 entries, the sort and the reply) against a
// bare walk of the same folder that does the same work by hand: readdir until 200 visible names,
// the metadata of each, and the sort by name. Each side runs ROUNDS times, in turn, so the load
// of a shared machine falls on both alike; the medians and their ratio are printed.
//   build-release/bench/folder_list_bench        ROUNDS=200

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "models/json.hpp"
#include "work_folder/folder_calls.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kFiles = 10'000;
constexpr size_t kListed = 200;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct BareEntry {
  std::string name;
  bool folder;
  uint64_t bytes;
};

// The tool's walk without its checks and reply: the first 200 visible names with their metadata,
// sorted by name.
std::vector<BareEntry> bare_walk(const fs::path& folder) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) std::exit(1);
  std::vector<BareEntry> listed;
  while (struct dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    if (listed.size() == kListed) break;
    struct stat st {};
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    listed.push_back({e->d_name, S_ISDIR(st.st_mode), static_cast<uint64_t>(st.st_size)});
  }
  ::closedir(d);
  std::sort(listed.begin(), listed.end(),
            [](const BareEntry& a, const BareEntry& b) { return a.name < b.name; });
  return listed;
}

}  // namespace

int main() {
  const char* rounds_env = std::getenv("ROUNDS");
  const int rounds = rounds_env ? std::max(1, std::atoi(rounds_env)) : 200;
  const fs::path root =
      fs::temp_directory_path() / ("folder_list_bench." + std::to_string(::getpid()));
  const fs::path helper = root / "Helper";
  fs::create_directories(helper / "many");
  for (int i = 0; i < kFiles; ++i)
    std::ofstream(helper / "many" / ("file-" + std::to_string(i) + ".txt")) << i;

  const models::json::Value arguments = {{"path", "many"}};
  std::vector<double> tool, bare;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    auto reply = work_folder::call(helper, "folder_list", arguments);
    auto t1 = Clock::now();
    if (!reply || reply->output["entries"].size() != 200) {
      std::fprintf(stderr, "folder_list failed\n");
      return 1;
    }
    const auto walked = bare_walk(helper / "many");
    auto t2 = Clock::now();
    if (walked.size() != kListed) return 1;
    tool.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    bare.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
  }
  fs::remove_all(root);
  const double t = median(tool), b = median(bare);
  std::printf("folder_list of %d files: %.0f us (median of %d)\n", kFiles, t, rounds);
  std::printf("bare walk to %zu entries: %.0f us\n", kListed, b);
  std::printf("ratio:                   %.2f\n", t / b);
  return 0;
}
