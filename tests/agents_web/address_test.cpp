// What the public web reader may contact: the address ranges it refuses, the host names of the
// local network, and the web addresses it reads and joins the way browsers do.

#include <gtest/gtest.h>

#include <string>

#include "agents/web/address.hpp"
#include "agents/web/reader.hpp"
#include "agents/web/url.hpp"

namespace {

using agents::web::check_url;
using agents::web::is_public_ip;
using agents::web::parse_ip;

TEST(PublicAddresses, RefuseEveryLocalPrivateAndReservedRangeAtItsEdges) {
  struct Case {
    std::string address;
    bool is_public;
  } cases[] = {
      {"0.0.0.0", false},
      {"0.255.255.255", false},
      {"1.0.0.0", true},
      {"9.255.255.255", true},
      {"10.0.0.0", false},
      {"10.255.255.255", false},
      {"11.0.0.0", true},
      {"100.63.255.255", true},
      {"100.64.0.0", false},
      {"100.127.255.255", false},
      {"100.128.0.0", true},
      {"127.0.0.1", false},
      {"127.255.255.255", false},
      {"169.254.169.254", false},
      {"169.255.0.0", true},
      {"172.15.255.255", true},
      {"172.16.0.0", false},
      {"172.31.255.255", false},
      {"172.32.0.0", true},
      {"192.0.0.0", false},
      {"192.0.0.255", false},
      {"192.0.1.0", true},
      {"192.0.2.1", false},
      {"192.0.3.0", true},
      {"192.168.1.1", false},
      {"192.169.0.0", true},
      {"198.17.255.255", true},
      {"198.18.0.0", false},
      {"198.19.255.255", false},
      {"198.20.0.0", true},
      {"198.51.100.7", false},
      {"203.0.113.9", false},
      {"203.0.114.0", true},
      {"223.255.255.255", true},
      {"224.0.0.1", false},
      {"239.255.255.255", false},
      {"240.0.0.0", false},
      {"255.255.255.255", false},
      {"8.8.8.8", true},
      // IPv6, decided by the first rule that applies.
      {"::ffff:127.0.0.1", false},
      {"::ffff:8.8.8.8", true},
      {"64:ff9b::a00:1", false},
      {"64:ff9b::808:808", true},
      {"2002:a00:1::", false},
      {"2002:808:808::1", true},
      {"ff02::1", false},
      {"fc00::1", false},
      {"fd00::1", false},
      {"fe80::1", false},
      {"febf::1", false},
      {"fec0::1", false},
      {"feff::1", false},
      {"2001::1", false},
      {"2001:0:ffff::1", false},
      {"2001:1::1", true},
      {"2001:db8::1", false},
      {"2001:db9::1", true},
      {"::", false},
      {"::1", false},
      {"::1.2.3.4", false},
      {"::8.8.8.8", false},
      {"0:0:0:0:1::1", true},
      {"2606:4700::1111", true},
  };
  for (const auto& c : cases) {
    auto ip = parse_ip(c.address);
    // Stops at an address that does not parse, because the next line reads through the result.
    ASSERT_TRUE(ip) << c.address;
    EXPECT_EQ(is_public_ip(*ip), c.is_public) << c.address;
  }
}

// text() writes IPv6 in brackets, lower case and with zeros shortened, whichever way it was typed,
// so a port can follow it without being mistaken for part of the address.
TEST(PublicAddresses, ReadOnlyWholeAddressesAndWriteThemForAConnection) {
  EXPECT_EQ(parse_ip("[::1]")->text(), "[::1]");
  EXPECT_EQ(parse_ip("203.0.113.7")->text(), "203.0.113.7");
  EXPECT_EQ(parse_ip("2001:DB8:0:0::7")->text(), "[2001:db8::7]");
  for (std::string_view text : {"", "1.2.3", "1.2.3.4.5", "01.2.3.4", "[1.2.3.4", "::1]",
                                "example.com", "1.2.3.4 ", "[::1]x"}) {
    EXPECT_FALSE(parse_ip(text)) << text;
  }
}

// Trailing dots and letter case are ignored before the name is judged. "examplelan" is private
// because it has no dot, not because it ends in "lan"; "a.notlocal" shows that a suffix must begin
// at a dot. A name with nothing left once its dots are gone counts as private.
TEST(PrivateNames, AreSingleLabelsAndNamesUnderLocalSuffixes) {
  struct Case {
    std::string name;
    bool is_private;
  } cases[] = {
      {"", true},
      {"...", true},
      {"localhost", true},
      {"LOCALHOST.", true},
      {"printer", true},
      {"shop.localhost", true},
      {"nas.local", true},
      {"Nas.Local..", true},
      {"db.internal", true},
      {"metadata.google.internal", true},
      {"router.home.arpa", true},
      {"box.lan", true},
      {"wiki.intranet", true},
      {"mail.corp", true},
      {"example.com", false},
      {"local.example.com", false},
      {"corp.example", false},
      {"examplelan", true},
      {"example.lane", false},
      {"notlocal", true},
      {"a.notlocal", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(agents::web::private_name(c.name), c.is_private) << c.name;
  }
}

TEST(CheckUrl, RefusesWhatIsNoPublicWebAddressWithItsSentence) {
  struct Case {
    std::string input;
    std::string result;  // the normalised address, or the refusal
  } cases[] = {
      {" \u00a0https://Example.COM\t", "https://example.com/"},
      {"http://example.com:80/a/./b/../c?q=a b#top", "http://example.com/a/c?q=a%20b#top"},
      {"https://b\u00fccher.example/\u00e4", "https://xn--bcher-kva.example/%C3%A4"},
      {"https://example.com:8443", "https://example.com:8443/"},
      {"HTTPS://2130706433/", "https://127.0.0.1/"},
      {"https://[0:0::1]/", "https://[::1]/"},
      {"http:\\\\example.com\\a\\b", "http://example.com/a/b"},
      {"http://@example.com/", "http://example.com/"},
      {"http://:@example.com/", "http://example.com/"},
      {"example.com", std::string(agents::web::kNotAWebAddress)},
      {"https://", std::string(agents::web::kNotAWebAddress)},
      {"https://exa mple.com/", std::string(agents::web::kNotAWebAddress)},
      {"https://example.com:99999/", std::string(agents::web::kNotAWebAddress)},
      {"ftp://example.com/file", std::string(agents::web::kOnlyWebSchemes)},
      {"file:///etc/passwd", std::string(agents::web::kOnlyWebSchemes)},
      {"javascript:alert(1)", std::string(agents::web::kOnlyWebSchemes)},
      {"https://ann@example.com/", std::string(agents::web::kNoCredentials)},
      {"https://:secret@example.com/", std::string(agents::web::kNoCredentials)},
      {"https://ann:@example.com/", std::string(agents::web::kNoCredentials)},
  };
  for (const auto& c : cases) {
    auto checked = check_url(c.input);
    // Success and refusal share one column, so an address accepted by mistake shows up as a
    // mismatch with the refusal text.
    EXPECT_EQ(checked ? checked->text() : checked.error(), c.result) << c.input;
  }
}

// An empty reference keeps the page's query and loses its fragment. Surplus ".." steps stop at the
// root: the folder /docs/guide/ is two levels deep, so four steps up still give "/up". "https:rel"
// has the page's own scheme and no slashes, so it is resolved as a relative path. Encoded dots
// count as dots, which is why "/%2e%2E/x" becomes "/x".
TEST(JoinUrl, ResolvesEveryKindOfReferenceAgainstThePage) {
  const auto base = *agents::web::parse_url("https://example.com/docs/guide/page?x=1#top");
  struct Case {
    std::string reference;
    std::string joined;
  } cases[] = {
      {"", "https://example.com/docs/guide/page?x=1"},
      {"#next", "https://example.com/docs/guide/page?x=1#next"},
      {"?y=2", "https://example.com/docs/guide/page?y=2"},
      {"other", "https://example.com/docs/guide/other"},
      {"./a/../b", "https://example.com/docs/guide/b"},
      {"../../../../up", "https://example.com/up"},
      {"..", "https://example.com/docs/"},
      {"/root", "https://example.com/root"},
      {"\\root", "https://example.com/root"},
      {"//cdn.example.net/x", "https://cdn.example.net/x"},
      {"https:rel", "https://example.com/docs/guide/rel"},
      {"http://other.example/", "http://other.example/"},
      {"  /spaced  ", "https://example.com/spaced"},
      {"/a b<c>", "https://example.com/a%20b%3Cc%3E"},
      {"/%2e%2E/x", "https://example.com/x"},
  };
  for (const auto& c : cases) {
    auto joined = agents::web::join_url(base, c.reference);
    ASSERT_TRUE(joined) << c.reference;
    EXPECT_EQ(joined->text(), c.joined) << c.reference;
  }
  // A host with a blank or no host at all cannot be joined, even though the base is valid.
  EXPECT_FALSE(agents::web::join_url(base, "//exa mple.com/"));
  EXPECT_FALSE(agents::web::join_url(base, "https://"));
  // Other schemes join without complaint, so a caller that wants only web addresses has to check
  // the scheme itself.
  EXPECT_EQ(agents::web::join_url(base, "mailto:ann@example.com")->scheme, "mailto");
}

}  // namespace
