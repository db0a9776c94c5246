/*
 * Checks the brief for a new helper from two sides: its limits and its JSON form. The limits table
 * fills the struct directly, so a case reaches validate() without passing through the strict JSON
 * reading. The JSON test then covers from_json() and to_json() on their own, with values too short
 * to touch a limit.
 */
#include <gtest/gtest.h>

#include "helpers/records/new_helper.hpp"

using helpers::NewHelper;
namespace json = models::json;

namespace {
std::string repeat(std::string_view piece, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}
}  // namespace

TEST(NewHelper, ValidateCountsCharactersForNamesAndBytesForTheDescription) {
  // Makes the two measures disagree: 60 copies are 120 bytes yet fit a name of 60 characters,
  // while 1,000 copies fill the 2,000 bytes of a description exactly.
  const std::string e_acute = "\xC3\xA9";  // two bytes, one character
  struct Case {
    const char* name;
    NewHelper brief;
    bool ok;
  };
  const Case cases[] = {
      {"plain", {"Scout", "Finds flights", "Looks for cheap flights."}, true},
      {"60 two-byte characters", {repeat(e_acute, 60), "r", "d"}, true},
      {"61 characters", {repeat("n", 61), "r", "d"}, false},
      {"160-character role", {"n", repeat(e_acute, 160), "d"}, true},
      {"161-character role", {"n", repeat("r", 161), "d"}, false},
      {"2,000-byte description", {"n", "r", repeat(e_acute, 1000)}, true},
      {"2,001-byte description", {"n", "r", repeat("d", 2001)}, false},
      {"blank name", {" \t\xE3\x80\x80", "r", "d"}, false},
      {"empty role", {"n", "", "d"}, false},
      {"blank description", {"n", "r", "\n"}, false},
  };
  for (const auto& c : cases) {
    auto status = c.brief.validate();
    EXPECT_EQ(status.has_value(), c.ok) << c.name;
    // The failures share one message, so it has to state the three limits together.
    if (!status) {
      EXPECT_EQ(status.error().status, 400);
      EXPECT_EQ(status.error().message,
                "A helper needs a name (up to 60 characters), role (160), and description (2,000 "
                "bytes).");
    }
  }
}

TEST(NewHelper, JsonFormIsStrictAndOrdered) {
  auto brief =
      NewHelper::from_json(json::parse(R"({"description":"d","role":"r","name":"n"})").value());
  ASSERT_TRUE(brief);
  EXPECT_EQ(json::dump(brief->to_json()), R"({"name":"n","role":"r","description":"d"})");
  // A missing member, an extra one and a null are refused outright; none is filled in or dropped.
  for (const char* text :
       {R"({"name":"n","role":"r"})", R"({"name":"n","role":"r","description":"d","emoji":"x"})",
        R"({"name":null,"role":"r","description":"d"})"})
    EXPECT_FALSE(NewHelper::from_json(json::parse(text).value())) << text;
}
