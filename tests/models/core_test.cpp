/*
 * Pins down the small building blocks of the models layer: error values and the HTTP responses
 * made from them, the macros that pass errors up a call chain, UTF-8 text helpers, UUIDs, base64
 * and random bytes. An error carries a code, a message, a status and an optional wait, and its
 * response is drawn from the status and the message. The three small functions in the middle exist
 * to drive the macros through success and failure. The tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "models/app_error.hpp"
#include "models/ids.hpp"
#include "models/text.hpp"

using models::AppError;

TEST(AppError, ResponsesCarryTheMessageAsJson) {
  auto r = AppError::cancelled().into_response();
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.body, R"({"error":"Task cancelled."})");
  EXPECT_EQ(r.header("Content-Type"), "application/json");

  EXPECT_EQ(AppError::bad_request("").into_response().body, R"({"error":""})");
  // Quotes, a backslash, a line break and multi-byte characters all have to survive the trip.
  // Parsing the body back checks the meaning and leaves the spelling of the escapes open.
  std::string tricky = "Say \"hi\" \\ to\nZo\xC3\xAB \xE2\x9C\x93";
  auto body = nlohmann::json::parse(AppError::unavailable(tricky).into_response().body);
  EXPECT_EQ(body["error"], tricky);
  EXPECT_EQ(AppError::forbidden("x").status, 403);
  // A status given to the constructor wins over the usual one for the code, which is 503 for
  // `unavailable`.
  EXPECT_EQ(AppError(models::ErrorCode::unavailable, "x", 402).status, 402);
}

TEST(AppError, EachCodeTravelsWithItsStatusUnlessOneIsFixed) {
  using models::ErrorCode;
  // The code alone does not settle the status: `invalid` goes with 400 or 403 depending on the
  // factory, and the last row overrides 429 with 502.
  struct Case {
    AppError error;
    ErrorCode code;
    uint16_t status;
  } cases[] = {
      {AppError::bad_request("x"), ErrorCode::invalid, 400},
      {AppError::forbidden("x"), ErrorCode::invalid, 403},
      {AppError::not_found("x"), ErrorCode::not_found, 404},
      {AppError::conflict("x"), ErrorCode::conflict, 409},
      {AppError::cancelled(), ErrorCode::cancelled, 409},
      {AppError::taken_over("x"), ErrorCode::taken_over, 409},
      {AppError::busy("x"), ErrorCode::busy, 429},
      {AppError::rate_limited("x"), ErrorCode::rate_limited, 429},
      {AppError::unreachable("x"), ErrorCode::unreachable, 503},
      {AppError::unavailable("x"), ErrorCode::unavailable, 503},
      {AppError::upstream("x"), ErrorCode::upstream, 502},
      {AppError::filtered("x"), ErrorCode::filtered, 503},
      {AppError::storage("x"), ErrorCode::storage, 503},
      {AppError(ErrorCode::rate_limited, "x", 502), ErrorCode::rate_limited, 502},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.code, c.code) << c.error.status;
    EXPECT_EQ(c.error.status, c.status) << static_cast<int>(c.code);
    EXPECT_EQ(c.error.into_response().status, c.status) << static_cast<int>(c.code);
    // Plain concatenation gives the right JSON here because no message in the table holds a
    // character that needs escaping.
    EXPECT_EQ(c.error.into_response().body, R"({"error":")" + c.error.message + "\"}")
        << static_cast<int>(c.code);
  }
  // Only a busy service names a wait; the wait is part of the error.
  EXPECT_EQ(AppError::busy("x").retry_after, std::nullopt);
  EXPECT_EQ(AppError::busy("x", 30).retry_after, 30u);
  // Code, message and status are equal on both sides, so the wait alone makes these two differ.
  EXPECT_NE(AppError::busy("x", 30), AppError::busy("x"));
  EXPECT_NE(AppError::unavailable("x"), AppError::storage("x"));
}

namespace {
models::Result<int> half(int n) {
  if (n % 2) return std::unexpected(AppError::bad_request("odd"));
  return n / 2;
}
// TRY gives the value or returns the error from the enclosing function. For 8 the steps are 4 and
// 2; for 6 the first half is 3, and the second call's "odd" error comes out unchanged.
models::Result<int> quarter(int n) {
  int h = TRY(half(n));
  return TRY(half(h));
}
// TRY_STATUS drops the value and passes on a failure; the empty braces stand for success.
models::Status even(int n) {
  TRY_STATUS(half(n));
  return {};
}
}  // namespace

TEST(AppError, TryCarriesErrorsUpward) {
  EXPECT_EQ(*quarter(8), 2);
  EXPECT_EQ(quarter(6).error().message, "odd");
  EXPECT_TRUE(even(2));
  EXPECT_FALSE(even(3));
}

TEST(AppError, ResultsCompareAndConvertAsExpectedDoes) {
  models::Result<int> two = half(4);
  EXPECT_EQ(two, half(4));
  EXPECT_EQ(two, 2);
  EXPECT_NE(two, half(3));
  EXPECT_EQ(half(3), std::unexpected(AppError::bad_request("odd")));
  std::expected<int, AppError> plain = two;
  models::Result<int> back = plain;
  EXPECT_EQ(back, two);
  // Assigning an error over a held value replaces it.
  back = std::unexpected(AppError::forbidden("no"));
  EXPECT_EQ(back.error().status, 403);
  EXPECT_EQ(even(2), models::ok());
}

TEST(Text, CountsTrimsAndLowers) {
  using namespace models::text;
  // Characters are counted, not bytes: the ten bytes here hold five letters and one emoji.
  EXPECT_EQ(char_count("h\xC3\xA9llo\xF0\x9F\x98\x80"), 6u);
  EXPECT_EQ(first_chars("h\xC3\xA9llo", 2), "h\xC3\xA9");
  // U+3000 ideographic space and U+00A0 no-break space are white space; U+200B is not.
  EXPECT_EQ(trim("\xE3\x80\x80 \t\nhi there\xC2\xA0\r\n"), "hi there");
  EXPECT_TRUE(is_blank(" \t\n\xE3\x80\x80"));
  EXPECT_TRUE(is_blank(""));
  EXPECT_FALSE(is_blank("\xE2\x80\x8B"));
  EXPECT_EQ(to_lower("\xC3\x89T\xC3\x89 ISTANBUL"), "\xC3\xA9t\xC3\xA9 istanbul");
  EXPECT_EQ(to_lower_ascii("\xC3\x89T\xC3\x89"), "\xC3\x89t\xC3\x89");
  // An encoded U+FFFD is an ordinary valid character, not a sign of earlier damage.
  EXPECT_TRUE(is_valid_utf8("ok \xEF\xBF\xBD"));
  for (const char* bad : {"\xff", "\xC3", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80"})
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
}

TEST(Ids, UuidsInEveryStandardForm) {
  std::string u = models::new_uuid();
  EXPECT_EQ(u.size(), 36u);
  // Index 14 is the version digit, after eight digits, a hyphen, four digits and a hyphen.
  EXPECT_EQ(u[14], '4');
  EXPECT_NE(u, models::new_uuid());
  EXPECT_TRUE(models::parses_as_uuid(u));
  for (const char* ok :
       {"67E55044-10B1-426F-9247-BB680E5FE0C8", "67e5504410b1426f9247bb680e5fe0c8",
        "{67e55044-10b1-426f-9247-bb680e5fe0c8}", "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8",
        "URN:Uuid:67E55044-10B1-426F-9247-BB680E5FE0C8"})
    EXPECT_TRUE(models::parses_as_uuid(ok)) << ok;
  // The row ending in `xxxx` has 36 characters after its prefix, as the hyphenated form does, so
  // length alone must not decide.
  for (const char* bad :
       {"", "67e55044-10b1-426f-9247-bb680e5fe0c", "67e55044x10b1-426f-9247-bb680e5fe0c8",
        "{67e55044-10b1-426f-9247-bb680e5fe0c8", "67e5504410b1426f9247bb680e5fe0cg",
        "urn:uuid:67e5504410b1426f9247bb680e5fe0c8xxxx",
        "urx:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8"})
    EXPECT_FALSE(models::parses_as_uuid(bad)) << bad;
}

TEST(Ids, StrictBase64) {
  using namespace models::base64;
  EXPECT_EQ(encode("hello"), "aGVsbG8=");
  EXPECT_EQ(decode("aGVsbG8="), "hello");
  EXPECT_EQ(decode(""), "");
  EXPECT_EQ(decode("aGk="), "hi");
  // In order: padding missing, unused low bits set in the last digit, wrong length, a line break,
  // padding in the middle, too few digits for one byte, and a digit of the URL-safe alphabet.
  for (const char* bad : {"aGVsbG8", "aGVsbG9=", "aGk9=", "aG\nk=", "aGk=aGk=", "a===", "aG-k"})
    EXPECT_FALSE(decode(bad)) << bad;
  EXPECT_EQ(decoded_length("aGVsbG8="), 5u);
}

TEST(Ids, Base64EncodesTheStandardVectorsAndEveryByteRoundTrips) {
  using namespace models::base64;
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, coded] : vectors) EXPECT_EQ(encode(plain), coded) << plain;
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  // Going through all lengths from 0 to 256 covers each remainder modulo 3, and so each amount of
  // padding.
  for (size_t length = 0; length <= bytes.size(); ++length) {
    std::string_view part(bytes.data(), length);
    EXPECT_EQ(decode(encode(part)), std::string(part)) << length;
  }
  EXPECT_EQ(encode("\xff\xfe\xfd"), "//79");
}

TEST(Ids, RandomBytesHaveTheAskedLengthAndDiffer) {
  EXPECT_EQ(models::random_bytes(0), "");
  // Larger than one kernel call is guaranteed to give at once.
  auto a = models::random_bytes(4096);
  auto b = models::random_bytes(4096);
  EXPECT_EQ(a.size(), 4096u);
  EXPECT_NE(a, b);
}
