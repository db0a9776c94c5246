#include "provider/transcription.hpp"

#include <gtest/gtest.h>

#include "receipt/row.hpp"
#include "support/model_client_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using namespace testing_support;
using testing_support::MultipartPart;

// A canonical 44-byte WAV header with the given byte rate, followed by `data` bytes.
std::string wav(uint32_t byte_rate, size_t data) {
  std::string out = "RIFF" + std::string(4, '\0') + "WAVE" + "fmt ";
  out.resize(44, '\0');
  for (int i = 0; i < 4; ++i) out[28 + i] = static_cast<char>((byte_rate >> (8 * i)) & 0xff);
  out += std::string(data, 'x');
  return out;
}

provider::TranscriptionRequest recording(std::string language = "en", bool word_for_word = false) {
  provider::TranscriptionRequest r;
  r.audio = "webm-bytes";
  r.mime_type = "audio/webm";
  r.file_name = "dictation.webm";
  r.language = std::move(language);
  r.words = {"Quinoa"};
  r.word_for_word = word_for_word;
  return r;
}

// The (name, value) pairs of the text parts and the file part's name, in form order.
std::vector<std::pair<std::string, std::string>> fields(const std::vector<MultipartPart>& parts) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& p : parts) out.emplace_back(p.name, p.file_name ? "<file>" : p.data);
  return out;
}

std::vector<MultipartPart> sent_form(const testing_support::RecordedRequest& r) {
  auto parts = testing_support::parse_multipart(r.header("content-type").value_or(""), r.body);
  EXPECT_TRUE(parts);
  return parts.value_or(std::vector<MultipartPart>{});
}

const std::vector<std::string> kCommands = {"semicolon",    "open parenthesis", "close parenthesis",
                                            "open quote",   "close quote",      "new line",
                                            "new paragraph"};

std::vector<std::pair<std::string, std::string>> keyword_fields(std::vector<std::string> extra = {
                                                                    "Quinoa"}) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& k : kCommands) out.emplace_back("keywords[]", k);
  for (const auto& k : extra) out.emplace_back("keywords[]", k);
  return out;
}

TEST(Transcription, KeywordsPutFreeCommandsFirstAndKeepTheCallersOwnSpelling) {
  EXPECT_EQ(
      provider::transcription_keywords({"  Quinoa ", "quinoa", "", "New Line"}),
      (std::vector<std::string>{"semicolon", "open parenthesis", "close parenthesis", "open quote",
                                "close quote", "new paragraph", "Quinoa", "New Line"}));
  std::vector<std::string> sixty;
  for (int i = 0; i < 60; ++i) sixty.push_back("word" + std::to_string(i));
  auto list = provider::transcription_keywords(sixty);
  ASSERT_EQ(list.size(), 50u);
  EXPECT_EQ(list[6], "new paragraph");
  EXPECT_EQ(list[7], "word0");
  EXPECT_EQ(list[49], "word42");
  // Lower-casing follows Unicode: the second spelling is the same word.
  EXPECT_EQ(provider::transcription_keywords({"ÉCOLE", "école"}).size(), 8u);
}

