// HTML to text over any bytes a web server may send, read as the reader reads them (UTF-8, each
// invalid byte replaced): every output keeps its bounds, the text's lines are collapsed with
// single blank lines between groups and none at either end, and every link is a web address in
// its normalised form, listed once.
#include <set>
#include <string>
#include <string_view>

#include "agents/web/html.hpp"
#include "agents/web/reader.hpp"
#include "agents/web/url.hpp"
#include "models/text.hpp"
#include "property.hpp"

namespace {

namespace mt = models::text;
namespace web = agents::web;

// Walks the text line by line with offsets into it, so a failing check stops at the first line
// that breaks a rule.
void check_text(const std::string& text) {
  fuzz::check(mt::is_valid_utf8(text), "the text is valid UTF-8");
  if (text.empty()) return;
  fuzz::check(!text.starts_with('\n') && !text.ends_with('\n'),
              "the text neither starts nor ends with a blank line");
  // Two newlines in a row are one blank line, as in "a\n\nb"; a third would make a second blank
  // line.
  fuzz::check(text.find("\n\n\n") == std::string::npos, "blank lines never come two in a row");
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    // For the last line the count is npos, which substr cuts down to what is left.
    const std::string_view line =
        std::string_view(text).substr(start, end == std::string::npos ? end : end - start);
    fuzz::check(web::collapse_white_space(line) == line, "every line is collapsed");
    // A lone dash passes the collapse check above, so a list marker without content needs its own
    // check.
    fuzz::check(line != "-", "an empty list item is no line");
    // The break comes after the checks, so the last line, which has no newline behind it, is
    // checked too.
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string html =
      web::valid_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  // Parsed once and kept for all later inputs; the dereference relies on this fixed address
  // parsing.
  static const web::Url base = *web::parse_url("https://example.com/dir/page?q=1");
  const web::Page page = web::extract_html(html, base);

  check_text(page.text);
  fuzz::check(mt::char_count(page.title) <= web::kTitleChars,
              "the title has at most 300 characters");
  fuzz::check(web::collapse_white_space(page.title) == page.title, "the title is collapsed");
  fuzz::check(page.links.size() <= web::kMaxLinks, "at most 40 links");
  std::set<std::string> seen;
  for (const auto& link : page.links) {
    fuzz::check(seen.insert(link.url).second, "each link is listed once");
    fuzz::check(link.url.size() <= web::kLinkUrlBytes, "a link has at most 500 bytes");
    auto again = web::parse_url(link.url);
    // Parsing the link and writing it out again must give the same string, so comparing plain
    // strings in the set is enough to find duplicates.
    fuzz::check(again && again->is_web() && again->text() == link.url,
                "a link is an http or https address in its normalised form");
    fuzz::check(!link.text.empty() && mt::char_count(link.text) <= web::kLinkTextChars &&
                    web::collapse_white_space(link.text) == link.text,
                "a link's text is collapsed, not empty and at most 120 characters");
  }

  const std::string decoded = web::decode_entities(html);
  fuzz::check(mt::is_valid_utf8(decoded), "decoded references keep the text valid");
  if (html.find('&') == std::string::npos) {
    fuzz::check(decoded == html, "a text without references is unchanged");
  }
  // The division rounds down and the 4 leaves room for short inputs: 10 bytes may become at most
  // 19, and 1 byte at most 5.
  fuzz::check(decoded.size() <= html.size() + html.size() / 2 + 4,
              "a reference never grows by more than half again");

  // The limit follows the raw input's length and runs from 0 to 63: 130 bytes give 2, and 128 give
  // 0, where the clip must be empty.
  const size_t n = size % 64;
  auto [clipped, cut] = web::clip_chars(html, n);
  // A text of exactly n characters must come back with cut false.
  fuzz::check(html.starts_with(clipped) && mt::char_count(clipped) <= n &&
                  cut == (mt::char_count(html) > n),
              "a clip is the first characters, cut exactly when there are more");
  return 0;
}
