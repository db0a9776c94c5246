#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "secrets/screening.hpp"
#include "secrets/secret_words.hpp"
#include "secrets/shapes.hpp"

// Texts at the edges of the readings: plain ASCII and text beyond it, signs at both ends of a
// word, digits, ':' and '=', curly apostrophes, no-break and other Unicode spaces, malformed
// UTF-8, empty texts and texts of blanks alone. Plain ASCII is read through its bytes and words
// of letters alone take short ways; these answers are those of the reading character by
// character, which the short ways must give too.

using Words = std::vector<std::string>;

TEST(SecretEdgeTexts, SecretWordsOfConversations) {
  struct Case {
    Words messages;
    Words words;
  } cases[] = {
      {{"my password is tulip"}, {"tulip"}},
      {{"My PASSWORD is Tulip!"}, {"tulip"}},
      {{"the code for the gate is 4711, tell the driver"}, {}},
      {{"PIN: 2580"}, {"2580"}},
      {{"pin:1234 and Password=hunter2"}, {"1234", "hunter2", "password=hunter2"}},
      {{"API_KEY=xyz and Token:abc"}, {"abc", "xyz"}},
      {{"Use the key sk-live_4fK9xQ2mZ8pL0vR7tY3w now"},
       {"4fk9xq2mz8pl0vr7ty3w", "sk-live_4fk9xq2mz8pl0vr7ty3w"}},
      {{"log in at https://anna:Sunflower42@portal.example.com/account"},
       {"https://anna:sunflower42@portal.example.com/account"}},
      {{"Open https://files.example.com/share?id=88&TOKEN=Zq81xLm20Pw"},
       {"https://files.example.com/share?id=88&token=zq81xlm20pw", "zq81xlm20pw"}},
      {{"It\u2019s 8832 \u2014 the alarm code"}, {"8832"}},
      {{"IT'S 8832, the gate code", "ok"}, {"8832"}},
      {{"the verification code?", "blue kite"}, {"blue", "kite"}},
      {{"mot de passe\u00A0: soleil"}, {"soleil"}},
      {{"contrase\u00F1a es girasol"}, {"es", "girasol"}},
      {{"\u043F\u0430\u0440\u043E\u043B\u044C: \u0440\u043E\u043C\u0430\u0448\u043A\u0430"},
       {"\u0440\u043E\u043C\u0430\u0448\u043A\u0430"}},
      {{"\u5BC6\u7801\u662F123456"}, {"\u5BC6\u7801\u662F123456"}},
      {{"password\u2003is\u3000tulip"}, {"tulip"}},
      {{"password\u200Bis tulip"}, {"tulip"}},
      {{"pass\xffword is tulip", "\xc3(", "a\xe2\x80 b"}, {}},
      {{"my pin is \xff"
        "4711\xfe"},
       {"4711"}},
      {{""}, {}},
      {{"   "}, {}},
      {{"\t\n \u00A0"}, {}},
      {{}, {}},
      {{"((password)) is \u00ABtulip\u00BB"}, {"tulip"}},
      {{"...tulip... is my password!!!"}, {"tulip"}},
      {{"call +44 20 7946 0958", "my pin is 12-34-56"},
       {"0958", "12", "12-34-56", "34", "56", "7946"}},
      {{"Version 3.2.1 of python3 in room101, a 4k screen on the 2nd floor"}, {}},
      {{"the sign in the window", "ok"}, {}},
      {{"token=abc123XYZ&key=7"}, {"7", "abc123xyz", "key", "token=abc123xyz&key=7"}},
      {{"\u00C9T\u00C9 est mon mot de passe"}, {}},
      {{"Caf\u00E9 M\u00FCller: 2024-05-14, US$1,000, a@b.c"}, {}},
      {{"user name and password: anna / Tulip#42!"},
       {"42", "anna", "password", "tulip", "tulip#42"}},
      {{"AKIAIOSFODNN7EXAMPLE, eyJhbGciOiJIUzI1NiJ9.e30.abc, data:text/plain"},
       {"akiaiosfodnn7example", "data:text/plain", "eyjhbgcioijiuzi1nij9.e30.abc"}},
      {{"the door code", "it is 4711"}, {"4711"}},
      {{"here\u2019s my passcode", "tulip"}, {"tulip"}},
      {{"[secret left out] is my password", "[secret left out]."}, {"left", "secret"}},
      {{"sign-in code: 42 42 42"}, {"42"}},
      {{"Passwords: tulip, rose; PINS 1234"}, {"1234", "tulip"}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& m : c.messages) shown += "[" + m + "] ";
    EXPECT_EQ(secrets::secret_words_of(c.messages), c.words) << shown;
  }
}

