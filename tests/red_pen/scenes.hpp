/*
 * Gives tests a simulated desktop, written as JSON and parsed into a new scene on each call, so a
 * test may change its copy without touching another's. The two windows do not overlap, nor do the
 * two text fields, so a point picks out at most one of each.
 */
#pragma once
// A mail draft in front of a calendar, with a password field beside the draft.

#include <string>

#include "platform/sim/scene.hpp"

namespace red_pen_scenes {

// The route tests repeat these values: the pids, the frames, the misspelt word with its guesses,
// and the card number that a scan must mask.
inline const char* kDraft = R"({"permissions": {"accessibility": true, "screenCapture": true},
  "spelling": {"Tuesdy": ["Tuesday", "Tuesdays"]},
  "pointer": [1000, 300],
  "apps": [
    {"pid": 701, "name": "Mail", "frontmost": true,
     "windows": [{"id": 41, "title": "Re: lunch", "bounds": [0, 0, 900, 700],
       "root": {"role": "AXWindow", "frame": [0, 0, 900, 700], "children": [
         {"id": "body", "role": "AXTextArea", "focused": true, "selection": [0, 0],
          "value": "Dear Ann, see you Tuesdy. Card 4111 1111 1111 1111",
          "frame": [10, 100, 880, 500],
          "settable": ["AXValue", "AXSelectedText", "AXSelectedTextRange"]},
         {"id": "pw", "role": "AXTextField", "subrole": "AXSecureTextField", "value": "secret",
          "frame": [10, 40, 200, 30],
          "settable": ["AXValue", "AXSelectedText", "AXSelectedTextRange"]}]}}]},
    {"pid": 702, "name": "Calendar",
     "windows": [{"id": 42, "title": "Week", "bounds": [950, 0, 400, 700],
       "root": {"role": "AXWindow", "frame": [950, 0, 400, 700]}}]}]})";

inline platform::sim::Scene draft() {
  return *platform::sim::read_scene(kDraft, ".");
}

}  // namespace red_pen_scenes
