/*
 * Tests a handoff record in its two outward forms: the text shown for a row and the JSON that is
 * stored and read back. The record itself reads leniently, while each quoted turn inside it is
 * strict, and errors name the path to the offending member.
 */
#include <gtest/gtest.h>

#include "agents/records/handoff.hpp"

using agents::job::Handoff;
using agents::job::HandoffTurn;
using models::Role;
namespace json = models::json;

namespace {
json::Value parsed(std::string_view text) {
  return json::parse(text).value();
}
}  // namespace

TEST(Handoff, RowTextNamesSpeakersAndCountsSecrets) {
  struct Case {
    Handoff handoff;
    std::string expected;
  };
  // An empty plan still keeps its label and trailing space. The closing line appears only for a
  // nonzero count and switches from `secret` at 1 to `secrets` at 3.
  const Case cases[] = {
      {{"Book a table", {}, 0}, "Passed along from our conversation\nAgreed plan: Book a table"},
      {{"Book a table", {{Role::User, "Somewhere quiet"}, {Role::Assistant, "Two options"}}, 1},
       "Passed along from our conversation\nAgreed plan: Book a table\n- You: Somewhere quiet\n- "
       "Tarvik: Two options\n(1 secret left out.)"},
      {{"", {}, 3}, "Passed along from our conversation\nAgreed plan: \n(3 secrets left out.)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.handoff.row_text(), c.expected);
}

TEST(Handoff, WritesOnlyWhatIsSetAndReadsMissingMembersAsEmpty) {
  // Empty turns and a zero count are omitted, which loses nothing because the reader fills missing
  // members with those same values.
  EXPECT_EQ(json::dump(Handoff{"Plan", {}, 0}.to_json()), R"({"plan":"Plan"})");
  Handoff full{"Plan", {{Role::Assistant, "Hi"}}, 2};
  std::string text = json::dump(full.to_json());
  EXPECT_EQ(text, R"({"plan":"Plan","turns":[{"role":"assistant","text":"Hi"}],"leftOut":2})");
  EXPECT_EQ(Handoff::from_json(parsed(text)).value(), full);

  // Every member may be missing, and other names are ignored.
  EXPECT_EQ(Handoff::from_json(parsed(R"({"extra":[1]})")).value(), Handoff{});
}

TEST(Handoff, QuotedTurnsAreStrict) {
  // Missing and null differ here: a record without `plan` reads as an empty plan, but
  // `"plan":null` is refused.
  const char* refused[] = {
      R"({"turns":[{"role":"user"}]})",                    // missing text
      R"({"turns":[{"role":"user","text":"a","at":1}]})",  // unknown member
      R"({"turns":[{"role":"system","text":"a"}]})",       // unknown role
      R"({"leftOut":-1})",                                 // not unsigned
      R"({"plan":null})",                                  // null is not a text
  };
  for (const char* text : refused) EXPECT_FALSE(Handoff::from_json(parsed(text))) << text;
  auto error =
      Handoff::from_json(parsed(R"({"turns":[{"role":"user","text":"a","x":1}]})"), "handoff");
  // The second argument to the reader becomes the root of the path, and turns are indexed from 0.
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error().text(), "handoff.turns[0].x: unknown field `x`");
}
