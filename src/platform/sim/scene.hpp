#pragma once
// A scene of the simulated Mac: the apps with their windows and accessibility trees, the focused
// element and its selection, the pasteboard, the screen picture and the text recognition sees on
// it, audio and Focus state, permissions, processes, secure input, reachability, and user input to
// replay. Tests build scenes in code; the server reads one from a JSON file (`read_scene`), which
// refuses unknown members with their field path.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/app_error.hpp"
#include "platform/accessibility.hpp"
#include "platform/audio.hpp"
#include "platform/events.hpp"
#include "platform/files.hpp"
#include "platform/geometry.hpp"
#include "platform/image.hpp"
#include "platform/pasteboard.hpp"
#include "platform/system_state.hpp"

namespace platform::sim {

// How an element takes accessibility writes of its value: as asked, accepted but dropped, or stored
// with its runs of white space collapsed into single spaces (and its ends trimmed).
enum class Writes { accept, ignore, reformat };

struct Node {
  // The element's identifier (AXIdentifier) and its name in the log; when empty the log names it
  // by its place, "<window id>/<child index>/...".
  std::string id;
  std::string role;
  std::optional<std::string> subrole;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<ax::Value> value;
  std::optional<TextRange> selection;  // UTF-16 units; absent: the caret at the end of the value
  std::optional<Rect> frame;
  std::vector<std::string> settable;
  std::vector<std::string> actions;
  bool focused = false;  // the app's focused element
  Writes writes = Writes::accept;
  // Further attributes, handed out as they stand (they override the derived ones).
  std::vector<std::pair<std::string, ax::Value>> attributes;
  std::vector<Node> children;
};

struct Window {
  int64_t id = 0;
  std::string title;
  Rect bounds;
  int32_t layer = 0;
  double alpha = 1.0;
  std::optional<std::string> document;
  bool on_screen = true;
  bool minimized = false;
  std::optional<Node> root;  // absent: a bare window element
};

struct App {
  int32_t pid = 0;
  std::optional<std::string> bundle_id;
  std::string name;
  std::optional<std::string> path;  // the executable's path
  bool frontmost = false;
  bool hung = false;  // every accessibility call to it runs into its time-out
  std::vector<Window> windows;
  // The app holds the keyboard while another app is frontmost: a panel that takes key focus
  // without activating its app.
  bool key_focus = false;
};

struct Display {
  uint32_t id = 1;
  Rect bounds;
  bool main = false;
  double scale = 1;  // pixels per point of a capture when the scene has no screen picture
};

enum class FocusAuthorization { not_determined = 0, restricted = 1, denied = 2, allowed = 3 };

struct Permissions {
  bool accessibility = false;
  bool screen_capture = false;
  FocusAuthorization focus_status = FocusAuthorization::not_determined;
};

// A line that text recognition finds; its box is in pixels of the screen picture.
struct OcrLine {
  std::string text;
  Rect box;
};

struct AudioChannel {
  std::optional<double> volume;
  std::optional<bool> muted;
};

struct AudioOutput {
  uint32_t transport = audio::fourcc("bltn");
  bool headphones = false;
  std::optional<double> level;  // the main volume; absent: only per-channel volumes
  std::optional<bool> muted;
  std::vector<AudioChannel> channels;
};

struct AudioProcess {
  int32_t pid = 0;
  std::optional<std::string> bundle_id;
  bool input = true;  // taking audio input
};

struct AudioSetup {
  std::optional<AudioOutput> output;  // absent: no default output device
  std::optional<bool> input_running;  // absent: no default input device
  std::vector<AudioProcess> processes;
};

struct Process {
  int32_t pid = 0;
  int32_t ppid = 1;
  std::string name;
  std::optional<std::string> path;
};

struct SecureInput {
  bool enabled = false;
  std::optional<int64_t> pid;
};

enum class InputKind {
  mouse_move,
  mouse_drag,
  mouse_down,
  mouse_up,
  click,  // down and up
  key_down,
  key_up,
  key,  // down and up
  flags,
  scroll,
  tap_disabled,  // the system switches every tap off (a notice to each tap)
};

struct UserInput {
  uint64_t after_ms = 0;
  InputKind kind = InputKind::mouse_move;
  Point at;  // "to" of moves and drags, "at" of buttons and scrolls
  events::MouseButton button = events::MouseButton::left;
  int64_t key_code = 0;
  uint64_t flags = 0;
  std::string text;
  bool autorepeat = false;
  int32_t dx = 0;
  int32_t dy = 0;
};

// A command-line tool the scene provides, by its path: what it prints and how it ends.
struct Command {
  std::string program;
  std::string output;
  std::string error_output;
  int status = 0;
  uint64_t delay_ms = 0;
};

// An entry of the simulated file system. The folders that hold a listed entry or an app's
// executable are there too, without a line of their own.
struct SceneFile {
  std::string path;
  FileKind kind = FileKind::file;
};

struct Scene {
  Permissions permissions;
  std::vector<Display> displays;
  std::optional<Point> pointer;
  double idle_seconds = 0;
  std::vector<App> apps;
  int64_t pasteboard_change_count = 0;
  std::vector<PasteboardItem> pasteboard;
  std::optional<RgbImage> screen;  // covers the union of the displays
  std::vector<OcrLine> ocr;
  AudioSetup audio;
  std::optional<bool> focused;                     // whether a Focus is on (none: unknown)
  std::optional<FocusAuthorization> focus_answer;  // what the user answers when asked
  bool focus_available = true;                     // false: no Focus status centre (older Macs)
  std::optional<bool> screen_sharing = false;      // none: the screen-watcher query is unavailable
  SecureInput secure_input;
  std::optional<uint32_t> reachability_flags;
  std::vector<Process> processes;
  std::vector<UserInput> user_input;
  std::optional<int32_t> runtime_pid;   // none: this process's own
  std::optional<int32_t> runtime_ppid;  // none: this process's parent
  std::map<std::string, std::map<std::string, PreferenceValue>> preferences;  // by application
  std::map<std::string, std::vector<std::string>> spelling;  // misspelled word -> guesses
  // How long each spelling check takes, as a slow spell checker would.
  uint64_t spelling_delay_ms = 0;
  std::vector<Command> commands;
  std::vector<SceneFile> files;
};

// Reads a scene file's text; a relative screen picture path is taken from `base_dir`. Refusals are
// 400 errors naming the field ("apps[0].windows[0].bounds: ...").
models::Result<Scene> read_scene(std::string_view json_text, const std::filesystem::path& base_dir);

// The structural rules every scene keeps (unique pids, window ids and element ids, at most one
// frontmost app, one focused element per app, one main display).
models::Status check_scene(const Scene& scene);

}  // namespace platform::sim
