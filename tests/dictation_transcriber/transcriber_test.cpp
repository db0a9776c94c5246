/*
 * Runs transcribe against a fake model service and checks both directions: the multipart form that
 * goes out and the text or error that comes back. A test scripts an answer for the path, makes a
 * client over the fake and runs a job; sent_form then reads a recorded request back. Requests are
 * found by position, so the index must follow the order of the calls.
 */
#include "dictation/transcriber/transcriber.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "provider/transcription.hpp"
#include "support/model_client_fixture.hpp"

namespace {

using namespace testing_support;
using dictation::TranscriptionContext;
using models::AppError;

const std::string kPath = "/v1/audio/transcriptions";
const std::string kEbml = "\x1A\x45\xDF\xA3";

dictation::transcriber::Job job(const provider::OpenAi& client, std::vector<std::string> hints,
                                TranscriptionContext context) {
  // Job is filled by position, so these values must stay in the order of its fields.
  return {kEbml + "opus", client, "audio/webm", "dictation.webm", "de", std::move(hints), context};
}

std::vector<MultipartPart> sent_form(const FakeModelService& fake, size_t index) {
  auto request = fake.requests().at(index);
  auto parts = parse_multipart(request.header("content-type").value_or(""), request.body);
  // EXPECT is used because ASSERT needs a function that returns void. A form that cannot be parsed
  // yields an empty list, and lookups of required parts then fail in the test.
  EXPECT_TRUE(parts);
  return parts.value_or(std::vector<MultipartPart>{});
}

// The pointer leads into the caller's vector and holds only while that vector lives unchanged;
// null means that no part has the name.
const MultipartPart* part_named(const std::vector<MultipartPart>& parts, std::string_view name) {
  for (const auto& p : parts)
    if (p.name == name) return &p;
  return nullptr;
}

std::vector<std::string> keywords(const std::vector<MultipartPart>& parts) {
  std::vector<std::string> out;
  for (const auto& p : parts)
    if (p.name == "keywords[]") out.push_back(p.data);
  return out;
}

TEST(Transcriber, TheRecordingHintsAndPromptChoiceReachTheModelService) {
  TestLedger ledger;
  FakeModelService fake;
  fake.script(kPath, ScriptedAnswer::json(200, R"({"text":"hallo"})"));
  auto client = direct(fake, ledger);

  auto text = dictation::transcriber::transcribe(
      job(client, {"Quinoa", "Zoë"}, TranscriptionContext::wordForWord));
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text, "hallo");
  auto parts = sent_form(fake, 0);
  const auto* file = part_named(parts, "file");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->data, kEbml + "opus");
  EXPECT_EQ(file->file_name, "dictation.webm");
  EXPECT_EQ(file->content_type, "audio/webm");
  ASSERT_TRUE(part_named(parts, "languages[]"));
  EXPECT_EQ(part_named(parts, "languages[]")->data, "de");
  ASSERT_TRUE(part_named(parts, "prompt"));
  EXPECT_EQ(part_named(parts, "prompt")->data, provider::kWordForWordPrompt);
  auto sent = keywords(parts);
  // The hints come last, after whatever other keywords are sent, so the test looks at the tail.
  // This size check keeps end() - 2 within the list.
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(sent.end() - 2, sent.end()),
            (std::vector<std::string>{"Quinoa", "Zoë"}));

  ASSERT_TRUE(dictation::transcriber::transcribe(job(client, {}, TranscriptionContext::general)));
  auto general = sent_form(fake, 1);
  EXPECT_FALSE(part_named(general, "prompt"));
  for (const auto& k : keywords(general)) EXPECT_NE(k, "Quinoa");
}

TEST(Transcriber, TheAnswersTextIsTrimmedAndAnAnswerWithoutATextStringIs503) {
  const AppError no_text = AppError::unavailable(dictation::transcriber::kNoText);
  // Text of white space alone succeeds with an empty string, while null, a number or a missing
  // member gives kNoText. The escapes inside the raw strings are left for the JSON reader to
  // decode.
  struct Case {
    std::string answer;
    models::Result<std::string> result;
  } cases[] = {
      {R"({"text":"  Hello there.\n"})", "Hello there."},
      {R"({"text":"\u00a0\u3000 \t"})", ""},
      {R"({"text":"ok","usage":{"seconds":3}})", "ok"},
      {R"({"text":null})", std::unexpected(no_text)},
      {R"({"text":42})", std::unexpected(no_text)},
      {R"({"transcript":"hi"})", std::unexpected(no_text)},
      {R"(["text"])", std::unexpected(no_text)},
      {R"("text")", std::unexpected(no_text)},
  };
  TestLedger ledger;
  for (const auto& c : cases) {
    FakeModelService fake;
    fake.script(kPath, ScriptedAnswer::json(200, c.answer));
    auto client = direct(fake, ledger);
    EXPECT_EQ(dictation::transcriber::transcribe(job(client, {}, TranscriptionContext::general)),
              c.result)
        << c.answer;
  }
}

TEST(Transcriber, TheClientsFailurePassesUnchanged) {
  TestLedger ledger;
  for (int status : {401, 429, 500}) {
    FakeModelService fake;
    fake.script(kPath, ScriptedAnswer::json(status, R"({"error":{"message":"no"}})"));
    auto client = direct(fake, ledger);
    // The same request goes straight to the client, and its error is the expected one, so the test
    // needs no copy of how a status maps to an AppError.
    provider::TranscriptionRequest same;
    same.audio = kEbml + "opus";
    same.mime_type = "audio/webm";
    same.file_name = "dictation.webm";
    same.language = "de";
    auto expected = client.transcribe(same);
    ASSERT_FALSE(expected) << status;
    auto text = dictation::transcriber::transcribe(job(client, {}, TranscriptionContext::general));
    ASSERT_FALSE(text) << status;
    EXPECT_EQ(text.error(), expected.error()) << status;
  }
}

}  // namespace
