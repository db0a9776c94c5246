/*
 * Builds simulated desktops from the inside out: nodes go into a window's root, windows into an
 * app, apps into a scene that also carries the permissions and one display. The ready-made scenes
 * at the end differ only by the disk alert, so a test can load one over the other to make a dialog
 * appear. Arguments taken by value are moved into the result, which shares nothing with the
 * caller.
 */
#pragma once
// Desktops with dialogs for the tests of the error journal's reading and watching.

#include <string>
#include <vector>

#include "platform/sim/scene.hpp"

namespace whisper_scenes {

using platform::sim::App;
using platform::sim::Node;
using platform::sim::Scene;
using platform::sim::Window;

inline constexpr int32_t kPid = 501;
inline constexpr int32_t kOtherPid = 777;

inline Node text(std::string value) {
  Node n;
  n.role = "AXStaticText";
  n.value = platform::ax::Value(std::move(value));
  n.frame = platform::Rect{120, 140, 300, 20};
  return n;
}

inline Node button(std::string title) {
  Node n;
  n.role = "AXButton";
  n.title = std::move(title);
  n.frame = platform::Rect{400, 300, 80, 24};
  return n;
}

// An alert window of the app: its title and its children.
inline Window alert(int64_t id, std::string title, std::vector<Node> children,
                    std::string subrole = "AXDialog") {
  Node root;
  root.id = "alert-" + std::to_string(id);
  root.role = "AXWindow";
  root.subrole = std::move(subrole);
  // Copied here because the window below takes the same string by move; moving it at this point
  // would leave the window's title unspecified.
  root.title = title;
  root.frame = platform::Rect{100, 100, 420, 180};
  root.children = std::move(children);
  Window w;
  w.id = id;
  w.title = std::move(title);
  w.bounds = {100, 100, 420, 180};
  w.root = std::move(root);
  return w;
}

inline Window document(int64_t id, std::vector<Node> children = {}) {
  Node root;
  root.id = "doc-" + std::to_string(id);
  root.role = "AXWindow";
  // This subrole, against the alert's default "AXDialog", is what sets the two windows apart; the
  // root also gets no title, though the window has one.
  root.subrole = "AXStandardWindow";
  root.frame = platform::Rect{0, 0, 800, 600};
  root.children = std::move(children);
  Window w;
  w.id = id;
  w.title = "Document";
  w.bounds = {0, 0, 800, 600};
  w.root = std::move(root);
  return w;
}

inline App app(int32_t pid, std::string name, std::vector<Window> windows, bool frontmost = true) {
  App a;
  a.pid = pid;
  a.name = std::move(name);
  a.frontmost = frontmost;
  a.windows = std::move(windows);
  return a;
}

inline Scene desk(std::vector<App> apps, bool trusted = true) {
  Scene s;
  // Only accessibility follows the argument; screen capture stays granted, so a test can withhold
  // the one alone.
  s.permissions.accessibility = trusted;
  s.permissions.screen_capture = true;
  s.displays = {platform::sim::Display{1, {0, 0, 1440, 900}, true, 1}};
  s.apps = std::move(apps);
  return s;
}

inline Window disk_error(int64_t id = 21) {
  return alert(id, "The disk is full",
               {text("The document \u201cReport.pdf\u201d could not be saved because the disk is "
                     "full."),
                button("OK"), button("Show Details")});
}

// Finder in front with an error alert, beside a plain document window.
inline Scene error_scene() {
  return desk({app(kPid, "Finder", {disk_error(), document(20)})});
}

inline Scene quiet_scene() {
  return desk({app(kPid, "Finder", {document(20)})});
}

}  // namespace whisper_scenes
