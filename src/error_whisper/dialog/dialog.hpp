#pragma once
// One dialog as read from another app over accessibility, and the verdict on it: an error
// report, or a question, prompt or offer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/codec.hpp"

namespace error_whisper::dialog {

enum class Kind { sheet, alert, system };

constexpr models::json::EnumTable<Kind, 3> spellings(Kind) {
  return {{{Kind::sheet, "sheet"}, {Kind::alert, "alert"}, {Kind::system, "system"}}};
}

// A rectangle on screen in points, top-left origin.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Rect&) const = default;
};

constexpr auto fields(models::json::Of<Rect>) {
  namespace json = models::json;
  using R = Rect;
  std::tuple members{
      json::required("x", &R::x),
      json::required("y", &R::y),
      json::required("width", &R::width),
      json::required("height", &R::height),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// The rectangle when all four numbers are finite, |x| and |y| under 100,000 and the width and
// height above 0 and under 100,000; none otherwise.
std::optional<Rect> valid_rect(double x, double y, double width, double height);
std::optional<Rect> valid_rect(const std::optional<Rect>& rect);

struct Line {
  std::optional<Rect> frame;
  std::string text;
  bool operator==(const Line&) const = default;
};

struct Dialog {
  int32_t pid = 0;
  std::string app;
  Kind kind = Kind::alert;
  std::string title;
  std::optional<Rect> frame;
  std::vector<Line> lines;
  std::vector<Line> buttons;
  bool full_screen = false;
  bool has_input = false;
  bool truncated = false;
};

// The title and the lines, trimmed, without empty or repeated ones, joined by line feeds.
std::string message(const Dialog& dialog);
// How many of the error phrases occur in the text (each once at most).
size_t error_words(std::string_view text);
// Whether the dialog reports an error rather than asking something.
bool is_error(const Dialog& dialog);

}  // namespace error_whisper::dialog
