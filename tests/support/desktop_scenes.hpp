#pragma once
// Small builders for the scenes the desktop action, watch and lookup tests act on.

#include <optional>
#include <string>
#include <vector>

#include "desktop/desktop.hpp"
#include "platform/sim/scene.hpp"
#include "support/eventually.hpp"
#include "support/sim_scenes.hpp"

namespace desktop_testing {

using platform::Rect;
using platform::sim::App;
using platform::sim::Node;
using platform::sim::Scene;
using platform::sim::Window;
using testing_support::eventually;

inline Node node(std::string id, std::string role, Rect frame, std::vector<Node> children = {}) {
  Node n;
  n.id = std::move(id);
  n.role = std::move(role);
  n.frame = frame;
  n.children = std::move(children);
  return n;
}

inline Node titled(Node n, std::string title) {
  n.title = std::move(title);
  return n;
}

inline Node pressable(Node n) {
  n.actions = {"AXPress"};
  return n;
}

inline Node editable(Node n, std::string value) {
  n.value = platform::ax::Value(std::move(value));
  n.settable = {"AXValue", "AXSelectedText", "AXSelectedTextRange"};
  return n;
}

inline Window window(int64_t id, Rect bounds, Node root) {
  Window w;
  w.id = id;
  w.title = "Window " + std::to_string(id);
  w.bounds = bounds;
  w.root = std::move(root);
  return w;
}

inline App app(int32_t pid, std::string name, std::vector<Window> windows, bool frontmost = false) {
  App a;
  a.pid = pid;
  a.name = name;
  a.path = "/Applications/" + name + ".app/Contents/MacOS/" + name;
  a.frontmost = frontmost;
  a.windows = std::move(windows);
  return a;
}

// A window whose root is a bare AXWindow filling it.
inline Window plain_window(int64_t id, Rect bounds) {
  return window(id, bounds, node("root-" + std::to_string(id), "AXWindow", bounds));
}

// A capture of the whole main display of `desk`, as a tiny picture.
inline desktop::Capture main_display_capture() {
  desktop::Capture c;
  c.screenshot.data_url = "data:image/png;base64,iVBORw0KGgo=";
  c.screenshot.width = 1440;
  c.screenshot.height = 900;
  c.geometry = desktop::Geometry{0, 0, 1440, 900, 1440, 900};
  return c;
}

// One main display of 1440 x 900 points, both permissions, the pointer at (700, 400).
inline Scene desk(std::vector<App> apps) {
  Scene s;
  s.permissions = {true, true, platform::sim::FocusAuthorization::allowed};
  s.displays = {platform::sim::Display{1, {0, 0, 1440, 900}, true, 1}};
  s.pointer = platform::Point{700, 400};
  s.apps = std::move(apps);
  return s;
}

// TextEdit in front: a focused note, a Send button with its own text inside, a password field and
// a search field.
inline Scene editor_scene() {
  Node body = editable(node("body", "AXTextArea", {110, 120, 780, 300}), "Dear Ann,\n");
  body.focused = true;
  Node send = pressable(titled(node("send", "AXButton", {820, 90, 60, 24},
                                    {node("send-label", "AXStaticText", {825, 95, 50, 14})}),
                               "Send"));
  Node pw = editable(node("pw", "AXTextField", {110, 670, 200, 24}), "");
  pw.subrole = "AXSecureTextField";
  Node search = editable(node("search", "AXSearchField", {400, 670, 200, 24}), "old query");
  Node root = node("w1", "AXWindow", {100, 80, 800, 640}, {body, send, pw, search});
  return desk({app(501, "TextEdit", {window(11, {100, 80, 800, 640}, root)}, true)});
}

inline platform::sim::UserInput user_input(uint64_t after_ms, platform::sim::InputKind kind,
                                           platform::Point at = {}) {
  platform::sim::UserInput in;
  in.after_ms = after_ms;
  in.kind = kind;
  in.at = at;
  return in;
}

}  // namespace desktop_testing
