/*
 * Exercises how a transcription request is read from JSON and then checked. The read helper covers
 * the first stage, from text to record; valid builds a record directly for the second, where
 * check_dictation_id and check_recording run without JSON. check_recording answers with its first
 * fault, in the order language, dictionary, media type, encoded length, Base64, decoded size and
 * signature. On success it returns the decoded bytes with the upload's name, type and trimmed
 * dictionary.
 */
#include "dictation/transcriber/transcribe_request.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "models/ids.hpp"

namespace {

namespace json = models::json;
using dictation::TranscribeRequest;
using models::AppError;

const std::string kEbml = "\x1A\x45\xDF\xA3";

json::Read<TranscribeRequest> read(std::string_view body) {
  auto value = json::parse(body);
  // A parse failure is passed on as this function's own error, so a caller handles one result for
  // both stages.
  if (!value) return std::unexpected(value.error());
  return TranscribeRequest::from_json(*value, "");
}

// A request that passes every check but the one a case changes.
TranscribeRequest valid(std::string audio = kEbml + "opus") {
  TranscribeRequest r;
  r.audio_base64 = models::base64::encode(audio);
  r.mime_type = "audio/webm;codecs=opus";
  r.cleanup = true;
  return r;
}

TEST(TranscribeRequestRecord, OnlyTheFirstThreeMembersAreRequired) {
  auto r = read(R"({"audioBase64":"GkXfow==","mimeType":"audio/webm","cleanup":false})");
  ASSERT_TRUE(r) << r.error().text();
  // cleanup and the optional members keep their defaults here, so comparing whole records also
  // checks what an omitted member becomes. GkXfow== encodes the four signature bytes 1A 45 DF A3.
  TranscribeRequest expected;
  expected.audio_base64 = "GkXfow==";
  expected.mime_type = "audio/webm";
  EXPECT_EQ(*r, expected);
  EXPECT_EQ(r->language, "auto");
  EXPECT_EQ(r->purpose, dictation::Purpose::dictation);
}

TEST(TranscribeRequestRecord, EveryMemberReadsAndTheNullableOnesTakeNull) {
  // 18446744073709551615 is 2^64 - 1, the largest uint64_t. A reader that went through double
  // would round it to 2^64 and lose the exact value.
  auto r =
      read(R"({"audioBase64":"A","mimeType":"m","cleanup":true,"language":"de","dictionary":["x"],)"
           R"("targetId":"t1","durationMs":18446744073709551615,"instruction":true,)"
           R"("purpose":"practice","dictationId":"d1"})");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->language, "de");
  EXPECT_EQ(r->dictionary, std::vector<std::string>{"x"});
  EXPECT_EQ(r->target_id, "t1");
  EXPECT_EQ(r->duration_ms, UINT64_MAX);
  EXPECT_TRUE(r->instruction);
  EXPECT_EQ(r->purpose, dictation::Purpose::practice);
  EXPECT_EQ(r->dictation_id, "d1");

  // Null reads as an absent value for these three members. It is not a general way to ask for a
  // default: the refusal table below has null for language as an error.
  auto nulls =
      read(R"({"audioBase64":"A","mimeType":"m","cleanup":true,"targetId":null,"durationMs":null,)"
           R"("dictationId":null})");
  ASSERT_TRUE(nulls) << nulls.error().text();
  EXPECT_FALSE(nulls->target_id);
  EXPECT_FALSE(nulls->duration_ms);
  EXPECT_FALSE(nulls->dictation_id);
}

TEST(TranscribeRequestRecord, TheArrayFormHoldsTheValuesInOrderFromTheFirstThree) {
  auto three = read(R"(["GkXfow==","audio/webm",true])");
  ASSERT_TRUE(three) << three.error().text();
  EXPECT_EQ(three->audio_base64, "GkXfow==");
  EXPECT_TRUE(three->cleanup);
  EXPECT_EQ(three->language, "auto");

  // Position alone names the values, so null has to hold the place of targetId for 12 to land in
  // durationMs. Ten values fill the record; the refusal table covers two and eleven.
  auto all = read(R"(["A","m",false,"fr",["w"],null,12,true,"turn","d"])");
  ASSERT_TRUE(all) << all.error().text();
  EXPECT_EQ(all->language, "fr");
  EXPECT_EQ(all->dictionary, std::vector<std::string>{"w"});
  EXPECT_FALSE(all->target_id);
  EXPECT_EQ(all->duration_ms, 12u);
  EXPECT_TRUE(all->instruction);
  EXPECT_EQ(all->purpose, dictation::Purpose::turn);
  EXPECT_EQ(all->dictation_id, "d");
}

