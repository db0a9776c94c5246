#pragma once
// A desk in memory for the tests of saving and restoring: what it shows, and every call made to
// it in order.

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "park/desk.hpp"

namespace park_testing {

class FakeDesk final : public park::Desk {
 public:
  bool is_trusted = true;
  std::vector<park::ParkedApp> shown;
  std::vector<std::string> gone;     // app ids no longer installed
  std::vector<std::string> refused;  // targets (or app ids) `open` refuses
  std::map<std::string, std::vector<park::ParkedWindow>> open_windows;  // by app id
  // Windows that appear for an app after this many pauses.
  std::map<std::string, std::pair<int, std::vector<park::ParkedWindow>>> appearing;
  std::map<std::string, park::PathKind> paths;  // missing when not listed
  bool throws = false;
  // Runs as a restore asks whether an app is installed, before the desk answers.
  std::function<void()> before_installed;

  std::vector<std::string> calls;
  std::vector<std::string> opened_urls;
  int sleeps = 0;

  bool trusted() override {
    if (throws) throw std::runtime_error("desk");
    return is_trusted;
  }
  std::vector<park::ParkedApp> snapshot() override {
    calls.push_back("snapshot");
    return shown;
  }
  bool installed(const park::ParkedApp& app) override {
    if (before_installed) before_installed();
    calls.push_back("installed " + app.name);
    return std::find(gone.begin(), gone.end(), app.appId) == gone.end();
  }
  bool open(const park::ParkedApp& app, const std::optional<std::string>& target) override {
    std::string what = target.value_or(app.appId);
    calls.push_back("open " + app.name + (target ? " " + *target : ""));
    return std::find(refused.begin(), refused.end(), what) == refused.end();
  }
  bool open_url(std::string_view address) override {
    opened_urls.emplace_back(address);
    return std::find(refused.begin(), refused.end(), address) == refused.end();
  }
  std::vector<park::ParkedWindow> windows(const park::ParkedApp& app) override {
    auto it = appearing.find(app.appId);
    if (it != appearing.end() && sleeps >= it->second.first) return it->second.second;
    if (!is_trusted) return {};
    auto open = open_windows.find(app.appId);
    return open == open_windows.end() ? std::vector<park::ParkedWindow>{} : open->second;
  }
  bool place(const park::ParkedApp& app, size_t index, const park::ParkedWindow& window,
             const park::Frame& frame) override {
    calls.push_back("place " + app.name + " #" + std::to_string(index) + " " + window.title +
                    " at " + std::to_string(int(frame.x)) + "," + std::to_string(int(frame.y)));
    return true;
  }
  park::PathKind path_kind(std::string_view path) override {
    auto it = paths.find(std::string(path));
    return it == paths.end() ? park::PathKind::Missing : it->second;
  }
  void sleep(uint64_t, std::stop_token) override { ++sleeps; }
};

}  // namespace park_testing
