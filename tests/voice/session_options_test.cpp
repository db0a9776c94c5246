/*
 * Checks how the body of a voice session request becomes options or a refusal. from_body looks at
 * the size, then parses, then wants an object, then checks the names and types of its members, and
 * last the values in the order voice, speed, languages. The first failing step decides the
 * message. A body of no bytes is accepted and gives the same defaults as a default-constructed
 * object. validate can also be called alone on options filled in by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "voice/session_options.hpp"

using voice::VoiceSessionOptions;

namespace {

void expect_defaults(const VoiceSessionOptions& o) {
  EXPECT_EQ(o.voice, "cedar");
  EXPECT_EQ(o.voiceSpeed, 1.0);
  EXPECT_FALSE(o.preview);
  EXPECT_TRUE(o.languages.empty());
}

}  // namespace

TEST(VoiceSessionOptions, EmptyBodyAndEmptyObjectGiveTheDefaults) {
  // string_view() is a body of no bytes, which is accepted; spaces without an object are refused
  // in RefusalsInTheirOrder.
  for (std::string_view body :
       {std::string_view(), std::string_view("{}"), std::string_view(" { } \n")}) {
    auto read = VoiceSessionOptions::from_body(body);
    ASSERT_TRUE(read) << body;
    expect_defaults(*read);
  }
  expect_defaults(VoiceSessionOptions{});
}

TEST(VoiceSessionOptions, ReadsEveryMember) {
  auto read = VoiceSessionOptions::from_body(
      R"({"voice":"marin","voiceSpeed":1.25,"preview":true,"languages":["de","ja"]})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->voice, "marin");
  EXPECT_EQ(read->voiceSpeed, 1.25);
  EXPECT_TRUE(read->preview);
  EXPECT_EQ(read->languages, (std::vector<std::string>{"de", "ja"}));

  // The speed is compared as a number, not as text: "1e0" is 1 and "150e-2" is 1.5, both
  // supported.
  for (std::string_view speed : {"1", "1.0", "0.5", "0.75", "1.5", "1e0", "150e-2"}) {
    auto r =
        VoiceSessionOptions::from_body(std::string(R"({"voiceSpeed":)") + std::string(speed) + "}");
    EXPECT_TRUE(r) << speed;
  }
}

TEST(VoiceSessionOptions, BodySizeLimitComesBeforeParsing) {
  // Exactly 2,048 bytes of valid settings, padded with white space inside the object.
  std::string fits = "{" + std::string(2046, ' ') + "}";
  ASSERT_EQ(fits.size(), 2048u);
  EXPECT_TRUE(VoiceSessionOptions::from_body(fits));

  // One more space gives 1 + 2047 + 1 = 2,049 bytes, the first size refused. The JSON is otherwise
  // valid, so only the size can be the reason.
  std::string over = "{" + std::string(2047, ' ') + "}";
  auto refused = VoiceSessionOptions::from_body(over);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Voice session settings are too large.");

  // Not JSON at all, but too large is said first.
  refused = VoiceSessionOptions::from_body(std::string(2049, 'x'));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Voice session settings are too large.");
}

TEST(VoiceSessionOptions, RefusalsInTheirOrder) {
  struct Case {
    std::string body;
    std::string message;
  };
  const std::string invalid = "Invalid voice session settings.";
  const std::string not_object = "Voice session settings must be an object.";
  const std::string voice = "Choose a supported Tarvik voice.";
  const std::string speed = "Choose a supported voice speed.";
  // Some bodies have two problems, to fix the order. "nova" with speed 2 names the voice; speed
  // 0.6 with a repeated "de" names the speed, although `languages` comes first in the text. A
  // repeated member is invalid even when both values are supported, but inside an array the outer
  // type is reported instead. An unknown member such as `speed` is invalid too.
  const Case cases[] = {
      {"   ", invalid},
      {"{", invalid},
      {"{} {}", invalid},
      {"[]", not_object},
      {"null", not_object},
      {"\"cedar\"", not_object},
      {"3", not_object},
      {R"([{"voice":"a","voice":"b"}])", not_object},
      {R"({"voice":null})", invalid},
      {R"({"voice":"cedar","voice":"ash"})", invalid},
      {R"({"speed":1})", invalid},
      {R"({"voiceSpeed":"1"})", invalid},
      {R"({"voiceSpeed":null})", invalid},
      {R"({"preview":"yes"})", invalid},
      {R"({"languages":"de"})", invalid},
      {R"({"languages":["de",1]})", invalid},
      {R"({"languages":null})", invalid},
      {R"({"voice":"Cedar"})", voice},
      {R"({"voice":""})", voice},
      {R"({"voice":"nova","voiceSpeed":2})", voice},
      {R"({"voiceSpeed":1.1})", speed},
      {R"({"voiceSpeed":2})", speed},
      {R"({"voiceSpeed":-1})", speed},
      {R"({"voiceSpeed":1.5,"languages":["de","ja","fr-FR","it"]})",
       "Choose up to three reply languages."},
      {R"({"languages":["en"]})", "Choose reply languages from Tarvik's list."},
      {R"({"languages":["de","de"]})", "Each reply language can be chosen once."},
      {R"({"voice":"verse","languages":["de","de"],"voiceSpeed":0.6})", speed},
  };
  for (const Case& c : cases) {
    auto read = VoiceSessionOptions::from_body(c.body);
    ASSERT_FALSE(read) << c.body;
    EXPECT_EQ(read.error().message, c.message) << c.body;
    EXPECT_EQ(read.error().status, 400) << c.body;
  }
}

TEST(VoiceSessionOptions, ValidateCoversEveryVoice) {
  VoiceSessionOptions options;
  for (const char* v :
       {"alloy", "ash", "ballad", "cedar", "coral", "echo", "marin", "sage", "shimmer", "verse"}) {
    options.voice = v;
    EXPECT_TRUE(options.validate()) << v;
  }
  // Names are matched whole, so a trailing space turns a supported voice into an unknown one.
  options.voice = "cedar ";
  EXPECT_FALSE(options.validate());
}
