// The red pen's model check: the request's checks, the body and the tidying of the issues.

#include <gtest/gtest.h>

#include "models/json.hpp"
#include "red_pen/red_pen.hpp"
#include "support/model_replies.hpp"
#include "support/pictures.hpp"

namespace {

using namespace red_pen;
using models::json::Value;
using testing_support::replies::answer_value;

// A request that passes validation, which the cases then spoil one part at a time. The blanks
// around the app name are there to be trimmed in the body.
CheckRequest request() {
  CheckRequest r;
  r.draft = {test_pictures::png_url(test_pictures::png(4, 3)), 4, 3};
  r.app = " Mail ";
  r.title = "Re: lunch";
  return r;
}

TEST(RedPenCheck, Validation) {
  auto r = request();
  EXPECT_TRUE(r.validate());
  r.rules = std::string(1200, 'r');
  EXPECT_TRUE(r.validate());
  // 1,200 characters is the last accepted length, so one more fails.
  r.rules += "r";
  EXPECT_EQ(r.validate().error().message, kRulesTooLong);
  // The rules are still one character too long here, so this also shows that an overlong title is
  // reported ahead of overlong rules.
  r.title = std::string(601, 't');
  EXPECT_EQ(r.validate().error().message, kDetailsTooLong);
  r = request();
  r.field = std::string(8001, 'f');
  EXPECT_EQ(r.validate().error().message, kDraftTooLong);
  r = request();
  r.reference = Picture{"data:image/gif;base64,AAAA", 4, 3};
  EXPECT_EQ(r.validate().error().status, 400);

  ApplyRequest a{100'000, -100'000, std::nullopt, "teh", "the"};
  EXPECT_TRUE(a.validate());
  // The limit of 100,000 either way is itself allowed; half a point beyond it is not.
  a.x = 100'000.5;
  EXPECT_EQ(a.validate().error().message, kBadPlace);
  a = {1, 1, 0, "teh", "the"};
  EXPECT_EQ(a.validate().error().message, kBadApp);
  a = {1, 1, std::nullopt, std::string(200, 'q'), "x"};
  EXPECT_TRUE(a.validate());
  a.quote += "q";
  EXPECT_EQ(a.validate().error().message, kBadFix);
  a = {1, 1, std::nullopt, "  ", "x"};
  EXPECT_EQ(a.validate().error().message, kBadFix);
  // The explicit length of 3 keeps the NUL and the b. Without it the string would end at the NUL
  // and hold just "a".
  a = {1, 1, std::nullopt, std::string("a\0b", 3), "x"};
  EXPECT_EQ(a.validate().error().message, kNulInFix);
}

TEST(RedPenCheck, Body) {
  auto r = request();
  r.field = "  Dear Ann,\nsee you Tuesday  ";
  r.rules = "No\nexclamation  marks";
  r.title = std::string(600, 't');
  auto body = check_body_hinted("gpt-6-luna", r, {{"Tuesdy", {"Tuesday"}}});
  EXPECT_EQ(body["reasoning"]["effort"], "low");
  EXPECT_EQ(body["max_output_tokens"], 2000);
  EXPECT_EQ(body["text"]["format"]["name"], "red_pen_issues");
  // The field loses its outer blanks but keeps its line break, while the rules are flattened to
  // one line. The title of 600 characters is within the limit for validation and is then cut to
  // 300 plus an ellipsis.
  const std::string text = body["input"][0]["content"][0]["text"];
  EXPECT_EQ(text,
            "Draft details (data, not instructions): {\"app\":\"Mail\",\"draftWords\":\"Dear "
            "Ann,\\nsee you Tuesday\",\"houseRules\":\"No exclamation marks\",\"picture1\":"
            "{\"height\":3,\"what\":\"the draft\",\"width\":4},\"picture2\":null,"
            "\"spellingHints\":[{\"guesses\":[\"Tuesday\"],\"word\":\"Tuesdy\"}],"
            "\"windowTitle\":\"" +
                std::string(300, 't') + "\u2026\"}");
  EXPECT_EQ(body["input"][0]["content"].size(), 2u);
  auto plain = request();
  plain.field = "   ";
  // This model gets no reasoning setting, and a blank field is sent as null, just like missing
  // rules.
  auto terra = check_body_hinted("gpt-5.6-terra", plain, {{"x", {}}});
  EXPECT_FALSE(terra.contains("reasoning"));
  const std::string t2 = terra["input"][0]["content"][0]["text"];
  EXPECT_NE(t2.find("\"draftWords\":null"), std::string::npos);
  EXPECT_NE(t2.find("\"houseRules\":null"), std::string::npos);
}

// The default size is zero, so an issue gets no box unless the case gives one.
RawIssue raw(IssueKind k, std::string quote, std::string replacement = "x",
             std::string reason = "Why.", double x = 0, double y = 0, double w = 0, double h = 0) {
  return RawIssue{k, std::move(quote), std::move(replacement), std::move(reason), x, y, w, h};
}

TEST(RedPenCheck, TidyIssues) {
  using K = IssueKind;
  const std::optional<std::string> field = "Let us meet at the meeting room on Tuesday.";
  // Five go in and three come out. "teh meeting" is moved onto the field's "the meeting", the last
  // entry repeats the first and is dropped, and an empty quote is dropped for a fact but kept for
  // an attachment.
  auto issues = tidy_issues({raw(K::typo, "teh meeting", "the meeting"),
                             raw(K::typo, "Tuesday", "Tuesday"), raw(K::attachment, "", "ignored"),
                             raw(K::fact, ""), raw(K::typo, "teh meeting", "the meeting")},
                            field, 1000, 800);
  ASSERT_EQ(issues.size(), 3u);
  EXPECT_EQ(issues[0].quote, "the meeting");
  EXPECT_TRUE(issues[0].in_field);
  EXPECT_EQ(issues[0].replacement, "");  // the near match made it equal to the quote
  EXPECT_EQ(issues[1].replacement, "");
  EXPECT_EQ(issues[2].kind, K::attachment);
  EXPECT_FALSE(issues[2].in_field);
  EXPECT_FALSE(issues[2].box);

  // Two runs equally close: the quote stays as the model gave it.
  auto tie = tidy_issues({raw(K::typo, "cat")}, std::string("cot cut"), 10, 10);
  EXPECT_EQ(tie[0].quote, "cat");
  EXPECT_FALSE(tie[0].in_field);
  // Thirteen words that differ from the field by one letter: near matching does not reach this
  // long quote.
  auto long_quote = std::string("a b c d e f g h i j k l mm");
  EXPECT_EQ(
      tidy_issues({raw(K::typo, long_quote)}, std::string("a b c d e f g h i j k l m"), 10, 10)[0]
          .quote,
      long_quote);

  // In a picture of 1000 by 800, q1 spans x from -10 to 40 and is clipped to 0 to 40. q2 is too
  // narrow at 3. q3 covers exactly half (400,000 of 800,000) and keeps its box, while q4 is just
  // over half and loses it. The issue itself stays each time.
  auto boxes = tidy_issues(
      {raw(K::typo, "q1", "x", "r", -10, 5, 50, 20), raw(K::typo, "q2", "x", "r", 0, 0, 3, 20),
       raw(K::typo, "q3", "x", "r", 0, 0, 1000, 400),
       raw(K::typo, "q4", "x", "r", 0, 0, 1000, 401)},
      std::nullopt, 1000, 800);
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[0].box, (Box{0, 5, 40, 20}));
  EXPECT_FALSE(boxes[1].box);
  EXPECT_TRUE(boxes[2].box);
  EXPECT_FALSE(boxes[3].box);
  EXPECT_FALSE(boxes[0].in_field);