TEST(Transcription, DurationsForTheRelay) {
  struct Case {
    std::string mime;
    std::string audio;
    std::string text;
  } cases[] = {
      {"audio/wav", wav(32'000, 20'000), "0.625"},
      {"audio/wav", wav(0, 20'000), "5.011"},
      {"audio/webm", std::string(100, 'x'), "0.100"},
      {"audio/webm", std::string(4'000'000, 'x'), "600.000"},
      {"audio/wav", "RIFX" + wav(32'000, 20'000).substr(4), "5.011"},
      {"audio/x-wav", wav(32'000, 20'000), "5.011"},
      {"audio/wav", wav(32'000, 0).substr(0, 43), "0.100"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(provider::transcription_duration(c.mime, c.audio), c.text)
        << c.mime << " " << c.audio.size();
}

TEST(Transcription, MediaTypes) {
  for (std::string ok :
       {"audio/webm", "audio/webm;codecs=opus", "audio/mp4; a=\"b; c\"", "audio/wav"})
    EXPECT_TRUE(provider::is_media_type(ok)) << ok;
  for (std::string bad : {"", "audio", "audio/", "/webm", "audio/webm\r\nX: 1", "audio /webm",
                          "audio/webm; a", "audio/webm; a=\"b"})
    EXPECT_FALSE(provider::is_media_type(bad)) << bad;
}

TEST(Transcription, TheDirectFormHasNoDurationAndAutoSendsNoLanguage) {
  TestLedger ledger;
  FakeModelService fake;
  fake.script("/v1/audio/transcriptions", ScriptedAnswer::json(200, R"({"text":"hi","extra":1})"));
  LedgerView since(ledger);
  auto answer = direct(fake, ledger).transcribe(recording("de", true));
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(models::json::dump(*answer), R"({"text":"hi","extra":1})");
  ASSERT_EQ(since.added(), 1u);
  auto row = ledger.last();
  EXPECT_EQ(row.kind, receipt::CallKind::transcription);
  EXPECT_EQ(row.model, "gpt-transcribe");

  auto r = fake.requests().at(0);
  EXPECT_EQ(r.target, "/v1/audio/transcriptions");
  EXPECT_EQ(r.header("authorization"), "Bearer sk-test-key");
  auto parts = sent_form(r);
  auto expected = std::vector<std::pair<std::string, std::string>>{
      {"model", "gpt-transcribe"},
      {"file", "<file>"},
      {"languages[]", "de"},
      {"prompt", std::string(provider::kWordForWordPrompt)}};
  for (auto& k : keyword_fields()) expected.push_back(k);
  EXPECT_EQ(fields(parts), expected);
  ASSERT_GE(parts.size(), 2u);
  EXPECT_EQ(parts[1].data, "webm-bytes");
  EXPECT_EQ(parts[1].content_type, "audio/webm");
  EXPECT_EQ(parts[1].header_lines.at(0),
            "Content-Disposition: form-data; name=\"file\"; filename=\"dictation.webm\"");

  auto automatic = direct(fake, ledger).transcribe(recording("auto"));
  ASSERT_TRUE(automatic);
  auto auto_fields = fields(sent_form(fake.requests().at(1)));
  expected = {{"model", "gpt-transcribe"}, {"file", "<file>"}};
  for (auto& k : keyword_fields()) expected.push_back(k);
  EXPECT_EQ(auto_fields, expected);
}

TEST(Transcription, TheRelayGetsTheDurationAndOnePlainRetryWhenItCannotAcceptTheForm) {
  TestLedger ledger;
  FakeModelService fake;
  fake.script("/api/v1/audio/transcriptions",
              std::vector<ScriptedAnswer>{ScriptedAnswer::json(415, "{}"),
                                          ScriptedAnswer::json(200, R"({"text":"ok"})")});
  LedgerView since(ledger);
  auto request = recording("fr", true);
  request.audio = std::string(10'000, 'a');
  auto answer = hosted(fake, ledger).transcribe(request);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ((*answer)["text"], "ok");
  EXPECT_EQ(since.added(), 1u);
  EXPECT_TRUE(ledger.last().ok);

  auto sent = fake.requests();
  ASSERT_EQ(sent.size(), 2u);
  auto first = std::vector<std::pair<std::string, std::string>>{
      {"model", "gpt-transcribe"},
      {"file", "<file>"},
      {"languages[]", "fr"},
      {"prompt", std::string(provider::kWordForWordPrompt)}};
  for (auto& k : keyword_fields()) first.push_back(k);
  first.emplace_back("duration_seconds", "2.500");
  EXPECT_EQ(fields(sent_form(sent[0])), first);
  auto second = std::vector<std::pair<std::string, std::string>>{
      {"model", "gpt-transcribe"}, {"file", "<file>"}, {"language", "fr"}};
  for (auto& k : keyword_fields()) second.push_back(k);
  second.emplace_back("duration_seconds", "2.500");
  EXPECT_EQ(fields(sent_form(sent[1])), second);
  EXPECT_EQ(sent_form(sent[1]).at(1).data, request.audio);
  EXPECT_EQ(sent[1].header("authorization"), "Bearer " + kDeviceToken);
}

TEST(Transcription, OnlyTheRelaysCannotAcceptAnswerIsRetried) {
  TestLedger ledger;
  FakeModelService fake;
  struct Case {
    bool hosted;
    int status;
    size_t requests;
  } cases[] = {{true, 402, 1}, {true, 400, 2}, {false, 400, 1}};
  for (const auto& c : cases) {
    FakeModelService f;
    f.script(c.hosted ? "/api/v1/audio/transcriptions" : "/v1/audio/transcriptions",
             ScriptedAnswer::json(c.status, "{}"));
    LedgerView since(ledger);
    auto answer = (c.hosted ? hosted(f, ledger) : direct(f, ledger)).transcribe(recording());
    EXPECT_FALSE(answer);
    EXPECT_EQ(f.request_count(), c.requests) << c.status;
    EXPECT_EQ(since.added(), 1u);
  }
}

TEST(Transcription, AnUnusableMediaTypeIsRefusedBeforeMeteringOrSending) {
  TestLedger ledger;
  FakeModelService fake;
  for (std::string mime : {"", "audio", "audio/webm\r\nX-Injected: 1"}) {
    auto request = recording();
    request.mime_type = mime;
    LedgerView since(ledger);
    auto answer = direct(fake, ledger).transcribe(request);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), models::AppError::bad_request("Unsupported dictation audio format."));
    EXPECT_EQ(since.added(), 0u);
  }
  EXPECT_EQ(fake.request_count(), 0u);
}

TEST(Transcription, AFileNameFromOutsideCannotBreakOutOfItsHeader) {
  TestLedger ledger;
  FakeModelService fake;
  fake.script("/v1/audio/transcriptions", ScriptedAnswer::json(200, R"({"text":""})"));
  auto request = recording();
  request.file_name = "a\".webm\r\nContent-Type: text/html";
  ASSERT_TRUE(direct(fake, ledger).transcribe(request));
  auto parts = sent_form(fake.requests().at(0));
  ASSERT_GE(parts.size(), 2u);
  EXPECT_EQ(parts[1].header_lines,
            (std::vector<std::string>{"Content-Disposition: form-data; name=\"file\"; "
                                      "filename=\"a_.webm__Content-Type: text/html\"",
                                      "Content-Type: audio/webm"}));
}

}  // namespace
