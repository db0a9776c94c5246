// The debrief request: its record, its checks in their order, and the transcription hints.

#include "debrief/request.hpp"

#include <gtest/gtest.h>

namespace {

using namespace debrief;
namespace json = models::json;

// Checks a debrief request in two steps, first whether its JSON can be read into the record, then
// whether validate() accepts the values, and after that the hints made for transcription. The
// tests start from the smallest request that passes, which is read from JSON so that the record's
// own defaults are in place. A validation case changes that request and expects either a pass or
// one exact message. Where a request breaks two rules, the message shows which check comes first.
ExtractRequest minimal() {
  auto read = json::read<ExtractRequest>(
      *json::parse(R"({"audioBase64":"GkXfow==","mimeType":"audio/webm","now":"Wed 14 May, 10:00",)"
                   R"("today":"2025-05-14"})"));
  EXPECT_TRUE(read) << read.error().text();
  return *read;
}

TEST(DebriefRequest, TheFourRequiredKeysAreEnough) {
  ExtractRequest r = minimal();
  EXPECT_TRUE(r.validate());
  EXPECT_EQ(r.timeZone, "");
  EXPECT_EQ(r.callApp, "");
  // Zero stands for "not given" here and for the duration below, and it passes validation.
  EXPECT_EQ(r.callMinutes, 0u);
  EXPECT_EQ(r.durationMs, 0u);
  EXPECT_TRUE(r.already.empty());
  EXPECT_TRUE(r.names.empty());
  // The default is the word "auto"; an empty language is refused by validate().
  EXPECT_EQ(r.language, "auto");
  // These fail while being read, before validate() is reached: a missing "today", an unknown key,
  // and a negative number for an unsigned field.
  for (const char* body :
       {R"({"audioBase64":"x","mimeType":"audio/webm","now":"n"})",
        R"({"audioBase64":"x","mimeType":"audio/webm","now":"n","today":"t","extra":1})",
        R"({"audioBase64":"x","mimeType":"audio/webm","now":"n","today":"t","callMinutes":-1})"})
    EXPECT_FALSE(json::read<ExtractRequest>(*json::parse(body))) << body;
}

// Limits are tested in pairs, the last value that passes and the first that does not: 240'000 ms
// is exactly four minutes and 1440 minutes a full day. A time of spaces only gets past the check
// for an invalid time and is refused by the one that asks for the date. 2025-02-29 has the right
// form but is no real day, as 2025 is not a leap year.
TEST(DebriefRequest, ChecksInTheirOrder) {
  using Change = void (*)(ExtractRequest&);
  struct Case {
    // A plain function pointer is enough because none of the lambdas captures anything.
    Change change;
    const char* message;  // none: passes
  } cases[] = {
      {[](ExtractRequest& r) { r.mimeType = "audio/ogg"; },
       "Dictation supports WebM, WAV and MP4 audio recordings."},
      {[](ExtractRequest& r) {
         // Two rules are broken at once, and the answer is about the type, so the type is checked
         // before the recording's size.
         r.mimeType = "audio/ogg";
         r.audioBase64 = "";
       },
       "Dictation supports WebM, WAV and MP4 audio recordings."},
      {[](ExtractRequest& r) { r.audioBase64 = ""; },
       "A debrief recording must be between 1 byte and 8 MiB."},
      {[](ExtractRequest& r) { r.durationMs = 240'000; }, nullptr},
      {[](ExtractRequest& r) { r.durationMs = 240'001; },
       "A debrief recording can be up to four minutes."},
      {[](ExtractRequest& r) { r.now = std::string(80, 'n'); }, nullptr},
      {[](ExtractRequest& r) { r.now = std::string(81, 'n'); }, "The debrief time is invalid."},
      {[](ExtractRequest& r) { r.now = "a\tb"; }, "The debrief time is invalid."},
      {[](ExtractRequest& r) { r.now = "   "; }, "The debrief needs today's date."},
      {[](ExtractRequest& r) { r.today = "2025-02-29"; }, "The debrief needs today's date."},
      {[](ExtractRequest& r) { r.today = "2025-5-14"; }, "The debrief needs today's date."},
      {[](ExtractRequest& r) { r.timeZone = "America/Argentina/Buenos_Aires"; }, nullptr},
      {[](ExtractRequest& r) { r.timeZone = "UTC+05"; }, nullptr},
      {[](ExtractRequest& r) { r.timeZone = "Europe/ Paris"; },
       "The debrief time zone is invalid."},
      {[](ExtractRequest& r) { r.callApp = std::string(41, 'z'); }, "The debrief app is invalid."},
      {[](ExtractRequest& r) { r.callMinutes = 1440; }, nullptr},
      {[](ExtractRequest& r) { r.callMinutes = 1441; }, "The debrief call length is invalid."},
      {[](ExtractRequest& r) { r.already.assign(24, "x"); }, nullptr},
      {[](ExtractRequest& r) { r.already.assign(25, "x"); }, "The debrief list is too long."},
      {[](ExtractRequest& r) { r.already = {std::string(161, 'l')}; },
       "The debrief list is invalid."},
      {[](ExtractRequest& r) { r.language = "de"; }, nullptr},
      {[](ExtractRequest& r) { r.language = "pt"; }, nullptr},
      {[](ExtractRequest& r) { r.language = "DE"; },
       "The debrief language must be auto or a two-letter code."},
      {[](ExtractRequest& r) { r.language = "deu"; },
       "The debrief language must be auto or a two-letter code."},
      {[](ExtractRequest& r) { r.language = ""; },
       "The debrief language must be auto or a two-letter code."},
      {[](ExtractRequest& r) { r.names.assign(30, "n"); }, nullptr},
      {[](ExtractRequest& r) { r.names.assign(31, "n"); }, "The debrief takes up to 30 names."},
      {[](ExtractRequest& r) { r.names = {"a\nb"}; }, "The debrief name is invalid."},
  };
  for (const Case& c : cases) {
    // A fresh request for each case, so that one change cannot affect the next.
    ExtractRequest r = minimal();
    c.change(r);
    auto checked = r.validate();
    if (!c.message) {
      EXPECT_TRUE(checked) << checked.error().message;
      continue;
    }
    ASSERT_FALSE(checked) << c.message;
    // Compares the whole error, so its kind must be a bad request as well.
    EXPECT_EQ(checked.error(), models::AppError::bad_request(c.message));
  }
}

TEST(DebriefRequest, HintsAreNamesFirstEachOnce) {
  // Entries are trimmed and compared without regard to case, and the first spelling wins, so
  // "Velka" also keeps out "vElka" from the words. The empty entry and the one of 101 characters
  // are left out.
  EXPECT_EQ(hints({" Velka ", "VELKA", "velka", "", std::string(101, 'n')}, {"vElka", "Ostrel"}),
            (std::vector<std::string>{"Velka", "Ostrel"}));
  std::vector<std::string> names, words;
  for (int i = 0; i < 30; ++i) names.push_back("name" + std::to_string(i));
  for (int i = 0; i < 50; ++i) words.push_back("word" + std::to_string(i));
  auto all = hints(names, words);
  // The list stops at 50. The 30 names go in first and leave room for 20 of the 50 words, so word0
  // is at index 30 and word19 is the last.
  ASSERT_EQ(all.size(), 50u);
  EXPECT_EQ(all[29], "name29");
  EXPECT_EQ(all[30], "word0");
  EXPECT_EQ(all[49], "word19");
}

}  // namespace
