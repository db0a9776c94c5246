/*
 * Checks how an error answer from the relay turns into the AppError an app user sees. A status and
 * a parsed JSON body go into relay_failure, whose status, code, text and retry time are compared
 * as one value. Reset dates take their own path, from text to seconds since 1970 to a day name in
 * the local zone, so the tests that expect a day pin TZ first. The last test goes through
 * read_relay_failure, which takes the raw body and may also write a notice to stdout. TZ and
 * stdout belong to the whole process, so whatever a test changes there has to be put back before
 * the next one relies on it.
 */
#include "cloud/relay_failure.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

namespace json = models::json;
using models::AppError;

// Runs with the process's local time zone set to `tz`, then puts the old one back.
class TimeZone {
 public:
  // The old value is copied into a string before setenv runs, because the pointer from getenv may
  // no longer be valid after the variable changes. tzset then makes the C library's local time
  // functions use the new zone.
  explicit TimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  // A variable that was not set has to be removed again, since TZ set to some value and no TZ at
  // all can mean different zones. The closing tzset is needed as well, or the C library could keep
  // the test's zone.
  ~TimeZone() {
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  // Holds no value when TZ was not set on entry, which is how the destructor chooses between
  // setenv and unsetenv.
  std::optional<std::string> old_;
};

// Starts in lower case and has no full stop because it is spliced into the middle or the end of
// longer sentences; each use adds its own punctuation.
const std::string kOwnKey = "add your own OpenAI key in Settings > Account";

// The body's code counts only together with its status: model_not_allowed changes the text for 400
// but not for 415, and device_revoked does so for 401 but not for 404. Codes and plan names are
// compared with case, so "Model_not_allowed" gets the general text and the plan "Pro" is still
// offered the upgrade.
TEST(RelayFailure, EveryStatusOfTheTable) {
  // The 402 rows expect "March 5" for midnight UTC; in a zone west of UTC the same moment falls on
  // March 4 and they would fail.
  TimeZone utc("UTC0");
  const std::string accept =
      "Tarvik AI couldn't accept this request. Try again, or " + kOwnKey + ".";
  const std::string busy_minute =
      "Tarvik AI is busy with this account's other requests. Try again in a minute.";
  // One member without braces, so that it can be joined into a larger object; the text before it
  // has to end in a comma.
  const std::string march5 = R"("resetsAt":"2026-03-05T00:00:00Z")";
  using C = models::ErrorCode;
  // The code tells callers what they may do: try a busy (after the seconds it names) or an
  // upstream failure again, send a refusal of the request's form again in a plainer form.
  struct Case {
    int status;
    std::string body;  // JSON text, or "" for none
    // The status of the resulting AppError, which can differ from the relay's: 400 becomes 502,
    // 409 becomes 503 and 413 becomes 400.
    uint16_t expected;
    std::string text;
    C code;
    // Set in just the rows whose retryAfterSeconds is usable. 1 and 3600 are taken over; 0, 3601,
    // 12.5, -5 and the string "30" are not, and those rows expect the "in a minute" text and no
    // number.
    std::optional<uint64_t> retry_after = std::nullopt;
  } cases[] = {
      {400, R"({"code":"model_not_allowed"})", 502,
       "Tarvik AI doesn't offer the model this request needs. To use it, " + kOwnKey + ".",
       C::not_found},
      {400, R"({"code":"Model_not_allowed"})", 502, accept, C::invalid},
      {400, "", 502, accept, C::invalid},
      {415, R"({"code":"model_not_allowed"})", 502, accept, C::invalid},
      {401, R"({"code":"device_revoked"})", 401,
       "This Mac was signed out of Tarvik. Sign in again in Settings > Account, or " + kOwnKey +
           ".",
       C::unavailable},
      {401, R"({"code":"expired"})", 401,
       "Tarvik didn't accept this Mac's sign-in. Sign in again in Settings > Account.",
       C::unavailable},
      {402, R"({"reason":"insufficient","plan":"pro",)" + march5 + "}", 402,
       "There isn't enough Tarvik AI allowance left for this request. It resets on March 5. Try "
       "something shorter, or " +
           kOwnKey + ".",
       C::unavailable},
      {402, R"({"reason":"insufficient","resetsAt":"soon"})", 402,
       "There isn't enough Tarvik AI allowance left for this request. Try something shorter, "
       "upgrade to Tarvik AI Pro, or " +
           kOwnKey + ".",
       C::unavailable},
      {402, R"({"reason":"held"})", 402,
       "The rest of your Tarvik AI allowance is held by a live voice session. Try again when it "
       "ends.",
       C::unavailable},
      {402, "", 402,
       "Your Tarvik AI allowance is used up until it resets. Upgrade to Tarvik AI Pro to keep "
       "going, "
       "or " +
           kOwnKey + ".",
       C::unavailable},
      {402, R"({"plan":"pro",)" + march5 + "}", 402,
       "Your Tarvik AI allowance is used up until March 5. To keep going now, " + kOwnKey + ".",
       C::unavailable},
      {402, R"({"plan":"Pro","reason":"other","resetsAt":5})", 402,
       "Your Tarvik AI allowance is used up until it resets. Upgrade to Tarvik AI Pro to keep "
       "going, "
       "or " +
           kOwnKey + ".",
       C::unavailable},
      {409, "", 503,
       "Your Tarvik account is being deleted, so Tarvik AI isn't available on this Mac. To keep "
       "going, " +
           kOwnKey + ".",
       C::unavailable},
      {413, "", 400, "This request is too large for Tarvik AI. Try a shorter recording or request.",
       C::invalid},
      {429, R"({"retryAfterSeconds":3600})", 429,
       "Tarvik AI is busy with this account's other requests. Try again in 3600 seconds.", C::busy,
       3600},
      {429, R"({"retryAfterSeconds":1})", 429,
       "Tarvik AI is busy with this account's other requests. Try again in 1 seconds.", C::busy, 1},
      {429, R"({"retryAfterSeconds":0})", 429, busy_minute, C::busy},
      {429, R"({"retryAfterSeconds":3601})", 429, busy_minute, C::busy},
      {429, R"({"retryAfterSeconds":12.5})", 429, busy_minute, C::busy},
      {429, R"({"retryAfterSeconds":-5})", 429, busy_minute, C::busy},
      {429, R"({"retryAfterSeconds":"30"})", 429, busy_minute, C::busy},
      {502, "", 502, "Tarvik AI couldn't get an answer from OpenAI. Try again.", C::upstream},
      {504, "", 502, "Tarvik AI couldn't get an answer from OpenAI. Try again.", C::upstream},
      {503, R"({"code":"hosted_ai_disabled"})", 503,
       "Tarvik AI is switched off for a short while. To keep going, " + kOwnKey + ".",
       C::unavailable},
      {503, R"({"code":"hosted_ai_unavailable"})", 503,
       "Tarvik AI can't start this right now. Try again in a few minutes.", C::upstream},
      {503, R"({"code":7})", 503, "Tarvik AI is unavailable right now. Try again shortly.",
       C::upstream},
      {500, "", 502, "Tarvik AI returned an error. Try again later.", C::upstream},
      {404, R"({"code":"device_revoked"})", 502, "Tarvik AI returned an error. Try again later.",
       C::upstream},
  };
  for (const auto& c : cases) {
    // A row without a body passes JSON null, so relay_failure is also tried with something that is
    // not an object.
    json::Value body = nullptr;
    // The parse result is dereferenced without a check, so a body added to the table has to be
    // valid JSON.
    if (!c.body.empty()) body = *json::parse(c.body);
    AppError expected(c.code, c.text, c.expected);
    // The constructor takes code, text and status but not the retry time, which is set separately
    // so that the comparison covers it too.
    expected.retry_after = c.retry_after;
    EXPECT_EQ(cloud::relay_failure(static_cast<uint16_t>(c.status), body), expected)
        << c.status << " " << c.body;
  }
}

// A reset moment is first turned into an absolute time, using any offset in the text, and then
// into a day of the local zone.
TEST(RelayFailure, ResetDaysFollowTheLocalCalendar) {
  {
    // The block ends this guard's life, so the former zone is back before the next guard saves and
    // replaces it.
    TimeZone utc("UTC0");
    EXPECT_EQ(cloud::reset_day("2026-03-05T00:00:00Z"), "March 5");
    EXPECT_EQ(cloud::reset_day("2026-12-31"), "December 31");
    // The day is checked against 31 and not against the month's length. 2026 is not a leap year,
    // so February 31 is three days after February 28 and comes out as March 3.
    EXPECT_EQ(cloud::reset_day("2026-02-31"), "March 3");
    EXPECT_EQ(cloud::reset_day("March"), std::nullopt);
  }
  // EST5 is five hours behind UTC with no summer time, so midnight UTC on March 5 is 19:00 on
  // March 4.
  TimeZone west("EST5");
  EXPECT_EQ(cloud::reset_day("2026-03-05T00:00:00Z"), "March 4");
  // The offset makes this 09:59:59 UTC, which is 04:59:59 on January 1 in this zone. If the offset
  // were ignored, the result would be 23:59:59 on December 31.
  EXPECT_EQ(cloud::reset_day("2026-01-01T04:59:59-05:00"), "January 1");
}

// A date alone means midnight UTC, and an offset is subtracted: 1970-01-02T00:00:00+01:00 is
// 86,400 - 3,600 = 82,800. Fractions are dropped, and second 60 is accepted and runs into the next
// day, while 61 is refused. The offset's digits have no range check, so +99:99 is counted as 99
// hours and 99 minutes.
TEST(RelayFailure, IsoSeconds) {
  struct Case {
    std::string text;
    // No value means the text is refused, which differs from 0, the valid answer for 1970-01-01.
    std::optional<int64_t> seconds;
  } cases[] = {
      {"1970-01-01", 0},
      {"1970-01-02T00:00:00+01:00", 82'800},
      {"1969-12-31", -86'400},
      {"2026-01-01T10:00Z", 1'767'261'600},
      {"2026-01-01T23:59:60.999Z", 1'767'312'000},
      {"2026-01-01T23:59:59.Z", 1'767'311'999},
      {"2026-01-01Z", 1'767'225'600},
      {"2026-01-01-02:30", 1'767'234'600},
      {"2026-01-01T10:00:00+99:99", 1'767'261'600 - 99 * 3600 - 99 * 60},
      {"2026-01-01T10", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"2026-00-10", std::nullopt},
      {"2026-01-32", std::nullopt},
      {"2026-01-01 10:00", std::nullopt},
      {"2026-01-01T24:00Z", std::nullopt},
      {"2026-01-01T10:60Z", std::nullopt},
      {"2026-01-01T10:00:61Z", std::nullopt},
      {"2026-01-01T10:00:0Z", std::nullopt},
      {"2026-01-01T10:00z", std::nullopt},
      {"2026-01-01T10:00+0100", std::nullopt},
      {"2026-1-01", std::nullopt},
      {"2026-01-0", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(cloud::iso_seconds(c.text), c.seconds) << c.text;
}

TEST(RelayFailure, TheErrorBodyIsReadToSixteenKibibytesAtMost) {
  cloud::RelayErrorBody body;
  EXPECT_TRUE(body.take(std::string(16'000, 'a')));
  // 16,000 + 384 = 16,384 bytes, so this piece fills the body exactly to the limit and is still
  // accepted.
  EXPECT_TRUE(body.take(std::string(384, 'b')));
  EXPECT_FALSE(body.take("c"));
  // With the body full, even an empty piece is answered with false, so a reader can stop at the
  // first false.
  EXPECT_FALSE(body.take(""));
  // The refused "c" left nothing behind: the size is still exactly the limit.
  EXPECT_EQ(body.bytes().size(), cloud::kRelayErrorBodyLimit);
}

// There is no status or body to go by here, so the transport's outcome alone picks the words.
TEST(RelayFailure, UnansweredRelayRequests) {
  EXPECT_EQ(cloud::unreachable(net::Outcome::timed_out),
            AppError::unreachable("Tarvik took too long to answer. Try again."));
  EXPECT_EQ(
      cloud::unreachable(net::Outcome::unreachable),
      AppError::unreachable("Could not reach Tarvik. Make sure this Mac is online, then retry."));
}

TEST(RelayFailure, OnlyTheFirst401WithTheSwitchOnWritesTheNotice) {
  auto loud = cloud::Hosted::create("https://relay.example");
  loud.sign_in_notice = true;
  // Copied after the switch is set, so the copy has it on too; both also look at the same
  // revoked_notice flag.
  auto copy = loud;
  testing::internal::CaptureStdout();
  // A 402 neither writes the notice nor uses it up, otherwise the 401 that follows would be
  // silent.
  EXPECT_EQ(cloud::read_relay_failure(402, "", loud).status, 402);
  EXPECT_EQ(cloud::read_relay_failure(401, R"({"code":"device_revoked"})", loud).status, 401);
  // A body that is not JSON still gives a 401. It adds no second line because the first 401
  // already set the shared flag.
  EXPECT_EQ(cloud::read_relay_failure(401, "not json", copy).status, 401);
  // Reading the captured text also ends the capture, which has to happen before the next
  // CaptureStdout.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "{\"state\":\"revoked\",\"type\":\"hosted-sign-in\"}\n");

  auto quiet = cloud::Hosted::create("https://relay.example");
  testing::internal::CaptureStdout();
  (void)cloud::read_relay_failure(401, "", quiet);
  // The 401 before this set the flag although the switch was off, so turning the switch on
  // afterwards does not bring the missed notice back.
  quiet.sign_in_notice = true;
  (void)cloud::read_relay_failure(401, "", quiet);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(quiet.revoked_notice->load());
}

}  // namespace
