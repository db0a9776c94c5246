// Reading the record out of a model reply: the reply text, the fence and the first object, the
// three tries, and the diagnostic line that never quotes the reply.

#include "helpers/reply.hpp"

#include <gtest/gtest.h>

#include "helpers/routing.hpp"
#include "helpers/setup_call.hpp"

namespace helpers_test {
namespace {

namespace json = models::json;
using helpers::Decision;
using helpers::first_object;
using helpers::parse_reply;
using helpers::unfence;

// The three usable texts are "one", "two" and "", joined with a newline between them, which gives
// "one\ntwo\n": the last newline is the separator before the empty text. The reasoning item, the
// refusal, the numeric text, the part with no text and the content that is not a list are skipped
// without spoiling their neighbours.
TEST(ReplyText, JoinsTheOutputTextsOfMessageItemsInOrder) {
  const json::Value reply = json::Value::parse(R"({"output":[
      {"type":"reasoning","content":[{"type":"output_text","text":"hidden"}]},
      {"type":"message","content":[{"type":"output_text","text":"one"},
                                   {"type":"refusal","text":"no"},
                                   {"type":"output_text","text":7},
                                   {"type":"output_text"},
                                   {"type":"output_text","text":"two"}]},
      {"type":"message","content":"not a list"},
      {"type":"message","content":[{"type":"output_text","text":""}]}]})");
  EXPECT_EQ(helpers::reply_text(reply), "one\ntwo\n");
  // A reply of the wrong shape reads as empty text, whether output is missing, output is an
  // object, or the whole reply is a list or a bare string.
  for (const char* odd : {R"({})", R"({"output":{}})", R"([])", R"("text")"})
    EXPECT_EQ(helpers::reply_text(json::Value::parse(odd)), "") << odd;
}

// The json tag is dropped in either case and with spaces around it, and the inside comes back
// trimmed. Text without a fence is returned as it came, so a caller can pass replies through
// without checking for a fence first.
TEST(Unfence, TakesTheInsideOfTheFirstFence) {
  struct Case {
    const char* text;
    const char* inside;
  };
  const Case cases[] = {
      {"```json\n{\"a\":1}\n```", "{\"a\":1}"},
      {"```\n{\"a\":1}\n```", "{\"a\":1}"},
      {"``` JSON \n{\"a\":1}\n```", "{\"a\":1}"},
      {"see ```c++\n{\"a\":1}\n``` then", "c++\n{\"a\":1}"},  // the tag line stays as content
      {"```{\"a\":1}```", "{\"a\":1}"},
      {"```json\n{\"a\":1}", "{\"a\":1}"},  // no closing fence: all the rest
      {"```json\n``` after", ""},
      {"```one\n1\n``` ```two\n2\n```", "1"},
      {"no fence {\"a\":1} ", "no fence {\"a\":1} "},  // unchanged, not trimmed
  };
  for (const auto& c : cases) EXPECT_EQ(unfence(c.text), c.inside) << c.text;
}

