/*
 * Checks the interview record: its JSON form, and the rules that tie its status to its messages,
 * question, helper id and answer count. The JSON tests need an exact round trip and refusals that
 * name the field. The rule tests build a waiting, completed or cancelled interview with a given
 * number of answers, then break it in one respect. Reading does not apply those rules, so an
 * interview can be read without error and still fail validate().
 */
#include "helpers/records/interview.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace mj = models::json;
using helpers::HelperInterview;
using helpers::InterviewMessage;
using helpers::InterviewStatus;

namespace {

constexpr const char* kId = "5b1d2c3e-4f50-4a61-8b72-c8d9e0f1a2b3";
constexpr const char* kHelperId = "0f3a6c1e-2b4d-4e8f-9a10-b2c3d4e5f607";

// Parser and record errors share one result. The path "interviews[1]" is the prefix of the
// messages expected below.
mj::Read<HelperInterview> read(const std::string& text) {
  auto v = mj::parse(text);
  if (!v) return std::unexpected(v.error());
  return HelperInterview::from_json(*v, "interviews[1]");
}

// A waiting interview with `answers` answers: the open question is the last line.
HelperInterview waiting(size_t answers) {
  // Each answer adds an assistant line and a user line, and the open question adds one more:
  // waiting(2) has 5 messages, revision 3 and the question "Question 3?".
  HelperInterview i;
  i.id = kId;
  i.status = InterviewStatus::waiting;
  i.revision = 1 + answers;
  i.created_at = 1700000000000;
  i.updated_at = 1700000000000 + answers;
  i.answered_count = static_cast<uint8_t>(answers);
  for (size_t n = 0; n < answers; ++n) {
    i.messages.push_back({"assistant", "Question " + std::to_string(n + 1) + "?"});
    i.messages.push_back({"user", "Answer " + std::to_string(n + 1)});
  }
  i.messages.push_back({"assistant", "Question " + std::to_string(answers + 1) + "?"});
  // Copied from the last line because validate() wants the two to be equal. A case that changes
  // one must change the other too, unless the difference is what it tests.
  i.question = i.messages.back().text;
  return i;
}

// Derived from the waiting form so that the count and the answers agree; completed(2) has 4
// messages.
HelperInterview completed(size_t answers) {
  HelperInterview i = waiting(answers);
  i.status = InterviewStatus::completed;
  i.question.reset();
  // Removes the open question, so the messages end on the user's last answer.
  i.messages.pop_back();
  i.helper_id = kHelperId;
  return i;
}

// The unanswered line stays in the messages and only the question field is cleared, so
// cancelled(1) has 3 messages, the last one from the assistant.
HelperInterview cancelled(size_t answers) {
  HelperInterview i = waiting(answers);
  i.status = InterviewStatus::cancelled;
  i.question.reset();
  return i;
}

}  // namespace

TEST(InterviewJson, RoundTripIsByteExact) {
  // The optional keys are written only when they are set, so each status has its own set of keys.
  const std::string cases[] = {
      // Waiting: the question is written, no helper id.
      R"({"id":"5b1d2c3e-4f50-4a61-8b72-c8d9e0f1a2b3","status":"waiting","revision":1,)"
      R"("createdAt":1700000000000,"updatedAt":1700000000000,"answeredCount":0,)"
      R"("messages":[{"role":"assistant","text":"What should it do?"}],)"
      R"("question":"What should it do?"})",
      // Completed: the helper id is written, no question.
      R"({"id":"5b1d2c3e-4f50-4a61-8b72-c8d9e0f1a2b3","status":"completed","revision":3,)"
      R"("createdAt":1,"updatedAt":2,"answeredCount":2,"messages":[{"role":"assistant","text":"a"},)"
      R"({"role":"user","text":"b"},{"role":"assistant","text":"c"},{"role":"user","text":"d"}],)"
      R"("helperId":"0f3a6c1e-2b4d-4e8f-9a10-b2c3d4e5f607"})",
      // Cancelled: neither key.
      R"({"id":"5b1d2c3e-4f50-4a61-8b72-c8d9e0f1a2b3","status":"cancelled","revision":2,)"
      R"("createdAt":1,"updatedAt":2,"answeredCount":0,)"
      R"("messages":[{"role":"assistant","text":"a"}]})",
  };
  for (const auto& text : cases) {
    auto i = read(text);
    ASSERT_TRUE(i) << i.error().text();
    EXPECT_EQ(mj::dump(i->to_json()), text);
    EXPECT_TRUE(i->validate()) << text;
  }
}

