/*
 * Checks the XML token reader, the entity decoder and the attribute lookup against inputs paired
 * with expected results. The token tests go through tokens(), which drains one reader and renders
 * what it returns as short strings, so a case is a comparison of two lists. Decoding and attribute
 * lookup are called directly on literals, with no reader involved.
 */
#include "office/xml_reader.hpp"

#include <gtest/gtest.h>

using office::attribute;
using office::XmlReader;
using office::XmlTokenKind;

namespace {

// The tokens of a text, one line each: "<name attrs>" ("<name attrs/>" when self-closing),
// "</name>" and "'text'".
std::vector<std::string> tokens(std::string_view xml) {
  std::vector<std::string> out;
  XmlReader reader(xml);
  while (auto t = reader.next()) {
    switch (t->kind) {
      case XmlTokenKind::start:
        // The attributes are the raw text after the name, leading white space included, so joining
        // the two rebuilds the tag: <br /> has one space as its attributes and prints as "<br />".
        // The name has already lost its prefix, so <w:t> prints as "<t>".
        out.push_back("<" + std::string(t->name) + std::string(t->attributes) +
                      (t->self_closing ? "/>" : ">"));
        break;
      case XmlTokenKind::end:
        out.push_back("</" + std::string(t->name) + ">");
        break;
      case XmlTokenKind::text:
        out.push_back("'" + std::string(t->text) + "'");
        break;
    }
  }
  // Asks once more after the loop has seen the end, since a finished reader must stay finished.
  EXPECT_FALSE(reader.next()) << "nothing after the end";
  return out;
}

using Tokens = std::vector<std::string>;

std::string decoded(std::string_view s) {
  std::string buffer;
  // Copied into a string of its own before the buffer goes out of scope.
  return std::string(office::decode_xml_text(s, buffer));
}

}  // namespace

// Pins lenient choices as well as plain ones: a '>' inside a quoted value still ends the tag,
// CDATA is passed on undecoded and apart from the text after it, and <!--> counts as a complete
// comment.
TEST(XmlReader, TokensInDocumentOrder) {
  struct Case {
    const char* xml;
    Tokens expected;
  } cases[] = {
      {"plain text", {"'plain text'"}},
      {"", {}},
      {"<a> </a>", {"<a>", "' '", "</a>"}},
      {R"(<?xml version="1.0"?><!DOCTYPE x><!-- note --><r/>)", {"<r/>"}},
      {"<!---->x<!-->y", {"'x'", "'y'"}},
      {"<w:t xml:space=\"preserve\"> a </w:t>", {"<t xml:space=\"preserve\">", "' a '", "</t>"}},
      {"<a:br/><br />", {"<br/>", "<br />"}},
      {"</ w:p >", {"</p>"}},
      {"<>", {"<>"}},
      {"<p\tid='1'\n/>", {"<p\tid='1'\n/>"}},
      {"<![CDATA[a &amp; <b>]]>z", {"'a &amp; <b>'", "'z'"}},
      {R"(<c v="a>b">rest<d/>)", {"<c v=\"a>", "'b\">rest'", "<d/>"}},
      {"<a>1 &lt; 2</a>", {"<a>", "'1 < 2'", "</a>"}},
  };
  for (const auto& c : cases) EXPECT_EQ(tokens(c.xml), c.expected) << c.xml;
}

// Markup that never closes yields no token, and neither does anything after it, so the <b>y</b>
// behind the open comment is lost. The tokens before it still come out.
TEST(XmlReader, UnterminatedMarkupEndsTheStream) {
  struct Case {
    const char* xml;
    Tokens expected;
  } cases[] = {
      {"<a>x<!-- never closed <b>y</b>", {"<a>", "'x'"}},
      {"<a>x<![CDATA[never closed <b/>", {"<a>", "'x'"}},
      {"<a>x<!DOCTYPE never closed", {"<a>", "'x'"}},
      {"<a>x<?pi never closed", {"<a>", "'x'"}},
      {"<a>x<b never closed", {"<a>", "'x'"}},
  };
  for (const auto& c : cases) EXPECT_EQ(tokens(c.xml), c.expected) << c.xml;
}

// Decoding is a single pass, so &amp;amp; gives &amp; and not &. A reference that names no valid
// character is copied as written: 0x110000 is one past the last code point, 0xD800 is a surrogate,
// and 4294967296 is 2^32, which would wrap to 0 in 32 bits.
TEST(XmlText, Entities) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"&lt;&gt;&#65;&#x42;&#X43;", "<>ABC"},
      {"&quot;&apos;&amp;", "\"'&"},
      {"&amp;amp;", "&amp;"},
      {"&#x110000;", "&#x110000;"},
      {"&nbsp;", "&nbsp;"},
      {"& b", "& b"},
      {"a&b", "a&b"},
      {"&#xD800;", "&#xD800;"},
      {"&#;", "&#;"},
      {"&#x;", "&#x;"},
      {"&#+65;&#x+41;", "AA"},
      {"&#++65;", "&#++65;"},
      {"&#4294967296;", "&#4294967296;"},
      {"&#x1F600;", "\xf0\x9f\x98\x80"},
      {"&#xe9;&#XE9;", "\xc3\xa9\xc3\xa9"},
      // An entity name of 11 bytes is examined, one of 12 is copied without being examined.
      {"&#0000000065;", "A"},
      {"&#00000000065;", "&#00000000065;"},
      {"&lt", "&lt"},
  };
  for (const auto& c : cases) EXPECT_EQ(decoded(c.in), c.out) << c.in;
  // Kept out of the table because its expected values are C strings, where a NUL would end the
  // text and compare as empty.
  EXPECT_EQ(decoded("&#0;"), std::string(1, '\0'));
}

TEST(XmlAttribute, FindsDecodedValues) {
  const std::string cell = R"( r="B3" s="2" t="s")";
  EXPECT_EQ(attribute(cell, "t"), "s");
  EXPECT_EQ(attribute(cell, "r"), "B3");
  EXPECT_FALSE(attribute(cell, "v"));
  // An unquoted value stops the search.
  EXPECT_FALSE(attribute(R"( r=B3 t="s")", "t"));
  EXPECT_EQ(attribute(R"( name="a&amp;b")", "name"), "a&b");
  EXPECT_EQ(attribute(R"( name = 'single' )", "name"), "single");
  EXPECT_FALSE(attribute(R"( name="unclosed)", "name"));
  // A local name finds a prefixed key; a prefixed name finds only that spelling.
  EXPECT_EQ(attribute(R"( r:id="rId1" id="plain")", "id"), "rId1");
  // The first key has the right local name but another prefix, so a prefixed search has to pass
  // over it.
  EXPECT_EQ(attribute(R"( x:id="x" r:id="rId1")", "r:id"), "rId1");
  EXPECT_FALSE(attribute(R"( id="plain")", "r:id"));
  EXPECT_FALSE(attribute(R"( Id="rId1")", "id")) << "names are compared with case";
  EXPECT_EQ(attribute(R"( a="1" a="2")", "a"), "1");
  EXPECT_EQ(attribute("\xe2\x80\x83t=\"x\"", "t"), "x") << "Unicode white space is skipped";
}
