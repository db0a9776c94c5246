// The local warning signs of a page.

#include "real_check/signals/signals.hpp"

#include <gtest/gtest.h>

namespace {

using namespace real_check::signals;

// Defaults to a page with no address and no password field, so a test names just the parts its
// rule depends on.
Page page(std::string title, std::vector<PageText> texts, std::optional<std::string> address = {},
          bool secure = false) {
  return Page{std::move(title), std::move(texts), std::move(address), secure};
}
// The two flags of a PageText are, in order, whether it sits in a pop-up and whether it is a
// heading; these three helpers keep the bare booleans out of the tests.
PageText body(std::string t) {
  return {std::move(t), false, false};
}
PageText heading(std::string t) {
  return {std::move(t), false, true};
}
PageText popup(std::string t) {
  return {std::move(t), true, false};
}

// Turns signs into their JSON spellings, keeping their order, so that a comparison checks the
// sorting as well as which kinds were found.
std::vector<std::string> kinds(const std::vector<Sign>& signs) {
  std::vector<std::string> out;
  for (const Sign& s : signs) out.emplace_back(models::json::spelling(s.kind));
  return out;
}

TEST(ScamSigns, BrandsOnTheirOwnAndOtherHosts) {
  EXPECT_TRUE(check(page("", {})).empty());
  const std::vector<PageText> texts = {heading("PayPal account login"), body("Enter password")};
  EXPECT_TRUE(check(page("PayPal", texts, "https://www.paypal.com/signin")).empty());

  // The host itself contains the brand, in paypal-login, which makes a strong lookalike sign. The
  // weaker address sign is not added beside it.
  auto borrowed = check(page("PayPal", texts, "https://paypal-login.example.net/"));
  ASSERT_EQ(borrowed.size(), 1u);
  EXPECT_EQ(borrowed[0].kind, SignKind::lookalike);
  EXPECT_TRUE(borrowed[0].strong);
  EXPECT_EQ(borrowed[0].text,
            "The address paypal-login.example.net borrows the name PayPal, but it doesn't belong "
            "to PayPal.");

  // Here the page names PayPal but the host does not, so it is the address kind and not strong.
  auto named = check(page("PayPal", texts, "https://secure-pay.example.net/"));
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(named[0].kind, SignKind::address);
  EXPECT_FALSE(named[0].strong);
  // A brand name by itself is no sign: without the login and password wording, a shop that
  // mentions PayPal passes.
  EXPECT_TRUE(check(page("PayPal", {heading("PayPal")}, "https://shop.example.net/")).empty());
  // A password field makes the name sign strong.
  EXPECT_TRUE(check(page("PayPal", texts, "https://secure-pay.example.net/", true))[0].strong);
  // A brand word never matches inside a longer word.
  EXPECT_TRUE(check(page("First steps", {heading("First account")}, "https://a.example/")).empty());
}

TEST(ScamSigns, AddressShapes) {
  const struct {
    const char* address;
    std::vector<std::string> kinds;
  } cases[] = {
      {"https://xn--bcher-kva.example/", {"lookalike"}},
      {"https://me@bank.example/", {"lookalike"}},
      {"http://93.184.216.34/", {"lookalike"}},
      {"http://10.0.0.8/", {}},
      {"http://127.0.0.1/", {}},
      {"http://169.254.1.1/", {}},
      {"http://172.20.1.1/", {}},
      {"http://192.168.1.1/", {}},
      {"http://[::1]/", {}},
      {"http://[2001:db8::1]/", {"lookalike"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kinds(check(page("", {}, c.address))), c.kinds) << c.address;

  // The card wording is what makes plain http count: the same scheme gave no insecure sign on the
  // empty pages above.
  const std::vector<PageText> card = {body("Card number"), body("CVV")};
  EXPECT_EQ(kinds(check(page("", card, "http://shop.example/pay"))),
            std::vector<std::string>{"insecure"});
  // Typed without a scheme: no scheme recorded, so never the insecure sign.
  EXPECT_TRUE(check(page("", card, "shop.example/pay")).empty());
}

TEST(ScamSigns, AlarmPhonePopupsAndPressure) {
  auto scare = check(page(
      "Security",
      {popup("Your computer is infected!"), popup("Call (800) 555-1234 now"), body("Do not close")},
      "https://scare.example/"));
  // The alarm is the first text, yet popup-phone is listed first, so the order follows the kind
  // and not the page. "Do not close" adds no sign of its own.
  EXPECT_EQ(kinds(scare), (std::vector<std::string>{"popup-phone", "alarm"}));
  EXPECT_EQ(scare[0].text,
            "A pop-up tells you to call (800) 555-1234. Real security warnings never ask you to "
            "phone anyone.");

  // The same alarm on a security vendor's own site gives no alarm; a pop-up phone still counts.
  auto vendor = check(page("Security",
                           {popup("Your computer is infected!"), popup("Call (800) 555-1234 now")},
                           "https://support.microsoft.com/"));
  // The exemption covers the alarm alone, so a vendor's host does not silence the phone sign.
  EXPECT_EQ(kinds(vendor), std::vector<std::string>{"popup-phone"});

  auto inline_phone =
      check(page("", {body("Your computer is infected"), body("Helpline 1-800-555-1234")},
                 "https://x.example/"));
  EXPECT_EQ(kinds(inline_phone), (std::vector<std::string>{"popup-phone", "alarm"}));
  // A number outside a pop-up has the same kind but another sentence. rfind with position 0 tests
  // that the text starts with these words.
  EXPECT_EQ(inline_phone[0].text.rfind("It gives a number to call (1-800-555-1234)", 0), 0u);
}

TEST(ScamSigns, AlarmsInTheBodyAndInPopUps) {
  // The texts are read for alarms only until a pop-up's is found: a body alarm alone needs a
  // phone, pressure or a helpline to count, one in a pop-up counts alone, wherever it comes.
  const struct {
    std::vector<PageText> texts;
    std::vector<std::string> kinds;
  } cases[] = {
      {{body("Your computer is infected")}, {}},
      {{popup("Your computer is infected")}, {"alarm"}},
      {{body("Your computer is infected"), popup("Hello"), body("Virus detected")}, {}},
      {{body("Your computer is infected"), body("Virus detected"), popup("Trojan spyware")},
       {"alarm"}},
      {{popup("Hello"), body("Virus detected"), popup("Your device is locked")}, {"alarm"}},
      {{popup("Virus detected"), body("Your computer is infected")}, {"alarm"}},
      {{body("Virus detected"), body("Do not close this window")}, {"alarm"}},
  };
  // Two body alarms do not support each other, even beside a harmless pop-up, as the third row
  // shows. In the last row the words "Do not close this window" are the pressure that lets a body
  // alarm count.
  for (const auto& c : cases)
    EXPECT_EQ(kinds(check(page("", c.texts, "https://x.example/"))), c.kinds)
        << c.texts.back().text;
}

TEST(ScamSigns, PaymentsRemoteAccessAndCountdowns) {
  // The rows come in pairs around each rule. Naming AnyDesk or gift cards is not enough; the text
  // must also ask for something, such as installing or paying. A clock needs words about expiry
  // near it on the page, and a text with 80 letters before 04:59 is not taken as a clock.
  const struct {
    std::vector<PageText> texts;
    std::vector<std::string> kinds;
  } cases[] = {
      {{body("Install AnyDesk to continue")}, {"remote-access"}},
      {{body("AnyDesk is a fine app")}, {}},
      {{popup("Open AnyDesk")}, {"remote-access"}},
      {{body("Pay the fine with gift cards")}, {"gift-card"}},
      {{body("We sell gift cards")}, {}},
      {{body("Send bitcoin to pay the fee")}, {"crypto"}},
      {{body("Offer expires"), body("04:59")}, {"countdown"}},
      {{body("04:59")}, {}},
      {{body("Offer expires"), body(std::string(80, 'a') + " 04:59")}, {}},
      {{body("Only 10 minutes left")}, {"countdown"}},
      {{body("10 minutes")}, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kinds(check(page("", c.texts, "https://x.example/"))), c.kinds) << c.texts[0].text;

  // No address is given, so the remote-access sign rests on the text alone.
  auto remote = check(page("", {body("Install AnyDesk to continue")}));
  ASSERT_EQ(remote.size(), 1u);
  EXPECT_EQ(remote[0].text,
            "It points you to AnyDesk, a remote-access app that would let someone else control "
            "your Mac.");
  // The app's own site may tell visitors to install it.
  EXPECT_TRUE(check(page("", {body("Install AnyDesk")}, "https://anydesk.com/")).empty());
  // The quoted part starts at "locked": the sentence shows the words around the time and leaves
  // out "Account".
  auto phrase = check(page("", {body("Account locked in 5 minutes left")}));
  ASSERT_EQ(phrase.size(), 1u);
  EXPECT_EQ(phrase[0].text,
            "It says time is running out (\u201clocked in 5 minutes left\u201d). Pressure to act "
            "fast is a common trick.");
}

TEST(ScamSigns, AtMostSixSortedByKind) {
  // The page also has a countdown phrase and a card field over plain http, but the list stops at
  // six. The user name and the borrowed brand in the address both point to a lookalike, and a
  // single one is reported.
  auto all = check(page("Microsoft Security Alert",
                        {popup("Your computer is infected"), popup("Call +1 800 555 1234"),
                         body("Install AnyDesk"), body("Pay with gift card"), body("Send bitcoin"),
                         body("Expires in 10 minutes"), body("Card number")},
                        "http://me@microsoft-help.example/", true));
  EXPECT_EQ(kinds(all), (std::vector<std::string>{"lookalike", "popup-phone", "alarm",
                                                  "remote-access", "gift-card", "crypto"}));
}

TEST(ScamSigns, ReadBackFromJson) {
  // A sign may also be read from an array, its items taken in field order: kind, then text. The
  // missing third item leaves strong false.
  auto sign = models::json::read<Sign>(*models::json::parse(R"(["alarm","x"])"));
  ASSERT_TRUE(sign);
  EXPECT_EQ(sign->kind, SignKind::alarm);
  EXPECT_FALSE(sign->strong);
  // Reading is strict for objects: a missing text, an unknown kind and an extra key each make the
  // whole sign unreadable.
  EXPECT_FALSE(models::json::read<Sign>(*models::json::parse(R"({"kind":"alarm"})")));
  EXPECT_FALSE(models::json::read<Sign>(*models::json::parse(R"({"kind":"bad","text":"x"})")));
  EXPECT_FALSE(
      models::json::read<Sign>(*models::json::parse(R"({"kind":"alarm","text":"x","y":1})")));
}

}  // namespace
