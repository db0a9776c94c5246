// Screen notes: the picture check, the request the model gets, and what of its answer is kept.

#include "voice_memory/screen.hpp"

#include <gtest/gtest.h>

#include <string>

#include "models/text.hpp"
#include "support/fake_model_service.hpp"
#include "support/model_client_fixture.hpp"
#include "support/model_replies.hpp"

namespace {

using namespace voice_memory;
using testing_support::FakeModelService;
using testing_support::ScriptedAnswer;
using testing_support::TestLedger;
using testing_support::replies::answer_reply;
namespace json = models::json;

// The check looks at the prefix, the alphabet and the length, so a payload this short is enough
// for the tests that need a picture.
const std::string kPng = "data:image/png;base64,iVBORw0KGgo=";

// The picture is checked as text and not decoded: "ab=cd" passes although its padding sits in the
// middle. The prefix must be in lower case; spaces, line breaks and the URL-safe characters - and
// _ are refused, and so is an empty payload. The limit counts the payload alone, so
// kLongestScreenBase64 characters after the prefix still pass.
TEST(ScreenImage, OnlyPngAndJpegDataUrlsOfTheBase64Alphabet) {
  struct Case {
    std::string url;
    bool ok;
  } cases[] = {
      {kPng, true},
      {"data:image/jpeg;base64,/9j/4AAQ", true},
      {"data:image/png;base64,ab=cd", true},
      {"data:image/png;base64,", false},
      {"data:image/gif;base64,R0lGOD", false},
      {"data:image/webp;base64,UklG", false},
      {"DATA:IMAGE/PNG;BASE64,iVBO", false},
      {"data:image/png;base64,iV BO", false},
      {"data:image/png;base64,iV\nBO", false},
      {"data:image/png;base64,iV-B_O", false},
      {"data:image/png;base64," + std::string(kLongestScreenBase64, 'A'), true},
      {"data:image/png;base64," + std::string(kLongestScreenBase64 + 1, 'A'), false},
  };
  for (const Case& c : cases) {
    auto checked = image_data_url(c.url);
    // Only the first 40 characters are printed, since the longest cases would flood the output.
    EXPECT_EQ(checked.has_value(), c.ok) << c.url.substr(0, 40);
    if (!c.ok) {
      EXPECT_EQ(checked.error(),
                models::AppError::bad_request("The screen image is invalid or too large."));
    }
  }
}

// share() runs the whole path from the picture check through the model call to the stored note.
// Its defaults make a valid call, so a test states only what it varies.
class Screen : public ::testing::Test {
 protected:
  models::Result<ScreenNote> share(std::optional<std::string> question, std::string key = "sk-t",
                                   std::string url = kPng) {
    return remember_screen(memory, testing_support::direct(fake, ledger, key), "gpt-6-luna",
                           app::RememberScreen{std::move(url), std::move(question)});
  }
  // back() needs at least one request, so this is for use after a share() that reached the model.
  json::Value last_body() const { return *json::parse(fake.requests().back().body); }