TEST(InterviewJson, NullOptionalsReadAsAbsent) {
  // The id "x" and the empty message list would not pass validate(), but they can be read, and
  // this test is only about reading.
  auto i = read(R"({"id":"x","status":"cancelled","revision":2,"createdAt":1,"updatedAt":2,)"
                R"("answeredCount":0,"messages":[],"question":null,"helperId":null})");
  ASSERT_TRUE(i) << i.error().text();
  EXPECT_FALSE(i->question);
  EXPECT_FALSE(i->helper_id);
  // An absent optional is left out when written, not written as null, so this record does not
  // round-trip to its own text.
  EXPECT_EQ(mj::dump(i->to_json()).find("question"), std::string::npos);
}

TEST(InterviewJson, RefusalsNameTheField) {
  // The object is left open: each case adds the remaining members and the closing brace. Status is
  // not part of it because some cases need a wrong one.
  const std::string head = R"({"id":"x","revision":1,"createdAt":1,"updatedAt":1,)";
  // Status names must match in lower case, 256 is the first count that does not fit 8 bits, and an
  // error inside a message carries that message's index in its path.
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {head + R"("status":"Waiting","answeredCount":0,"messages":[]})",
       "interviews[1].status: unknown variant `Waiting`, expected one of `waiting`, `completed`, "
       "`cancelled`"},
      {head + R"("status":"done","answeredCount":0,"messages":[]})",
       "interviews[1].status: unknown variant `done`, expected one of `waiting`, `completed`, "
       "`cancelled`"},
      {head + R"("status":"waiting","answeredCount":256,"messages":[]})",
       "interviews[1].answeredCount: invalid value: integer `256`, expected u8"},
      {head + R"("status":"waiting","answeredCount":0})",
       "interviews[1]: missing field `messages`"},
      {head + R"("status":"waiting","answeredCount":0,"messages":[],"title":"t"})",
       "interviews[1].title: unknown field `title`, expected one of `id`, `status`, `revision`, "
       "`createdAt`, `updatedAt`, `answeredCount`, `messages`, `question`, `helperId`"},
      {head + R"("status":"waiting","answeredCount":0,"messages":[{"role":"user"}]})",
       "interviews[1].messages[0]: missing field `text`"},
      {head +
           R"("status":"waiting","answeredCount":0,"messages":[{"role":"user","text":"a","at":1}]})",
       "interviews[1].messages[0].at: unknown field `at`, expected `role` or `text`"},
      {head + R"("status":"waiting","answeredCount":0,"messages":["hi"]})",
       "interviews[1].messages[0]: invalid type: a string, expected struct InterviewMessage"},
  };
  for (const auto& c : cases) {
    auto i = read(c.text);
    ASSERT_FALSE(i) << c.text;
    EXPECT_EQ(i.error().text(), c.error);
  }
}

