// Reading a marked part: the picture's form, the exact model request, the reading of the model's
// answer, and the route against the fake model service.

#include "ink/read.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ink/routes.hpp"
#include "models/json.hpp"
#include "support/fake_model_service.hpp"
#include "support/model_client_fixture.hpp"
#include "support/route_harness.hpp"

namespace {

using models::json::Value;
using testing_support::ScriptedAnswer;

// Wraps an answer in the reply form that parse() reads. A string goes in as it stands, which lets
// a test send text that is not clean JSON; another value is dumped first. The reasoning item comes
// before the message, so a reader that took the first output item would find no text. With nullopt
// the reply has no status member.
std::string reply_of(const Value& raw, std::optional<std::string> status = "completed") {
  Value reply = {
      {"output",
       Value::array(
           {Value{{"type", "reasoning"}},
            Value{{"type", "message"},
                  {"content",
                   Value::array({Value{{"type", "output_text"},
                                       {"text", raw.is_string() ? raw.get<std::string>()
                                                                : models::json::dump(raw)}}})}}})}};
  if (status) reply["status"] = *status;
  return models::json::dump(reply);
}

TEST(InkImage, PassesTheDataUrlUnchangedOrRefusesIt) {
  const std::string ok = "data:image/png;base64,bm90IGEgcGljdHVyZQ==";
  EXPECT_EQ(ink::image(ok), ok);
  // A single character is no complete base64 group, yet it passes: the alphabet and the length are
  // checked, not whether the data decodes.
  EXPECT_TRUE(ink::image("data:image/jpeg;base64,A"));
  // The limit counts the characters after the prefix. This is the longest payload that passes; the
  // last case below has one more.
  EXPECT_TRUE(ink::image("data:image/png;base64," + std::string(11'184'812, 'A')));
  // In order: no payload, a line break inside it, another picture type, the URL-safe alphabet, and
  // one character too many.
  for (std::string bad :
       {std::string("data:image/png;base64,"), std::string("data:image/png;base64,AB\nCD"),
        std::string("data:image/gif;base64,AAAA"), std::string("data:image/png;base64,AB-_"),
        "data:image/png;base64," + std::string(11'184'813, 'A')}) {
    auto refused = ink::image(bad);
    ASSERT_FALSE(refused) << bad.substr(0, 40);
    EXPECT_EQ(refused.error().status, 400);
    EXPECT_EQ(refused.error().message, ink::kBadPicture);
  }
}

TEST(InkBody, IsTheExactRequest) {
  const auto body = ink::body("gpt-6-luna", ink::Want::automatic, "data:image/png;base64,AA==");
  EXPECT_EQ(body["input"][0]["content"][0]["text"], R"({"want":"auto"})");
  // The content parts have a fixed order: the wish as JSON text first, the picture second.
  EXPECT_EQ(body["input"][0]["content"][1],
            (models::json::Sorted{{"type", "input_image"},
                                  {"image_url", "data:image/png;base64,AA=="},
                                  {"detail", "high"}}));
  EXPECT_EQ(body["reasoning"], (models::json::Sorted{{"effort", "low"}}));
  EXPECT_EQ(body["max_output_tokens"], 8192);
  EXPECT_EQ(body["store"], false);
  EXPECT_EQ(body["text"]["format"]["name"], "ink_read");
  // Comparing the whole schema as text makes an added member or a changed enum fail here. It
  // requires the three members and forbids others, the same rule that parse() applies to the
  // answer.
  EXPECT_EQ(
      body["text"]["format"]["schema"].dump(),
      R"({"additionalProperties":false,"properties":{"kind":{"enum":["text","table"],"type":"string"},"rows":{"items":{"items":{"type":"string"},"type":"array"},"type":"array"},"text":{"type":"string"}},"required":["kind","text","rows"],"type":"object"})");
  // A position of 0 means that the instructions begin with this sentence; the rest is left open.
  EXPECT_EQ(std::string(body["instructions"]).find("You copy what is in a cropped picture"), 0u);
  // For this model the reasoning member is absent, not empty. The picture "x" goes through because
  // body() does not check it; that is the work of image().
  const auto plain = ink::body("gpt-5.6-terra", ink::Want::text, "x");
  EXPECT_FALSE(plain.contains("reasoning"));
  EXPECT_EQ(plain["input"][0]["content"][0]["text"], R"({"want":"text"})");
}

TEST(InkParse, CleansTheAnswerAndRefusesWhatCannotBeRead) {
  // The reply itself must be valid JSON, since the result is dereferenced unchecked. Broken
  // answers are therefore put inside the reply's text.
  auto parsed = [](const std::string& reply, ink::Want want) {
    return ink::parse(*models::json::parse(reply), want);
  };
  // Four rows become three: the row of blank cells goes, while "Bo" keeps its empty second cell so
  // that the columns still line up. Cells are trimmed, and the text beside a table that has rows
  // is dropped.
  const Value table = {
      {"kind", "table"},
      {"text", "ignored"},
      {"rows", Value::array({Value::array({"Name", "Age"}), Value::array({" Ann ", "31"}),
                             Value::array({"", " "}), Value::array({"Bo", ""})})}};
  auto t = parsed(reply_of(table), ink::Want::automatic);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->kind, ink::Kind::table);
  EXPECT_EQ(t->text, "");
  EXPECT_EQ(t->rows,
            (std::vector<std::vector<std::string>>{{"Name", "Age"}, {"Ann", "31"}, {"Bo", ""}}));