TEST(TranscribeRequestRecord, RefusesWhatDoesNotFit) {
  // A fault in a member's value, or an unknown member, is prefixed with the member's name; missing
  // and duplicate members are reported without a prefix.
  struct Case {
    std::string body;
    std::string reason;  // the start of the reader's text
  } cases[] = {
      {R"({"audioBase64":"A","mimeType":"m"})", "missing field `cleanup`"},
      {R"({"audioBase64":"A","mimeType":"m","cleanup":true,"extra":1})",
       "extra: unknown field `extra`, expected one of `audioBase64`"},
      {R"({"audioBase64":"A","audioBase64":"B","mimeType":"m","cleanup":true})",
       "duplicate field `audioBase64`"},
      {R"({"audioBase64":"A","mimeType":"m","cleanup":true,"language":null})",
       "language: invalid type: null"},
      {R"({"audioBase64":"A","mimeType":"m","cleanup":true,"purpose":"memo"})",
       "purpose: unknown variant `memo`"},
      {R"({"audioBase64":"A","mimeType":"m","cleanup":true,"durationMs":-1})",
       "durationMs: invalid value"},
      {R"({"audioBase64":"A","mimeType":"m","cleanup":"yes"})", "cleanup: invalid type"},
      {R"(["A","m"])", "invalid length 2"},
      {R"(["A","m",true,"auto",[],null,null,false,"dictation",null,1])", "invalid length 11"},
      {R"("A")", "invalid type"},
  };
  for (const auto& c : cases) {
    auto r = read(c.body);
    ASSERT_FALSE(r) << c.body;
    EXPECT_TRUE(r.error().text().starts_with(c.reason)) << c.body << " -> " << r.error().text();
  }
}

TEST(TranscribeRequestChecks, TheDictationIdIsOneToSixtyFourIdCharacters) {
  // An absent id is accepted but an empty one is not. Length is tested on both sides of its upper
  // bound, 64 against 65. Letters, digits, hyphen and underscore pass, while a dot, a space or é
  // does not.
  struct Case {
    std::optional<std::string> id;
    bool accepted;
  } cases[] = {
      {std::nullopt, true}, {"a", true},    {std::string(64, 'z'), true},
      {"Ab-09_x", true},    {"", false},    {std::string(65, 'z'), false},
      {"a.b", false},       {"a b", false}, {"\u00e9", false},
  };
  for (const auto& c : cases) {
    TranscribeRequest r = valid();
    r.dictation_id = c.id;
    auto checked = dictation::check_dictation_id(r);
    EXPECT_EQ(checked.has_value(), c.accepted) << c.id.value_or("<none>");
    if (!checked) {
      EXPECT_EQ(checked.error(), AppError::bad_request(dictation::kInvalidDictationId));
    }
  }
}

TEST(TranscribeRequestChecks, ARecordingThatPassesComesBackDecodedWithItsUpload) {
  TranscribeRequest r = valid(kEbml + "opus data");
  r.dictionary = {" Quinoa ", "New York"};
  auto checked = dictation::check_recording(r);
  ASSERT_TRUE(checked) << checked.error().message;
  EXPECT_EQ(*checked,
            (dictation::CheckedRecording{
                kEbml + "opus data", "dictation.webm", "audio/webm", {"Quinoa", "New York"}}));
}

