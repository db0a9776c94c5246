#pragma once
// The controls a pointing lookup found, and how it picks one: the words of a label, how well a
// label matches the target, and the two searches' rules for choosing among what they saw.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.hpp"

namespace desktop::snap {

using Rect = ::platform::Rect;

struct Candidate {
  std::string role;
  std::string label;
  Rect frame;
};

// The roles of controls a gesture can point at (buttons, fields, links, text, ...).
bool is_control_role(std::string_view role);

::platform::Point centre(const Rect& r);

// How near the point (in points) a label matching the target must lie to count as a local name.
inline constexpr double kLocalDistance = 140;

// 0 inside the frame, else the distance to its nearest edge or corner.
double distance_to(const Rect& frame, double x, double y);

// The target's words: cut at every character that is not a letter or digit, lower-cased, with the
// stop words ("click", "the", "button", ...) dropped.
std::vector<std::string> words(std::string_view text);

// Whether both texts have the same words, and at least one.
bool same_words(std::string_view a, std::string_view b);

// The share of the target's words found in the text's words; 0 for no target words.
double word_share(const std::vector<std::string>& target_words, std::string_view text);

// The probe search's pick: a label near the point that matches the target, otherwise the smallest
// control right under the point.
std::optional<size_t> choose(const std::vector<Candidate>& candidates, std::string_view target,
                             double x, double y);

// The named search's pick: the one control (seen once, or twice at the same place) whose label has
// the target's words; none when two such controls lie apart or the search ran out of time.
std::optional<size_t> choose_named(const std::vector<Candidate>& candidates, const Rect& scope,
                                   std::string_view target, bool in_time);

}  // namespace desktop::snap
