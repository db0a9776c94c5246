// The request line of the sign-in mode, its output lines and its failure texts.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "google_auth/auth_error.hpp"
#include "google_auth/lines.hpp"
#include "google_auth/request.hpp"
#include "models/json.hpp"
#include "support/temp_dir.hpp"

namespace {

using google_auth::ErrorCode;

// Reads the request line from a file holding the bytes, as from an app that wrote them and quit.
std::expected<std::string, std::string> read_line_of(const std::string& bytes) {
  testing_support::TempDir tmp;
  testing_support::write_file(tmp / "in", bytes);
  // A file reaches its end right after the bytes, so a read without a line feed finishes instead
  // of waiting for more.
  const int fd = ::open((tmp / "in").c_str(), O_RDONLY | O_CLOEXEC);
  // EXPECT and not ASSERT, since ASSERT returns without a value and can't be used in a function
  // that returns one.
  EXPECT_GE(fd, 0);
  auto line = google_auth::read_request_line(fd);
  ::close(fd);
  return line;
}

TEST(RequestLine, ReadsUpToTheFirstLineFeedOrTheLimit) {
  // The line feed is part of the returned line, and nothing after it is.
  EXPECT_EQ(read_line_of("{\"operation\":\"revoke\"}\n{\"more\":1}\n"),
            "{\"operation\":\"revoke\"}\n");
  EXPECT_EQ(read_line_of("no line feed"), "no line feed");
  // Reading nothing is no read error; the empty line is refused later by the parser.
  EXPECT_EQ(read_line_of(""), "");

  // A line longer than the limit is cut at it, and then is no JSON.
  std::string long_line = "{\"operation\":\"" + std::string(70'000, 'a') + "\"}\n";
  auto cut = read_line_of(long_line);
  ASSERT_TRUE(cut);
  // The cut is not reported as an error here. The result has exactly the maximum size and ends
  // inside the string, which is why the parser then refuses it.
  EXPECT_EQ(cut->size(), google_auth::kMaxRequestLine);
  EXPECT_EQ(google_auth::parse_request(*cut).error().reason, "request");

  // A cut through a character, or bytes that are not UTF-8, make the request unreadable.
  std::string split = std::string(google_auth::kMaxRequestLine - 1, 'a') + "\xC3\xA9\n";
  // The limit falls between the two bytes of the last character. The text is checked after the
  // cut, so input that was valid UTF-8 as a whole still fails.
  EXPECT_EQ(read_line_of(split).error(), "Unreadable sign-in request.");
  // This is an error of the reading step, with a plain text, and comes before any JSON parsing; a
  // malformed request gives an AuthError instead.
  EXPECT_EQ(read_line_of("{\"operation\":\"\xFF\"}\n").error(), "Unreadable sign-in request.");
}

TEST(RequestLine, ReadsTheObjectAndTheArrayForm) {
  // A null member reads the same as an absent one, and the line feed kept by the reader is
  // accepted as white space after the object.
  auto full = google_auth::parse_request(
      R"({"operation":"sign-in","clientId":"abc","clientSecret":null,"timeoutSeconds":60,)"
      R"("token":null,"testOrigin":"http://127.0.0.1:9"})"
      "\n");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->operation, "sign-in");
  EXPECT_EQ(full->client_id, "abc");
  EXPECT_FALSE(full->client_secret);
  EXPECT_EQ(full->timeout_seconds, 60u);
  EXPECT_FALSE(full->token);
  EXPECT_EQ(full->test_origin, "http://127.0.0.1:9");

  // The array form goes by position: the third element is the client secret and the fifth the
  // token. Unused places still have to be filled with null.
  auto array = google_auth::parse_request(R"(["revoke",null,"s",null,"tok",null])");
  ASSERT_TRUE(array);
  EXPECT_EQ(array->operation, "revoke");
  EXPECT_FALSE(array->client_id);
  EXPECT_EQ(array->client_secret, "s");
  EXPECT_EQ(array->token, "tok");

  // Only the operation is required, and its value isn't checked at this stage: an unknown
  // operation parses here and is refused later by the driver.
  auto minimal = google_auth::parse_request("  {\"operation\":\"anything\"}  \n");
  ASSERT_TRUE(minimal);
  EXPECT_EQ(minimal->operation, "anything");
}

TEST(RequestLine, RefusesEveryMalformedRequestAsRequest) {
  // An unknown or repeated key refuses the whole request instead of being skipped. Numbers aren't
  // converted from strings, negatives or fractions. The array needs exactly six elements, so five
  // and seven both fail, and a second value after the first is refused even if it is valid by
  // itself.
  const char* refused[] = {
      "",
      "\n",
      R"({"operation":"sign-in","baseUrl":"https://example.com"})",
      R"({"operation":"sign-in","operation":"revoke"})",
      R"({"clientId":"abc"})",
      R"({"operation":null})",
      R"({"operation":"sign-in","timeoutSeconds":"60"})",
      R"({"operation":"sign-in","timeoutSeconds":-1})",
      R"({"operation":"sign-in","timeoutSeconds":1.5})",
      R"({"operation":"sign-in","clientId":7})",
      R"(["sign-in",null,null,null,null])",
      R"(["sign-in",null,null,null,null,null,null])",
      R"(["sign-in"])",
      R"("sign-in")",
      R"({"operation":"sign-in"} {"operation":"sign-in"})",
      R"({"operation":"sign-in"} x)",
  };
  for (const char* line : refused) {
    auto request = google_auth::parse_request(line);
    ASSERT_FALSE(request) << line;
    // Code and reason are compared together: every malformed line gives the same error, so the app
    // can't learn from it which rule was broken.
    EXPECT_EQ(request.error(), (google_auth::AuthError{ErrorCode::invalid_request, "request"}))
        << line;
  }
}

TEST(OutputLines, MembersInByteOrderWithTheCodesMessage) {
  // The message is looked up from the code, while the reason is passed through as it is.
  const google_auth::AuthError error{ErrorCode::invalid_request, "request"};
  EXPECT_EQ(models::json::dump(google_auth::failure(error)),
            R"({"code":"invalid_request","message":"The sign-in request was invalid.",)"
            R"("ok":false,"reason":"request","type":"result"})");
  // The argument only sets alreadyRevoked; a token that was revoked before is still reported with
  // ok true.
  EXPECT_EQ(models::json::dump(google_auth::revoked_line(true)),
            R"({"alreadyRevoked":true,"ok":true,"type":"result"})");
  // The ampersand and the non-ASCII letter are written as they are, not as escapes.
  EXPECT_EQ(models::json::dump(google_auth::authorize_line("http://x/?a=1&b=\u00e9")),
            "{\"type\":\"authorize\",\"url\":\"http://x/?a=1&b=\u00e9\"}");
}

TEST(OutputLines, EveryCodeHasItsUserText) {
  struct Case {
    ErrorCode code;
    // The spelling is what goes over the wire, so changing it breaks a reader that compares codes,
    // whereas the message is text for the user.
    const char* spelling;
    const char* message;
  } cases[] = {
      {ErrorCode::timeout, "timeout", "Sign-in timed out before the browser returned to Tarvik."},
      {ErrorCode::network, "network",
       "Google couldn't be reached. Make sure this Mac is online, then retry."},
      {ErrorCode::cancelled, "cancelled", "Sign-in was cancelled."},
      {ErrorCode::state_mismatch, "state_mismatch",
       "The browser returned a sign-in response that doesn't match this request."},
      {ErrorCode::profile_failed, "profile_failed", "Google didn't return your profile."},
      {ErrorCode::invalid_id_token, "invalid_id_token",
       "Google's identity token failed verification."},
      {ErrorCode::revocation_failed, "revocation_failed",
       "Google didn't confirm that access was revoked."},
      {ErrorCode::authorization_failed, "authorization_failed",
       "Google didn't authorize the sign-in."},
      {ErrorCode::token_exchange_failed, "token_exchange_failed",
       "Google rejected the sign-in code."},
      {ErrorCode::invalid_request, "invalid_request", "The sign-in request was invalid."},
  };
  for (const auto& c : cases) {
    // The reason "x" belongs to no code, which shows that the message depends on the code alone. A
    // new code needs its own row here.
    auto line = google_auth::failure({c.code, "x"});
    EXPECT_EQ(line["code"], c.spelling);
    EXPECT_EQ(line["message"], c.message);
  }
}

}  // namespace
