#pragma once
// The desk of parked work over the platform's services: the on-screen window list, the
// Accessibility windows of apps (with their documents and pages), the process table, bundle
// identifiers, what paths name, and `/usr/bin/open` run by argument vector.

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "park/desk.hpp"

namespace park::native {

class NativeDesk final : public Desk {
 public:
  bool trusted() override;
  std::vector<ParkedApp> snapshot() override;
  bool installed(const ParkedApp& app) override;
  bool open(const ParkedApp& app, const std::optional<std::string>& target) override;
  bool open_url(std::string_view address) override;
  std::vector<ParkedWindow> windows(const ParkedApp& app) override;
  bool place(const ParkedApp& app, size_t index, const ParkedWindow& window,
             const Frame& frame) override;
  PathKind path_kind(std::string_view path) override;
  void sleep(uint64_t ms, std::stop_token stop) override;

 private:
  // Switches a Chromium-based browser's accessibility tree on, once per process; true when it
  // was switched on just now.
  bool switch_on(int32_t pid);

  // The browsers whose accessibility tree this desk switched on.
  std::mutex switched_mu_;
  std::set<int32_t> switched_;
};

// The app bundle that holds an executable ("/Applications/X.app" of
// "/Applications/X.app/Contents/MacOS/X"), or none.
std::optional<std::string> bundle_path(std::string_view executable);

// The position of `window` in `windows`: the one at `index` when its title and document are the
// same, else the first such one.
std::optional<size_t> find_window(const std::vector<ParkedWindow>& windows, size_t index,
                                  const ParkedWindow& window);

}  // namespace park::native
