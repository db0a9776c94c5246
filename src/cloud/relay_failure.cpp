/*
 * Turns a failed relay answer into an error with a sentence for the user. read_relay_failure()
 * parses the gathered body and lets relay_failure() choose by status, then by the body's code or
 * reason; on 401 it also raises the flag shared by the client's copies. Allowance errors name a
 * reset day, which goes from ISO text through iso_seconds() to Unix seconds and then through
 * reset_day() to a local month and day. A body that is missing or malformed still gives an error,
 * chosen by status alone.
 */
#include "cloud/relay_failure.hpp"

#include <ctime>

#include "stdout_lines/stdout_lines.hpp"

namespace cloud {

namespace {

using models::AppError;
using models::json::Value;

constexpr std::string_view kOwnKey = "add your own OpenAI key in Settings > Account";
constexpr std::string_view kReachText =
    "Could not reach Tarvik. Make sure this Mac is online, then retry.";
constexpr std::string_view kSlowText = "Tarvik took too long to answer. Try again.";
constexpr std::string_view kMonths[] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};

using models::ErrorCode;

// An error of the mapping, whose status the relay's contract fixes.
AppError error(ErrorCode code, uint16_t status, std::string_view message) {
  return AppError{code, message, status};
}

using models::json::member;

std::string string_member(const Value& body, std::string_view key) {
  const Value* v = member(body, key);
  // A missing member and one of another type both give an empty string, so the comparisons in
  // relay_failure() simply fail and the general wording for the status is used.
  return (v && v->is_string()) ? v->get<std::string>() : std::string();
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::optional<int> digits(std::string_view text, size_t at, size_t count) {
  // The length is checked before any character is read, so callers may ask for a field that runs
  // past the end and get none.
  if (text.size() < at + count) return std::nullopt;
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (!is_digit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Days from 1970-01-01 in the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  // January and February count as months of the previous year, which puts the leap day at the end
  // of the counted year. For 1970-01-01 y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4
  // * 146097 + 135080 is 719468, so the result is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// (month 1-12, day 1-31) of a day count from 1970-01-01.
std::pair<int, int> civil_month_day(int64_t z) {
  // Undoes days_from_civil() without the year. Day 0 gives era 4, doe 135080, yoe 369, doy 306 and
  // mp 10, which comes back as month 1, day 1.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {m, d};
}

int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  // C++ division rounds toward zero, so a negative inexact quotient is lowered by one: -1 second
  // over 86400 is day -1, not day 0.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::string allowance_insufficient(bool pro, const std::optional<std::string>& day) {
  std::string text = "There isn't enough Tarvik AI allowance left for this request.";
  if (day) text += " It resets on " + *day + ".";
  text += " Try something shorter, ";
  // The list of suggestions is joined here, so each branch has to end in "or " for the key advice
  // that follows.
  text += pro ? "or " : "upgrade to Tarvik AI Pro, or ";
  text += kOwnKey;
  text += ".";
  return text;
}

std::string allowance_used_up(bool pro, const std::optional<std::string>& day) {
  std::string text =
      "Your Tarvik AI allowance is used up until " + day.value_or("it resets") + ". ";
  if (pro)
    text += "To keep going now, " + std::string(kOwnKey) + ".";
  else
    text += "Upgrade to Tarvik AI Pro to keep going, or " + std::string(kOwnKey) + ".";
  return text;
}

}  // namespace

AppError relay_failure(uint16_t status, const Value& body) {
  const std::string code = string_member(body, "code");
  // Any other plan, or none, gets the wording that offers the upgrade.
  const bool pro = string_member(body, "plan") == "pro";
  std::optional<std::string> day;
  if (const Value* resets = member(body, "resetsAt"); resets && resets->is_string())
    day = reset_day(resets->get_ref<const std::string&>());

  switch (status) {
    case 400:
      if (code == "model_not_allowed")
        return error(ErrorCode::not_found, 502,
                     "Tarvik AI doesn't offer the model this request needs. To use it, " +
                         std::string(kOwnKey) + ".");
      [[fallthrough]];
    case 415:
      // The request as it was formed: the one relay refusal a plainer form of it may pass.
      return error(ErrorCode::invalid, 502,
                   std::string(kCouldNotAccept) + " Try again, or " + std::string(kOwnKey) + ".");
    case 401:
      if (code == "device_revoked")
        return error(ErrorCode::unavailable, 401,
                     "This Mac was signed out of Tarvik. Sign in again in Settings > Account, or " +
                         std::string(kOwnKey) + ".");
      return error(ErrorCode::unavailable, 401,
                   "Tarvik didn't accept this Mac's sign-in. Sign in again in Settings > Account.");
    case 402: {
      const std::string reason = string_member(body, "reason");
      // Spent or held until a reset or the end of a voice session: no short wait lifts it, so
      // it is not a rate limit to try again after.
      if (reason == "insufficient")
        return error(ErrorCode::unavailable, 402, allowance_insufficient(pro, day));
      if (reason == "held")
        return error(
            ErrorCode::unavailable, 402,
            "The rest of your Tarvik AI allowance is held by a live voice session. Try again "
            "when it ends.");
      // Any other reason, also a missing one, is reported as a used-up allowance.
      return error(ErrorCode::unavailable, 402, allowance_used_up(pro, day));
    }
    case 409:
      return error(
          ErrorCode::unavailable, 503,
          "Your Tarvik account is being deleted, so Tarvik AI isn't available on this Mac. To "
          "keep going, " +
              std::string(kOwnKey) + ".");
    case 413:
      return error(ErrorCode::invalid, 400,
                   "This request is too large for Tarvik AI. Try a shorter recording or request.");
    case 429: {
      // Only a whole, non-negative number counts; a fraction or a text falls to "a minute".
      const Value* retry = member(body, "retryAfterSeconds");
      std::optional<uint64_t> seconds;
      if (retry && retry->is_number_unsigned()) seconds = retry->get<uint64_t>();
      if (retry && retry->is_number_integer() && retry->get<int64_t>() >= 0)
        seconds = static_cast<uint64_t>(retry->get<int64_t>());
      // Zero or more than 3600 is treated like no number at all: the text says "a minute" and no
      // seconds are passed on. A value of 90 appears in the sentence and in the error.
      if (seconds && *seconds >= 1 && *seconds <= 3600)
        return AppError::busy(
            "Tarvik AI is busy with this account's other requests. Try again in " +
                std::to_string(*seconds) + " seconds.",
            *seconds);
      return AppError::busy(
          "Tarvik AI is busy with this account's other requests. Try again in a minute.");
    }
    case 502:
    case 504:
      return AppError::upstream("Tarvik AI couldn't get an answer from OpenAI. Try again.");
    case 503:
      if (code == "hosted_ai_disabled")
        return AppError::unavailable(
            "Tarvik AI is switched off for a short while. To keep going, " + std::string(kOwnKey) +
            ".");
      if (code == "hosted_ai_unavailable")
        return error(ErrorCode::upstream, 503,
                     "Tarvik AI can't start this right now. Try again in a few minutes.");
      // Reached for a 503 with an unknown code or none. Like the case above it carries the
      // upstream code, while the switched-off case uses AppError::unavailable.
      return error(ErrorCode::upstream, 503,
                   "Tarvik AI is unavailable right now. Try again shortly.");
    default:
      return AppError::upstream("Tarvik AI returned an error. Try again later.");
  }
}

bool RelayErrorBody::take(std::string_view chunk) {
  if (full_) return false;
  // A chunk is taken whole or not at all: after 16,000 bytes a chunk of 500 would make 16,500,
  // above 16,384, and is dropped. full_ then stays set, so a later small chunk can't be joined on
  // after a gap.
  if (bytes_.size() + chunk.size() > kRelayErrorBodyLimit) {
    full_ = true;
    return false;
  }
  bytes_.append(chunk);
  return true;
}

AppError read_relay_failure(uint16_t status, std::string_view body, const Hosted& hosted) {
  // Stays null when the body doesn't parse, and the lookups in relay_failure() then find no
  // members.
  Value parsed = nullptr;
  if (auto v = models::json::parse(body, models::json::Duplicates::keep_last))
    parsed = std::move(*v);
  AppError mapped = relay_failure(status, parsed);
  if (status == 401 && hosted.revoked_notice) {
    // exchange() sets the flag and returns its old value in one step, so of several requests
    // failing at once just one sees false and may write the notice. The flag is set for any 401,
    // whatever its code, and also when sign_in_notice is off.
    bool was_set = hosted.revoked_notice->exchange(true);
    if (!was_set && hosted.sign_in_notice) write_signed_out_notice();
  }
  return mapped;
}

AppError unreachable(net::Outcome outcome) {
  return AppError::unreachable(outcome == net::Outcome::timed_out ? kSlowText : kReachText);
}

std::optional<int64_t> iso_seconds(std::string_view text) {
  // The size test has to come first, as it makes the reads at 4 and 7 valid.
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31)
    return std::nullopt;
  int64_t value = days_from_civil(*year, *month, *day) * 86'400;
  // A date alone means midnight UTC, which may be the day before in local time.
  if (text.size() == 10) return value;

  size_t at = 10;
  if (text[at] == 'T') {
    auto hours = digits(text, 11, 2);
    if (!hours || text.size() < 14 || text[13] != ':') return std::nullopt;
    auto minutes = digits(text, 14, 2);
    if (!minutes || *hours > 23 || *minutes > 59) return std::nullopt;
    int seconds = 0;
    // Just past "HH:MM"; seconds are optional, and a fraction is read only after them.
    at = 16;
    if (at < text.size() && text[at] == ':') {
      auto s = digits(text, at + 1, 2);
      // 60 is allowed for a leap second and simply added, so 23:59:60 equals 00:00:00 of the next
      // day.
      if (!s || *s > 60) return std::nullopt;
      seconds = *s;
      at += 3;
      if (at < text.size() && text[at] == '.') {
        // The digits of a fraction are skipped and don't change the result.
        ++at;
        while (at < text.size() && is_digit(text[at])) ++at;
      }
    }
    value += *hours * 3600 + *minutes * 60 + seconds;
  }
  // Whatever is left must be nothing, "Z" or a six-character offset. Other trailing text fails the
  // whole value, and so does a separator other than "T" before a time.
  std::string_view rest = text.substr(at);
  if (rest.empty() || rest == "Z") return value;
  if (rest.size() != 6 || (rest[0] != '+' && rest[0] != '-') || rest[3] != ':') return std::nullopt;
  auto oh = digits(rest, 1, 2), om = digits(rest, 4, 2);
  if (!oh || !om) return std::nullopt;
  int64_t offset = *oh * 3600 + *om * 60;
  // The text holds local time, so an offset ahead of UTC is taken off: 01:00 at +02:00 is 23:00
  // UTC on the day before.
  return rest[0] == '+' ? value - offset : value + offset;
}

std::optional<std::string> reset_day(std::string_view resets_at) {
  auto seconds = iso_seconds(resets_at);
  if (!seconds) return std::nullopt;
  int month = 0, day = 0;
  std::time_t t = static_cast<std::time_t>(*seconds);
  std::tm local{};
  // localtime_r returns null when it can't convert the time. The range checks also keep the month
  // index below within kMonths.
  if (localtime_r(&t, &local) && local.tm_mon >= 0 && local.tm_mon <= 11 && local.tm_mday >= 1 &&
      local.tm_mday <= 31) {
    month = local.tm_mon + 1;
    day = local.tm_mday;
  } else {
    // Floor division keeps times before 1970 on their own UTC day.
    std::tie(month, day) = civil_month_day(floor_div(*seconds, 86'400));
  }
  return std::string(kMonths[month - 1]) + " " + std::to_string(day);
}

void write_signed_out_notice() {
  models::json::Sorted notice = models::json::Sorted::object();
  notice["state"] = "revoked";
  notice["type"] = "hosted-sign-in";
  (void)stdout_lines::emit(notice);
}

}  // namespace cloud