// Braces count only outside strings, and the scan stops when the depth returns to zero. An escaped
// quote keeps the string open, so the brace in q\"} is content. An escaped backslash does not, so
// in {"a":"\\"} the quote after the two backslashes closes the string and the next brace ends the
// object.
TEST(FirstObject, BalancesBracesOutsideStrings) {
  struct Case {
    const char* text;
    std::optional<std::string> object;
  };
  const Case cases[] = {
      {R"(say {"a":"}"} more)", R"({"a":"}"})"},
      {R"({"a":"{{"} {"b":1})", R"({"a":"{{"})"},
      {R"({"a":"q\"}"} tail)", R"({"a":"q\"}"})"},
      {R"({"a":"\\"} tail)", R"({"a":"\\"})"},
      {R"({"a":{"b":[1,{"c":2}]}}x)", R"({"a":{"b":[1,{"c":2}]}})"},
      {R"(text {"a":1)", std::nullopt},
      {R"({"a":"open)", std::nullopt},
      {"no braces", std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = first_object(c.text);
    // No value means the text has no opening brace or ends before the object or its string is
    // closed; a partial object is not returned.
    if (!c.object) {
      EXPECT_FALSE(found) << c.text;
    } else {
      // The fatal form is needed here because the next line dereferences the result.
      ASSERT_TRUE(found) << c.text;
      EXPECT_EQ(*found, *c.object) << c.text;
    }
  }
}

TEST(ParseReply, ReadsAWholeFencedOrEmbeddedRecord) {
  const std::string decision = R"({"question":"Who reads it?","helper":null})";
  // The c++ case is readable although unfence leaves the tag in the text, since the record can
  // still be found after it. In the last case two objects follow each other and the first one
  // wins, so the question is not "second".
  const std::vector<std::string> readable = {
      decision,
      "\u00A0 " + decision + " \n",
      "```json\n" + decision + "\n```",
      "```\n" + decision + "\n```",
      "``` JSON \n" + decision + "\n```",
      "```c++\n" + decision + "\n```",
      "Here you go: " + decision + " Thanks!",
      decision + " " + R"({"question":"second"})",
  };
  for (const auto& text : readable) {
    auto read = parse_reply<Decision>(text);
    ASSERT_TRUE(read) << text;
    EXPECT_EQ(read->question, "Who reads it?") << text;
  }
  // A repeated key is refused, and so is a field given together with its alias, since either would
  // leave two values for one field. Null is accepted for helper in the record above but not for
  // welcomeMessages. An object cut off before its closing brace is not repaired.
  const std::vector<std::string> unreadable = {
      "",
      "just prose",
      R"({"question":"x")",
      R"({"question":"x","question":"y"})",
      R"({"welcomeMessages":["a"],"introMessages":["b"]})",
      R"({"welcomeMessages":null})",
      R"({"question":7})",
      R"({"helper":{"name":"A","role":"B","description":"C","extra":1}})",
      R"(["question"])",
  };
  for (const auto& text : unreadable) EXPECT_FALSE(parse_reply<Decision>(text)) << text;

  // introMessages and suggestedAsks fill the same fields as welcomeMessages and starterPrompts.
  // The unknown key "other" is ignored at the top level, whereas an extra key inside helper makes
  // the whole record unreadable.
  auto aliases = parse_reply<Decision>(
      R"({"introMessages":["Hi"],"suggestedAsks":["Ask"],"other":{"kept":false}})");
  ASSERT_TRUE(aliases);
  EXPECT_EQ(aliases->welcome_messages, std::vector<std::string>{"Hi"});
  EXPECT_EQ(aliases->starter_prompts, std::vector<std::string>{"Ask"});
  // Fields absent from the record stay empty, just as a null helper does.
  EXPECT_FALSE(aliases->question);
  EXPECT_FALSE(aliases->helper);
}

// Mode is the one field the decision cannot do without. A null helperId reads as no helper, and
// the unknown key "note" is ignored.
TEST(ParseReply, ARouteDecisionNeedsAKnownMode) {
  auto read = parse_reply<helpers::RouteDecision>(
      R"({"mode":"agent","helperId":null,"newHelper":{"name":"A","role":"B","description":"C"},"suggestedAsks":["x"],"note":1})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->mode, models::TaskMode::Agent);
  EXPECT_FALSE(read->helper_id);
  ASSERT_TRUE(read->new_helper);
  EXPECT_EQ(read->new_helper->name, "A");
  EXPECT_EQ(read->starter_prompts, std::vector<std::string>{"x"});
  // The mode is matched by exact case, so "Agent" fails where "agent" passes. A number for
  // helperId spoils the record even though its mode is good.
  for (const char* text : {R"({"mode":"Agent"})", R"({"mode":"fast"})", R"({"helperId":"x"})",
                           R"({"mode":"chat","helperId":1})"})
    EXPECT_FALSE(parse_reply<helpers::RouteDecision>(text)) << text;
}

// The attempt argument counts from zero and is printed from one, so 0 becomes "attempt 1 of 2".
TEST(UnreadableLine, DescribesTheTextWithoutQuotingIt) {
  EXPECT_EQ(helpers::unreadable_line(0, ""),
            "Ostrel runtime: helper setup reply was not usable JSON (attempt 1 of 2; 0 "
            "characters; code fence: no; first brace at none).\n");
  // A four-byte emoji is one character; the brace offset counts bytes.
  const std::string text = "\U0001F600 secret ```{";
  // Characters: 1 emoji + 1 space + 6 letters + 1 space + 3 backticks + 1 brace = 13. Bytes before
  // the brace: 4 + 1 + 6 + 1 + 3 = 15.
  const std::string line = helpers::unreadable_line(1, text);
  EXPECT_EQ(line,
            "Ostrel runtime: helper setup reply was not usable JSON (attempt 2 of 2; 13 "
            "characters; code fence: yes; first brace at 15).\n");
  EXPECT_EQ(line.find("secret"), std::string::npos);
}

}  // namespace
}  // namespace helpers_test
