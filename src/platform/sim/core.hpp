#pragma once
// The simulated desktop's live state and the behaviour the services share: the accessibility trees
// with their current values, the window order, the pointer and keyboard, the pasteboard, event taps
// and accessibility observers, and the log. Internal to the simulation.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "models/json.hpp"
#include "models/text.hpp"
#include "platform/platform.hpp"
#include "platform/sim/png_image.hpp"
#include "platform/sim/scene.hpp"
#include "store/unique_fd.hpp"

namespace platform::sim {

using Clock = std::chrono::steady_clock;

// One JSON object per line, appended to the log file (when there is one) and kept in memory.
class Log {
 public:
  explicit Log(std::optional<std::filesystem::path> path);
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // Writes {"at": now, "op": op, ...members}.
  void write(std::string_view op, models::json::Value members = models::json::Value::object());
  std::vector<std::string> lines() const;
  const std::optional<std::filesystem::path>& path() const { return path_; }

 private:
  std::optional<std::filesystem::path> path_;
  store::UniqueFd fd_;
  mutable std::mutex mu_;
  std::deque<std::string> kept_;
};

// What an element handle of the simulation names.
struct SimElement final : ax::ElementImpl {
  enum class Kind { system_wide, application, node };
  Kind kind = Kind::node;
  int32_t pid = 0;
  std::string key;  // the node's id

  SimElement(Kind k, int32_t p, std::string id) : kind(k), pid(p), key(std::move(id)) {}
  bool same_as(const ax::ElementImpl& other) const override;
  size_t hash() const override;
};

ax::Element make_element(SimElement::Kind kind, int32_t pid, std::string key = {});
const SimElement* sim_element(const ax::Element& e);

struct NodeState {
  std::string key;
  bool named = false;  // the key is the scene's own id
  int32_t pid = 0;
  int64_t window = 0;
  int parent = -1;  // -1: a window's root, whose parent is the app
  std::vector<int> children;
  std::string role;
  std::optional<std::string> subrole, title, description;
  std::optional<ax::Value> value;
  std::optional<TextRange> selection;
  std::optional<Rect> frame;
  std::set<std::string> settable;
  std::vector<std::string> actions;
  Writes writes = Writes::accept;
  std::map<std::string, ax::Value> attributes;
};

struct WindowState {
  int64_t id = 0;
  int32_t pid = 0;
  std::string title;
  Rect bounds;
  int32_t layer = 0;
  double alpha = 1;
  std::optional<std::string> document;
  bool on_screen = true;
  bool minimized = false;
  int root = -1;
};

// A running app of the simulated desktop, with what the runtime set on it.
struct SimApp {
  int32_t pid = 0;
  std::optional<std::string> bundle_id;
  std::string name;
  std::optional<std::string> path;
  bool hung = false;
  std::vector<int64_t> windows;                 // scene order
  int focused = -1;                             // node index
  std::map<std::string, ax::Value> attributes;  // set by the runtime (enhanced interface, ...)
};

// A notification waiting to be handed to observers.
struct Notice {
  int32_t pid = 0;
  ax::Element element;
  std::string name;
};

struct VerdictSlot {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  events::TapVerdict verdict = events::TapVerdict::pass;
};

struct TapState {
  events::TapOption option = events::TapOption::listen_only;
  uint64_t mask = 0;
  events::TapCallback callback;
  std::mutex m;
  std::condition_variable cv;
  bool enabled = false;
  struct Pending {
    events::Event event;
    std::shared_ptr<VerdictSlot> verdict;  // set when the offer waits for an answer
  };
  std::deque<Pending> queue;
};

struct ObserverState {
  int32_t pid = 0;
  ax::NotificationCallback callback;
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<ax::Element, std::string>> registrations;
  std::deque<std::pair<ax::Element, std::string>> queue;
};

class Core {
 public:
  Core(Scene scene, std::optional<std::filesystem::path> log_path);

  // Replaces the desktop with a new scene, as a reload does (taps and observers stay).
  void load(Scene scene);

  // Everything below is guarded by `mu` unless said otherwise.
  mutable std::mutex mu;
  Scene scene;
  std::vector<NodeState> nodes;
  std::unordered_map<std::string, int> node_index;
  std::vector<WindowState> windows;
  std::vector<SimApp> apps;
  std::optional<int32_t> frontmost;
  // An app that holds the keyboard without being frontmost, until an app is activated.
  std::optional<int32_t> key_focus;
  std::vector<int64_t> z_order;  // front to back
  std::optional<Point> pointer;
  uint64_t hid_flags = 0;
  std::set<int64_t> keys_down;
  Clock::time_point last_input;
  Clock::time_point loaded_at;
  uint64_t generation = 0;
  int64_t pasteboard_change = 0;
  std::vector<PasteboardItem> pasteboard;
  FocusAuthorization focus_authorization = FocusAuthorization::not_determined;
  uint32_t next_assertion = 1;
  std::map<uint32_t, std::string> assertions;
  std::condition_variable_any changed;  // a reload happened (user input waits on it)

