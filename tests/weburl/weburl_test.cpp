/*
 * Runs tables of inputs through the weburl functions and compares each result with the expected
 * part or refusal. The host tests share HostCase and expect_hosts, which hands parse_host a flag
 * for the kind of scheme: special schemes get domain and IPv4 handling, other schemes keep an
 * opaque host, and a bracketed IPv6 address is read under both. The URL tests cover the steps
 * around the host: cleaning the input, splitting off the scheme and parsing the authority from the
 * rest. The tests share no state, so their order does not matter.
 */
#include "weburl/weburl.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// An empty optional means refused, which differs from an empty host: a non-special scheme accepts
// "" and gives "". The views point at string literals, which live as long as the program.
struct HostCase {
  std::string_view input;
  std::optional<std::string_view> host;  // none: refused
};

// Takes a pointer range so that tables of any length can be passed. A row that should parse but
// doesn't ends the function through ASSERT_TRUE before the result is dereferenced, so the rows
// after it are not run.
void expect_hosts(const HostCase* begin, const HostCase* end, bool special) {
  for (const HostCase* c = begin; c != end; ++c) {
    auto got = weburl::parse_host(c->input, special);
    if (!c->host) {
      EXPECT_FALSE(got) << "'" << c->input << "' gave '" << got.value_or("") << "'";
    } else {
      ASSERT_TRUE(got) << c->input;
      EXPECT_EQ(*got, *c->host) << c->input;
    }
  }
}

constexpr auto kRefused = std::nullopt;

TEST(ParseHost, Domains) {
  // Percent escapes are decoded first, then the name is lowercased and encoded: "%41" gives "A",
  // which ends as "a". Some literals are split because a hex escape takes in every hex digit after
  // it, and "\xbc" directly followed by "c" would be read as one escape.
  const HostCase cases[] = {
      {"Example.COM", "example.com"},
      {"example.com.", "example.com."},
      {"a..b", "a..b"},
      {"ex%41mple.com", "example.com"},
      {"%65%78ample.com", "example.com"},
      {"b%C3%BCcher.de", "xn--bcher-kva.de"},
      {"b\xc3\xbc"
       "cher.de",
       "xn--bcher-kva.de"},
      {"B\xc3\x9c"
       "CHER.de",
       "xn--bcher-kva.de"},
      // The same name written with a combining diaeresis.
      {"bu\xcc\x88"
       "cher.de",
       "xn--bcher-kva.de"},
      {"b\xc3\xbc"
       "cher.de.",
       "xn--bcher-kva.de."},
      // Non-transitional: the sharp s stays itself.
      {"fa\xc3\x9f.de", "xn--fa-hia.de"},
      {"XN--BCHER-KVA.de", "xn--bcher-kva.de"},
      // A label that claims IDNA encoding must decode to a valid name.
      {"xn--a.example", kRefused},
      {"www.xn--a.example", kRefused},
      {"", kRefused},
  };
  expect_hosts(std::begin(cases), std::end(cases), true);
}

TEST(ParseHost, ForbiddenCodePoints) {
  // The check applies to the decoded name, so "%2F" is refused as "/" and "%25" as "%". A valid
  // escape beside an encoded label still works: the "%41" after the dot gives "xn--tda.a".
  const HostCase cases[] = {
      {"exa mple.com", kRefused},
      {"a<b", kRefused},
      {"a>b", kRefused},
      {"a^b", kRefused},
      {"a|b", kRefused},
      {"a\x7f"
       "b",
       kRefused},
      {"a\x01"
       "b",
       kRefused},
      // A "%" that starts no escape stays, and is forbidden; so are the escaped forbidden ones.
      {"rel%ay.example", kRefused},
      {"a%25b", kRefused},
      {"a%2Fb", kRefused},
      {"a%20b", kRefused},
      {"a%00b", kRefused},
      // A NUL must not hide the rest of a name from the IDNA step.
      {"\xc3\xbc%00.example", kRefused},
      {"\xc3\xbc.%41", "xn--tda.a"},
      {"\xc3\xbc.%", kRefused},
      // Bytes that are not UTF-8.
      {"%FF.example", kRefused},
  };
  expect_hosts(std::begin(cases), std::end(cases), true);
}

