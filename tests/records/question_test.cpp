/*
 * Checks the stored form, the limits and the fixed texts of the questions an agent puts to the
 * user, and how a typed answer to a consent question is read. The JSON tests send text through
 * from_json and compare what to_json writes back, byte for byte. The limit tests start from one
 * valid question, change one thing per row and look at validate. The last table feeds raw answers
 * to computer_use_allowed, where a near miss counts as no.
 */
#include <gtest/gtest.h>

#include "records/question.hpp"

using models::PendingQuestion;
using models::QuestionPurpose;
namespace json = models::json;

namespace {

// For literals that are well-formed JSON, so a refusal seen in a test comes from from_json and not
// from the parser.
json::Value parsed(std::string_view text) {
  return json::parse(text).value();
}

// Starting point for the limit table, which needs it to pass validate unchanged. It holds two
// options because one row copies the first id onto options[1]. The turn id is in braces, so the
// "valid" row also shows that this spelling of a UUID is accepted.
PendingQuestion valid_question() {
  return PendingQuestion{"67e55044-10b1-426f-9247-bb680e5fe0c8",
                         "{11111111-1111-4111-8111-111111111111}",
                         "Which one?",
                         {{"a", "First"}, {"b", "Second"}},
                         true,
                         QuestionPurpose::Clarify};
}

// n counts pieces, not bytes: 1,000 copies of a two-byte letter give 2,000 bytes.
std::string repeat(std::string_view piece, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

}  // namespace

TEST(PendingQuestion, JsonPurposeAndOptions) {
  const std::string bare =
      R"({"id":"q","turnId":"t","prompt":"Which?","options":[],"allowFreeform":true})";
  // Both options and purpose are absent here. They read as an empty list and Clarify, and the
  // writer is not symmetric about it: the empty options array is written out, while the Clarify
  // purpose is left out.
  auto clarify = PendingQuestion::from_json(
      parsed(R"({"id":"q","turnId":"t","prompt":"Which?","allowFreeform":true})"));
  ASSERT_TRUE(clarify);
  EXPECT_EQ(clarify->purpose, QuestionPurpose::Clarify);
  EXPECT_TRUE(clarify->options.empty());
  EXPECT_EQ(json::dump(clarify->to_json()), bare);

  const std::string consent =
      R"({"id":"q","turnId":"t","prompt":"May I?","options":[{"id":"allow","label":"Allow"}],)"
      R"("allowFreeform":true,"purpose":"computerUse"})";
  // A purpose other than Clarify is written, as the last member, so this text comes back
  // unchanged.
  auto read = PendingQuestion::from_json(parsed(consent));
  ASSERT_TRUE(read);
  EXPECT_EQ(json::dump(read->to_json()), consent);

  // Reading is strict at both levels: an unknown key is refused in the question and in an option.
  // Options and purpose may be absent, but an explicit null is not treated as absent.
  const char* refused[] = {
      R"({"id":"q","turnId":"t","prompt":"p","allowFreeform":true,"extra":1})",
      R"({"id":"q","turnId":"t","prompt":"p","allowFreeform":true,"options":[{"id":"a","label":"A","hint":"h"}]})",
      R"({"id":"q","turnId":"t","prompt":"p","allowFreeform":true,"options":[{"id":"a"}]})",
      R"({"id":"q","turnId":"t","prompt":"p"})",
      R"({"id":"q","turnId":"t","prompt":"p","allowFreeform":true,"purpose":"later"})",
      R"({"id":"q","turnId":"t","prompt":"p","allowFreeform":true,"purpose":null})",
      R"({"id":"q","turnId":"t","prompt":"p","allowFreeform":true,"options":null})",
  };
  for (const char* text : refused) EXPECT_FALSE(PendingQuestion::from_json(parsed(text))) << text;
}

TEST(PendingQuestion, ValidateLimits) {
  struct Case {
    const char* what;
    void (*change)(PendingQuestion&);
    bool ok;
  };
  // Text limits count bytes. The 2,000-byte prompt is 1,000 letters of two bytes each and passes,
  // while 2,001 plain letters fail. Rows come in pairs on either side of a limit where possible,
  // so moving a limit by one breaks a row.
  const Case cases[] = {
      {"valid", [](PendingQuestion&) {}, true},
      {"2,000-byte prompt", [](PendingQuestion& q) { q.prompt = repeat("\xC3\xA9", 1000); }, true},
      {"2,001-byte prompt", [](PendingQuestion& q) { q.prompt = repeat("a", 2001); }, false},
      {"blank prompt", [](PendingQuestion& q) { q.prompt = " \t \t"; }, false},
      {"no options", [](PendingQuestion& q) { q.options.clear(); }, true},
      {"four options",
       [](PendingQuestion& q) {
         // Four is the largest number of options that passes; the next row adds a fifth and fails.
         q.options = {{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}};
       },
       true},
      {"five options",
       [](PendingQuestion& q) {
         q.options = {{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}, {"e", "E"}};
       },
       false},
      {"80-byte option id", [](PendingQuestion& q) { q.options[0].id = repeat("i", 80); }, true},
      {"81-byte option id", [](PendingQuestion& q) { q.options[0].id = repeat("i", 81); }, false},
      {"empty option id", [](PendingQuestion& q) { q.options[0].id = ""; }, false},
      {"blank label", [](PendingQuestion& q) { q.options[0].label = " "; }, false},
      {"301-byte label", [](PendingQuestion& q) { q.options[0].label = repeat("l", 301); }, false},
      {"same ids", [](PendingQuestion& q) { q.options[1].id = q.options[0].id; }, false},
      {"no freeform", [](PendingQuestion& q) { q.allow_freeform = false; }, false},
      {"id not a uuid", [](PendingQuestion& q) { q.id = "question-1"; }, false},
      {"turn not a uuid", [](PendingQuestion& q) { q.turn_id = ""; }, false},
  };
  for (const auto& c : cases) {
    // A fresh question for each row keeps one row's change from leaking into the next.
    PendingQuestion q = valid_question();
    c.change(q);
    auto status = q.validate();
    EXPECT_EQ(status.has_value(), c.ok) << c.what;
    if (!status) {
      // Every failing row gives the same error, which doesn't say which rule was broken; c.what is
      // what tells the rows apart.
      EXPECT_EQ(status.error(),
                models::AppError::bad_request("The clarification question is invalid."))
          << c.what;
    }
  }
}

TEST(PendingQuestion, FixedConsentQuestions) {
  const std::string turn = "22222222-2222-4222-8222-222222222222";
  auto a = PendingQuestion::computer_use(turn);
  auto b = PendingQuestion::computer_use(turn);
  // Each call makes a new id, even for the same turn. Copying the id over then lets the comparison
  // prove that all the rest is equal.
  EXPECT_NE(a.id, b.id);
  b.id = a.id;
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.purpose, QuestionPurpose::ComputerUse);
  EXPECT_EQ(a.prompt,
            "May I use the mouse and keyboard for this job? You can step in whenever you like: "
            "nudge the mouse or press Escape.");
  EXPECT_TRUE(a.validate());
  auto chrome = PendingQuestion::browser_use(turn);
  EXPECT_EQ(chrome.purpose, QuestionPurpose::BrowserUse);
  // The id differs on every run, so it is spliced into the expected text. The comparison also
  // fixes the member order and the wording the user sees.
  EXPECT_EQ(json::dump(chrome.to_json()),
            R"({"id":")" + chrome.id + R"(","turnId":")" + turn +
                R"(","prompt":"This job needs a site where you're already logged in. May I use )"
                R"(Chrome for it? I'll stay inside a separate tab group labelled Ostrel, and you )"
                R"(can stop me from that page at any time.","options":[{"id":"allow","label":)"
                R"("Allow"},{"id":"deny","label":"Not now"}],"allowFreeform":true,)"
                R"("purpose":"browserUse"})");
  EXPECT_TRUE(chrome.validate());
}

TEST(ComputerUseAllowed, TypedAnswers) {
  struct Case {
    const char* answer;
    bool yes;
  };
  // Outer white space goes first, including the ideographic space U+3000, then trailing dots and
  // exclamation marks, and letter case is ignored. What is left must match a known phrase exactly:
  // "yes ." loses its dot, keeps the blank and fails. A question mark is not stripped, and an
  // inner comma counts, so "ok, allow" passes but "yes, please" does not. The accented row is
  // split in two literals because the "e" would otherwise be read as part of the hex escape.
  const Case cases[] = {
      {"  Yes!!  ", true},
      {"YES, ALLOW.", true},
      {"Yes please!", true},
      {"go ahead...", true},
      {"allow it", true},
      {"ok, allow", true},
      {"\xE3\x80\x80yes\n", true},
      {"yes .", false},
      {"...", false},
      {"", false},
      {"ok", false},
      {"sure", false},
      {"yes, please", false},
      {"allow me", false},
      {"yes?", false},
      {"\xC3\x9D"
       "es",
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(models::computer_use_allowed(c.answer), c.yes) << c.answer;
}
