#pragma once
// A watch's condition in the user's own words, turned into one of a few kinds that a watch can
// often decide by itself, with the short label shown back to the user, and the text tests the
// local decisions use. Pure string work: no screen, no model, no state.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/json.hpp"

namespace ping_me::condition {

enum class Color { red, orange, yellow, green, blue, purple, pink, gray };
inline constexpr size_t kColors = 8;

std::string_view color_name(Color c);

enum class Kind { changes, settles, color, says, reaches, done, asks };

struct Condition {
  Kind kind = Kind::changes;
  Color color = Color::red;  // for `color`
  std::string text;          // for `says` and `asks`
  double value = 0;          // for `reaches`
  bool percent = false;      // for `reaches`

  std::string label() const;
  // {"kind": ..., then the kind's own members}; only written.
  models::json::Value to_json() const;

  bool operator==(const Condition&) const = default;
};

Condition parse(std::string_view text);
std::string plain_words(std::string_view text);
bool says(std::string_view text, std::string_view phrase);
std::vector<std::pair<double, bool>> numbers(std::string_view text);
bool says_done(std::string_view text);

// The internal steps, named so that tests can reach them.
std::string tidy(std::string_view text);
bool has_phrase(std::string_view text, std::string_view phrase);
std::optional<std::pair<double, bool>> number_after(std::string_view text);
std::optional<Color> color_word(std::string_view word);

// A number as a label writes it: whole below 1e12 without a point, else its shortest form.
std::string number_text(double value);

}  // namespace ping_me::condition
