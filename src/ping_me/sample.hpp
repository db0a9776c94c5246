#pragma once
// One reading of a watched area, as an element watch or a picture watch takes it, and what is
// made of pictures and samples: the copy of a picture sent to the model with private parts
// covered, the short label of a sample, and the window under a point.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ping_me/condition.hpp"
#include "ping_me/eyes.hpp"
#include "ping_me/pixels.hpp"

namespace ping_me {

struct Number {
  std::optional<double> min;
  std::optional<double> max;
  double value = 0;
  bool operator==(const Number&) const = default;
};

struct Sample {
  std::optional<pixels::Print> print;
  std::optional<Number> number;
  std::optional<std::string> text;  // always masked
  std::optional<std::array<float, 8>> colors;
  bool operator==(const Sample&) const = default;
};

Sample element_sample(const native::Element& element);
Sample picture_sample(Eyes& eyes, const look::Picture& picture,
                      const condition::Condition& condition, const std::optional<Sample>& previous);
look::Picture veil_check(Eyes& eyes, const look::Picture& picture, const look::veil::Rect& area,
                         int32_t pid, const look::veil::Rect& bounds);
std::optional<std::string> value_label(const Sample& sample);
std::optional<native::Win> window_at(const std::vector<native::Win>& windows,
                                     const std::vector<int32_t>& own, double x, double y);

}  // namespace ping_me
