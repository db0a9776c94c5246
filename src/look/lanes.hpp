#pragma once
// Where a screen question is answered: from the front window's text (`read`), from a picture
// (`look`), or not at all because the front app is kept private (`private`); and whether the
// question is about the front window or more of the screen.

#include "models/codec.hpp"

namespace look {

enum class Lane { read, look, private_ };
enum class Scope { window, display };

constexpr models::json::EnumTable<Lane, 3> spellings(Lane) {
  return {{{Lane::read, "read"}, {Lane::look, "look"}, {Lane::private_, "private"}}};
}
constexpr models::json::EnumTable<Scope, 2> spellings(Scope) {
  return {{{Scope::window, "window"}, {Scope::display, "display"}}};
}

}  // namespace look
