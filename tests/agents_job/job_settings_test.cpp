#include "agents/job/job_settings.hpp"

#include <gtest/gtest.h>

#include <string>

namespace job = agents::job;
using models::AppError;

namespace {

models::json::Read<job::JobSettings> read(std::string_view text) {
  auto value = models::json::parse(text);
  if (!value) return std::unexpected(value.error());
  return models::json::read<job::JobSettings>(*value);
}

std::string sites_json(size_t n) {
  std::string out = "[";
  for (size_t i = 0; i < n; ++i)
    out += (i ? ",\"" : "\"") + std::string("https://site") + std::to_string(i) + ".example\"";
  return out + "]";
}

}  // namespace

TEST(JobSettings, AnEmptyObjectReadsAsTheDefaults) {
  auto s = read("{}");
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(*s, job::JobSettings{});
  EXPECT_EQ(s->segment_steps, 40u);
  EXPECT_EQ(s->segment_minutes, 20u);
  EXPECT_TRUE(s->read_web);
  EXPECT_TRUE(s->upload_sites.empty());
  EXPECT_EQ(s->not_now_minutes, 30u);
  EXPECT_EQ(models::json::dump(models::json::write(*s)),
            R"({"segmentSteps":40,"segmentMinutes":20,"readWeb":true,"uploadSites":[],)"
            R"("notNowMinutes":30})");
}

TEST(JobSettings, TheReaderRefusesWhatIsNotTheRecord) {
  for (const char* text :
       {R"({"readWeb":false,"colour":"red"})", R"({"readWeb":false,"readWeb":true})",
        R"({"segmentSteps":null})", R"({"uploadSites":"https://a.example"})",
        R"({"notNowMinutes":-1})", "[]"}) {
    EXPECT_FALSE(read(text)) << text;
  }
  auto only_web = read(R"({"readWeb":false})");
  ASSERT_TRUE(only_web);
  job::JobSettings expected;
  expected.read_web = false;
  EXPECT_EQ(*only_web, expected);
}

TEST(JobSettings, ValidateChecksEachLimitInOrder) {
  const std::string steps = "Steps before asking must be between 5 and 200.";
  const std::string minutes = "Minutes before asking must be between 2 and 240.";
  const std::string not_now = "A Not now can hold for at most 240 minutes.";
  const std::string sites = "The list of upload sites is invalid.";
  struct Case {
    std::string body;
    std::string error;  // empty: passes
  } cases[] = {
      {R"({"segmentSteps":5})", ""},
      {R"({"segmentSteps":200})", ""},
      {R"({"segmentSteps":4})", steps},
      {R"({"segmentSteps":201})", steps},
      {R"({"segmentMinutes":2})", ""},
      {R"({"segmentMinutes":240})", ""},
      {R"({"segmentMinutes":1})", minutes},
      {R"({"segmentMinutes":241})", minutes},
      {R"({"notNowMinutes":0})", ""},
      {R"({"notNowMinutes":240})", ""},
      {R"({"notNowMinutes":241})", not_now},
      {R"({"segmentSteps":0,"segmentMinutes":0,"notNowMinutes":999})", steps},
      {R"({"segmentMinutes":0,"notNowMinutes":999,"uploadSites":["x"]})", minutes},
      {R"({"uploadSites":)" + sites_json(64) + "}", ""},
      {R"({"uploadSites":)" + sites_json(65) + "}", sites},
      {R"({"uploadSites":["https://example.com"]})", ""},
      {R"({"uploadSites":["http://example.com:8080"]})", ""},
      {R"({"uploadSites":["https://Example.com"]})", sites},
      {R"({"uploadSites":["https://example.com/"]})", sites},
      {R"({"uploadSites":["https://example.com/upload"]})", sites},
      {R"({"uploadSites":["https://example.com:443"]})", sites},
      {R"({"uploadSites":[" https://example.com"]})", sites},
      {R"({"uploadSites":[""]})", sites},
  };
  for (const Case& c : cases) {
    auto s = read(c.body);
    ASSERT_TRUE(s) << c.body;
    auto checked = s->validate();
    if (c.error.empty())
      EXPECT_TRUE(checked) << c.body << ": " << checked.error().message;
    else
      EXPECT_EQ(checked.error(), AppError::bad_request(c.error)) << c.body;
  }
}

TEST(JobSettings, NormalizeOrigin) {
  struct Case {
    const char* site;
    std::optional<std::string> origin;
  } cases[] = {
      {"https://example.com", "https://example.com"},
      {"  HTTPS://Docs.Example.COM/path?q=1#x  ", "https://docs.example.com"},
      {"http://example.com:80/", "http://example.com"},
      {"https://example.com:8443", "https://example.com:8443"},
      {"http://127.0.0.1:3000/x", "http://127.0.0.1:3000"},
      {"ftp://example.com", std::nullopt},
      {"example.com", std::nullopt},
      {"https:example.com", "https://example.com"},
      {"https://user:pw@example.com", std::nullopt},
      {"https://@example.com", std::nullopt},
      {"https://", std::nullopt},
      {"https://exa mple.com", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(job::normalize_origin(c.site), c.origin) << c.site;
}
