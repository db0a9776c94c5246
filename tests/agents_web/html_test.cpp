// A web page's HTML as the model is shown it: lines and blank lines of the blocks, what is skipped,
// the title, character references, links, and the character-count cut of every page text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agents/web/html.hpp"

namespace {

using agents::web::Link;

// The last path segment is a page and not a folder, so a relative link such as "other" resolves to
// /docs/other.
const agents::web::Url kBase = *agents::web::parse_url("https://example.com/docs/page");

std::string text_of(const std::string& html) {
  return agents::web::extract_html(html, kBase).text;
}

// Some rows pin down how rough input is read. In "a < b and c > d" the part from "<" to ">" is
// taken for a tag and disappears. A comment inside a script hides the "</script>" within it, so
// the script runs on to the second one and only "After" remains. An empty list item leaves no dash
// behind, and an unclosed comment swallows the rest of the page.
TEST(HtmlText, PutsBlocksOnLinesWithSingleBlankLinesBetweenGroups) {
  struct Case {
    std::string html;
    std::string text;
  } cases[] = {
      {"", ""},
      {"<div>One<br>Two</div>", "One\nTwo"},
      {"<p>One</p><p>Two</p>", "One\n\nTwo"},
      {"<p>One</p><br><br><br><p>Two</p>", "One\n\nTwo"},
      {"<ul><li>A</li><li></li></ul>", "- A"},
      {"<ol><li>First  item</li><li>Second</li></ol>", "- First item\n\n- Second"},
      {"<script>var s = '<p>no</p>';</script>Hello", "Hello"},
      {"<SCRIPT type=x>hidden</Script >Shown", "Shown"},
      {"<script src=a.js />After", "After"},
      {"<style>p{}</style><svg><text>x</text></svg><iframe>f</iframe>Body", "Body"},
      {"<!-- <p>hidden</p> -->Shown", "Shown"},
      {"Before<!-- never closed <p>x</p>", "Before"},
      {"<script><!-- </script> -->Hello</script>After", "After"},
      {"Tom &amp; Jerry &copy; &#x41;&#66; &#xD800; &#+67;&#x+44;",
       "Tom & Jerry &copy; AB &#xD800; CD"},
      {"a &nbsp; b", "a b"},
      {"if a < b and c > d", "if a d"},
      {"<!doctype html><html><body>Hi</body></html>", "Hi"},
      // Line breaks of the source count as much as those of the blocks.
      {"Line one\r\n<br>\r\nLine two", "Line one\n\nLine two"},
      {"Line one<br>Line two", "Line one\nLine two"},
      {"<h1>Title</h1>\n\n\n<p>Text</p>", "Title\n\nText"},
      {"<p>\u00a0\u2003</p>x", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(c.html), c.text) << c.html;
}

// Titles are cut at 300 characters after their blanks are collapsed. With 299 letters and " tail"
// the 300th character is the blank, so the result has 299.
TEST(HtmlText, KeepsTheTitleOutOfTheTextCollapsedAndCut) {
  auto page = agents::web::extract_html("<title>  My   Page </title><p>Body</p>", kBase);
  EXPECT_EQ(page.title, "My Page");
  EXPECT_EQ(page.text, "Body");
  const std::string long_title(350, 'T');
  EXPECT_EQ(agents::web::extract_html("<title>" + long_title + "</title>", kBase).title,
            std::string(300, 'T'));
  EXPECT_EQ(agents::web::extract_html("<p>No title</p>", kBase).title, "");
  // A cut that ends on a blank leaves it out, so the title stays collapsed.
  EXPECT_EQ(
      agents::web::extract_html("<title>" + std::string(299, 'T') + " tail</title>", kBase).title,
      std::string(299, 'T'));
}

// Attribute names are matched whole and without regard to case, so data-href is not taken for
// href. A repeated address keeps its first words, and links without words, without an end tag or
// with a scheme other than the web's are left out. The inner anchor has no href and does not end
// the outer link, which collects "Outer still".
TEST(HtmlLinks, AreAbsoluteWebAddressesWithTheirWordsOnceEachAndAtMostForty) {
  auto page = agents::web::extract_html(
      "<a href=\"/docs\">Read <b>the</b> docs</a> then "
      "<A HREF='Guide?Q=1'>Guide</A> "
      "<a class=x data-href=\"/no\" href = other>Other</a> "
      "<a href=\"javascript:alert(1)\">Script</a> "
      "<a href=mailto:ann@example.com>Mail</a> "
      "<a href=\"/docs\">Again</a> "
      "<a href=\"/empty\"> </a> "
      "<a href=\"/outer\">Outer <a name=x>still</a> "
      "<a href=\"/unclosed\">never closed",
      kBase);
  EXPECT_EQ(page.links, (std::vector<Link>{{"Read the docs", "https://example.com/docs"},
                                           {"Guide", "https://example.com/docs/Guide?Q=1"},
                                           {"Other", "https://example.com/docs/other"},
                                           {"Outer still", "https://example.com/outer"}}));
  // Links that are left out of the list still leave their words in the text.
  EXPECT_EQ(page.text, "Read the docs then Guide Other Script Mail Again Outer still never closed");

  std::string many;
  // Pages 0 to 39 fill the forty places, so /p40 and the two links added below it find the list
  // full.
  for (int i = 0; i < 41; ++i) many += "<a href=\"/p" + std::to_string(i) + "\">Page</a>";
  many += "<a href=\"/" + std::string(500, 'x') + "\">Too long</a>";
  many += "<a href=\"/long\">" + std::string(200, 'w') + "</a>";
  auto listed = agents::web::extract_html(many, kBase);
  ASSERT_EQ(listed.links.size(), 40u);
  EXPECT_EQ(listed.links.back().url, "https://example.com/p39");

  // The same two long links again, now with room in the list, so that length alone decides.
  // Over-long words are cut to 120 characters, but an over-long address drops the link, since a
  // shortened address would lead elsewhere.
  auto cut =
      agents::web::extract_html("<a href=\"/long\">" + std::string(200, 'w') + "</a><a href=\"/" +
                                    std::string(500, 'x') + "\">Too long</a>",
                                kBase);
  EXPECT_EQ(cut.links, (std::vector<Link>{{std::string(120, 'w'), "https://example.com/long"}}));
  // The 120th character is the blank after 119 letters, and the cut leaves it out, as it does for
  // titles.
  auto on_blank =
      agents::web::extract_html("<a href=\"/long\">" + std::string(119, 'w') + " more</a>", kBase);
  EXPECT_EQ(on_blank.links,
            (std::vector<Link>{{std::string(119, 'w'), "https://example.com/long"}}));
  EXPECT_NE(cut.text.find("Too long"), std::string::npos);
}

// What is not recognised stays exactly as written. U+10FFFF is the last code point, so 110000 is
// left alone, and so is 4294967296, which is 2^32 and would wrap to 0 in 32 bits. "&#000000065;"
// is twelve characters long and decodes to "A"; one more zero puts the semicolon out of reach.
TEST(HtmlText, DecodesOnlyTheReferencesItKnows) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"no references", "no references"},
      {"&lt;&gt;&amp;&quot;&apos;&#39;", "<>&\"''"},
      {"&ndash;&mdash;&lsquo;&rsquo;&ldquo;&rdquo;&hellip;",
       "\u2013\u2014\u2018\u2019\u201C\u201D\u2026"},
      {"&AMP; &amp", "&AMP; &amp"},
      {"&#x10FFFF; &#x110000; &#4294967296; &#;", "\U0010FFFF &#x110000; &#4294967296; &#;"},
      {"&#0000000065;", "&#0000000065;"},  // the ";" lies beyond twelve characters
      {"&#000000065;", "A"},
      {"&&amp;", "&&"},
      {"&#x;&#xG1;", "&#x;&#xG1;"},
  };
  for (const auto& c : cases) EXPECT_EQ(agents::web::decode_entities(c.in), c.out) << c.in;
  // The name ends at the first character that cannot belong to it, so a declaration starting with
  // "!" has none.
  EXPECT_EQ(agents::web::tag_name("h1 class=x"), "h1");
  EXPECT_EQ(agents::web::tag_name("!doctype"), "");
}

// "héllo" has five characters but six bytes, so counting bytes would cut it even with a limit of
// 5. The flag tells whether something was removed.
TEST(ClipChars, CountsCharactersNotBytes) {
  EXPECT_EQ(agents::web::clip_chars("héllo", 5), (std::pair<std::string, bool>{"héllo", false}));
  EXPECT_EQ(agents::web::clip_chars("héllo", 4), (std::pair<std::string, bool>{"héll", true}));
  EXPECT_EQ(agents::web::clip_chars("", 0), (std::pair<std::string, bool>{"", false}));
}

}  // namespace
