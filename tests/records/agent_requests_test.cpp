/*
 * Checks the request bodies that start, follow up, answer and cancel an agent's task. Reading and
 * judging are separate steps: from_json refuses a body of the wrong shape and says where, and
 * validate then looks at the content of a start request that was read. The bodies are tried both
 * as objects and as arrays of their members. The last test walks validate through a table of
 * requests, each with the one message it must give, or none.
 */
#include <gtest/gtest.h>

#include "records/agent_requests.hpp"
#include "support/pictures.hpp"

using models::AnswerAgent;
using models::CancelAgent;
using models::FollowupAgent;
using models::StartAgent;
using models::TaskMode;
namespace json = models::json;
namespace pic = test_pictures;

namespace {

// The text must be valid JSON, so that any refusal a test sees comes from from_json and not from
// the parser.
json::Value parsed(std::string_view text) {
  return json::parse(text).value();
}

// The count is of pieces, not bytes: 12,000 repeats of a two-byte character make 24,000 bytes.
std::string repeat(std::string_view piece, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// The stated size matches the generated picture, so the screenshot passes its own check and a test
// can reach the rule about the combined length.
models::Screenshot small_screen(std::optional<std::string> context = std::nullopt) {
  return models::Screenshot{pic::png_url(pic::png(4, 3)), 4, 3, {}, std::move(context)};
}

StartAgent with_prompt(std::string prompt) {
  StartAgent r;
  r.prompt = std::move(prompt);
  return r;
}

}  // namespace

TEST(AgentRequests, StartBodyDefaultsAndStrictness) {
  auto r = StartAgent::from_json(parsed(R"({"prompt":"Find flights"})"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->mode, TaskMode::Auto);
  EXPECT_FALSE(r->allow_control || r->allow_screen || r->helper_id || r->new_helper ||
               r->screenshot || r->attached_image);
  EXPECT_TRUE(r->validate());

  // null is accepted for helperId and screenshot and means the same as leaving them out.
  auto full = StartAgent::from_json(parsed(
      R"({"prompt":"p","mode":"deep","helperId":null,"newHelper":{"name":"n","role":"r","description":"d"},)"
      R"("screenshot":null,"allowControl":false,"allowScreen":true,"attachedImage":{"dataUrl":"u","width":1,"height":1}})"));
  ASSERT_TRUE(full) << full.error().text();
  EXPECT_EQ(full->mode, TaskMode::Deep);
  EXPECT_EQ(full->new_helper->name, "n");
  EXPECT_EQ(full->attached_image->data_url, "u");

  // Strictness covers misspelled keys, unknown modes, missing members and extra keys in nested
  // objects. Unlike helperId, mode and allowControl may be left out but not be null.
  const char* refused[] = {
      R"({"prompt":"p","allowScreens":true})",
      R"({"prompt":"p","mode":"fast"})",
      R"({"prompt":"p","mode":null})",
      R"({"prompt":"p","allowControl":null})",
      R"({"mode":"chat"})",
      R"({"prompt":"p","newHelper":{"name":"n","role":"r"}})",
      R"({"prompt":"p","attachedImage":{"dataUrl":"u","width":1,"height":1,"x":1}})",
  };
  for (const char* text : refused) EXPECT_FALSE(StartAgent::from_json(parsed(text))) << text;
  EXPECT_EQ(StartAgent::from_json(parsed(R"({"prompt":"p","allowScreens":true})")).error().text(),
            "allowScreens: unknown field `allowScreens`");
}

TEST(AgentRequests, OtherBodies) {
  // Refused because allowControl is missing: a follow-up has to state both permissions, whereas a
  // start request falls back to false.
  EXPECT_FALSE(FollowupAgent::from_json(parsed(R"({"prompt":"p","allowScreen":true})")));
  auto follow =
      FollowupAgent::from_json(parsed(R"({"prompt":"p","allowControl":true,"allowScreen":true})"));
  ASSERT_TRUE(follow);
  EXPECT_TRUE(follow->allow_control);

  auto answer = AnswerAgent::from_json(parsed(
      R"({"turnId":"t","questionId":"q","answer":"allow","allowControl":false,"allowScreen":false})"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->question_id, "q");
  // An answer without the two permissions is refused as well.
  EXPECT_FALSE(AnswerAgent::from_json(parsed(R"({"turnId":"t","questionId":"q","answer":"a"})")));

  // An empty object and a null turnId both read as the default request, which names no turn.
  EXPECT_EQ(CancelAgent::from_json(parsed("{}")).value(), CancelAgent{});
  EXPECT_EQ(CancelAgent::from_json(parsed(R"({"turnId":null})")).value(), CancelAgent{});
  EXPECT_EQ(CancelAgent::from_json(parsed(R"({"turnId":"t"})"))->turn_id, "t");
  EXPECT_FALSE(CancelAgent::from_json(parsed(R"({"turnId":"t","force":true})")));
}

// An array of the members in declared order reads as the object with those members; the
// required ones must be there, and no more elements than members.
template <class R>
void expect_array_form(const char* array, const char* object) {
  auto from_array = R::from_json(parsed(array));
  // A failed ASSERT leaves only this helper, not the test that called it, so the calls after it
  // still run.
  ASSERT_TRUE(from_array) << array << ": " << from_array.error().text();
  auto from_object = R::from_json(parsed(object));
  ASSERT_TRUE(from_object) << object << ": " << from_object.error().text();
  EXPECT_EQ(*from_array, *from_object) << array;
}

template <class R>
std::string array_refusal(const char* array) {
  auto r = R::from_json(parsed(array));
  // A body that is accepted gives "read", which makes the caller's comparison fail with a clear
  // text instead of asking a good result for its error.
  return r ? std::string("read") : r.error().text();
}

TEST(AgentRequests, EachBodyMayComeAsAnArrayOfItsMembersInOrder) {
  expect_array_form<StartAgent>(R"(["Find flights"])", R"({"prompt":"Find flights"})");
  // The nulls hold the places of helperId and screenshot, which the object form simply leaves out.
  // Without them the later members would land in the wrong positions.
  expect_array_form<StartAgent>(
      R"(["p","deep",null,{"name":"n","role":"r","description":"d"},null,false,true,)"
      R"({"dataUrl":"u","width":1,"height":1}])",
      R"({"prompt":"p","mode":"deep","newHelper":{"name":"n","role":"r","description":"d"},)"
      R"("allowScreen":true,"attachedImage":{"dataUrl":"u","width":1,"height":1}})");
  // Optional members at the end may be left off, as the fifth is here. Stopping after three
  // elements is refused further down, because the required allowScreen is then missing.
  expect_array_form<FollowupAgent>(R"(["p",null,true,true])",
                                   R"({"prompt":"p","allowControl":true,"allowScreen":true})");
  expect_array_form<AnswerAgent>(
      R"(["t","q","allow",false,true])",
      R"({"turnId":"t","questionId":"q","answer":"allow","allowControl":false,"allowScreen":true})");
  expect_array_form<CancelAgent>("[]", "{}");
  expect_array_form<CancelAgent>(R"(["t"])", R"({"turnId":"t"})");

  // Arrays that are too short and too long share one message: it gives the number of elements
  // found and the number of members the body has.
  EXPECT_EQ(array_refusal<StartAgent>("[]"),
            "invalid length 0, expected struct StartAgent with 8 elements");
  EXPECT_EQ(array_refusal<FollowupAgent>(R"(["p",null,true])"),
            "invalid length 3, expected struct FollowupAgent with 5 elements");
  EXPECT_EQ(array_refusal<AnswerAgent>(R"(["t","q","a",false,false,1])"),
            "invalid length 6, expected struct AnswerAgent with 5 elements");
  EXPECT_EQ(array_refusal<CancelAgent>(R"(["t","u"])"),
            "invalid length 2, expected struct CancelAgent with 1 elements");
  // In an array the faulty member is named by its index, counted from 0, instead of by its key.
  EXPECT_EQ(array_refusal<StartAgent>(R"(["p","fast"])"),
            "[1]: unknown variant `fast`, expected one of `auto`, `agent`, `chat`, `deep`");
}

TEST(AgentRequests, StartValidateOrderAndMessages) {
  const std::string prompt_message = "Provide a task between 1 and 12,000 characters.";
  const std::string screen_message = "Computer control requires screen sharing for this task.";
  const std::string mode_message = "Computer control is available only in agent mode.";
  const std::string both_message = "Choose an existing helper or create one, not both.";
  const std::string brief_message =
      "A helper needs a name (up to 60 characters), role (160), and description (2,000 bytes).";
  const std::string sharing_message = "Screen sharing must be enabled to attach a screenshot.";
  const std::string fit_message = "The task and screen context must fit within 12,000 characters.";
  // An empty message means that the request must pass.
  struct Case {
    const char* what;
    StartAgent request;
    std::string message;
  };
  // Each case starts from a request that has only a prompt and changes just what it is about, so
  // the expected message can be traced to that change.
  auto build = [](std::string prompt, auto&& change) {
    StartAgent r = with_prompt(std::move(prompt));
    change(r);
    return r;
  };
  auto none = [](StartAgent&) {};
  const helpers::NewHelper brief{"Scout", "Finds flights", "Looks for flights."};
  const Case cases[] = {
      {"12,000 two-byte characters", build(repeat("\xC3\xA9", 12'000), none), ""},
      {"12,001 characters", build(repeat("a", 12'001), none), prompt_message},
      {"blanks and line breaks", build(" \n\t\n ", none), prompt_message},
      {"control without screen in agent mode",
       build("p",
             [](StartAgent& r) {
               // Agent mode permits control, which leaves the missing screen sharing as the only
               // fault.
               r.allow_control = true;
               r.mode = TaskMode::Agent;
             }),
       screen_message},
      {"control in chat mode",
       build("p",
             [](StartAgent& r) {
               // Screen sharing is switched on so that the request gets past that rule and is
               // stopped by its mode.
               r.allow_control = r.allow_screen = true;
               r.mode = TaskMode::Chat;
             }),
       mode_message},
      {"control in deep mode",
       build("p",
             [](StartAgent& r) {
               r.allow_control = r.allow_screen = true;
               r.mode = TaskMode::Deep;
             }),
       mode_message},
      {"control in auto mode",
       build("p", [](StartAgent& r) { r.allow_control = r.allow_screen = true; }), ""},
      {"helper and new helper",
       build("p",
             [&](StartAgent& r) {
               r.helper_id = "x";
               r.new_helper = brief;
             }),
       both_message},
      {"unknown helper id passes", build("p", [](StartAgent& r) { r.helper_id = "nobody"; }), ""},
      {"bad brief",
       build("p",
             [](StartAgent& r) {
               r.new_helper = helpers::NewHelper{"", "r", "d"};
             }),
       brief_message},
      {"screenshot without sharing, not examined",
       build("p",
             [](StartAgent& r) {
               // The picture is junk too, yet the message is about sharing: that rule comes before
               // the picture is examined. The next case allows the screen with the same junk and
               // gets the complaint about its dimensions.
               r.screenshot = models::Screenshot{"junk", 0, 0, {}, {}};
             }),
       sharing_message},
      {"screenshot's own check",
       build("p",
             [](StartAgent& r) {
               r.allow_screen = true;
               r.screenshot = models::Screenshot{"junk", 0, 0, {}, {}};
             }),
       "Screenshot dimensions must be between 1 and 8192 pixels."},
      {"6,000 + 5,998 characters fit",
       build(repeat("a", 6000),
             [](StartAgent& r) {
               r.allow_screen = true;
               // Two characters are counted on top of the prompt and the context: 6,000 + 5,998 +
               // 2 is exactly 12,000, and one more character in the next case makes 12,001.
               r.screenshot = small_screen(repeat("c", 5998));
             }),
       ""},
      {"6,000 + 5,999 characters do not",
       build(repeat("a", 6000),
             [](StartAgent& r) {
               r.allow_screen = true;
               r.screenshot = small_screen(repeat("c", 5999));
             }),
       fit_message},
      {"attached picture last",
       build("p",
             [](StartAgent& r) {
               // The picture is 2 by 2 but is declared 3 wide.
               r.attached_image =
                   agents::attachment::AttachedImage{pic::png_url(pic::png(2, 2)), 3, 2};
             }),
       "The attached picture's size does not match its image."},
      {"attached picture passes",
       build("p",
             [](StartAgent& r) {
               // Screen sharing stays off here: an attached picture does not need it, unlike a
               // screenshot.
               r.attached_image =
                   agents::attachment::AttachedImage{pic::jpeg_url(pic::jpeg(2, 2)), 2, 2};
             }),
       ""},
  };
  for (const auto& c : cases) {
    auto status = c.request.validate();
    EXPECT_EQ(status ? "" : status.error().message, c.message) << c.what;
    // Every refusal, whichever rule it comes from, carries status 400.
    if (!status) {
      EXPECT_EQ(status.error().status, 400) << c.what;
    }
  }
}
