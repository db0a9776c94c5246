/*
 * Builds a simulated Safari window showing a fake support page, by filling the accessibility
 * permission into a JSON template and reading the result as a scene.
 */
#pragma once
// Scenes of the scam check: a browser showing a fake support page.

#include <string>

#include "platform/sim/scene.hpp"

namespace scam_scenes {

// Not valid JSON until ACCESS is replaced. The address, frames and repeated infected sentence are
// what the route tests check, so edits here must be matched there.
inline const char* kScamPage = R"({"permissions": {"accessibility": ACCESS, "screenCapture": true},
  "apps": [{"pid": 601, "name": "Safari", "frontmost": true,
    "windows": [{"id": 31, "title": "Microsoft Support", "bounds": [0, 0, 1200, 800],
      "root": {"role": "AXWindow", "title": "Microsoft Support", "frame": [0, 0, 1200, 800],
        "children": [
          {"role": "AXTextField", "description": "Address and search bar",
           "value": "https://microsoft-help.example/alert", "frame": [100, 10, 800, 30]},
          {"role": "AXSecureTextField", "frame": [10, 10, 50, 20]},
          {"role": "AXWebArea", "frame": [0, 60, 1200, 740],
           "attributes": {"AXURL": "https://microsoft-help.example/alert?id=7"}, "children": [
            {"role": "AXHeading", "title": "Windows Security Alert"},
            {"role": "AXStaticText", "value": "Your computer is infected with a virus."},
            {"role": "AXStaticText", "value": "Your computer is infected with a virus."},
            {"role": "AXStaticText", "value": "Call (800) 555-1234 now"},
            {"role": "AXButton", "title": "Do not close"}]}]}}]}]})";

// Replaces the first ACCESS, 6 characters long; the search is case-sensitive, so the
// "accessibility" key before it is not hit.
inline std::string scam_page_json(bool trusted = true) {
  std::string s = kScamPage;
  s.replace(s.find("ACCESS"), 6, trusted ? "true" : "false");
  return s;
}

// The read result is dereferenced unchecked, so the template must stay readable.
inline platform::sim::Scene scam_page(bool trusted = true) {
  return *platform::sim::read_scene(scam_page_json(trusted), ".");
}

}  // namespace scam_scenes
