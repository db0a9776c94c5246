/*
 * Covers the checks made on a dictation before it is transcribed: a MIME type is resolved to an
 * upload name and canonical type, leading bytes are matched to that type, and the language and
 * dictionary are validated. Table rows pair an input with the exact value or error expected. Some
 * rows carry two faults at once, so they also fix the order in which the checks run.
 */
#include "dictation/transcriber/intake.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using models::AppError;

const AppError kBadLanguage = AppError::bad_request(dictation::kBadLanguage);
const AppError kTooMany = AppError::bad_request(dictation::kTooManyDictionaryEntries);
const AppError kBadEntry = AppError::bad_request(dictation::kBadDictionaryEntry);
const AppError kDuplicate = AppError::bad_request(dictation::kDuplicateDictionaryEntry);

// Trimming covers Unicode spaces such as U+00A0 and U+2003, and case is ignored in the type and
// the codec. audio/x-wav is an alias for the audio/wav upload, and the codec parameter is dropped
// from the result.
TEST(AudioFormat, KnownTypesInAnyCaseAndSpacingResolveToTheirUpload) {
  const dictation::AudioFormat webm{"dictation.webm", "audio/webm"};
  const dictation::AudioFormat wav{"dictation.wav", "audio/wav"};
  const dictation::AudioFormat mp4{"dictation.mp4", "audio/mp4"};
  struct Case {
    std::string text;
    dictation::AudioFormat format;
  } cases[] = {
      {"audio/webm", webm},
      {"  AUDIO/WebM; Codecs=OPUS \n", webm},
      {"audio/webm;codecs=opus", webm},
      {"\u00A0audio/wav\u2003", wav},
      {"audio/x-wav", wav},
      {"audio/mp4", mp4},
      {"audio/mp4;codecs=mp4a.40.2", mp4},
      {"Audio/MP4; codecs=MP4A.40.2", mp4},
  };
  for (const auto& c : cases) {
    auto format = dictation::audio_format(c.text);
    ASSERT_TRUE(format) << c.text;
    EXPECT_EQ(*format, c.format) << c.text;
  }
}

// Spacing inside the type is not normalised: one space after the semicolon passes in the test
// above, but two spaces, or one before the semicolon, are refused. The codec must also suit its
// container, so opus under audio/mp4 fails.
TEST(AudioFormat, AnyOtherTypeIsRefused) {
  const AppError refused = AppError::bad_request(dictation::kUnsupportedAudio);
  for (std::string text : {"", "audio/ogg", "audio/ogg;codecs=opus", "audio/webm;codecs=vp8",
                           "audio/webm;  codecs=opus", "audio/webm ;codecs=opus", "audio/mpeg",
                           "audio/wave", "audio/mp4;codecs=opus", "video/webm"}) {
    auto format = dictation::audio_format(text);
    ASSERT_FALSE(format) << text;
    EXPECT_EQ(format.error(), refused) << text;
  }
}