  Log log;

  // --- look-ups (under mu) ---
  SimApp* app(int32_t pid);
  WindowState* window(int64_t id);
  NodeState* node(std::string_view key);
  int node_of(const ax::Element& e) const;  // -1 when not a live node
  ax::Element element_of(int node_index) const;
  ax::Element app_element(int32_t pid) const;
  int front_window_root(int32_t pid) const;  // node index or -1
  // A window on the main menu's layer (24) whose root is a menu bar: the app's menu bar, which is
  // neither one of its windows nor its front window.
  bool is_main_menu(const WindowState& w) const;
  int focused_node() const;  // the focused node of the app with the keyboard, or -1
  // The app with the keyboard: the key-focus app, else the frontmost.
  std::optional<int32_t> keyboard_app() const;
  // The deepest node under a point, front window first; only `pid`'s windows when pid > 0.
  int hit_test(Point p, int32_t pid) const;
  int64_t window_at(Point p) const;  // 0 when none

  // --- behaviour (under mu); notices collect what observers must hear ---
  void focus(int node, std::vector<Notice>& notices);
  void activate(int32_t pid, std::vector<Notice>& notices);
  void raise(int64_t window);
  void mouse_down(Point p, events::MouseButton button, bool posted, std::vector<Notice>& notices);
  void key_down(const events::Event& e, std::vector<Notice>& notices);
  // Replaces the node's selection with the text (UTF-16) and puts the caret after it.
  void insert(int node, const std::u16string& text, std::vector<Notice>& notices);
  void set_text_value(int node, std::string value, std::optional<TextRange> selection,
                      std::vector<Notice>& notices);
  std::optional<std::string> text_value(int node) const;
  TextRange selection_of(int node) const;
  int64_t pasteboard_clear();
  void pasteboard_write(const std::vector<PasteboardItem>& items);
  void log_field(int node);

  // --- screen picture mapping (under mu) ---
  std::optional<Rect> desktop_bounds() const;  // the union of the displays
  // The points the screen picture spans (the union of the displays, else its own size) and its
  // pixels per point; none without a screen picture.
  struct ScreenSpace {
    Rect points;
    double sx, sy;
  };
  std::optional<ScreenSpace> screen_space() const;
  // The screen picture's pixel rectangle of a rectangle in points, with the pixel scale.
  struct PixelArea {
    int64_t x, y, width, height;
  };
  std::optional<PixelArea> pixels_of(Rect points) const;
  std::optional<RgbImage> picture_of(Rect points);  // the picture knows the area it shows

  // --- taps and observers (their own locks; never called with mu held) ---
  std::mutex taps_mu;
  std::vector<std::weak_ptr<TapState>> taps;
  std::mutex observers_mu;
  std::vector<std::weak_ptr<ObserverState>> observers;

  void notify(const std::vector<Notice>& notices);
  // Queues an event to every enabled tap whose mask takes it, without waiting.
  void offer_to_taps(const events::Event& e);
  // Offers a user's event: waits for the active taps' verdicts; true when one swallowed it.
  bool offer_user_event(const events::Event& e);
  void notice_to_taps(events::EventType notice);

 private:
  // What a reload compares the new desktop with, to tell observers what changed.
  struct Before {
    std::optional<int32_t> frontmost;
    std::set<int64_t> windows;
    std::map<int32_t, std::string> front;  // per app: the key of its front window's root
    std::map<int32_t, std::string> focus;  // per app: the key of its focused node
  };

  // Builds the live desktop from `scene`; with notices, also tells what changed since before.
  void build(std::vector<Notice>* notices, const Scene* previous);
  Before remember() const;
  void clear_desktop();
  void add_app(const App& a);
  void add_window(const Window& w, int32_t pid);
  void stack_windows();
  void reset_input(const Scene* previous);
  void announce_changes(const Before& before, std::vector<Notice>& notices) const;
  void add_node(const Node& n, int32_t pid, int64_t window, int parent, const std::string& place);
};

// Values and selections count UTF-16 units, as the desktop's text services do.
using models::text::to_utf16;
using models::text::to_utf8;
std::string collapse_white_space(std::string_view s);
models::json::Value to_json(const ax::Value& v);
models::json::Value rect_json(Rect r);

}  // namespace platform::sim
