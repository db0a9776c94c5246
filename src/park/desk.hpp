#pragma once
// The desktop as parking sees and changes it: whether Accessibility is on, what is open now,
// whether an app is still there, opening apps, documents and pages, an app's windows, moving one
// window, what a path names, and waiting. Every operation blocks; none reports an error: a
// failure shows as an empty list, false, or `PathKind::Missing`.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "park/park.hpp"

namespace park {

enum class PathKind { Missing, File, Folder };

class Desk {
 public:
  virtual ~Desk() = default;
  virtual bool trusted() = 0;
  // What is open now, front to back.
  virtual std::vector<ParkedApp> snapshot() = 0;
  virtual bool installed(const ParkedApp& app) = 0;
  // Opens the app, with a file path or a web address when one is given.
  virtual bool open(const ParkedApp& app, const std::optional<std::string>& target) = 0;
  // Opens a web page in the default browser.
  virtual bool open_url(std::string_view address) = 0;
  virtual std::vector<ParkedWindow> windows(const ParkedApp& app) = 0;
  // Moves the open window at `index` of `windows(app)` (or the first one like `window`).
  virtual bool place(const ParkedApp& app, size_t index, const ParkedWindow& window,
                     const Frame& frame) = 0;
  virtual PathKind path_kind(std::string_view path) = 0;
  // Waits that long, or until a stop is asked for.
  virtual void sleep(uint64_t ms, std::stop_token stop) = 0;
};

}  // namespace park
