/*
 * Keeps a simulated desktop in memory: a scene is flattened into tables of apps, windows and nodes
 * that refer to one another by pid, id and index, and activation, clicks, keys and pasteboard
 * calls then change them. Apart from load, the methods that read or change these tables take no
 * lock, so the caller holds mu. Changes append notices to a list passed in by the caller, which is
 * handed to notify after mu is released, as load does. Event taps and observers have locks of
 * their own, and what happens is recorded in the log.
 */
#include "platform/sim/core.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>

#include "models/ids.hpp"
#include "models/text.hpp"
#include "store/write_all.hpp"

namespace platform::sim {

namespace json = models::json;

// ---------------------------------------------------------------- text helpers

std::string collapse_white_space(std::string_view s) {
  // A space is written only once a visible character follows it, so white space at either end
  // disappears: "  a \t b " gives "a b".
  std::string out;
  bool pending_space = false;
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    char32_t c = models::text::next_char(s, i);
    if (models::text::is_white_space(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    // next_char has moved i past the character, so its original bytes are copied instead of being
    // encoded again.
    out.append(s.substr(start, i - start));
  }
  return out;
}

json::Value rect_json(Rect r) {
  return json::Value::array({r.x, r.y, r.width, r.height});
}

namespace {

// The name an element gets in JSON. A node gives its key, an application its pid, as in "app:42",
// and an element of another implementation an empty name.
std::string element_name(const ax::Element& e) {
  const SimElement* s = sim_element(e);
  if (!s) return "";
  switch (s->kind) {
    case SimElement::Kind::system_wide:
      return "system-wide";
    case SimElement::Kind::application:
      return "app:" + std::to_string(s->pid);
    case SimElement::Kind::node:
      return s->key;
  }
  return "";
}

}  // namespace

json::Value to_json(const ax::Value& v) {
  return std::visit(
      [](const auto& x) -> json::Value {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Point>)
          return json::Value::array({x.x, x.y});
        else if constexpr (std::is_same_v<T, Size>)
          return json::Value::array({x.width, x.height});
        else if constexpr (std::is_same_v<T, Rect>)
          return rect_json(x);
        else if constexpr (std::is_same_v<T, TextRange>)
          return json::Value::array({x.location, x.length});
        else if constexpr (std::is_same_v<T, ax::Url>)
          return json::Value{{"url", x.text}};
        else if constexpr (std::is_same_v<T, ax::Element>)
          return element_name(x);
        else if constexpr (std::is_same_v<T, ax::List>) {
          // Lists may hold lists, so the items go through to_json again.
          json::Value out = json::Value::array();
          for (const ax::Value& item : x) out.push_back(to_json(item));
          return out;
        } else
          return json::Value(x);
      },
      v.kind);
}

// ---------------------------------------------------------------- the log

Log::Log(std::optional<std::filesystem::path> path) : path_(std::move(path)) {
  // The file is appended to, created for its owner alone, and not opened through a symbolic link
  // in the last path component. If opening fails, lines are still kept in memory.
  if (path_)
    fd_ = store::UniqueFd(
        ::open(path_->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
}

void Log::write(std::string_view op, json::Value members) {
  json::Value line = json::Value::object();
  line["at"] = models::now_ms();
  line["op"] = std::string(op);
  // The members are copied last, so a member called "at" or "op" would replace the value set
  // above.
  for (auto it = members.begin(); it != members.end(); ++it) line[it.key()] = it.value();
  std::string text = json::dump(line);
  std::lock_guard lock(mu_);
  kept_.push_back(text);
  // Memory holds the newest 10000 lines, the next one pushing out the oldest; the file is not
  // trimmed.
  if (kept_.size() > 10000) kept_.pop_front();
  if (!fd_.valid()) return;
  text.push_back('\n');
  // The log is a witness for tests, never a reason to fail what it records.
  (void)store::write_all(fd_.get(), text);
}

std::vector<std::string> Log::lines() const {
  // Returns a copy, so the caller can read it while other threads go on writing.
  std::lock_guard lock(mu_);
  return {kept_.begin(), kept_.end()};
}

// ---------------------------------------------------------------- elements

bool SimElement::same_as(const ax::ElementImpl& other) const {
  // Identity goes by value: two elements made separately for one node are equal, and so are
  // elements from before and after a reload if kind, pid and key still match.
  auto* o = dynamic_cast<const SimElement*>(&other);
  return o && o->kind == kind && o->pid == pid && o->key == key;
}

size_t SimElement::hash() const {
  // Mixes the same three fields that same_as compares, so equal elements get equal hashes; a field
  // added to one must be added to the other.
  size_t h = std::hash<std::string>{}(key);
  h ^= std::hash<int64_t>{}(pid) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h ^ (static_cast<size_t>(kind) << 1);
}

ax::Element make_element(SimElement::Kind kind, int32_t pid, std::string key) {
  return ax::Element(std::make_shared<SimElement>(kind, pid, std::move(key)));
}

// Null for an element of another implementation; the callers here test for that.
const SimElement* sim_element(const ax::Element& e) {
  return dynamic_cast<const SimElement*>(e.impl());
}

// ---------------------------------------------------------------- building the desktop

Core::Core(Scene s, std::optional<std::filesystem::path> log_path) : log(std::move(log_path)) {
  scene = std::move(s);
  // The first desktop has nothing to be compared with, so no notices are gathered.
  build(nullptr, nullptr);
}

void Core::load(Scene s) {
  std::vector<Notice> notices;
  {
    std::lock_guard lock(mu);
    // The old scene is kept for reset_input. The comparison of windows and focus works from the
    // tables, which are still the old ones when build begins.
    Scene previous = std::move(scene);
    scene = std::move(s);
    build(&notices, &previous);
    ++generation;
  }
  // Waiters are woken and notices delivered after mu is released, so whoever reacts can take it at
  // once.
  changed.notify_all();
  notify(notices);
}

void Core::add_node(const Node& n, int32_t pid, int64_t window, int parent,
                    const std::string& place) {
  NodeState ns;
  // A node without an id is named by its path: the third child of the first child of window 7 is
  // "7/0/2". Taken keys get "#" appended until they are unique, so a second "ok" becomes "ok#".
  ns.key = n.id.empty() ? place : n.id;
  ns.named = !n.id.empty();
  while (node_index.contains(ns.key)) ns.key += "#";
  ns.pid = pid;
  ns.window = window;
  ns.parent = parent;
  ns.role = n.role;
  ns.subrole = n.subrole;
  ns.title = n.title;
  ns.description = n.description;
  ns.value = n.value;
  ns.selection = n.selection;
  ns.frame = n.frame;
  ns.settable = {n.settable.begin(), n.settable.end()};
  ns.actions = n.actions;
  ns.writes = n.writes;
  for (const auto& [k, v] : n.attributes) ns.attributes[k] = v;
  // The index is the slot the node is about to take. Parents are stored before their children, and
  // links are indexes because the vector may move its elements as it grows.
  int index = static_cast<int>(nodes.size());
  node_index[ns.key] = index;
  nodes.push_back(std::move(ns));
  if (parent >= 0) nodes[parent].children.push_back(index);
  // Works because add_app has stored the app before its windows are added. With several focused
  // nodes in one app, the last one visited wins.
  if (n.focused) {
    if (SimApp* a = app(pid)) a->focused = index;
  }
  // The path continues from place rather than from the key, so an id on this node does not change
  // the names of unnamed children.
  for (size_t i = 0; i < n.children.size(); ++i)
    add_node(n.children[i], pid, window, index, place + "/" + std::to_string(i));
}

void Core::build(std::vector<Notice>* notices, const Scene* previous) {
  // The order matters: remember must read the old tables before they are cleared, stacking needs
  // the frontmost app set by add_app, and the announcement needs the new stacking.
  const Before before = notices ? remember() : Before{};
  clear_desktop();
  for (const App& a : scene.apps) add_app(a);
  stack_windows();
  reset_input(previous);
  if (notices) announce_changes(before, *notices);
}

Core::Before Core::remember() const {
  Before before;
  before.frontmost = frontmost;
  for (const WindowState& w : windows) before.windows.insert(w.id);
  // Keys are kept rather than indexes, because a rebuild hands out new indexes and the old ones
  // would point at unrelated nodes.
  for (const SimApp& a : apps) {
    int root = front_window_root(a.pid);
    if (root >= 0) before.front[a.pid] = nodes[root].key;
    if (a.focused >= 0) before.focus[a.pid] = nodes[a.focused].key;
  }
  return before;
}

// Pointer, pasteboard and pressed keys are left alone here; reset_input decides about those.
void Core::clear_desktop() {
  nodes.clear();
  node_index.clear();
  windows.clear();
  apps.clear();
  z_order.clear();
  frontmost.reset();
  key_focus.reset();
}

void Core::add_app(const App& a) {
  SimApp as;
  as.pid = a.pid;
  as.bundle_id = a.bundle_id;
  as.name = a.name;
  as.path = a.path;
  as.hung = a.hung;
  // The app must be stored before its windows: add_window reaches it through apps.back() and
  // add_node looks it up by pid.
  apps.push_back(std::move(as));
  if (a.frontmost) frontmost = a.pid;
  if (a.key_focus) key_focus = a.pid;
  for (const Window& w : a.windows) add_window(w, a.pid);
}

void Core::add_window(const Window& w, int32_t pid) {
  WindowState ws;
  ws.id = w.id;
  ws.pid = pid;
  ws.title = w.title;
  ws.bounds = w.bounds;
  ws.layer = w.layer;
  ws.alpha = w.alpha;
  ws.document = w.document;
  ws.on_screen = w.on_screen;
  ws.minimized = w.minimized;
  // A window without a tree of its own still gets one node, and a root that lacks role, title or
  // frame takes AXWindow and the window's own title and bounds.
  Node root = w.root.value_or(Node{});
  if (root.role.empty()) root.role = "AXWindow";
  if (!root.title) root.title = w.title;
  if (!root.frame) root.frame = w.bounds;
  // Read before add_node runs, since that call puts the root into exactly this slot.
  ws.root = static_cast<int>(nodes.size());
  windows.push_back(ws);
  apps.back().windows.push_back(w.id);
  add_node(root, pid, w.id, -1, std::to_string(w.id));
}

// Higher layers in front; within a layer the frontmost app's windows first, then scene order.
void Core::stack_windows() {
  struct Order {
    int64_t id;
    int32_t layer;
    bool front;
  };
  std::vector<Order> order;
  // Without a frontmost app the comparison is false for each window, which leaves layer and scene
  // order to decide.
  for (const WindowState& w : windows) order.push_back({w.id, w.layer, frontmost == w.pid});
  // The sort has to be stable to keep scene order among equals. Windows A and B on layer 0 and C
  // on layer 24, with B's app frontmost, end up as C, B, A.
  std::stable_sort(order.begin(), order.end(), [](const Order& a, const Order& b) {
    if (a.layer != b.layer) return a.layer > b.layer;
    return a.front && !b.front;
  });
  for (const Order& o : order) z_order.push_back(o.id);
}

// The pointer and the pasteboard move only where the scene changed them; keys and modifiers are
// released and the idle time starts over from the scene's.
void Core::reset_input(const Scene* previous) {
  // Compares scene with scene, not with the live state: if both scenes put the pointer at 10,10
  // and a click has moved it to 50,50, it stays at 50,50.
  bool same_pointer = previous && previous->pointer == scene.pointer;
  if (!same_pointer) pointer = scene.pointer;
  bool same_pasteboard = previous && previous->pasteboard == scene.pasteboard &&
                         previous->pasteboard_change_count == scene.pasteboard_change_count;
  if (!same_pasteboard) {
    pasteboard = scene.pasteboard;
    pasteboard_change = scene.pasteboard_change_count;
  }
  hid_flags = 0;
  keys_down.clear();
  loaded_at = Clock::now();
  // Dates the last input back, so with idle_seconds at 30 the desktop looks as if nobody had
  // touched it for 30 seconds.
  last_input = loaded_at - std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(scene.idle_seconds));
  focus_authorization = scene.permissions.focus_status;
}

void Core::announce_changes(const Before& before, std::vector<Notice>& notices) const {
  for (const WindowState& w : windows) {
    // Windows are matched by id. One that has vanished is not announced.
    if (before.windows.contains(w.id)) continue;
    bool sheet = nodes[w.root].role == "AXSheet";
    notices.push_back({w.pid, element_of(w.root), sheet ? "AXSheetCreated" : "AXWindowCreated"});
  }
  for (const SimApp& a : apps) {
    int root = front_window_root(a.pid);
    auto front_before = before.front.find(a.pid);
    // Also announces an app that had no front window before. An app that has lost its last one
    // gets no notice, as there is no element to name.
    if (root >= 0 &&
        (front_before == before.front.end() || front_before->second != nodes[root].key))
      notices.push_back({a.pid, element_of(root), "AXFocusedWindowChanged"});
    auto focus_before = before.focus.find(a.pid);
    if (a.focused >= 0 &&
        (focus_before == before.focus.end() || focus_before->second != nodes[a.focused].key))
      notices.push_back({a.pid, element_of(a.focused), "AXFocusedUIElementChanged"});
  }
  // Announces the newly activated app alone; activate, in contrast, also tells the app that was in
  // front before.
  if (frontmost && frontmost != before.frontmost)
    notices.push_back({*frontmost, app_element(*frontmost), "AXApplicationActivated"});
}

// ---------------------------------------------------------------- look-ups

SimApp* Core::app(int32_t pid) {
  // The pointer leads into the vector and is good only until the tables are rebuilt; the same
  // holds for window and node.
  for (SimApp& a : apps)
    if (a.pid == pid) return &a;
  return nullptr;
}

WindowState* Core::window(int64_t id) {
  for (WindowState& w : windows)
    if (w.id == id) return &w;
  return nullptr;
}

NodeState* Core::node(std::string_view key) {
  auto it = node_index.find(std::string(key));
  return it == node_index.end() ? nullptr : &nodes[it->second];
}

// Finds the node by key at the time of the call, so an element handed out before a reload still
// works if its key exists. The pid must match too, in case the key now belongs to another app.
int Core::node_of(const ax::Element& e) const {
  const SimElement* s = sim_element(e);
  if (!s || s->kind != SimElement::Kind::node) return -1;
  auto it = node_index.find(s->key);
  if (it == node_index.end() || nodes[it->second].pid != s->pid) return -1;
  return it->second;
}

// The index must be valid; a -1 from one of the look-ups has to be caught before this call.
ax::Element Core::element_of(int index) const {
  return make_element(SimElement::Kind::node, nodes[index].pid, nodes[index].key);
}

ax::Element Core::app_element(int32_t pid) const {
  return make_element(SimElement::Kind::application, pid);
}

int Core::front_window_root(int32_t pid) const {
  for (const SimApp& a : apps) {
    if (a.pid != pid) continue;
    // The window holding the focus counts as the front one whatever its place in the stack, even
    // when it is minimized or off screen.
    if (a.focused >= 0) {
      for (const WindowState& w : windows)
        if (w.id == nodes[a.focused].window) return w.root;
    }
    // Without focus, the topmost visible window of the app is taken. The main menu is passed over,
    // or it would hide the real window from its higher layer.
    for (int64_t id : z_order)
      for (const WindowState& w : windows)
        if (w.id == id && w.pid == pid && w.on_screen && !w.minimized && !is_main_menu(w))
          return w.root;
  }
  return -1;
}

bool Core::is_main_menu(const WindowState& w) const {
  return w.layer == 24 && w.root >= 0 && nodes[w.root].role == "AXMenuBar";
}

std::optional<int32_t> Core::keyboard_app() const {
  // An app with key focus gets the keys even while another is frontmost; activate ends that state.
  return key_focus ? key_focus : frontmost;
}

int Core::focused_node() const {
  std::optional<int32_t> holder = keyboard_app();
  if (!holder) return -1;
  for (const SimApp& a : apps)
    if (a.pid == *holder) return a.focused;
  return -1;
}

namespace {

// Goes down into the first child whose frame holds the point and ignores later siblings that
// overlap it. The node itself is the answer when no child fits.
int deepest(const std::vector<NodeState>& nodes, int index, Point p) {
  for (int child : nodes[index].children) {
    const NodeState& c = nodes[child];
    if (c.frame) {
      if (c.frame->contains(p)) return deepest(nodes, child, p);
      // A framed child that misses the point is skipped with its whole subtree, even if a
      // descendant sticks out of it.
      continue;
    }
    // A child without a frame cannot be hit itself but may contain something that can. Getting the
    // child back means nothing inside it matched, so the search moves to the next sibling.
    int found = deepest(nodes, child, p);
    if (found != child) return found;
  }
  return index;
}

}  // namespace

int64_t Core::window_at(Point p) const {
  for (int64_t id : z_order)
    for (const WindowState& w : windows)
      if (w.id == id && w.on_screen && !w.minimized && w.bounds.contains(p)) return id;
  // Zero stands for no window, which is how mouse_down tests it.
  return 0;
}

int Core::hit_test(Point p, int32_t pid) const {
  for (int64_t id : z_order)
    for (const WindowState& w : windows) {
      if (w.id != id || !w.on_screen || w.minimized || !w.bounds.contains(p)) continue;
      // A pid above zero looks through the windows of other apps; zero or less accepts the topmost
      // window of whichever app.
      if (pid > 0 && w.pid != pid) continue;
      return deepest(nodes, w.root, p);
    }
  return -1;
}

// ---------------------------------------------------------------- behaviour

void Core::focus(int index, std::vector<Notice>& notices) {
  SimApp* a = app(nodes[index].pid);
  if (!a || a->focused == index) return;
  // Has to be read before the focus changes, because front_window_root follows the focused node;
  // otherwise old and new would be the same and the window change would go unannounced.
  int old_root = front_window_root(a->pid);
  a->focused = index;
  notices.push_back({a->pid, element_of(index), "AXFocusedUIElementChanged"});
  int new_root = front_window_root(a->pid);
  if (new_root >= 0 && new_root != old_root)
    notices.push_back({a->pid, element_of(new_root), "AXFocusedWindowChanged"});
}

void Core::activate(int32_t pid, std::vector<Notice>& notices) {
  // Done even when the app is already frontmost, since another app may still hold the key focus at
  // that point.
  if (app(pid)) key_focus.reset();  // activating an app hands it the keyboard
  if (frontmost == pid || !app(pid)) return;
  if (frontmost)
    notices.push_back({*frontmost, app_element(*frontmost), "AXApplicationDeactivated"});
  frontmost = pid;
  notices.push_back({pid, app_element(pid), "AXApplicationActivated"});
  // The app's windows come to the front of their layers, in their own order.
  std::vector<int64_t> mine, others;
  // Splits the stack in two while keeping the order within each half. The merge below relies on
  // z_order running from high layers to low.
  for (int64_t id : z_order) (window(id)->pid == pid ? mine : others).push_back(id);
  std::vector<int64_t> merged;
  auto layer_of = [&](int64_t id) { return window(id)->layer; };
  size_t i = 0, j = 0;
  while (i < mine.size() || j < others.size()) {
    // On equal layers the activated app goes first. With its window M on layer 0 and others X on
    // 24 and Y on 0, the result is X, M, Y.
    if (j == others.size() || (i < mine.size() && layer_of(mine[i]) >= layer_of(others[j])))
      merged.push_back(mine[i++]);
    else
      merged.push_back(others[j++]);
  }
  z_order = std::move(merged);
}

void Core::raise(int64_t id) {
  WindowState* w = window(id);
  if (!w) return;
  // Taken out first, so the search below does not stop at the window itself.
  std::erase(z_order, id);
  // Inserts in front of the first window on the same or a lower layer, so raising the last window
  // of layers 24, 0, 0 puts it second, still behind the one on 24.
  auto at = std::find_if(z_order.begin(), z_order.end(),
                         [&](int64_t other) { return window(other)->layer <= w->layer; });
  z_order.insert(at, id);
}

void Core::mouse_down(Point p, events::MouseButton button, bool posted,
                      std::vector<Notice>& notices) {
  pointer = p;
  int hit = -1;
  if (int64_t id = window_at(p)) {
    WindowState* w = window(id);
    // Activating and raising come before the hit test, so the test sees the stack as the click
    // leaves it.
    activate(w->pid, notices);
    raise(id);
    hit = hit_test(p, w->pid);
    // A hit on the window's root, which has no parent, brings the window forward but leaves the
    // focus where it was.
    if (hit >= 0 && nodes[hit].parent >= 0) focus(hit, notices);
  }
  if (!posted) return;
  const char* name = button == events::MouseButton::left    ? "left"
                     : button == events::MouseButton::right ? "right"
                                                            : "other";
  json::Value m = {{"button", name}, {"point", json::Value::array({p.x, p.y})}};
  m["element"] = hit >= 0 ? json::Value(nodes[hit].key) : json::Value(nullptr);
  log.write("click", std::move(m));
}

// No value means the node does not take text, which key_down relies on. A value that is not text,
// such as a number, gives the same answer whatever the role.
std::optional<std::string> Core::text_value(int index) const {
  const NodeState& n = nodes[index];
  if (n.value) {
    if (const std::string* t = n.value->text()) return *t;
    return std::nullopt;
  }
  static const std::set<std::string> kTextRoles = {"AXTextField", "AXTextArea", "AXComboBox",
                                                   "AXSearchField"};
  // A text field without a value counts as empty rather than as no field, so typing into it works.
  if (kTextRoles.contains(n.role)) return std::string();
  return std::nullopt;
}

TextRange Core::selection_of(int index) const {
  // Positions count UTF-16 units, not bytes or characters. Without a stored selection the caret
  // sits at the end.
  int64_t len = static_cast<int64_t>(to_utf16(text_value(index).value_or("")).size());
  const NodeState& n = nodes[index];
  if (!n.selection) return {len, 0};
  // A stored selection can reach past the text, so it is cut to fit: with 5 units, location 3 and
  // length 10 become 3 and 2, and location 9 becomes an empty selection at 5.
  int64_t loc = std::clamp<int64_t>(n.selection->location, 0, len);
  int64_t length = std::clamp<int64_t>(n.selection->length, 0, len - loc);
  return {loc, length};
}

namespace {

bool secure(const NodeState& n) {
  return n.subrole == "AXSecureTextField" || n.role == "AXSecureTextField";
}

// What the log shows of a text: a password field's text only as dots.
std::string shown(const NodeState& n, const std::string& text) {
  if (!secure(n)) return text;
  std::string dots;
  // Counts characters, not bytes, so a two-byte letter also gives one dot.
  for (size_t i = 0; i < models::text::char_count(text); ++i) dots += "\u2022";
  return dots;
}

}  // namespace

void Core::log_field(int index) {
  const NodeState& n = nodes[index];
  std::string value = text_value(index).value_or("");
  log.write("field", {{"element", n.key}, {"value", shown(n, value)}});
}

void Core::set_text_value(int index, std::string value, std::optional<TextRange> selection,
                          std::vector<Notice>& notices) {
  // Insertions and deletions both end here, which keeps value, selection, notice and log entry in
  // step. Passing no selection puts the caret at the end, by the rule in selection_of.
  NodeState& n = nodes[index];
  n.value = ax::Value(std::move(value));
  n.selection = selection;
  notices.push_back({n.pid, element_of(index), "AXValueChanged"});
  log_field(index);
}

void Core::insert(int index, const std::u16string& text, std::vector<Notice>& notices) {
  std::u16string value = to_utf16(text_value(index).value_or(""));
  TextRange sel = selection_of(index);
  // Replaces the selection, or inserts at the caret when it is empty. "hello" with 3 units
  // selected from position 1 and "i" typed becomes "hio", with the caret at 2.
  std::u16string next = value.substr(0, sel.location) + text +
                        value.substr(static_cast<size_t>(sel.location + sel.length));
  int64_t caret = sel.location + static_cast<int64_t>(text.size());
  set_text_value(index, to_utf8(next), TextRange{caret, 0}, notices);
}

int64_t Core::pasteboard_clear() {
  // Counts up even when the pasteboard was empty already.
  ++pasteboard_change;
  pasteboard.clear();
  log.write("pasteboard-clear", {{"changeCount", pasteboard_change}});
  return pasteboard_change;
}

void Core::pasteboard_write(const std::vector<PasteboardItem>& items) {
  // Every write raises the change count, as a clearing does: whoever saved the count before can
  // tell that something new was put there since.
  ++pasteboard_change;
  json::Value shown_items = json::Value::array();
  for (const PasteboardItem& item : items) {
    // Adds to what is there; a caller that wants to replace the contents calls pasteboard_clear
    // first, as KeyEdit's copy does.
    pasteboard.push_back(item);
    json::Value o = json::Value::object();
    for (const auto& [type, data] : item.entries) {
      // JSON strings must be valid UTF-8, so other data is logged as base64 under a key of its
      // own.
      if (models::text::is_valid_utf8(data))
        o[type] = data;
      else
        o[type] = json::Value{{"base64", models::base64::encode(data)}};
    }
    shown_items.push_back(std::move(o));
  }
  log.write("pasteboard-write",
            {{"items", std::move(shown_items)}, {"changeCount", pasteboard_change}});
}

namespace {

// Characters of the keys a runtime posts without text, on the usual layout.
std::u16string key_text(int64_t code, uint64_t flags) {
  // Shift and caps lock together still give a capital.
  bool upper = (flags & (events::flag::shift | events::flag::alpha_shift)) != 0;
  char c = 0;
  switch (code) {
    case 0:
      c = 'a';
      break;
    case 3:
      c = 'f';
      break;
    case 6:
      c = 'z';
      break;
    case 7:
      c = 'x';
      break;
    case 8:
      c = 'c';
      break;
    case 9:
      c = 'v';
      break;
    case 37:
      c = 'l';
      break;
    case 49:
      return u" ";
    case 36:
    case 76:
      return u"\n";
    default:
      return {};
  }
  // Only letters get this far, as space and line break have returned already, so the shift from
  // small to capital is valid.
  if (upper) c = static_cast<char>(c - 'a' + 'A');
  return std::u16string(1, static_cast<char16_t>(c));
}

// UTF-16 writes a character beyond the first 65536 as a high unit followed by a low one. The
// editing below uses these tests to keep such a pair together.
bool is_low(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}
bool is_high(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}

// One key press on the focused text field, with the field's text (UTF-16) and selection as they
// were when the key came.
class KeyEdit {
 public:
  // The target must have a text value, which is dereferenced here; key_down checks that first.
  // Text and selection are not refreshed after a change, so one object serves one key press.
  KeyEdit(Core& core, int target, std::vector<Notice>& notices)
      : core_(core),
        target_(target),
        n_(core.nodes[target]),
        value_(to_utf16(*core.text_value(target))),
        sel_(core.selection_of(target)),
        len_(static_cast<int64_t>(value_.size())),
        notices_(notices) {}

  // A key pressed with the command modifier: paste, copy, cut and select all.
  void command(int64_t key_code) {
    switch (key_code) {
      case 9:
        return paste();
      case 8:
        return copy(false);
      case 7:
        return copy(true);
      case 0:
        return select(0, len_);  // select all
      default:
        return;
    }
  }

  // Deleting and caret moves; false for a key that is neither.
  bool edit(int64_t key_code) {
    // A key that is handled gives true even when it had nothing to do, such as deleting at the
    // start, so key_down does not go on to type text for it.
    switch (key_code) {
      case 51:
        delete_backward();
        return true;
      case 117:
        delete_forward();
        return true;
      case 123:
        left();
        return true;
      case 124:
        right();
        return true;
      case 115:
        select(0, 0);  // home
        return true;
      case 119:
        select(len_, 0);  // end
        return true;
      default:
        return false;
    }
  }

 private:
  void paste() {
    std::optional<std::string> text;
    // The first item that offers plain text is used; items without it are passed over.
    for (const PasteboardItem& item : core_.pasteboard)
      if (const std::string* d = item.data_for(kPlainTextType)) {
        text = *d;
        break;
      }
    if (!text) return;
    core_.log.write("paste", {{"element", n_.key}, {"text", shown(n_, *text)}});
    core_.insert(target_, to_utf16(*text), notices_);
  }

  void copy(bool cut) {
    // With nothing selected, or in a password field, neither pasteboard nor text changes.
    if (sel_.length == 0 || secure(n_)) return;
    std::string text = to_utf8(value_.substr(sel_.location, sel_.length));
    core_.log.write(cut ? "cut" : "copy", {{"element", n_.key}, {"text", text}});
    // Clearing and writing both raise the change count, so one copy takes it from 5 to 7.
    core_.pasteboard_clear();
    core_.pasteboard_write({PasteboardItem{{{kPlainTextType, text}}}});
    if (cut) remove(sel_.location, sel_.length);
  }

  void delete_backward() {
    if (sel_.length > 0) return remove(sel_.location, sel_.length);
    if (sel_.location == 0) return;
    // Counts two units when a surrogate pair stands before the caret: with "a" and an emoji, 3
    // units in all, and the caret at 3, units 1 and 2 go together and "a" remains.
    int64_t count = (sel_.location >= 2 && is_low(value_[sel_.location - 1]) &&
                     is_high(value_[sel_.location - 2]))
                        ? 2
                        : 1;
    remove(sel_.location - count, count);
  }

  void delete_forward() {
    if (sel_.length > 0) return remove(sel_.location, sel_.length);
    if (sel_.location >= len_) return;
    // Looks ahead instead of back: the unit at the caret must be a high one with its low partner
    // directly after it for both to go.
    int64_t count = (is_high(value_[sel_.location]) && sel_.location + 1 < len_ &&
                     is_low(value_[sel_.location + 1]))
                        ? 2
                        : 1;
    remove(sel_.location, count);
  }

  void left() {
    // With a selection the caret collapses to its left edge without moving further; right does the
    // same at the right edge.
    if (sel_.length > 0) return select(sel_.location, 0);
    if (sel_.location == 0) return;
    int64_t step = (sel_.location >= 2 && is_low(value_[sel_.location - 1])) ? 2 : 1;
    select(sel_.location - step, 0);
  }

  void right() {
    if (sel_.length > 0) return select(sel_.location + sel_.length, 0);
    if (sel_.location >= len_) return;
    int64_t step = is_high(value_[sel_.location]) && sel_.location + 1 < len_ ? 2 : 1;
    select(sel_.location + step, 0);
  }

  void select(int64_t loc, int64_t length) {
    // Changes the stored selection alone, so there is no value notice and no field entry in the
    // log.
    n_.selection = TextRange{loc, length};
    notices_.push_back({n_.pid, core_.element_of(target_), "AXSelectedTextChanged"});
  }

  void remove(int64_t from, int64_t count) {
    // The caret ends up where the removed part began. Callers pass a range that lies inside the
    // text.
    std::u16string next = value_.substr(0, from) + value_.substr(static_cast<size_t>(from + count));
    core_.set_text_value(target_, to_utf8(next), TextRange{from, 0}, notices_);
  }

  Core& core_;
  int target_;
  NodeState& n_;
  std::u16string value_;
  TextRange sel_;
  int64_t len_;
  std::vector<Notice>& notices_;
};

}  // namespace

void Core::key_down(const events::Event& e, std::vector<Notice>& notices) {
  int target = focused_node();
  // Keys go nowhere when no app has the keyboard, nothing is focused, or the focused node does not
  // take text.
  if (target < 0 || !text_value(target)) return;
  KeyEdit edit(*this, target, notices);
  // Command is tested first, so a shortcut KeyEdit does not know is dropped instead of being typed
  // as a letter. Control combinations are dropped as well.
  if (e.flags & events::flag::command) return edit.command(e.key_code);
  if (e.flags & events::flag::control) return;
  if (edit.edit(e.key_code)) return;
  // Text carried by the event goes before the key table, which serves just for events that bring
  // none.
  std::u16string text = e.text.empty() ? key_text(e.key_code, e.flags) : e.text;
  for (char16_t& c : text)
    if (c == u'\r') c = u'\n';
  if (!text.empty()) insert(target, text, notices);
}

// ---------------------------------------------------------------- the screen picture

std::optional<Rect> Core::desktop_bounds() const {
  if (scene.displays.empty()) return std::nullopt;
  // Starting from infinities lets the first display set all four edges. Displays spanning 0 to
  // 1440 and -1920 to 0 across give left -1920 and width 3360.
  double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
  for (const Display& d : scene.displays) {
    left = std::min(left, d.bounds.x);
    top = std::min(top, d.bounds.y);
    right = std::max(right, d.bounds.x + d.bounds.width);
    bottom = std::max(bottom, d.bounds.y + d.bounds.height);
  }
  return Rect{left, top, right - left, bottom - top};
}

std::optional<Core::ScreenSpace> Core::screen_space() const {
  if (!scene.screen) return std::nullopt;
  const RgbImage& img = *scene.screen;
  // Without displays the picture's own size serves as the desktop, which makes one point one
  // pixel. A picture 2880 pixels wide over 1440 points gives a factor of 2.
  Rect u = desktop_bounds().value_or(Rect{0, 0, double(img.width), double(img.height)});
  // Written as a negation so that a NaN size is turned down as well.
  if (!(u.width > 0) || !(u.height > 0)) return std::nullopt;
  return ScreenSpace{u, img.width / u.width, img.height / u.height};
}

std::optional<Core::PixelArea> Core::pixels_of(Rect r) const {
  auto space = screen_space();
  if (!space) return std::nullopt;
  const Rect& u = space->points;
  // The corner is rounded down and the size to the nearest pixel. At a factor of 2, x 10.25 with
  // width 5 becomes pixel 20 with width 10; floor also sends positions left of the desktop
  // downwards, so -0.5 becomes -1.
  return PixelArea{static_cast<int64_t>(std::floor((r.x - u.x) * space->sx)),
                   static_cast<int64_t>(std::floor((r.y - u.y) * space->sy)),
                   static_cast<int64_t>(std::llround(r.width * space->sx)),
                   static_cast<int64_t>(std::llround(r.height * space->sy))};
}

std::optional<RgbImage> Core::picture_of(Rect r) {
  RgbImage picture;
  if (auto space = screen_space()) {
    auto area = pixels_of(r);
    if (!area) return std::nullopt;
    picture = crop(*scene.screen, area->x, area->y, area->width, area->height);
    // The part of the area that lies on the screen picture is what the picture shows.
    const Rect& u = space->points;
    // When the area starts left of or above the desktop, the picture begins at the desktop's edge,
    // so negative pixel positions count as 0 when turned back into points.
    const double left = double(std::max<int64_t>(area->x, 0));
    const double top = double(std::max<int64_t>(area->y, 0));
    picture.area = Rect{u.x + left / space->sx, u.y + top / space->sy, picture.width / space->sx,
                        picture.height / space->sy};
  } else {
    // Without a screen picture the result is plain white at the scale of the main display, of the
    // first display if none is marked main, or 1 if there are none.
    double scale = 1;
    for (const Display& d : scene.displays)
      if (d.main) scale = d.scale;
    if (!scene.displays.empty() && std::none_of(scene.displays.begin(), scene.displays.end(),
                                                [](const Display& d) { return d.main; }))
      scale = scene.displays.front().scale;
    auto w = std::llround(r.width * scale), h = std::llround(r.height * scale);
    // Checked before the image is made, so an empty or huge area fails instead of taking up memory
    // for its pixels.
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return std::nullopt;
    picture = solid(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 255, 255, 255);
    picture.area = r;
  }
  // An area wholly outside the screen picture ends here as no picture.
  if (picture.width == 0 || picture.height == 0) return std::nullopt;
  return picture;
}

// ---------------------------------------------------------------- taps and observers

void Core::notify(const std::vector<Notice>& notices) {
  if (notices.empty()) return;
  std::lock_guard lock(observers_mu);
  // The list holds weak pointers, so observers that are gone are dropped whenever there is
  // something to deliver.
  std::erase_if(observers, [](const auto& w) { return w.expired(); });
  for (const auto& weak : observers) {
    auto o = weak.lock();
    if (!o) continue;
    std::lock_guard olock(o->m);
    bool queued = false;
    for (const Notice& n : notices) {
      if (n.pid != o->pid) continue;
      for (const auto& [element, name] : o->registrations) {
        if (name != n.name) continue;
        const SimElement* s = sim_element(element);
        // A registration on the application element hears the notice for whichever element of the
        // app it concerns; one on a node hears it for that node alone.
        bool app_wide = s && s->kind == SimElement::Kind::application;
        if (app_wide || element == n.element) {
          o->queue.emplace_back(n.element, n.name);
          queued = true;
          // Stops at the first match, so an observer registered on both the app and the node gets
          // the notice once.
          break;
        }
      }
    }
    // Woken once after all its notices are queued, so it finds them together.
    if (queued) o->cv.notify_all();
  }
}

namespace {

// Calls `f` with each live, enabled tap that listens for the event's type, the list's lock and
// the tap's own held; taps that are gone leave the list.
template <class F>
void each_listening_tap(std::mutex& mu, std::vector<std::weak_ptr<TapState>>& taps,
                        const events::Event& e, F&& f) {
  std::lock_guard lock(mu);
  std::erase_if(taps, [](const auto& w) { return w.expired(); });
  for (const auto& weak : taps) {
    auto t = weak.lock();
    if (!t) continue;
    // The callback runs with both locks held, list first and then tap, so it must be quick and
    // must not take either again.
    std::lock_guard tlock(t->m);
    if (!t->enabled || !(t->mask & events::mask_of(e.type))) continue;
    f(t);
  }
}

}  // namespace

void Core::offer_to_taps(const events::Event& e) {
  each_listening_tap(taps_mu, taps, e, [&](const std::shared_ptr<TapState>& t) {
    // The empty slot marks an event that needs no answer, so nothing waits here.
    t->queue.push_back({e, nullptr});
    t->cv.notify_all();
  });
}

bool Core::offer_user_event(const events::Event& e) {
  std::vector<std::pair<std::shared_ptr<TapState>, std::shared_ptr<VerdictSlot>>> waiting;
  each_listening_tap(taps_mu, taps, e, [&](const std::shared_ptr<TapState>& t) {
    std::shared_ptr<VerdictSlot> slot;
    // An active tap gets a slot for its verdict and is waited for; other taps receive the same
    // event without one and cannot hold it back.
    if (t->option == events::TapOption::active) {
      slot = std::make_shared<VerdictSlot>();
      waiting.emplace_back(t, slot);
    }
    t->queue.push_back({e, slot});
    t->cv.notify_all();
  });
  // A tap that does not answer in time is switched off and told so, as the system does.
  auto deadline = Clock::now() + std::chrono::seconds(1);
  bool swallowed = false;
  for (auto& [tap, slot] : waiting) {
    std::unique_lock slock(slot->m);
    if (slot->cv.wait_until(slock, deadline, [&] { return slot->done; })) {
      // One swallow is enough, but the remaining taps are still waited for, so that a silent one
      // is noticed.
      swallowed = swallowed || slot->verdict == events::TapVerdict::swallow;
      continue;
    }
    slot->done = true;  // a late answer no longer counts
    // The slot is released before the tap is locked, so the two locks are not held together.
    slock.unlock();
    std::lock_guard tlock(tap->m);
    tap->enabled = false;
    events::Event notice;
    notice.type = events::EventType::tap_disabled_by_timeout;
    tap->queue.push_back({notice, nullptr});
    tap->cv.notify_all();
  }
  return swallowed;
}

void Core::notice_to_taps(events::EventType type) {
  std::lock_guard lock(taps_mu);
  // Switches off each live tap whatever events it listens for, and queues the notice so its reader
  // learns why nothing more arrives.
  for (const auto& weak : taps) {
    auto t = weak.lock();
    if (!t) continue;
    std::lock_guard tlock(t->m);
    t->enabled = false;
    events::Event notice;
    notice.type = type;
    t->queue.push_back({notice, nullptr});
    t->cv.notify_all();
  }
}

}  // namespace platform::sim