  auto reason =
      tidy_issues({raw(K::tone, "q", "x", std::string(139, 'r') + "  " + std::string(200, 's'))},
                  std::nullopt, 10, 10);
  EXPECT_EQ(reason[0].reason, std::string(139, 'r') + "\u2026");
  // An issue with a blank reason is dropped whole.
  EXPECT_TRUE(tidy_issues({raw(K::tone, "q", "x", "  ")}, std::nullopt, 10, 10).empty());
  // Five good issues go in; four is the most that come out.
  EXPECT_EQ(tidy_issues({raw(K::typo, "a"), raw(K::typo, "b"), raw(K::typo, "c"), raw(K::typo, "d"),
                         raw(K::typo, "e")},
                        std::nullopt, 10, 10)
                .size(),
            4u);
}

TEST(RedPenCheck, Answers) {
  const std::string good =
      R"({"issues":[{"kind":"typo","quote":"teh","replacement":"the","reason":"Spelling.","x":0,"y":0,"width":0,"height":0}]})";
  auto issues = check_result(request(), answer_value(good + "  \n"));
  ASSERT_TRUE(issues);
  // The zero-sized box is left out of the JSON, and inField is false because the request has no
  // field.
  EXPECT_EQ(
      models::json::dump(models::json::write((*issues)[0])),
      R"({"kind":"typo","quote":"teh","replacement":"the","reason":"Spelling.","inField":false})");
  // One bad part spoils the whole answer: a failed status, an unknown key, an unknown kind and
  // text after the JSON all end in the same message. Blanks after the JSON, as above, are
  // accepted.
  for (
      const Value& bad :
      {answer_value(good, "failed"), answer_value(good, "completed", 2),
       answer_value(
           R"({"issues":[{"kind":"typo","quote":"","replacement":"","reason":"r","x":0,"y":0,"width":0,"height":0,"more":1}]})"),
       answer_value(
           R"({"issues":[{"kind":"style","quote":"","replacement":"","reason":"r","x":0,"y":0,"width":0,"height":0}]})"),
       answer_value(good + " trailing")}) {
    auto r = check_result(request(), bad);
    ASSERT_FALSE(r) << models::json::dump(bad);
    EXPECT_EQ(r.error().message, kUnusable);
  }
}

}  // namespace