TEST(ParseHost, Ipv4Forms) {
  // A part may be decimal, hex after "0x" or octal after "0", so "09" is refused. The last part
  // fills the bytes that remain: in "1.16777215" it has three bytes, whose largest value is
  // 16777215, and 16777216 is refused. Likewise 2130706433 is 127 × 16777216 + 1. One dot at the
  // end is dropped, but two leave an empty last label and so a domain.
  const HostCase cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"0x7f.1", "127.0.0.1"},
      {"0X7F.0.0.1", "127.0.0.1"},
      {"0177.0.0.1", "127.0.0.1"},
      {"2130706433", "127.0.0.1"},
      {"0x7F000001", "127.0.0.1"},
      {"1.2.3.4.", "1.2.3.4"},
      {"%31%32%37.0.0.1", "127.0.0.1"},
      {"\xef\xbc\x91\xef\xbc\x92\xef\xbc\x97.0.0.1", "127.0.0.1"},  // full-width digits
      {"0x", "0.0.0.0"},
      {"1.16777215", "1.255.255.255"},
      {"4294967295", "255.255.255.255"},
      {"1.2.3.256", kRefused},
      {"256.0.0.1", kRefused},
      {"1.2.3.4.5", kRefused},
      {"4294967296", kRefused},
      {"99999999999999999999999", kRefused},
      {"1.16777216", kRefused},
      {"09.1", kRefused},
      {"1.2.3.09", kRefused},
      {"1..2", kRefused},
      // A last label that is a number makes the whole host an address.
      {"example.0x", kRefused},
      {"example.123", kRefused},
      // A last label that is not a number leaves a domain.
      {"0x1g", "0x1g"},
      {"foo.1a", "foo.1a"},
      {"1.2.3.4..", "1.2.3.4.."},
  };
  expect_hosts(std::begin(cases), std::end(cases), true);
}

TEST(ParseHost, Ipv6Compression) {
  // Output is lowercase without leading zeros, and "::" replaces the longest run of at least two
  // zero groups. A dotted IPv4 tail becomes two groups: 1.2 is 0x0102 and 3.4 is 0x0304, hence
  // "102:304".
  const HostCase cases[] = {
      {"[::1]", "[::1]"},
      {"[0:0:0:0:0:0:0:1]", "[::1]"},
      {"[::]", "[::]"},
      {"[1::]", "[1::]"},
      {"[2001:DB8:0:0:1:0:0:1]", "[2001:db8::1:0:0:1]"},  // the first of two equal runs
      {"[1:0:0:2:0:0:0:3]", "[1:0:0:2::3]"},              // the longest run
      {"[1:0:1:0:1:0:1:0]", "[1:0:1:0:1:0:1:0]"},         // a single zero stays
      {"[0001:0db8::0a]", "[1:db8::a]"},
      {"[::ffff:1.2.3.4]", "[::ffff:102:304]"},
      {"[::1", kRefused},
      {"[::1]x", kRefused},
      {"[1:2]", kRefused},
      {"[::1%25eth0]", kRefused},
      {"[12345::]", kRefused},
      {"[]", kRefused},
      {"[", kRefused},
  };
  expect_hosts(std::begin(cases), std::end(cases), true);
}

TEST(ParseHost, OpaqueHostsOfOtherSchemes) {
  // Without the special flag the case stays, escapes are not decoded and there is no IDNA step.
  // Bytes outside ASCII and control bytes are percent-encoded instead, so "é" becomes "%C3%A9".
  const HostCase cases[] = {
      {"Host.Example", "Host.Example"},
      {"a%zzb", "a%zzb"},
      {"a%41", "a%41"},
      {"h\xc3\xa9llo", "h%C3%A9llo"},
      {"a\x7f", "a%7F"},
      {"[::1]", "[::1]"},
      {"", ""},
      {"a b", kRefused},
      {"a\\b", kRefused},
      {"a^b", kRefused},
      {"[x]", kRefused},
  };
  expect_hosts(std::begin(cases), std::end(cases), false);
}