TEST(InterviewValidate, Rules) {
  using Make = std::function<HelperInterview()>;
  // All refusals give the same error, so a case must break only the rule it names. Otherwise it
  // would still pass after that rule was lost. This is why several cases adjust a second field to
  // keep the rest consistent.
  struct Case {
    const char* what;
    Make make;
    bool valid;
  } cases[] = {
      {"waiting on its opening line", [] { return waiting(0); }, true},
      {"waiting after 4 answers", [] { return waiting(4); }, true},
      {"completed after 2 answers", [] { return completed(2); }, true},
      {"completed with the closing line",
       [] {
         HelperInterview i = completed(3);
         // One assistant line may follow the last answer. The answer count stays at 3 because only
         // user lines are counted.
         i.messages.push_back({"assistant", "Done."});
         return i;
       },
       true},
      {"cancelled", [] { return cancelled(1); }, true},
      {"question one trailing space longer than the line",
       [] {
         // The question must equal the last line exactly; a trailing space is not trimmed away.
         HelperInterview i = waiting(0);
         *i.question += " ";
         return i;
       },
       false},
      {"waiting without a question",
       [] {
         HelperInterview i = waiting(1);
         // The messages still end on an open assistant line, but that does not replace the
         // question field.
         i.question.reset();
         return i;
       },
       false},
      {"waiting on a user line",
       [] {
         HelperInterview i = completed(2);
         i.status = InterviewStatus::waiting;
         i.helper_id.reset();
         // The question is set to the last line, here "Answer 2", so the two agree and only the
         // speaker of that line is wrong.
         i.question = i.messages.back().text;
         return i;
       },
       false},
      {"waiting with 5 answers", [] { return waiting(5); }, false},
      {"completed with 1 answer", [] { return completed(1); }, false},
      {"completed without helperId",
       [] {
         HelperInterview i = completed(2);
         // A completed interview must name its helper, while one with any other status shown here
         // must not.
         i.helper_id.reset();
         return i;
       },
       false},
      {"cancelled with helperId",
       [] {
         HelperInterview i = cancelled(2);
         i.helper_id = kHelperId;
         return i;
       },
       false},
      {"cancelled with question",
       [] {
         HelperInterview i = cancelled(2);
         // The text matches the last line, so the refusal comes from the status: only a waiting
         // interview may carry a question.
         i.question = i.messages.back().text;
         return i;
       },
       false},
      {"first message is the user's",
       [] {
         HelperInterview i = waiting(0);
         i.messages.insert(i.messages.begin(), {"user", "hello"});
         // The count is raised to match the added user line, which leaves the wrong order as the
         // only difference.
         i.answered_count = 1;
         return i;
       },
       false},
      {"Assistant with a capital",
       [] {
         HelperInterview i = waiting(1);
         // Roles are compared with their case, like the status names.
         i.messages[0].role = "Assistant";
         return i;
       },
       false},
      {"12 messages",
       [] {
         HelperInterview i = completed(5);
         i.messages.push_back({"assistant", "x"});
         i.messages.push_back({"user", "y"});
         // completed(5) has 10 messages and the two added lines make 12. The count follows to 6 so
         // that it still equals the number of user lines.
         i.answered_count = 6;
         return i;
       },
       false},
      {"answeredCount not the number of answers",
       [] {
         HelperInterview i = waiting(2);
         // The messages hold two answers, so a count of 1 contradicts them.
         i.answered_count = 1;
         return i;
       },
       false},
      {"message of 12,000 bytes",
       [] {
         HelperInterview i = cancelled(1);
         // Message 1 is the user's first answer. The cancelled form is used because it has no
         // question that would have to match a line.
         i.messages[1].text = std::string(12000, 'u');
         return i;
       },
       true},
      {"message of 12,001 bytes",
       [] {
         HelperInterview i = cancelled(1);
         i.messages[1].text = std::string(12001, 'u');
         return i;
       },
       false},
      {"blank message",
       [] {
         HelperInterview i = cancelled(1);
         // White space alone does not count as text, even though the string is not empty.
         i.messages[1].text = " \n ";
         return i;
       },
       false},
      {"question of 2,000 bytes",
       [] {
         HelperInterview i = waiting(0);
         i.messages[0].text = std::string(2000, 'q');
         // Line and question are changed together, since a mismatch would be refused whatever the
         // length.
         i.question = i.messages[0].text;
         return i;
       },
       true},
      {"question of 2,001 bytes",
       [] {
         HelperInterview i = waiting(0);
         // 2,001 bytes are far below the 12,000 allowed for a message, so the refusal comes from
         // the tighter limit on the question.
         i.messages[0].text = std::string(2001, 'q');
         i.question = i.messages[0].text;
         return i;
       },
       false},
      {"no messages",
       [] {
         // Starting from cancelled(0) keeps the rest consistent: the count is already 0 and there
         // is no question left without a line.
         HelperInterview i = cancelled(0);
         i.messages.clear();
         return i;
       },
       false},
      {"revision 0",
       [] {
         HelperInterview i = waiting(0);
         // Revisions start at 1, which is what waiting(0) carries.
         i.revision = 0;
         return i;
       },
       false},
      {"id not a UUID",
       [] {
         HelperInterview i = waiting(0);
         i.id = "interview-1";
         return i;
       },
       false},
      {"id in braces",
       [] {
         HelperInterview i = waiting(0);
         // kId is a plain character pointer, so the first operand must be a std::string for + to
         // join them. Braces around the id are accepted, as they are for a helper's id.
         i.id = std::string("{") + kId + "}";
         return i;
       },
       true},
  };
  for (const auto& c : cases) {
    // The interview is built anew for each case, so no change carries over to the next.
    auto r = c.make().validate();
    if (c.valid) {
      EXPECT_TRUE(r) << c.what;
      continue;
    }
    ASSERT_FALSE(r) << c.what;
    // Compares the whole error, so the kind of error is checked along with the text.
    EXPECT_EQ(r.error(), models::AppError::bad_request("The helper interview is invalid."))
        << c.what;
  }
}
