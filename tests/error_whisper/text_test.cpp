// The cleaning of dialog texts and the fingerprint of a message.

#include <gtest/gtest.h>

#include <string>

#include "error_whisper/text/private_numbers.hpp"
#include "error_whisper/text/redact.hpp"

namespace {

using error_whisper::text::host_name;
using error_whisper::text::looks_like_time;
using error_whisper::text::redact;
using error_whisper::text::signature;

// The input and the exact text expected from it, compared byte for byte, spaces included.
struct Case {
  std::string in;
  std::string out;
};

class Redact : public ::testing::TestWithParam<Case> {};

TEST_P(Redact, ReplacesPersonalDetails) {
  EXPECT_EQ(redact(GetParam().in), GetParam().out) << GetParam().in;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Redact,
    ::testing::Values(
        Case{"", ""}, Case{"  plain  words\t", "  plain  words\t"},
        // home folders
        Case{"/Users/ann/Documents/a.txt", "~/Documents/a.txt"},
        Case{"open /home/bob/x failed", "open ~/x failed"},
        Case{"C:\\Users\\Ann\\Desktop", "~\\Desktop"},
        Case{"/Users/Shared/x and /Users/ x", "/Users/Shared/x and /Users/ x"},
        Case{"\"/Users/ann\"", "\"~\""},
        // secrets after a key
        Case{"password: hunter2!", "password: [hidden]"},
        Case{"password: [link] here", "password: [link] here"},
        Case{"API_KEY=abc123 x", "API_KEY=[hidden] x"}, Case{"token=[hidden]", "token=[hidden]"},
        Case{"Bearer abc.def", "Bearer [hidden]"}, Case{"secret:xyz", "secret:[hidden]"},
        // links, e-mail, tokens, addresses, hosts
        Case{"(see https://example.com/a?b=1).", "(see [link])."},
        Case{"url=https://x.io/", "url=[link]"},
        Case{"write ann@mail.example.com", "write [email]"}, Case{"a@.com @ann", "a@.com @ann"},
        Case{"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.abcDEF123", "[token]"},
        Case{"10.0.0.1:8080 and 300.1.1.1", "[address] and 300.1.1.1"},
        Case{"1.2.3.4:123456", "1.2.3.4:123456"}, Case{"www.intranet-box", "[host]"},
        Case{"api.example.com:443", "[host]"}, Case{"file.txt report.docx", "file.txt report.docx"},
        Case{"key sk-abcdefghijklmnopqrst", "key [token]"},
        Case{"ghp_abcdefghijklmnopqrst1234", "[token]"},
        Case{"run abcdefghijk0123456789lmn", "run abcdefghijk0123456789lmn"},
        Case{"run abcdefghijk0123456789lmnopqrstuv", "run [token]"},
        Case{"id aBcdefghijk0123456789lmn", "id [token]"},
        // cards, IBANs and codes
        Case{"card 4242 4242 4242 4242 declined", "card [card number hidden] declined"},
        Case{"IBAN DE89 3704 0044 0532 0130 00 ok", "IBAN [IBAN hidden] ok"},
        Case{"Your verification code is 123456", "Your verification code is [code hidden]"},
        Case{"Your code is 123456", "Your code is 123456"}));

TEST(Redact, LooksAtTheFirst8000CharactersOnly) {
  std::string long_text(8'000, 'a');
  // The 8,000 letters fill the limit exactly, so the space and "tail" are dropped; the run of one
  // letter is not taken for a token either.
  EXPECT_EQ(redact(long_text + " tail"), long_text);
  // The word starts after 9,000 spaces, past the limit, so only spaces are left and they make no
  // tokens.
  EXPECT_EQ(signature(std::string(9'000, ' ') + "word"), "");
}

// Separate lines joined by line feeds: the word that ends one line never cancels a code in the
// next, as it does in one text; everything else is redacted alike.
TEST(Redact, LinesApartKeepEachLinesCodesHidden) {
  using error_whisper::text::redact_lines;
  const std::string joined = "Error\nPIN: 4821 was not accepted";
  EXPECT_EQ(redact(joined), joined);
  EXPECT_EQ(redact_lines(joined), "Error\nPIN: [code hidden] was not accepted");
  EXPECT_EQ(redact("Area\nOTP 482193"), "Area\nOTP 482193");
  EXPECT_EQ(redact_lines("Area\nOTP 482193"), "Area\nOTP [code hidden]");
  // Here the cancelling word stands on the code's own line, so 4821 stays visible even when the
  // lines are taken apart.
  EXPECT_EQ(redact_lines("Error code 4821\nfailed"), "Error code 4821\nfailed");
  // A key at the end of one line still covers the value on the next, in both functions. Redacting
  // each line with no knowledge of the one before would leave "hunter2" and "123456" visible, as
  // nothing in them alone marks them as secret.
  for (const Case& c : {Case{"password:\nhunter2", "password:\n[hidden]"},
                        Case{"card\n4242 4242 4242 4242", "card\n[card number hidden]"},
                        Case{"otp\n123456", "otp\n[code hidden]"}}) {
    EXPECT_EQ(redact(c.in), c.out) << c.in;
    EXPECT_EQ(redact_lines(c.in), c.out) << c.in;
  }
}

TEST(Redact, SecretsNeverOverlap) {
  auto found = error_whisper::text::find_secrets("4242424242424242 and pin 1234");
  // Stops the test here on a wrong count, since the lines below index both elements.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].kind, error_whisper::text::SecretKind::card);
  // The secrets come in text order, the card before the pin. Equality is allowed: one may start
  // where the other ends, but not before.
  EXPECT_LE(found[0].end, found[1].start);
}

// A fixture of its own, because a suite's cases run through every TEST_P of its fixture: sharing
// Redact would check these outputs against redact too.
class Signature : public ::testing::TestWithParam<Case> {};

TEST_P(Signature, MakesMessagesAlike) {
  EXPECT_EQ(signature(GetParam().in), GetParam().out) << GetParam().in;
}

// Numbers show the finest distinctions: -43 and the five digits of 12345 stay, since they may tell
// one error from another, while 123456 and the 12 after "line" become <n>. A repeated placeholder
// shrinks to one, but the repeated word "failed" does not. A quote that never closes is dropped as
// punctuation and names nothing.
INSTANTIATE_TEST_SUITE_P(
    Rules, Signature,
    ::testing::Values(Case{"", ""},
                      Case{"The file \u201creport.pdf\u201d couldn't be opened (-43) at line 12",
                           "the file <name> couldnt be opened -43 at line <n>"},
                      Case{"Error 12345 then 123456", "error 12345 then <n>"},
                      Case{"[link] [link]. failed failed", "<link> failed failed"},
                      Case{"at 2024-01-15T10:30:00Z and 01/02/2024 and 10:30:15.5",
                           "at <time> and <time> and <time>"},
                      Case{"version 1.2.3", "version 1 2 3"},
                      Case{"main.cpp:12:5 broke", "main cpp broke"},
                      Case{"open /tmp/x and a/b/c and C:\\x", "open <path> and <path> and <path>"},
                      Case{"id 123e4567-e89b-12d3-a456-426614174000 addr 0x1F hash deadbeef1",
                           "id <id> addr <hex> hash <hex>"},
                      Case{"[card number hidden]", "card number hidden"},
                      Case{"\"unclosed quote here", "unclosed quote here"}));

TEST(Signature, KeepsAtMost64Tokens) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "w" + std::to_string(i) + " ";
  std::string sig = signature(text);
  // 64 tokens joined by single spaces hold 63 of them; all 100 words would give 99.
  EXPECT_EQ(std::count(sig.begin(), sig.end(), ' '), 63);
}

TEST(Words, HostsAndTimes) {
  EXPECT_TRUE(host_name("www.anything"));
  EXPECT_TRUE(host_name("a.b.dev:8080"));
  // One stray letter after the port rejects the whole word, as do a file's ending and a leading
  // hyphen in the two cases after the next.
  EXPECT_FALSE(host_name("a.b.dev:8080x"));
  EXPECT_FALSE(host_name("a.b.pdf"));
  EXPECT_FALSE(host_name("-a.com"));
  EXPECT_TRUE(looks_like_time("2024-01-15"));
  EXPECT_TRUE(looks_like_time("15.01.2024"));
  // Three numbers with dots are not enough for a date, so version numbers are not taken for times.
  EXPECT_FALSE(looks_like_time("1.2.3"));
  EXPECT_FALSE(looks_like_time("t10:30"));
}

}  // namespace
