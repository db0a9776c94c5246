/*
 * Pins how malformed UTF-8 is repaired and recognised, and how Unicode white space is cut from
 * either end of a string. Both tests are tables of byte strings run through the functions under
 * test.
 */
#include "office/utf8.hpp"

#include <gtest/gtest.h>

TEST(Utf8, EachIllFormedSubsequenceBecomesOneReplacement) {
  // A cut-off but well-begun sequence such as e2 82 gives one R, while ed a0 80 gives three: a0
  // cannot follow ed, so the bytes fail one by one.
  constexpr const char* R = "\xef\xbf\xbd";
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain ascii, longer than eight bytes", "plain ascii, longer than eight bytes"},
      {"\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80", "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80"},
      {"a\xe2\x82", std::string("a") + R},
      {"\xf0\x9f\x98x", std::string(R) + "x"},
      {"\xed\xa0\x80", std::string(R) + R + R},
      {"\xc0\xaf", std::string(R) + R},
      {"\xf4\x90\x80\x80", std::string(R) + R + R + R},
      {"\xff\xfe", std::string(R) + R},
      {"12345678\x80", std::string("12345678") + R},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(office::lossy_utf8(c.in), c.out) << c.in;
    // A string counts as valid exactly when repair leaves it unchanged, so one table serves both
    // functions.
    EXPECT_EQ(office::valid_utf8(c.in), c.in == c.out) << c.in;
  }
}

TEST(Utf8, WhiteSpaceIsTrimmedByItsUnicodeProperty) {
  struct Case {
    std::string in;
    std::string start, end, both;
  } cases[] = {
      {"", "", "", ""},
      {" \t\n\r\f\v", "", "", ""},
      {"\xc2\xa0x\xe2\x80\x83 \n", "x\xe2\x80\x83 \n", "\xc2\xa0x", "x"},
      {"\xe3\x80\x80\xe6\xbc\xa2\xe3\x80\x80", "\xe6\xbc\xa2\xe3\x80\x80",
       "\xe3\x80\x80\xe6\xbc\xa2", "\xe6\xbc\xa2"},
      {"a\xe2\x80\x8b", "a\xe2\x80\x8b", "a\xe2\x80\x8b", "a\xe2\x80\x8b"},  // zero width: no space
      {"a \x80", "a \x80", "a \x80", "a \x80"},  // a stray byte is no white space
  };
  for (const auto& c : cases) {
    EXPECT_EQ(office::trim_space_start(c.in), c.start) << c.in;
    EXPECT_EQ(office::trim_space_end(c.in), c.end) << c.in;
    EXPECT_EQ(office::trim_space(c.in), c.both) << c.in;
  }
}
