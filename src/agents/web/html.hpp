#pragma once
// A web page's HTML as the model is shown it: a short title, readable text with one line per
// block and single blank lines between groups, and a short list of absolute http and https links
// with their texts. One forward scan over the markup, built to survive any input rather than to
// render it: no tree is built, unknown markup is dropped, scripts, styles and embedded objects are
// skipped whole, and every output is bounded.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/web/url.hpp"

namespace agents::web {

inline constexpr size_t kTitleChars = 300;
inline constexpr size_t kMaxLinks = 40;
inline constexpr size_t kLinkTextChars = 120;
inline constexpr size_t kLinkUrlBytes = 500;

struct Link {
  std::string text;
  std::string url;
  bool operator==(const Link&) const = default;
};

struct Page {
  std::string title;
  std::string text;
  std::vector<Link> links;
};

// The page of the HTML, its relative links joined to `base` (the page's final address).
Page extract_html(std::string_view html, const Url& base);

// The text with the character references of the short table, and the numeric ones, replaced.
std::string decode_entities(std::string_view text);

// The leading run of ASCII letters and digits.
std::string_view tag_name(std::string_view tag_text);

// The first `n` characters and true when the text has more, else the text and false.
std::pair<std::string, bool> clip_chars(std::string_view text, size_t n);

// The text split at runs of Unicode white space and joined with single spaces.
std::string collapse_white_space(std::string_view text);

}  // namespace agents::web
