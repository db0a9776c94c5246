#pragma once
// The desktop the dictation target tests act on: TextEdit in front with a note, a Terminal behind
// it, and the desktop app (the runtime's parent) with its dictation panel.

#include <string>

#include "platform/pasteboard.hpp"
#include "support/desktop_scenes.hpp"

namespace target_testing {

using namespace desktop_testing;
using platform::PasteboardItem;

inline constexpr int32_t kTextEdit = 501;
inline constexpr int32_t kTerminal = 601;
inline constexpr int32_t kDesktopApp = 800;

inline Scene dictation_desk(int32_t frontmost = kTextEdit) {
  Node body = editable(node("body", "AXTextArea", {110, 120, 780, 300}), "Dear Ann,\n");
  body.focused = true;
  App notes =
      app(kTextEdit, "TextEdit",
          {window(11, {100, 80, 800, 640}, node("w1", "AXWindow", {100, 80, 800, 640}, {body}))});
  notes.bundle_id = "com.apple.TextEdit";

  Node shell = editable(node("shell", "AXTextArea", {1000, 100, 400, 300}), "$ ");
  shell.focused = true;
  App terminal =
      app(kTerminal, "Terminal",
          {window(21, {990, 90, 420, 320}, node("w2", "AXWindow", {990, 90, 420, 320}, {shell}))});
  terminal.bundle_id = "com.apple.Terminal";

  Node mic = pressable(node("mic", "AXButton", {20, 800, 40, 40}));
  mic.focused = true;
  App tarvik =
      app(kDesktopApp, "Tarvik",
          {window(31, {10, 790, 300, 60}, node("panel", "AXWindow", {10, 790, 300, 60}, {mic}))});
  tarvik.bundle_id = "com.tarvik.desktop";

  for (App* a : {&notes, &terminal, &tarvik}) a->frontmost = a->pid == frontmost;
  Scene s = desk({notes, terminal, tarvik});
  s.runtime_pid = 900;
  s.runtime_ppid = kDesktopApp;
  s.pasteboard_change_count = 7;
  s.pasteboard = {PasteboardItem{
      {{platform::kPlainTextType, "old clipboard"}, {"public.html", "<b>old clipboard</b>"}}}};
  return s;
}

// The focused element of the app, for tests that change it.
inline Node& focused_node(Scene& s, int32_t pid) {
  for (App& a : s.apps)
    if (a.pid == pid) return a.windows[0].root->children[0];
  throw std::logic_error("no such app");
}

}  // namespace target_testing
