#pragma once
// Running apps, the process table, and the secure-input state.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct RunningApp {
  int32_t pid = 0;
  std::optional<std::string> bundle_id;
  std::optional<std::string> name;
  bool active = false;  // the frontmost app
  bool terminated = false;
};

class Apps {
 public:
  virtual ~Apps() = default;

  virtual std::vector<RunningApp> running_apps() = 0;
  virtual std::optional<RunningApp> running_app(int32_t pid) = 0;
  virtual std::vector<RunningApp> running_apps_with_bundle_id(std::string_view bundle_id) = 0;
  virtual std::optional<RunningApp> frontmost_app() = 0;
  // The identifier of the app bundle at a path ("/Applications/Notes.app"), when it has one.
  virtual std::optional<std::string> bundle_identifier(std::string_view bundle_path) = 0;

  // This process and the one that started it (the desktop app), as the process table sees them.
  virtual int32_t self_pid() = 0;
  virtual int32_t self_parent_pid() = 0;
  // Every process id, at most `room`; none when the table cannot be read.
  virtual std::optional<std::vector<int32_t>> list_all_pids(size_t room) = 0;
  virtual std::optional<std::string> process_path(int32_t pid) = 0;
  virtual std::optional<std::string> process_name(int32_t pid) = 0;
  virtual std::optional<int32_t> process_parent(int32_t pid) = 0;

  // Secure keyboard entry, and the process that turned it on (from the login session's record).
  virtual bool secure_input_enabled() = 0;
  virtual std::optional<int64_t> secure_input_pid() = 0;
};

}  // namespace platform