  FakeModelService fake;
  TestLedger ledger;
  VoiceMemory memory = VoiceMemory::memory();
};

TEST_F(Screen, TheSentenceIsKeptAsANote) {
  fake.script("/v1/responses", answer_reply("Mail is open\n\nwith a draft to Ann."));
  // Line breaks and runs of spaces become single spaces and the ends are trimmed, in the question
  // as in the answer, so this goes out as "What is this?".
  auto note = share("  What is\nthis? ");
  ASSERT_TRUE(note) << note.error().message;
  EXPECT_EQ(note->text, "Mail is open with a draft to Ann.");
  EXPECT_EQ(json::dump(json::write(*note)), R"({"at":)" + std::to_string(note->at) +
                                                R"(,"text":"Mail is open with a draft to Ann."})");

  json::Value expected{
      {"input",
       json::Value::array({json::Value{
           {"content",
            json::Value::array(
                {json::Value{{"text", "The person asked: What is this?"}, {"type", "input_text"}},
                 json::Value{{"detail", "low"}, {"image_url", kPng}, {"type", "input_image"}}})},
           {"role", "user"}}})},
      {"instructions", std::string(kScreenInstructions)},
      {"max_output_tokens", 400},
      {"model", "gpt-6-luna"},
      {"reasoning", json::Value{{"effort", "low"}}},
      {"store", false},
  };
  // The dumped text is compared, not the parsed values, so the order of the members counts and an
  // extra one fails the test.
  EXPECT_EQ(fake.requests()[0].body, json::dump(expected));
  EXPECT_EQ(ledger.last().trigger, receipt::Trigger::memory);

  // The same sentence again: one note, kept with its first time, answered with the new one.
  auto again = share(std::nullopt);
  ASSERT_TRUE(again);
  ASSERT_EQ(memory.snapshot().screens.size(), 1u);
  EXPECT_EQ(memory.snapshot().screens[0].at, note->at);
  // Without a question the text says only that a screen was shared; a blank question, as in the
  // next test, counts as none.
  EXPECT_EQ(last_body()["input"][0]["content"][0]["text"], "The person shared this screen.");
}

TEST_F(Screen, TheQuestionIsOneLineOfAtMost500Characters) {
  fake.script("/v1/responses", answer_reply("A page."));
  ASSERT_TRUE(share(" \n "));
  EXPECT_EQ(last_body()["input"][0]["content"][0]["text"], "The person shared this screen.");
  // The limit applies to the question alone: 500 of the 800 characters follow the fixed words.
  ASSERT_TRUE(share(std::string(800, 'q')));
  EXPECT_EQ(last_body()["input"][0]["content"][0]["text"],
            "The person asked: " + std::string(500, 'q'));
}

TEST_F(Screen, AnswersThatAreNotKept) {
  // Four causes share this message, while an incomplete answer has its own. The bare word "base64"
  // is enough for a refusal, even in a plain sentence, and so is an unbroken run of 61 characters.
  const std::string unusable = "The screen description was empty or unusable; nothing was saved.";
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    models::AppError error;
  } cases[] = {
      {"incomplete", answer_reply("A page.", "incomplete"),
       models::AppError::unavailable("The screen could not be described; nothing was saved.")},
      {"no text", ScriptedAnswer::json(200, R"({"status":"completed","output":[]})"),
       models::AppError::unavailable(unusable)},
      {"a data URL", answer_reply("It shows data:image/png;base64,AAAA"),
       models::AppError::unavailable(unusable)},
      {"base64", answer_reply("A base64 blob."), models::AppError::unavailable(unusable)},
      {"a long token", answer_reply("Token " + std::string(61, 'k')),
       models::AppError::unavailable(unusable)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.script("/v1/responses", c.answer);
    auto note = share(std::nullopt);
    ASSERT_FALSE(note);
    EXPECT_EQ(note.error(), c.error);
  }
  // Stands after the loop, so it covers all five refusals at once.
  EXPECT_TRUE(memory.snapshot().screens.empty());

  // The spaces at 50, 110 and so on up to 410 leave runs of at most 59 letters, but the run after
  // the last one has 96. That would be refused as a long token, so the answer must be cut to 300
  // characters before its tokens are checked.
  fake.script("/v1/responses", answer_reply(std::string(500, 'w')
                                                .insert(50, " ")
                                                .insert(110, " ")
                                                .insert(170, " ")
                                                .insert(230, " ")
                                                .insert(290, " ")
                                                .insert(350, " ")
                                                .insert(410, " ")));
  auto cut = share(std::nullopt);
  ASSERT_TRUE(cut);
  EXPECT_EQ(models::text::char_count(cut->text), 300u);
}

TEST_F(Screen, ThePictureIsCheckedBeforeTheKey) {
  // This call has two problems, no key and a GIF, and status 400 shows that the picture is the one
  // reported. The next call has a good picture and a blank key, which counts as none; neither
  // reaches the model.
  auto bad = share(std::nullopt, "", "data:image/gif;base64,R0lG");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().status, 400);
  auto keyless = share(std::nullopt, " ");
  ASSERT_FALSE(keyless);
  EXPECT_EQ(keyless.error(), models::AppError::unavailable(
                                 "Add an OpenAI API key before Tarvik can remember screens."));
  EXPECT_EQ(fake.request_count(), 0u);
}

TEST_F(Screen, TheFortyFirstNoteDropsTheEarliest) {
  // The texts differ because a repeated sentence would not add a note. They run from "Screen 0" to
  // "Screen 40", and with room for 40 the first one goes.
  for (int i = 0; i < 41; ++i)
    ASSERT_TRUE(memory.remember_screen("Screen " + std::to_string(i), models::now_ms()));
  auto screens = memory.snapshot().screens;
  ASSERT_EQ(screens.size(), 40u);
  EXPECT_EQ(screens.front().text, "Screen 1");
}

}  // namespace
