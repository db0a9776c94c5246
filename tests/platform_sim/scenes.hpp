#pragma once
// Small scenes the simulation tests share.

#include <string>
#include <string_view>

#include "models/text.hpp"
#include "platform/sim/scene.hpp"
#include "support/eventually.hpp"
#include "support/sim_scenes.hpp"

namespace sim_scenes {

using namespace platform;
using namespace platform::sim;
using testing_support::eventually;

// TextEdit in front with a note, a Send button and a password field; Mail behind it.
inline Scene notes_scene() {
  Scene s;
  s.permissions = {true, true, FocusAuthorization::allowed};
  s.displays = {Display{1, {0, 0, 1440, 900}, true, 2}};
  s.pointer = Point{700, 400};
  s.pasteboard_change_count = 7;
  s.pasteboard = {PasteboardItem{{{kPlainTextType, "old clipboard"}}}};

  Node body;
  body.id = "body";
  body.role = "AXTextArea";
  body.value = ax::Value("Dear Ann,\n");
  body.selection = TextRange{10, 0};
  body.frame = Rect{110, 120, 780, 540};
  body.settable = {"AXValue", "AXSelectedText", "AXSelectedTextRange"};
  body.focused = true;
  Node send;
  send.id = "send";
  send.role = "AXButton";
  send.title = "Send";
  send.frame = Rect{820, 90, 60, 24};
  send.actions = {"AXPress"};
  Node label;
  label.id = "send-label";
  label.role = "AXStaticText";
  label.value = ax::Value("Send");
  label.frame = Rect{825, 95, 50, 14};
  send.children = {label};
  Node pw;
  pw.id = "pw";
  pw.role = "AXTextField";
  pw.subrole = "AXSecureTextField";
  pw.value = ax::Value("");
  pw.frame = Rect{110, 670, 200, 24};
  Node root;
  root.id = "w1";
  root.role = "AXWindow";
  root.children = {body, send, pw};

  App text_edit;
  text_edit.pid = 501;
  text_edit.bundle_id = "com.apple.TextEdit";
  text_edit.name = "TextEdit";
  text_edit.path = "/System/Applications/TextEdit.app/Contents/MacOS/TextEdit";
  text_edit.frontmost = true;
  text_edit.windows = {Window{11,
                              "Notes.txt",
                              {100, 80, 800, 600},
                              0,
                              1.0,
                              "file:///Users/me/Notes.txt",
                              true,
                              false,
                              root}};

  Node subject;
  subject.id = "subject";
  subject.role = "AXTextField";
  subject.value = ax::Value("Hello");
  subject.frame = Rect{950, 100, 300, 24};
  subject.settable = {"AXValue"};
  Node mail_root;
  mail_root.id = "w2";
  mail_root.children = {subject};
  App mail;
  mail.pid = 601;
  mail.bundle_id = "com.apple.mail";
  mail.name = "Mail";
  mail.path = "/System/Applications/Mail.app/Contents/MacOS/Mail";
  mail.windows = {
      Window{21, "New Message", {600, 60, 700, 500}, 0, 1.0, {}, true, false, mail_root}};

  s.apps = {text_edit, mail};
  return s;
}

inline std::u16string utf16(std::string_view s) {
  std::u16string out;
  size_t i = 0;
  while (i < s.size()) {
    char32_t c = models::text::next_char(s, i);
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

}  // namespace sim_scenes
