#pragma once
// The shortcut watcher mode: starts the screen-context sampler and, while the process is trusted
// for accessibility, the shortcut watcher; writes their events and the changes of the audio,
// microphone, quiet-context, click-shield and shortcut states as JSON lines; takes baseline
// requests from the desktop app's input lines; and ends when that input ends.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "desktop/watchers/channel.hpp"
#include "main/parent_watch.hpp"
#include "models/json.hpp"

namespace main_entry {

using LineWriter = std::function<std::expected<void, std::string>(const models::json::Sorted&)>;

struct HotkeyWatchIo {
  int input_fd = 0;  // the desktop app's input lines
  LineWriter write;  // one JSON line out
};

// The mode as the process runs it: standard input and `emit`, on the simulated Mac of
// OSTREL_SIM_DESKTOP.
std::expected<void, std::string> hotkey_watch();

// The mode's loop on whatever platform is installed.
std::expected<void, std::string> hotkey_watch(const HotkeyWatchIo& io);

// Owns the input in this mode: hands each baseline request id to `requests`, and at the end of
// the input (or a read error) signals `closed` and closes `requests`. Stopping it (dropping it)
// ends the thread without a signal.
class ParentInputReader {
 public:
  ParentInputReader(int fd, std::shared_ptr<desktop::hotkeys::Channel<uint64_t>> requests,
                    std::shared_ptr<desktop::hotkeys::Channel<std::monostate>> closed);

 private:
  InputReader reader_;
};

}  // namespace main_entry
