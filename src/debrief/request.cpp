/*
 * Checks a debrief request before its audio is decoded and gathers the words that help the
 * transcription. validate() runs its checks in a fixed order and returns the first failure, so a
 * request with several faults gets one message. hints() merges the request's names with the
 * personal dictionary into one short list without repeats.
 */
#include "debrief/request.hpp"

#include <algorithm>
#include <set>

#include "debrief/text.hpp"
#include "dictation/transcriber/intake.hpp"
#include "models/text.hpp"

namespace debrief {

namespace text = models::text;

namespace {

constexpr size_t kHintChars = 100;

bool has_control(std::string_view s) {
  for (size_t i = 0; i < s.size();)
    if (text::is_control(text::next_char(s, i))) return true;
  return false;
}

// At most `n` characters and no control character.
bool plain(std::string_view s, size_t n) {
  return text::char_count(s) <= n && !has_control(s);
}

models::Status refuse(std::string_view message) {
  return std::unexpected(models::AppError::bad_request(message));
}

models::Status invalid(std::string_view what) {
  return refuse("The debrief " + std::string(what) + " is invalid.");
}

// An empty zone passes, since timeZone may be left out of the body.
bool time_zone_ok(std::string_view zone) {
  return zone.size() <= 64 && std::all_of(zone.begin(), zone.end(),
                                          [](char c) { return text::is_ascii_alnum(c, "+-/_"); });
}

bool language_ok(std::string_view language) {
  return language == "auto" ||
         (language.size() == 2 && std::all_of(language.begin(), language.end(),
                                              [](char c) { return c >= 'a' && c <= 'z'; }));
}

}  // namespace

models::Status ExtractRequest::validate() const {
  if (auto format = dictation::audio_format(mimeType); !format)
    return std::unexpected(std::move(format).error());
  // The limit is the padded base64 length of 8 MiB: 8,388,608 bytes make 2,796,203 groups of up to
  // three bytes, at 4 characters each 11,184,812.
  if (audioBase64.empty() || text::char_count(audioBase64) > kLongestAudioBase64)
    return refuse("A debrief recording must be between 1 byte and 8 MiB.");
  if (durationMs > kLongestRecordingMs)
    return refuse("A debrief recording can be up to four minutes.");
  if (!plain(now, 80)) return invalid("time");
  // plain() accepts empty text, so a blank time has to be caught here; date() also turns down
  // impossible days such as 2025-02-30.
  if (text::is_blank(now) || !date(today)) return refuse("The debrief needs today's date.");
  if (!time_zone_ok(timeZone)) return refuse("The debrief time zone is invalid.");
  if (!plain(callApp, 40)) return invalid("app");
  if (callMinutes > 1440) return refuse("The debrief call length is invalid.");
  if (already.size() > kMaxAlready) return refuse("The debrief list is too long.");
  for (const std::string& item : already)
    if (!plain(item, 160)) return invalid("list");
  if (!language_ok(language))
    return refuse("The debrief language must be auto or a two-letter code.");
  if (names.size() > kMaxNames) return refuse("The debrief takes up to 30 names.");
  for (const std::string& name : names)
    if (!plain(name, 60)) return invalid("name");
  return {};
}

models::json::Read<ExtractRequest> ExtractRequest::from_json(const models::json::Value& v,
                                                             const std::string& path) {
  return models::json::read_record<ExtractRequest>(v, path);
}

std::vector<std::string> hints(const std::vector<std::string>& names,
                               const std::vector<std::string>& dictionary) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  // The first spelling wins: the name " Anna " followed by the dictionary word "anna" gives just
  // "Anna". A candidate that is empty or too long returns before it reaches `seen`, so `seen`
  // holds exactly the lower-case forms of what is in `out`.
  const auto take = [&](std::string_view candidate) {
    if (out.size() >= kMaxHints || candidate.empty() || text::char_count(candidate) > kHintChars)
      return;
    if (!seen.insert(text::to_lower(candidate)).second) return;
    out.emplace_back(candidate);
  };
  // Names go first, so when the 50 places run out it is dictionary words that are dropped.
  for (const std::string& name : names) take(text::trim(name));
  for (const std::string& word : dictionary) take(word);
  return out;
}

}  // namespace debrief
