#pragma once
// The simulated Mac: every platform service over one in-memory desktop.
//
// Built from a scene in code (tests), or opened on a scene file (the server): then the log is
// written beside it ("<scene>.log") and the file is watched, so that replacing it (write a new
// file, rename it over the old one) loads the new scene within 100 ms. Either way the scene's user
// input is delivered once, each event `afterMs` after the scene was (re)loaded, to the event taps
// that are active then, and then to the desktop.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "models/app_error.hpp"
#include "platform/platform.hpp"
#include "platform/sim/scene.hpp"

namespace platform::sim {

class Core;
class SimAccessibility;
class SimEvents;
class SimWindows;
class SimPasteboard;
class SimApps;
class SimText;
class SimAudio;
class SimSystem;
class SimCommands;
class SimFiles;

class SimulatedMac final : public Platform {
 public:
  struct Options {
    std::optional<std::filesystem::path> log_path;  // none: the log is kept in memory only
  };

  explicit SimulatedMac(Scene scene, Options options = {});
  // Reads the scene file and watches it for replacement; the log goes beside it.
  static models::Result<std::shared_ptr<SimulatedMac>> open(
      const std::filesystem::path& scene_file);
  ~SimulatedMac() override;

  SimulatedMac(const SimulatedMac&) = delete;
  SimulatedMac& operator=(const SimulatedMac&) = delete;

  ax::Accessibility& accessibility() override;
  events::Events& events() override;
  Windows& windows() override;
  Pasteboard& pasteboard() override;
  Apps& apps() override;
  TextRecognition& text_recognition() override;
  SpellChecker& spell_checker() override;
  audio::Audio& audio() override;
  FocusStatus& focus_status() override;
  ScreenWatcher& screen_watcher() override;
  Power& power() override;
  Reachability& reachability() override;
  Preferences& preferences() override;
  CommandRunner& commands() override;
  Files& files() override;

  // Loads another scene as a reload of the file would.
  void load(Scene scene);
  // How many times a scene was loaded after the first.
  uint64_t reloads() const;

  // What a test reads back: the log's lines, and an element's current text and selection.
  std::vector<std::string> log_lines() const;
  std::optional<std::string> value_of(std::string_view element_id) const;
  std::optional<TextRange> selection_of(std::string_view element_id) const;
  // The id of the frontmost app's focused element.
  std::optional<std::string> focused_element() const;

 private:
  void start_input_delivery();

  std::shared_ptr<Core> core_;
  std::unique_ptr<SimAccessibility> accessibility_;
  std::unique_ptr<SimEvents> events_;
  std::unique_ptr<SimWindows> windows_;
  std::unique_ptr<SimPasteboard> pasteboard_;
  std::unique_ptr<SimApps> apps_;
  std::unique_ptr<SimText> text_;
  std::unique_ptr<SimAudio> audio_;
  std::unique_ptr<SimSystem> system_;
  std::unique_ptr<SimCommands> commands_;
  std::unique_ptr<SimFiles> files_;
  std::jthread input_thread_;
  std::jthread watch_thread_;
};

// Reads and checks a scene file (at most 16 MiB); a relative picture path is taken from the file's
// folder.
models::Result<Scene> read_scene_file(const std::filesystem::path& scene_file);

// Installs the simulated Mac as the process's platform: the scene named by the environment variable
// OSTREL_SIM_DESKTOP (watched and reloaded), or, when it is unset or empty, an empty desktop with
// no permissions. A scene file that cannot be read or checked is an error; nothing is installed
// then.
models::Status install_from_environment();

}  // namespace platform::sim
