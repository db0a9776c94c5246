// The secret finder: card numbers by the Luhn check, IBANs by their check digits and one-time
// codes near a code word are masked wherever screen text leaves the runtime; numbers that only
// look alike are left alone.

#include "look/redact.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using look::redact::Counts;
using look::redact::Kind;
using look::redact::Secret;

// Each near miss differs from a masked case in one respect, so a loosened rule shows up as a mask
// where the text should come back unchanged.
TEST(Redaction, MasksCardsIbansAndCodesAndNothingElse) {
  struct Case {
    const char* name;
    std::string text;
    std::string masked;
    Counts counts;
  };
  // The twelve digits and the number beginning with 7 both pass the Luhn check (each sums to 30),
  // so only the length and the first digit keep them out. Codes run from four to eight digits, or
  // three after "cvv" and "security code". "error code" cancels its own "code", but an "otp"
  // before it still counts.
  const Case cases[] = {
      {"a card in groups of four",
       "pay 4111 1111 1111 1111 now",
       "pay [card number hidden] now",
       {1, 0, 0}},
      {"a card with hyphens",
       "pay 4111-1111-1111-1111 now",
       "pay [card number hidden] now",
       {1, 0, 0}},
      {"a card in one run", "pay 4111111111111111 now", "pay [card number hidden] now", {1, 0, 0}},
      {"twelve digits are no card", "ref 411111111117 ok", "ref 411111111117 ok", {}},
      {"a card cannot begin with 7", "ref 711111111111113 ok", "ref 711111111111113 ok", {}},
      {"a card glued to a letter", "x4111111111111111 y", "x4111111111111111 y", {}},
      {"an IBAN in groups", "IBAN GB82 WEST 1234 5698 7654 32.", "IBAN [IBAN hidden].", {0, 1, 0}},
      {"an IBAN with a digit changed",
       "IBAN GB82 WEST 1234 5698 7654 33.",
       "IBAN GB82 WEST 1234 5698 7654 33.",
       {}},
      {"a code a few words after its words",
       "Your verification code is 482913.",
       "Your verification code is [code hidden].",
       {0, 0, 1}},
      {"eight digits after code and a colon", "code: 12345678", "code: [code hidden]", {0, 0, 1}},
      {"nine digits are no code", "code: 123456789", "code: 123456789", {}},
      {"three digits after pin are too few", "pin 123", "pin 123", {}},
      {"three digits after cvv", "cvv 123", "cvv [code hidden]", {0, 0, 1}},
      {"three digits after security code",
       "security code 123",
       "security code [code hidden]",
       {0, 0, 1}},
      {"a zip code", "zip code 12345", "zip code 12345", {}},
      {"an error code", "error code 4042", "error code 4042", {}},
      {"a cancelled word opened by another code word",
       "otp: your error code 4042",
       "otp: your error code [code hidden]",
       {0, 0, 1}},
      {"two groups of three", "code 123-456", "code [code hidden]", {0, 0, 1}},
      {"three groups of two", "code 12-34-56", "code 12-34-56", {}},
      {"too far from its code word",
       "code " + std::string(60, 'a') + " 123456",
       "code " + std::string(60, 'a') + " 123456",
       {}},
      {"upper-case code words", "Your OTP is 7731", "Your OTP is [code hidden]", {0, 0, 1}},
      {"nothing secret", "Dear Ann, see you at 10.", "Dear Ann, see you at 10.", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = look::redact::mask(c.text);
    EXPECT_EQ(m.text, c.masked);
    EXPECT_EQ(m.counts, c.counts);
  }
}

TEST(Redaction, FindsByteRangesInOrderWithoutOverlaps) {
  // The IBAN covers its 27 bytes, blanks inside, not the full stop.
  const std::string iban = "IBAN GB82 WEST 1234 5698 7654 32.";
  // The start, 5, is just past "IBAN " and the end, 32, is one past the last digit.
  EXPECT_EQ(look::redact::find(iban), (std::vector<Secret>{{5, 32, Kind::Iban}}));

  // A code seen from two code words is found once; a multi-byte character before it is counted
  // in bytes.
  const std::string text = "é one-time code 5521 and card 5500 0055 5555 5559";
  const auto found = look::redact::find(text);
  // Stops the test before the two entries are indexed below.
  ASSERT_EQ(found.size(), 2u);
  // The first letter takes two bytes, so the digits start at byte 17, although they are the
  // seventeenth character, at index 16.
  EXPECT_EQ(found[0], (Secret{17, 21, Kind::Code}));
  EXPECT_EQ(text.substr(found[1].start, found[1].end - found[1].start), "5500 0055 5555 5559");
  EXPECT_EQ(found[1].kind, Kind::Card);
}

// Texts that break off inside a card, an IBAN or a code, and one with bytes that are not valid
// UTF-8. What matters is that the search comes back without running past the end.
TEST(Redaction, SurvivesTextThatEndsMidway) {
  for (const char* text : {"", "1", "GB8", "code", "code 1", "4111 ", "IBAN GB82 WEST 1234 569",
                           "\xff\xfe code 1234"}) {
    SCOPED_TRACE(text);
    const auto m = look::redact::mask(text);
    // Only a bound: no text here holds more than one possible secret, and whether it is masked is
    // left to the other tests.
    EXPECT_LE(m.counts.total(), 1u);
  }
}

}  // namespace
