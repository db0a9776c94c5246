#pragma once
// A file that keeps turning into a symbolic link and back, as someone racing a reader would make
// it: a thread of its own puts, one rename at a time, a link to `target` and then a regular file
// holding `own` at `path`. A reader that looks at the entry and then opens the path anew can be
// led through a link that arrived in between; one that judges what it opened never is.

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "support/temp_dir.hpp"

namespace testing_support {

class LinkSwapper {
 public:
  LinkSwapper(std::filesystem::path path, std::string_view own, std::filesystem::path target)
      : path_(std::move(path)),
        master_(path_.string() + ".own"),
        link_step_(path_.string() + ".swap-link"),
        file_step_(path_.string() + ".swap-file"),
        target_(std::move(target)) {
    write_file(master_, own);
    (void)::link(master_.c_str(), path_.c_str());
    worker_ = std::jthread([this](std::stop_token stop) { run(stop); });
  }
  ~LinkSwapper() {
    worker_.request_stop();
    worker_.join();
  }
  LinkSwapper(const LinkSwapper&) = delete;
  LinkSwapper& operator=(const LinkSwapper&) = delete;

  // How many times a link was put in place so far.
  size_t swaps() const { return swaps_.load(); }

 private:
  void run(std::stop_token stop) {
    while (!stop.stop_requested()) {
      (void)::symlink(target_.c_str(), link_step_.c_str());
      if (std::rename(link_step_.c_str(), path_.c_str()) == 0) ++swaps_;
      (void)::link(master_.c_str(), file_step_.c_str());
      (void)std::rename(file_step_.c_str(), path_.c_str());
    }
  }

  std::filesystem::path path_, master_, link_step_, file_step_, target_;
  std::atomic<size_t> swaps_{0};
  std::jthread worker_;
};

// What a reader gave while the file kept turning into a link: the file's own text, nothing (the
// link seen as a link), or the link's target.
struct SwapReads {
  size_t own = 0;
  size_t nothing = 0;
  size_t followed = 0;
};

// Reads `path` with `read` (the text it found, or none) while a `LinkSwapper` races it, until the
// reader has seen both the file and the link many times, or has been led to the target once.
inline SwapReads read_while_swapped(const std::filesystem::path& path, std::string_view own,
                                    std::string_view secret,
                                    const std::function<std::optional<std::string>()>& read) {
  const std::filesystem::path target = path.string() + ".secret";
  write_file(target, secret);
  SwapReads seen;
  LinkSwapper swapper(path, own, target);
  constexpr size_t kEnough = 2000;
  constexpr size_t kMostReads = 400000;
  for (size_t i = 0; i < kMostReads && seen.followed == 0; ++i) {
    std::optional<std::string> got = read();
    if (!got)
      ++seen.nothing;
    else if (*got == own)
      ++seen.own;
    else
      ++seen.followed;
    if (seen.own >= kEnough && seen.nothing >= kEnough) break;
  }
  return seen;
}

}  // namespace testing_support
