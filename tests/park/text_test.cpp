// The text rules every kept title, address, path and label passes through.

#include "park/text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "park/park.hpp"

namespace {

using park::ParkedWindow;

// Tables of input and expected output are run through the text functions, with non-ASCII text
// written as bytes. Tidying a line turns controls into blanks, joins runs of white space, trims,
// and then cuts. Addresses and paths that break a rule come back as no value, while a missing host
// is an empty string, which lets a window's label fall through to its title.
TEST(ParkText, LineBlanksControlsJoinsWordsAndCutsByCharacters) {
  struct Case {
    std::string in;
    // Counts characters, not bytes: a limit of 4 keeps six bytes of the accented example. The cut
    // comes after the trim, so a blank at the cut stays.
    size_t limit;
    std::string out;
  } cases[] = {
      {"  Budget\t2025\x07 review  ", 100, "Budget 2025 review"},
      {"Quarterly review", 9, "Quarterly"},
      {"ab cdefghijk", 9, "ab cdefgh"},
      {"\xC3\xA9t\xC3\xA9 caf\xC3\xA9", 4, "\xC3\xA9t\xC3\xA9 "},  // cut by characters
      {"a\u2003b\u0085c", 100, "a b c"},  // Unicode white space and a C1 control
      {"", 10, ""},
      {" \n\t ", 10, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(park::line(c.in, c.limit), c.out) << c.in;
}

TEST(ParkText, WebUrlTakesOnlyTrimmedHttpAddressesAsTheyWere) {
  const std::string long_tail(2048 - std::string("https://a.b/").size(), 'x');
  struct Case {
    std::string in;
    std::optional<std::string> out;
  } cases[] = {
      {"  HTTPS://Example.COM/Path  ", "HTTPS://Example.COM/Path"},
      {"http://a.b", "http://a.b"},
      {"ftp://a.b/x", std::nullopt},
      {"https://a.b/x y", std::nullopt},
      {"https://a.b/x\x01", std::nullopt},
      {"example.com", std::nullopt},
      {"   ", std::nullopt},
      {"https://a.b/" + long_tail, "https://a.b/" + long_tail},
      {"https://a.b/" + long_tail + "x", std::nullopt},
      {"file:///Users/a/x.txt", std::nullopt},
      {"chrome://settings", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(park::web_url(c.in), c.out) << c.in;
}

TEST(ParkText, FilePathDecodesLocalAddressesAndRefusesTheRest) {
  // Malformed escapes such as "%zz" stay as they are, but an escape that decodes to broken UTF-8
  // or to a control refuses the whole path. Trailing slashes go, except for the root itself.
  // Unlike web_url, the scheme must be in lower case. The longest path accepted is 1024 bytes, its
  // first slash included.
  struct Case {
    std::string in;
    std::optional<std::string> out;
  } cases[] = {
      {"file:///Users/a/Report%20Q3.pages/", "/Users/a/Report Q3.pages"},
      {"file://localhost/Users/a/x.txt", "/Users/a/x.txt"},
      {"file://localhost", std::nullopt},
      {"file://", std::nullopt},
      {"Users/a/x.txt", std::nullopt},
      {"", std::nullopt},
      {"/", "/"},
      {"///", "/"},
      {"/a/100%", "/a/100%"},
      {"/a/%zz", "/a/%zz"},
      {"/a/%C3", std::nullopt},
      {"/a/%C3%A9", "/a/\xC3\xA9"},
      {"/a/%+9x", std::nullopt},  // a sign and one digit read as the byte 9, a control
      {"/a/%0A", std::nullopt},
      {"FILE:///a", std::nullopt},
      {"/" + std::string(1024, 'a'), std::nullopt},
      {"/" + std::string(1023, 'a'), "/" + std::string(1023, 'a')},
  };
  for (const auto& c : cases) EXPECT_EQ(park::file_path(c.in), c.out) << c.in;
}

TEST(ParkText, HostOfKeepsTheBareLowerCasedHost) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"https://ann:pw@WWW.Docs.Example.com:8443/a/b?q=1#x", "docs.example.com"},
      {"docs.example.com/path", "docs.example.com"},
      {"", ""},
      {"https://", ""},
      {"http://www.", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(park::host_of(c.in), c.out) << c.in;
}

TEST(ParkText, WindowLabelPrefersDocumentThenHostThenTitle) {
  const std::string long_title(100, 't');
  struct Case {
    ParkedWindow window;
    std::string label;
  } cases[] = {
      {{"Budget", "/Users/a/Budget.numbers", std::nullopt, std::nullopt}, "Budget.numbers"},
      {{"A page", std::nullopt, "https://www.docs.example.com/x", std::nullopt},
       "docs.example.com"},
      {{long_title, std::nullopt, std::nullopt, std::nullopt}, std::string(80, 't')},
      {{"Start", std::nullopt, "https://", std::nullopt}, "Start"},
  };
  for (const auto& c : cases) EXPECT_EQ(park::window_label(c.window), c.label) << c.label;
}

}  // namespace
