#pragma once
// Sorts a screen question before anything is read, from its words alone: whether the front
// window's text can answer it or it needs a picture, and whether it is about the front window or
// more of the screen. A pure function: no screen, no model, no state.

#include <string_view>

#include "look/lanes.hpp"

namespace look::router {

struct Route {
  // "no question", "words", or the table phrase that decided; never the user's own words.
  std::string_view reason;
  Lane lane = Lane::look;
  Scope scope = Scope::window;
  bool operator==(const Route&) const = default;
};

Route route(std::string_view question);

}  // namespace look::router