TEST(SecretEdgeTexts, FilteredTextsAndSecretEntries) {
  struct Case {
    const char* text;
    const char* filtered;
    uint32_t left_out;
    bool entry;
  } cases[] = {
      {"my password is tulip", "my password is [secret left out]", 1, true},
      {"My PASSWORD is Tulip!", "My PASSWORD is [secret left out]", 1, true},
      {"the code for the gate is 4711, tell the driver",
       "the code for the gate is 4711, tell the driver", 0, false},
      {"PIN: 2580", "PIN: [secret left out]", 1, true},
      {"pin:1234 and Password=hunter2", "[secret left out] and [secret left out]", 2, true},
      {"API_KEY=xyz and Token:abc", "[secret left out] and [secret left out]", 2, true},
      {"Use the key sk-live_4fK9xQ2mZ8pL0vR7tY3w now", "Use the key [secret left out] now", 1,
       true},
      {"log in at https://anna:Sunflower42@portal.example.com/account",
       "log in at https://anna:Sunflower42@portal.example.com/account", 0, true},
      {"Open https://files.example.com/share?id=88&TOKEN=Zq81xLm20Pw",
       "Open https://files.example.com/share?id=88&TOKEN=Zq81xLm20Pw", 0, true},
      {"It\u2019s 8832 \u2014 the alarm code", "It\u2019s 8832 \u2014 the alarm code", 0, true},
      {"IT'S 8832, the gate code", "IT'S 8832, the gate code", 0, true},
      {"ok", "ok", 0, false},
      {"the verification code?", "the verification code?", 0, true},
      {"blue kite", "blue kite", 0, false},
      {"mot de passe\u00A0: soleil", "mot de passe\u00A0: soleil", 0, true},
      {"contrase\u00F1a es girasol", "contrase\u00F1a es girasol", 0, true},
      {"\u043F\u0430\u0440\u043E\u043B\u044C: \u0440\u043E\u043C\u0430\u0448\u043A\u0430",
       "\u043F\u0430\u0440\u043E\u043B\u044C: \u0440\u043E\u043C\u0430\u0448\u043A\u0430", 0, true},
      {"\u5BC6\u7801\u662F123456", "\u5BC6\u7801\u662F123456", 0, true},
      {"password\u2003is\u3000tulip", "password\u2003is\u3000tulip", 0, true},
      {"password\u200Bis tulip", "password\u200Bis tulip", 0, true},
      {"pass\xffword is tulip", "pass\xffword is tulip", 0, false},
      {"\xc3(", "\xc3(", 0, false},
      {"a\xe2\x80 b", "a\xe2\x80 b", 0, false},
      {"my pin is \xff"
       "4711\xfe",
       "my pin is [secret left out]", 1, true},
      {"", "", 0, false},
      {"   ", "   ", 0, false},
      {"\t\n \u00A0", "\t\n \u00A0", 0, false},
      {"((password)) is \u00ABtulip\u00BB", "((password)) is [secret left out]", 1, true},
      {"...tulip... is my password!!!", "...tulip... is my password!!!", 0, true},
      {"call +44 20 7946 0958", "call [secret left out]", 1, true},
      {"my pin is 12-34-56", "my pin is [secret left out]", 1, true},
      {"Version 3.2.1 of python3 in room101, a 4k screen on the 2nd floor",
       "Version 3.2.1 of python3 in room101, a 4k screen on the 2nd floor", 0, false},
      {"the sign in the window", "the sign in the window", 0, false},
      {"token=abc123XYZ&key=7", "[secret left out]", 1, true},
      {"\u00C9T\u00C9 est mon mot de passe", "\u00C9T\u00C9 est mon mot de passe", 0, true},
      {"Caf\u00E9 M\u00FCller: 2024-05-14, US$1,000, a@b.c",
       "Caf\u00E9 M\u00FCller: 2024-05-14, US$1,000, a@b.c", 0, false},
      {"user name and password: anna / Tulip#42!",
       "user name and password: [secret left out] / Tulip#42!", 1, true},
      {"AKIAIOSFODNN7EXAMPLE, eyJhbGciOiJIUzI1NiJ9.e30.abc, data:text/plain",
       "[secret left out] [secret left out] [secret left out]", 3, true},
      {"the door code", "the door code", 0, true},
      {"it is 4711", "it is 4711", 0, false},
      {"here\u2019s my passcode", "here\u2019s my passcode", 0, true},
      {"tulip", "tulip", 0, false},
      {"[secret left out] is my password", "[secret left out] is my password", 0, true},
      {"[secret left out].", "[secret left out].", 0, false},
      {"sign-in code: 42 42 42", "sign-in code: [secret left out]", 1, true},
      {"Passwords: tulip, rose; PINS 1234", "Passwords: tulip, rose; PINS 1234", 0, true},
      {"PaSsWoRd: Tulip", "PaSsWoRd: [secret left out]", 1, true},
      {"passwd is the tulip", "passwd is the [secret left out]", 1, true},
      {"Its pin: 4711", "Its pin: [secret left out]", 1, true},
      {"code 1234567", "code [secret left out]", 1, true},
      {"my \xffpin\xff is 4711", "my \xffpin\xff is [secret left out]", 1, true},
      {"PIN\u00A0is 4711", "PIN\u00A0is 4711", 0, true},
      {"call Aizawakenjiro now", "call [secret left out] now", 1, true},
      {"PASSWORD=abc", "[secret left out]", 1, true},
      {"Api_Key:xyz", "[secret left out]", 1, true},
      {"PIN:4711 now", "[secret left out] now", 1, true},
      {"code is 4711", "code is [secret left out]", 1, true},
      {"CODE IS THE 4711", "CODE IS THE [secret left out]", 1, true},
      {"its passphrase: Blue Kite", "its passphrase: [secret left out] Kite", 1, true},
      {"was OTP 123456", "was OTP [secret left out]", 1, true},
  };
  for (const Case& c : cases) {
    const secrets::FilteredText f = secrets::filter_secrets(c.text);
    EXPECT_EQ(f.text, c.filtered) << c.text;
    EXPECT_EQ(f.count, c.left_out) << c.text;
    EXPECT_EQ(secrets::holds_secret_value(c.text), c.left_out > 0) << c.text;
    EXPECT_EQ(secrets::secret_entry(c.text), c.entry) << c.text;
  }
}

