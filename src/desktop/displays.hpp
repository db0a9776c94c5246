#pragma once
// The active displays as the desktop interface numbers them (the main display is always number 1),
// their one-line description for the model, and the check that a screenshot's display is still
// where it was.

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/geometry.hpp"

namespace desktop {

namespace platform {

struct Display {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  uint32_t index = 0;
  bool main = false;
  bool operator==(const Display&) const = default;
};

// The sorted, numbered list of active displays (at most 16); empty when the system cannot tell.
std::vector<Display> displays();

// The same order and numbering applied to a list read elsewhere (`index` is overwritten).
std::vector<Display> sort_and_number(std::vector<Display> list);

// Whether the display the geometry describes is still present with exactly the same bounds.
bool layout_unchanged(const Geometry& geometry);

}  // namespace platform

// "1 (main): 1512x982 points at 0,0; 2: 1920x1080 points at 1512,0"; empty for no display.
std::string describe_displays(const std::vector<platform::Display>& list);

// A number in the shortest decimal form that reads back to the same value, without exponent,
// and a whole number without a decimal point (1512, 982.5, -1080).
std::string format_number(double value);

}  // namespace desktop
