/*
 * Checks two clean-ups applied to what a web-searching model returns. One replaces citation
 * markers inside the text with short readable sources, or removes them when no usable source is
 * left. The other turns the list of output items into one progress line per web search call. Both
 * work on plain values without a network, so each test is a comparison of input and expected
 * output.
 */
#include "agents/web/citations.hpp"
#include "agents/web/web_tools.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Three characters from Unicode's private use area, U+E200 to U+E202, written as their UTF-8
// bytes. They open a marker, close it and separate its pieces.
const std::string kOpen = "\xEE\x88\x80";
const std::string kClose = "\xEE\x88\x81";
const std::string kSplit = "\xEE\x88\x82";

// Builds a marker from its kind and its sources, with the separator only between pieces: {"cite",
// "x"} becomes open, cite, split, x, close.
std::string marker(std::vector<std::string> pieces) {
  std::string body;
  for (size_t i = 0; i < pieces.size(); ++i) body += (i ? kSplit : "") + pieces[i];
  return kOpen + body + kClose;
}

// The two long rows sit on either side of the label limit: "example.com/" has 12 characters, so
// 108 more make 120 and are kept, while 109 make 121 and are dropped. Blanks before a removed
// marker vanish only when punctuation follows; before a word they stay.
TEST(CleanCitations, TurnsMarkersIntoSourcesOrDropsThem) {
  struct Case {
    std::string text;
    std::string cleaned;
  } cases[] = {
      {"  plain text, kept as it is  ", "  plain text, kept as it is  "},
      {"Rain today" + marker({"cite", "source: https://weather.example.org/"}) + ".",
       "Rain today (weather.example.org)."},
      {"Two " + marker({" CITE ", "url:a.example.com/x", "http://b.example.net"}),
       "Two (a.example.com/x; b.example.net)"},
      // No label: the marker goes, and the blank before a punctuation mark with it.
      {"Done  " + marker({"cite", "turn0search1"}) + ", then", "Done, then"},
      {"Done  " + marker({"cite", "turn0search1"}) + "next", "Done  next"},
      {"Not a citation " + marker({"image", "a.example.com"}) + "!", "Not a citation!"},
      // A marker that never closes takes the rest of the text with it.
      {"Cut " + kOpen + "cite" + kSplit + "a.example.com", "Cut "},
      // Stray marker characters are removed.
      {"a" + kSplit + "b" + kClose, "ab"},
      {"Bad host " + marker({"cite", "exa mple.com"}) + " here", "Bad host here"},
      // Brackets of any kind, or more than 120 characters, give no label.
      {"A" + marker({"cite", "example.com/a(b)", "example.com/<x>", "example.com/[1]"}) + ".",
       "A."},
      {"B" + marker({"cite", "example.com/" + std::string(108, 'p')}) + ".",
       "B (example.com/" + std::string(108, 'p') + ")."},
      {"C" + marker({"cite", "example.com/" + std::string(109, 'p')}) + ".", "C."},
      {"D" + marker({"cite", "source.https://docs.example.com/guide///"}),
       "D (docs.example.com/guide)"},
  };
  for (const auto& c : cases) EXPECT_EQ(agents::web::clean_citations(c.text), c.cleaned) << c.text;
}

TEST(SearchSteps, GiveOneLinePerSearchItemByItsAction) {
  auto output = models::json::Value::parse(R"([
    {"type":"web_search_call","action":{"type":"search","query":"  rain   in\nOslo "}},
    {"type":"message","content":[]},
    {"type":"web_search_call","action":{"type":"open_page","url":"https://example.com/a?q=1#f"}},
    {"type":"web_search_call","action":{"type":"open_page"}},
    {"type":"web_search_call","action":{"type":"find_in_page"}},
    {"type":"web_search_call","action":{"type":"search","query":"   "}},
    {"type":"web_search_call"}
  ])");
  // The message item gives no line, so eight items would not map one to one. Blanks inside a
  // query, the line break included, collapse to one. A blank query or a missing action falls back
  // to the general sentence, and an opened address loses its query and fragment.
  EXPECT_EQ(
      agents::web::search_steps(output),
      (std::vector<std::string>{
          "Searched the web for \u201crain in Oslo\u201d.",
          "Opened https://example.com/a from a web search.", "Opened a page from a web search.",
          "Looked through a page from a web search.", "Searched the web.", "Searched the web."}));
}

}  // namespace