TEST(SecretEdgeTexts, ShapesOfPieces) {
  struct Case {
    const char* piece;
    bool secret;
    bool token;
    size_t digits;
  } cases[] = {
      {"Tulip!", false, false, 0},
      {"PIN:", false, false, 0},
      {"2580", false, false, 4},
      {"pin:1234", false, false, 0},
      {"Password=hunter2", true, false, 0},
      {"API_KEY=xyz", false, false, 0},
      {"Token:abc", false, false, 0},
      {"sk-live_4fK9xQ2mZ8pL0vR7tY3w", true, true, 0},
      {"https://anna:Sunflower42@portal.example.com/account", true, false, 0},
      {"https://files.example.com/share?id=88&TOKEN=Zq81xLm20Pw", true, false, 0},
      {"\u2014", false, false, 0},
      {"8832,", false, false, 4},
      {"verification", false, false, 0},
      {"code?", false, false, 0},
      {":", false, false, 0},
      {"contrase\u00F1a", false, false, 0},
      {"\u043F\u0430\u0440\u043E\u043B\u044C:", false, false, 0},
      {"\u5BC6\u7801\u662F123456", false, false, 0},
      {"password\u200Bis", false, false, 0},
      {"pass\uFFFDword", false, false, 0},
      {"\uFFFD4711\uFFFD", false, false, 0},
      {"", false, false, 0},
      {"((password))", false, false, 0},
      {"\u00ABtulip\u00BB", false, false, 0},
      {"...tulip...", false, false, 0},
      {"+44", false, false, 2},
      {"12-34-56", true, false, 6},
      {"3.2.1", false, false, 0},
      {"python3", false, false, 0},
      {"room101,", false, false, 0},
      {"4k", false, false, 0},
      {"2nd", false, false, 0},
      {"token=abc123XYZ&key=7", true, false, 0},
      {"M\u00FCller:", false, false, 0},
      {"2024-05-14,", false, false, 0},
      {"US$1,000,", false, false, 0},
      {"a@b.c", false, false, 0},
      {"Tulip#42!", true, false, 0},
      {"AKIAIOSFODNN7EXAMPLE,", true, true, 0},
      {"eyJhbGciOiJIUzI1NiJ9.e30.abc,", true, true, 0},
      {"data:text/plain", true, true, 0},
      {"out].", false, false, 0},
      {"sign-in", false, false, 0},
      {"Passwords:", false, false, 0},
      {"\xff"
       "4711\xfe",
       false, false, 0},
      {"pass\xffword", false, false, 0},
      {"\xc3(", false, false, 0},
      {"\xffpin\xff:", false, false, 0},
      {"\u00E9t\u00E9:1234567", false, false, 0},
      {"\u2014\u2014", false, false, 0},
      {"aizawa", false, false, 0},
      {"Aizawakenjiro", true, true, 0},  // a key's prefix, 12 letters long
      {"abcdefghijklmnopqrstuvwxyzabcdef", false, false, 0},
      {"abcdefghijklmnopqrstuvwxyzABCDEF", true, false, 0},  // 32 letters with capitals
      {"data:x", true, true, 0},
      {"(data:xyz)", true, true, 0},
      // The symbols that count inside a word, and those that do not.
      {"ab@cd", true, false, 0},
      {"ab#cd", true, false, 0},
      {"a|b|c", true, false, 0},
      {"ab~cd", true, false, 0},
      {"ab^cd", true, false, 0},
      {"ab*cd", true, false, 0},
      {"ab%cd", true, false, 0},
      {"ab$cd", true, false, 0},
      {"US$12", false, false, 0},
      {"ab!cd", true, false, 0},
      {"a#b", false, false, 0},
      {"ab:cd", false, false, 0},
      {"ab:cd:ef:gh", false, false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(secrets::secret_shaped(c.piece), c.secret) << c.piece;
    EXPECT_EQ(secrets::token_shaped(c.piece), c.token) << c.piece;
    EXPECT_EQ(secrets::number_digits(c.piece), c.digits) << c.piece;
  }
}