TEST(Url, CleanInputAndScheme) {
  // Spaces and control characters go only from the two ends, while tabs and line breaks are also
  // removed from the middle.
  EXPECT_EQ(weburl::clean_input(" \x01http://a\t\n/b\r \x1f"), "http://a/b");
  const std::pair<std::string_view, std::optional<std::pair<std::string, std::string>>> cases[] = {
      {"HTTPS://x", std::pair{"https", "//x"}},
      {"a+b-c.d:rest", std::pair{"a+b-c.d", "rest"}},
      {"mailto:", std::pair{"mailto", ""}},
      {"1http://x", std::nullopt},
      {"ht tp://x", std::nullopt},
      {"nocolon", std::nullopt},
      {":x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    auto got = weburl::split_scheme(text);
    ASSERT_EQ(got.has_value(), want.has_value()) << text;
    // Both are empty here, since the ASSERT above compared them, so there is nothing to
    // dereference.
    if (!got) continue;
    EXPECT_EQ(got->scheme, want->first) << text;
    EXPECT_EQ(got->rest, want->second) << text;
  }
  EXPECT_TRUE(weburl::is_special("file"));
  EXPECT_FALSE(weburl::is_special("foo"));
  EXPECT_EQ(weburl::default_port("wss"), 443);
  EXPECT_EQ(weburl::default_port("ftp"), 21);
  // "file" is special yet has no default port, so an empty result here does not mean the scheme is
  // unknown.
  EXPECT_EQ(weburl::default_port("file"), std::nullopt);
}

TEST(Url, Authorities) {
  // A port equal to the scheme's default is reported as none: "0080" is 80 for http, but 443 stays
  // for ws. User info runs to the last "@" of the authority, and an empty one still counts.
  // Special schemes accept missing, extra or backward slashes; "foo" needs its "//". An empty host
  // passes only for "foo" without a port.
  struct Case {
    std::string_view scheme, rest;
    bool parses;
    std::string_view host = "";
    std::optional<uint16_t> port = std::nullopt;
    bool userinfo = false;
    std::string_view after = "";
  } cases[] = {
      {"https", "//user:pw@Example.com:8443/p?q#f", true, "example.com", 8443, true, "/p?q#f"},
      {"https", "//a@b@c.example/", true, "c.example", std::nullopt, true, "/"},
      {"https", "//@c.example", true, "c.example", std::nullopt, true},
      {"https", "\\\\/example.com:443\\x", true, "example.com", std::nullopt, false, "\\x"},
      {"https", "example.com", true, "example.com"},
      {"http", "//example.com:", true, "example.com"},
      {"http", "//example.com:0080", true, "example.com"},
      {"ws", "//example.com:443", true, "example.com", 443},
      {"http", "//[::1]:81/", true, "[::1]", 81, false, "/"},
      {"http", "//a/b@c", true, "a", std::nullopt, false, "/b@c"},
      {"http", "//a?x#y", true, "a", std::nullopt, false, "?x#y"},
      {"foo", "//Host:7/x", true, "Host", 7, false, "/x"},
      {"foo", "//", true, ""},
      {"http", "//h:65536", false},
      {"http", "//h:1a", false},
      {"http", "//h: 1", false},
      {"http", "//:80", false},
      {"https", "//user@/", false},
      {"https", "///", false},
      {"https", "//[::1]:x", false},
      {"foo", "/x", false},
      {"foo", "//:7", false},
      {"foo", "//a\\b", false},
      {"file", "//host/", false},
  };
  for (const auto& c : cases) {
    auto got = weburl::parse_authority(c.scheme, c.rest);
    const std::string label = std::string(c.scheme) + ":" + std::string(c.rest);
    ASSERT_EQ(got.has_value(), c.parses) << label;
    if (!got) continue;
    EXPECT_EQ(got->host, c.host) << label;
    EXPECT_EQ(got->port, c.port) << label;
    EXPECT_EQ(got->has_userinfo, c.userinfo) << label;
    EXPECT_EQ(got->after, c.after) << label;
  }
}

}  // namespace