TEST(TranscribeRequestChecks, TheFirstFaultInTheirOrderIsTheAnswer) {
  const AppError language = AppError::bad_request(dictation::kBadLanguage);
  const AppError dictionary = AppError::bad_request(dictation::kBadDictionaryEntry);
  const AppError media = AppError::bad_request(dictation::kUnsupportedAudio);
  const AppError too_large = AppError::bad_request(dictation::kRecordingTooLarge);
  const AppError base64 = AppError::bad_request(dictation::kInvalidBase64);
  const AppError size = AppError::bad_request(dictation::kBadRecordingSize);
  const AppError signature = AppError::bad_request(dictation::kSignatureMismatch);
  // The last byte, x, is 0x78. Its low four bits 1000 and two filler zeros give 100000, the letter
  // g. The letter h is 100001: it holds the same four data bits but sets a filler bit, so GkXfo3h=
  // is refused.
  const std::string good = models::base64::encode(kEbml + "x");  // "GkXfo3g="
  // Early rows keep later faults in place, so their result depends on order: the first has a bad
  // language, entry, type and Base64 at once. The 11,184,813 exclamation marks are one over the
  // length limit and not Base64 either, which shows that length is tested before decoding. Empty
  // text decodes to zero bytes and fails on size before signature.
  struct Case {
    std::string language;
    std::vector<std::string> dictionary;
    std::string mime;
    std::string audio_base64;
    AppError refusal;
  } cases[] = {
      {"EN", {""}, "audio/ogg", "!", language},
      {"en", {""}, "audio/ogg", "!", dictionary},
      {"en", {}, "audio/ogg", "!", media},
      {"en", {}, "audio/webm", std::string(11'184'813, '!'), too_large},
      {"en", {}, "audio/webm", "GkXfo3g", base64},           // padding left out
      {"en", {}, "audio/webm", "GkXfo3h=", base64},          // stray bits in the last character
      {"en", {}, "audio/webm", "GkXf o3g=", base64},         // white space
      {"en", {}, "audio/webm", "GkXfo3g=\n", base64},        // a line break at the end
      {"en", {}, "audio/webm", "GkXf-3g=", base64},          // the URL-safe alphabet
      {"en", {}, "audio/webm", "GkXfo3g=GkXfo3g=", base64},  // padding in the middle
      {"en", {}, "audio/webm", "", size},
      {"en", {}, "audio/wav", good, signature},
      {"en", {}, "audio/webm", models::base64::encode("RIFF....WAVE"), signature},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    TranscribeRequest r = valid();
    r.language = c.language;
    r.dictionary = c.dictionary;
    r.mime_type = c.mime;
    r.audio_base64 = c.audio_base64;
    auto checked = dictation::check_recording(r);
    ASSERT_FALSE(checked) << i;
    EXPECT_EQ(checked.error(), c.refusal) << i;
  }
}

TEST(TranscribeRequestChecks, EightMebibytesAreTheLargestRecording) {
  const size_t limit = dictation::kMaxRecordingBytes;
  // 8 MiB is 8,388,608 bytes: 2,796,202 groups of three with two bytes left over. That encodes to
  // 2,796,203 x 4 = 11,184,812 characters, the last one padding. The next byte takes the place of
  // the padding without adding length, so the size has to be checked again after decoding.
  std::string audio = kEbml + std::string(limit - kEbml.size(), 'a');
  TranscribeRequest r = valid(audio);
  ASSERT_EQ(r.audio_base64.size(), dictation::kMaxAudioBase64Chars);
  auto accepted = dictation::check_recording(r);
  ASSERT_TRUE(accepted) << accepted.error().message;
  EXPECT_EQ(accepted->audio.size(), limit);

  // One byte more still fits the Base64 limit (no padding), but not the recording limit.
  audio += 'a';
  r = valid(audio);
  ASSERT_EQ(r.audio_base64.size(), dictation::kMaxAudioBase64Chars);
  EXPECT_EQ(dictation::check_recording(r).error(),
            AppError::bad_request(dictation::kBadRecordingSize));

  // One byte more again needs more characters than the limit allows.
  audio += 'a';
  // 8,388,610 bytes need 2,796,204 groups, or 11,184,816 characters, four over the limit.
  r = valid(audio);
  EXPECT_EQ(dictation::check_recording(r).error(),
            AppError::bad_request(dictation::kRecordingTooLarge));
}

TEST(TranscribeRequestChecks, TheBase64LimitCountsCharactersNotBytes) {
  // Under the limit in characters though over it in bytes: the text is refused as Base64.
  TranscribeRequest r = valid();
  std::string text;
  // é is one character but two bytes in UTF-8, so the text has 11,184,812 characters, exactly the
  // limit, in 22,369,624 bytes. Counting bytes would give kRecordingTooLarge instead.
  for (size_t i = 0; i < dictation::kMaxAudioBase64Chars; ++i) text += "\u00e9";
  r.audio_base64 = std::move(text);
  EXPECT_EQ(dictation::check_recording(r).error(),
            AppError::bad_request(dictation::kInvalidBase64));
}

}  // namespace
