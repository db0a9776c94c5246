// The process's reply languages and their routes: the choice is checked, kept in memory, and a
// refused choice leaves the earlier one in force.

#include "voice/preferred_languages.hpp"

#include <gtest/gtest.h>

#include "support/route_harness.hpp"
#include "voice/language_routes.hpp"
#include "voice/reply_languages.hpp"

namespace {

using voice::language::PreferredLanguages;

// The harness is given the same shared_ptr that the fixture keeps, so a test can post through the
// routes and then read the stored choice straight from `languages`. Members are initialised in
// declaration order, so `languages` has to stay above `harness`, which takes a copy of the
// pointer.
class LanguageRoutes : public ::testing::Test {
 protected:
  std::shared_ptr<PreferredLanguages> languages = std::make_shared<PreferredLanguages>();
  testing_support::RouteHarness harness{{.reply_languages = languages}, voice::language::routes()};
};

TEST_F(LanguageRoutes, TheChoiceIsKeptAndARefusalLeavesItInForce) {
  EXPECT_EQ(harness.get("/voice/languages").body, R"({"languages":[]})");
  EXPECT_EQ(voice::language::typed_instruction(*languages), voice::language::instruction({}));

  auto set = harness.post("/voice/languages", R"({"languages":["fr-FR","de","ja"]})");
  ASSERT_EQ(set.status, 200);
  EXPECT_EQ(set.body, R"({"languages":["fr-FR","de","ja"]})");
  // typed_instruction is given the stored list, so this shows that the post reached memory. The
  // first code, fr-FR, is also the fallback for any other language.
  EXPECT_EQ(voice::language::typed_instruction(*languages),
            " Reply language: the user is comfortable in French (France) (fr-FR), German (de) "
            "and Japanese (ja). Match the one of these they just used; for any other language, "
            "answer in French (France) (fr-FR). Keep names, code and quoted text as they are.");

  // `answer` is matched as a prefix, since parser messages may go on with details. The list "de",
  // "xx", "de" has two problems, and the unknown code is reported before the repeat.
  struct Case {
    std::string body;
    uint16_t status;
    std::string answer;
  } cases[] = {
      {R"({"languages":["de","fr-FR","ja","it"]})", 400,
       R"({"error":"Choose up to three reply languages."})"},
      {R"({"languages":["en-us"]})", 400,
       R"({"error":"Choose reply languages from Tarvik's list."})"},
      {R"({"languages":["de","de"]})", 400,
       R"({"error":"Each reply language can be chosen once."})"},
      {R"({"languages":["de","xx","de"]})", 400,
       R"({"error":"Choose reply languages from Tarvik's list."})"},
      {R"({"languages":[],"voice":"x"})", 422, "Failed to deserialize"},
      {R"({})", 422, "Failed to deserialize"},
      {R"({"languages":"de"})", 422, "Failed to deserialize"},
      {R"({"languages":)", 400, "Failed to parse"},
  };
  for (const Case& c : cases) {
    auto reply = harness.post("/voice/languages", c.body);
    EXPECT_EQ(reply.status, c.status) << c.body;
    EXPECT_TRUE(reply.body.starts_with(c.answer)) << c.body << " " << reply.body;
  }
  // Without a content type the same "{}" that gave 422 above is refused with 415.
  EXPECT_EQ(harness.post("/voice/languages", "{}", std::nullopt).status, 415);
  EXPECT_EQ(harness.get("/voice/languages").body, R"({"languages":["fr-FR","de","ja"]})");

  // An empty list is a valid choice and clears the stored one, whereas a missing `languages`
  // member was refused.
  auto cleared = harness.post("/voice/languages", R"({"languages":[]})");
  EXPECT_EQ(cleared.body, R"({"languages":[]})");
  EXPECT_TRUE(languages->preferred().empty());
}

}  // namespace