  // The wish for text wins over the model's kind. As the text is blank, the rows are joined
  // instead: a space between cells, a line break between rows.
  const Value rows_only = {
      {"kind", "table"},
      {"text", " "},
      {"rows", Value::array({Value::array({"a", "b"}), Value::array({"c", "d"})})}};
  auto as_text = parsed(reply_of(rows_only), ink::Want::text);
  ASSERT_TRUE(as_text);
  EXPECT_EQ(as_text->kind, ink::Kind::text);
  EXPECT_EQ(as_text->text, "a b\nc d");
  EXPECT_TRUE(as_text->rows.empty());

  // The fallback the other way: no row survives the cleaning, so the words are kept although the
  // model said table.
  const Value empty_table = {
      {"kind", "table"}, {"text", "words"}, {"rows", Value::array({Value::array({"", ""})})}};
  EXPECT_EQ(parsed(reply_of(empty_table), ink::Want::automatic)->text, "words");

  // The CR LF pair becomes one line break, the tab stays, the control character goes and the ends
  // are trimmed.
  const Value controls = {
      {"kind", "text"}, {"text", " one\r\ntwo\tthree\x07 "}, {"rows", Value::array()}};
  EXPECT_EQ(parsed(reply_of(controls), ink::Want::text)->text, "one\ntwo\tthree");
  // A reply without a status is read like a completed one; a status that says otherwise is refused
  // further down.
  EXPECT_EQ(parsed(reply_of(controls, std::nullopt), ink::Want::text)->text, "one\ntwo\tthree");

  // 600 rows of 50 cells of 3,000 characters: 500 rows of 40 cells of 2,000.
  Value big_rows = Value::array();
  // The order of the cuts matters. Rows 0 to 499 are taken first and the 100 empty ones dropped
  // after that, which leaves 400; dropping first would leave 500. Row 100 thus becomes the first
  // row, and its cell of 3,000 characters shows the cut to 2,000.
  for (int r = 0; r < 600; ++r) {
    Value row = Value::array();
    for (int c = 0; c < 50; ++c)
      row.push_back(r < 100 ? std::string() : std::string(r == 100 && c == 0 ? 3000 : 1, 'x'));
    big_rows.push_back(row);
  }
  auto big = parsed(reply_of(Value{{"kind", "table"}, {"text", ""}, {"rows", big_rows}}),
                    ink::Want::automatic);
  ASSERT_TRUE(big);
  ASSERT_EQ(big->rows.size(), 400u);  // the first 100 were empty, rows past 500 never looked at
  EXPECT_EQ(big->rows[0].size(), 40u);
  EXPECT_EQ(big->rows[0][0].size(), 2000u);

  const Value ok = {{"kind", "text"}, {"text", "x"}, {"rows", Value::array()}};
  const std::string refusal = models::json::dump(Value{
      {"status", "completed"},
      {"output",
       Value::array(
           {Value{{"type", "message"},
                  {"content", Value::array({Value{{"type", "refusal"}, {"refusal", "no"}}})}}})}});
  // In order: a status other than completed, a refusal in place of text, no output, words after
  // the JSON, an extra member, an unknown kind, and missing rows. They end in the same 503, so the
  // caller is not told which one it was.
  for (const std::string& bad :
       {reply_of(ok, "incomplete"), refusal, std::string(R"({"status":"completed"})"),
        reply_of(Value("{\"kind\":\"text\",\"text\":\"x\",\"rows\":[]} more")),
        reply_of(Value{{"kind", "text"}, {"text", "x"}, {"rows", Value::array()}, {"more", 1}}),
        reply_of(Value{{"kind", "list"}, {"text", "x"}, {"rows", Value::array()}}),
        reply_of(Value{{"kind", "text"}, {"text", "x"}})}) {
    auto refused = parsed(bad, ink::Want::text);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().status, 503);
    EXPECT_EQ(refused.error().message, ink::kUnreadable);
  }
}

