// The scam check's text rules: phrases on word edges, normalizing, clipping, alarm phrases, phone
// numbers, domains and the page address.

#include "real_check/signals/text.hpp"

#include <gtest/gtest.h>

namespace {

using namespace real_check::signals;

// A phrase counts when no letter touches either end. In "call nowcall now" the first match runs
// into the c and the second follows a w, so neither counts.
TEST(ScamText, PhrasesNormalizingAndClipping) {
  const struct {
    const char* text;
    const char* phrase;
    bool found;
  } phrases[] = {
      {"recall nowhere", "call now", false},
      {"call now!", "call now", true},
      {"first", "irs", false},
      {"the irs says", "irs", true},
      {"x call now", "call now", true},
      {"call nowcall now", "call now", false},
      {"", "call now", false},
  };
  for (const auto& c : phrases) EXPECT_EQ(has_phrase(c.text, c.phrase), c.found) << c.text;

  // Normalizing lowercases, makes the curly apostrophe straight, turns each run of spaces, tabs
  // and line breaks into one space, and trims the ends.
  EXPECT_EQ(normalize("  It\u2019s\tYOUR\n\n  Mac  "), "it's your mac");
  // Control characters leave nothing behind, so this text ends up empty.
  EXPECT_EQ(normalize(" \x01\x7f "), "");
  EXPECT_EQ(clip("abcde", 5), "abcde");
  // The ellipsis is added on top of the limit: a limit of 5 gives five characters plus the mark.
  // Text of exactly 5 stays as it is.
  EXPECT_EQ(clip("abcdef", 5), "abcde\u2026");

  // "Infected" needs to be said of a device; "it is infected" is too vague to be an alarm.
  EXPECT_FALSE(alarm_phrase("it is infected"));
  EXPECT_TRUE(alarm_phrase("your computer is infected"));
  EXPECT_TRUE(alarm_phrase("virus detected"));
}

TEST(ScamText, PhoneNumbers) {
  // Digits need separators, so 8005551234 is not taken. A number is also dropped when it touches
  // something that makes it part of a longer token or a price: a fifth last digit, a dollar sign,
  // a letter or a slash. No-break spaces are accepted and come back as plain ones.
  const struct {
    const char* text;
    std::vector<std::string> numbers;
  } cases[] = {
      {"Call (800) 555-1234 now", {"(800) 555-1234"}},
      {"Call 1-800-555-1234", {"1-800-555-1234"}},
      {"Call +44 20 7946 0958 12", {"+44 20 7946 0958 12"}},
      {"Call 8005551234", {}},
      {"Call 800 555 12345", {}},
      {"Pay $800 555 1234", {}},
      {"Call (800) 555-1234x", {}},
      {"Ref 800-555-1234/7", {}},
      {"a\u00a0+1\u00a0800\u00a0555\u00a01234", {"+1 800 555 1234"}},
  };
  for (const auto& c : cases) EXPECT_EQ(phone_numbers(c.text), c.numbers) << c.text;
}

TEST(ScamText, Domains) {
  // The star stands for a known ending such as com, de or co.uk, not for any text: paypal.evil.com
  // and paypal.xyz both fail. Subdomains match, but the name must begin at a dot, so notpaypal.com
  // does not.
  const struct {
    const char* host;
    const char* domain;
    bool on;
  } cases[] = {
      {"mail.paypal.co.uk", "paypal.*", true}, {"paypal.de", "paypal.*", true},
      {"paypal.com", "paypal.*", true},        {"www.paypal.co.uk", "paypal.*", true},
      {"paypal.evil.com", "paypal.*", false},  {"notpaypal.com", "paypal.*", false},
      {"paypal.xyz", "paypal.*", false},       {"a.paypal.com", "paypal.com", true},
      {"evilpaypal.com", "paypal.com", false}, {"paypal.com", "paypal.com", true},
  };
  for (const auto& c : cases) EXPECT_EQ(on_domain(c.host, c.domain), c.on) << c.host;
}

TEST(ScamText, Addresses) {
  // Without a scheme, https is assumed for display while scheme stays empty, so callers can tell
  // it was not typed. The query and fragment are dropped.
  auto typed = address("example.com/a/b?q=1#x");
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->display, "https://example.com/a/b");
  EXPECT_EQ(typed->host, "example.com");
  EXPECT_FALSE(typed->scheme);
  EXPECT_FALSE(typed->userinfo);

  // Outer spaces, capitals in the host and its trailing dot are all removed.
  auto plain = address("  http://Example.COM./login  ");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->scheme, "http");
  EXPECT_EQ(plain->host, "example.com");
  EXPECT_EQ(plain->display, "http://example.com/login");

  EXPECT_TRUE(address("https://user@bank.example.com/")->userinfo);
  // An @ with nothing before it does not count as a user name.
  EXPECT_FALSE(address("https://@bank.example.com/")->userinfo);
  EXPECT_EQ(address("https://b\u00fccher.example/")->host, "xn--bcher-kva.example");
  // The host is put into its standard form before it is checked: hexadecimal and shortened IPv4
  // forms become four decimal numbers.
  EXPECT_EQ(address("http://0x7f.1/")->host, "127.0.0.1");
  EXPECT_EQ(address("http://[::1]/")->host, "[::1]");
  EXPECT_EQ(address("https://example.com")->display, "https://example.com/");

  for (const char* bad :
       {"", "exa mple.com", "localhost", "ftp://example.com/", "https://", "javascript:alert(1)"})
    EXPECT_FALSE(address(bad)) << bad;
  // The input has a length limit, and these 4,102 characters exceed it.
  EXPECT_FALSE(address("a.com/" + std::string(4096, 'x')));
  // The display is cut to 160 characters; the further 3 bytes are the ellipsis in UTF-8.
  EXPECT_EQ(address("a.com/" + std::string(300, 'x'))->display.size(), 160u + 3u);
}

}  // namespace