TEST(AudioSignature, TheBytesMustStartAsTheirFormatDoes) {
  const std::string ebml = "\x1A\x45\xDF\xA3";
  const std::string wave = "RIFF" + std::string(4, '\0') + "WAVE";
  // The ftyp tag sits at offset 4 and needs four more bytes behind it: these 12 bytes pass, the
  // first 11 do not, and a tag at offset 0 is refused.
  const std::string ftyp = std::string(4, '\0') + "ftypM4A ";
  struct Case {
    std::string mime;
    std::string bytes;
    bool accepted;
  } cases[] = {
      {"audio/webm", ebml, true},
      {"audio/webm", ebml + "rest", true},
      {"audio/webm", ebml.substr(0, 3), false},
      {"audio/webm", "RIFF", false},
      {"audio/wav", wave, true},
      {"audio/wav", "RIFF" + std::string(4, '\0') + "AVI ", false},
      {"audio/wav", wave.substr(0, 11), false},
      {"audio/wav", "RIFX" + wave.substr(4), false},
      {"audio/mp4", ftyp, true},
      {"audio/mp4", ftyp.substr(0, 11), false},
      {"audio/mp4", "ftyp" + std::string(8, '\0'), false},
      // Only the canonical types have signatures.
      {"audio/x-wav", wave, false},
      {"audio/ogg", "OggS" + std::string(8, '\0'), false},
      {"", ebml, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dictation::audio_signature(c.mime, c.bytes), c.accepted)
        << c.mime << " " << c.bytes.size();
}

TEST(TranscriptionPreferences, TheLanguageIsAutoOrTwoLowerCaseLetters) {
  for (std::string ok : {"auto", "en", "zh"})
    EXPECT_TRUE(dictation::transcription_preferences(ok, {})) << ok;
  for (std::string bad : {"EN", "En", "eng", "e", "", "Auto", "en-US", " en", "e1", "\u00e9n"}) {
    auto checked = dictation::transcription_preferences(bad, {});
    ASSERT_FALSE(checked) << bad;
    EXPECT_EQ(checked.error(), kBadLanguage) << bad;
  }
  // The language is checked before the dictionary.
  EXPECT_EQ(dictation::transcription_preferences("EN", {""}).error(), kBadLanguage);
}

TEST(TranscriptionPreferences, FiftyEntriesPassAndTheFiftyFirstFailsBeforeAnyEntryIsRead) {
  std::vector<std::string> fifty;
  for (int i = 0; i < 50; ++i) fifty.push_back("word" + std::to_string(i));
  auto checked = dictation::transcription_preferences("auto", fifty);
  ASSERT_TRUE(checked);
  EXPECT_EQ(*checked, fifty);

  // An empty entry and a case-insensitive duplicate come first, and the padding repeats x, so
  // reading the entries would turn up one of those faults. Getting kTooMany shows that the count
  // is tested first.
  std::vector<std::string> fifty_one = {"", "same", "SAME"};
  fifty_one.resize(51, "x");
  EXPECT_EQ(dictation::transcription_preferences("auto", fifty_one).error(), kTooMany);
}

TEST(TranscriptionPreferences, EntriesAreCheckedInOrderAndComeBackTrimmed) {
  const std::string emoji = "\U0001F600";  // two UTF-16 code units
  // Fifty emoji are 100 UTF-16 units but only 50 code points, and 200 bytes in UTF-8. This entry
  // passes and one more letter makes it fail, so the limit of 100 is counted in UTF-16 units.
  std::string fifty_emoji;
  for (int i = 0; i < 50; ++i) fifty_emoji += emoji;
  // Lower-casing leaves ß as it is, so Straße and STRASSE stay distinct; case folding, which turns
  // ß into ss, would make them duplicates. A space before 100 letters makes 101 units and is
  // refused, although the trimmed entry would fit.
  struct Case {
    std::vector<std::string> dictionary;
    std::optional<AppError> refusal;
    std::vector<std::string> trimmed = {};
  } cases[] = {
      {{"  Quinoa\u3000", "New York"}, std::nullopt, {"Quinoa", "New York"}},
      {{std::string(100, 'a')}, std::nullopt, {std::string(100, 'a')}},
      {{fifty_emoji}, std::nullopt, {fifty_emoji}},
      {{"caf\u00e9 ol\u00e9"}, std::nullopt, {"caf\u00e9 ol\u00e9"}},
      // Limits and characters count before trimming.
      {{std::string(101, 'a')}, kBadEntry},
      {{fifty_emoji + "a"}, kBadEntry},
      {{" " + std::string(100, 'a')}, kBadEntry},
      {{"\tword"}, kBadEntry},
      {{"two\nlines"}, kBadEntry},
      {{"del\x7f"}, kBadEntry},
      {{""}, kBadEntry},
      {{" \u00A0 "}, kBadEntry},
      // Equal ignoring case, with Unicode's full lower-casing.
      {{"Quinoa", " quinoa "}, kDuplicate},
      {{"\u00c9COLE", "\u00e9cole"}, kDuplicate},
      {{"Stra\u00dfe", "STRASSE"}, std::nullopt, {"Stra\u00dfe", "STRASSE"}},
      // The first fault in entry order wins.
      {{"a", "A", ""}, kDuplicate},
      {{"a", "", "A"}, kBadEntry},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    auto checked = dictation::transcription_preferences("en", c.dictionary);
    if (c.refusal) {
      ASSERT_FALSE(checked) << i;
      EXPECT_EQ(checked.error(), *c.refusal) << i;
    } else {
      // The streamed text is evaluated only when the assertion fails, so error() is not read from
      // a successful result.
      ASSERT_TRUE(checked) << i << ": " << checked.error().message;
      EXPECT_EQ(*checked, c.trimmed) << i;
    }
  }
}

TEST(Purpose, SpellingsAndTheDefaultLanguage) {
  namespace json = models::json;
  // Purpose is checked in both directions, value to text and text to value. The request reader
  // takes these same texts, so changing one changes the JSON it accepts.
  EXPECT_EQ(json::spelling(dictation::Purpose::practice), "practice");
  EXPECT_EQ(json::from_spelling<dictation::Purpose>("turn"), dictation::Purpose::turn);
  EXPECT_EQ(json::spelling(dictation::TranscriptionContext::wordForWord), "wordForWord");
  EXPECT_EQ(json::spelling(dictation::TranscriptionContext::general), "general");
  EXPECT_EQ(dictation::auto_language(), "auto");
}

}  // namespace
