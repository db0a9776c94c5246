#pragma once
// The veil of a turn's screen captures until private details can be covered in the picture
// itself: a capture with no window of a Never Show app in it goes to the model as it is, and any
// other capture is kept from the model whole. So the model never sees a Never Show app, at the
// price of seeing nothing while one is on screen.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/desktop.hpp"
#include "desktop/geometry.hpp"
#include "models/app_error.hpp"

namespace look {

// A capture's picture after private details were covered.
struct Veiled {
  std::string data_url;
  uint32_t width = 0;
  uint32_t height = 0;
  desktop::Geometry geometry;
  // For the model: what the picture shows and what was covered; none when nothing was.
  std::optional<std::string> note;
};

// The capture unchanged (no note) when no on-screen window that reaches into it belongs to an
// app of `never_show` (names compared ignoring ASCII case); 503 when one does, when the window
// list cannot be read, or when a window there cannot be told apart from a Never Show app's.
models::Result<Veiled> veil_never_show(const desktop::Capture& capture,
                                       const std::vector<std::string>& never_show);

}  // namespace look