// The fake service and the ledger belong to the fixture, so their counts start at zero in each
// test and add up over the states and posts made within it.
class InkRead : public ::testing::Test {
 protected:
  testing_support::FakeModelService fake_;
  testing_support::TestLedger ledger_;
  app::AppState state_with(std::string key = "sk-test-key") {
    return testing_support::route_state(
        {.provider = std::make_shared<const provider::OpenAi>(
             testing_support::direct(fake_, ledger_, std::move(key)))});
  }
};

TEST_F(InkRead, SendsThePictureToTheChatModelAndAnswersTheReading) {
  fake_.script(
      "/v1/responses",
      ScriptedAnswer::json(
          200, reply_of(Value{{"kind", "text"}, {"text", "Total: 42"}, {"rows", Value::array()}})));
  testing_support::RouteHarness h(state_with(), ink::routes());
  const std::string url = "data:image/png;base64,iVBORw0KGgo=";
  auto reply = h.post("/ink/read", R"({"image":")" + url + R"(","want":"text"})");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, R"({"kind":"text","text":"Total: 42","rows":[]})");
  auto sent = fake_.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, "/v1/responses");
  auto body = *models::json::parse(sent[0].body);
  // What went over the wire must equal what body() builds, with the picture URL unchanged. This
  // ties the route to the exact request tested above.
  EXPECT_EQ(models::json::Sorted::parse(sent[0].body),
            ink::body("gpt-6-luna", ink::Want::text, url));
  EXPECT_EQ(body["model"], "gpt-6-luna");
  EXPECT_EQ(ledger_.calls(), 1u);

  // The picture "x" is bad too, yet the answer is 422: the shape of the body is judged before the
  // picture. "table" is a kind of answer, not something a caller can want.
  for (std::string bad : {R"({"image":"x"})", R"({"image":"x","want":"table"})",
                          R"({"image":"x","want":"text","more":1})"})
    EXPECT_EQ(h.post("/ink/read", bad).status, 422) << bad;
  EXPECT_EQ(h.post("/ink/read", R"({"image":"data:image/png;base64,","want":"text"})").body,
            R"({"error":"The marked picture is invalid or too large."})");
  // Still the one request from the successful post, so the refusals came before the model was
  // called.
  EXPECT_EQ(fake_.request_count(), 1u);
}

TEST_F(InkRead, RefusesWithoutAKeyAndGivesUpAtItsTimeLimit) {
  // A key of spaces counts as no key, and the refusal comes before a request is sent.
  testing_support::RouteHarness blank(state_with("  "), ink::routes());
  auto reply = blank.post("/ink/read", R"({"image":"data:image/png;base64,AA==","want":"auto"})");
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(reply.body, R"({"error":"Add an OpenAI API key before using ink verbs."})");
  EXPECT_EQ(fake_.request_count(), 0u);

  ScriptedAnswer slow = ScriptedAnswer::json(
      200, reply_of(Value{{"kind", "text"}, {"text", "x"}, {"rows", Value::array()}}));
  // The answer is held back for 5 seconds against a limit of 200 milliseconds, a gap wide enough
  // that a slow machine does not change the outcome. read() is called directly because it takes
  // the limit as an argument.
  slow.before_head = std::chrono::seconds(5);
  fake_.script("/v1/responses", slow);
  app::AppState state = state_with();
  ink::ReadRequest request{"data:image/png;base64,AA==", ink::Want::text};
  auto late = ink::read(state, request, std::chrono::milliseconds(200));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().status, 503);
  EXPECT_EQ(late.error().message, ink::kTooSlow);

  // A refusal by the service has to stay distinct from an answer that arrived but could not be
  // read.
  fake_.script("/v1/responses", ScriptedAnswer::json(429, R"({"error":{"message":"slow down"}})"));
  auto refused = ink::read(state, request);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message, ink::kUnreadable);
}

}  // namespace
