/*
 * Pins down the saved first-run profile: its default, its exact JSON form in both directions, the
 * rules validate() enforces, and the word and byte limits of short lines. Two builders supply the
 * starting points, ready() with four answers and a plan and waiting() in mid-interview, and the
 * tests edit these to break a rule. Reading and validating are separate steps: from_json refuses a
 * wrong shape with a message that names the place, while validate() answers the broken rules tried
 * here with one general error.
 */
#include "onboarding/records/onboarding_profile.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace mj = models::json;
using onboarding::OnboardingProfile;
using onboarding::OnboardingStatus;
using onboarding::PlanStatus;

namespace {

constexpr const char* kOpening =
    "Hello, I'm Tarvik. I'd like to set you up with a few helpers that suit the way you work, so "
    "I'll ask four things first.\n\nWhat's taking up most of your time right now?";

// Three valid, distinct UUIDs, as many as a plan may have helpers. ready() indexes this array, so
// its argument must not exceed 3.
const std::string kIds[] = {"0f3a6c1e-2b4d-4e8f-9a10-b2c3d4e5f607",
                            "1e2d3c4b-5a69-4788-9796-a5b4c3d2e1f0",
                            "2a2b2c2d-3e3f-4a4b-8c8d-9e9fa0a1a2a3"};

// n words take 2n - 1 bytes, so 25 words are 49 bytes and the tests of the word limit stay far
// from the byte limit.
std::string words(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += i == 0 ? "w" : " w";
  return out;
}

// A finished interview (4 answers) with a ready plan of `helpers` starter helpers.
OnboardingProfile ready(size_t helpers) {
  // The opening line and four pairs make 9 messages, the 2n + 1 that validate() asks for with n =
  // 4. With 0 helpers the plan is marked ready yet empty, which validate() refuses, so tests edit
  // that profile further.
  OnboardingProfile p = OnboardingProfile::default_profile();
  for (int n = 0; n < 4; ++n) {
    p.messages.push_back({"user", "Answer " + std::to_string(n)});
    p.messages.push_back({"assistant", n == 3 ? "Thanks, that's all." : "Next question?"});
  }
  p.answered_count = 4;
  p.status = OnboardingStatus::completed;
  p.question.reset();
  p.plan_status = PlanStatus::ready;
  p.revision = 6;
  for (size_t i = 0; i < helpers; ++i) {
    p.helper_ids.push_back(kIds[i]);
    // Why lines follow helper_ids one for one, in the same order.
    p.why_lines.push_back({kIds[i], "This one keeps your week in order."});
  }
  p.aim_line = "Spend less time on email.";
  return p;
}

// A waiting profile after `answers` answers.
OnboardingProfile waiting(size_t answers) {
  OnboardingProfile p = OnboardingProfile::default_profile();
  for (size_t n = 0; n < answers; ++n) {
    p.messages.push_back({"user", "Answer"});
    // The opening line asks question 1, so the reply to the first answer is numbered 2.
    p.messages.push_back({"assistant", "Question " + std::to_string(n + 2) + "?"});
  }
  p.answered_count = static_cast<uint8_t>(answers);
  // question has to repeat the last message exactly; with 0 answers that is the opening line.
  p.question = p.messages.back().text;
  return p;
}

// "onboarding" is the path that begins the error texts below. Text that is not JSON gives the
// parser's own error.
mj::Read<OnboardingProfile> read(const std::string& text) {
  auto v = mj::parse(text);
  if (!v) return std::unexpected(v.error());
  return OnboardingProfile::from_json(*v, "onboarding");
}

}  // namespace

TEST(OnboardingProfileDefault, IsTheOpeningQuestionAndValid) {
  OnboardingProfile p = OnboardingProfile::default_profile();
  ASSERT_EQ(p.messages.size(), 1u);
  EXPECT_EQ(p.messages[0].role, "assistant");
  EXPECT_EQ(p.messages[0].text, kOpening);
  EXPECT_EQ(p.question, std::optional<std::string>(kOpening));
  EXPECT_TRUE(p.validate());
  // The whole text is compared, so member names, their order and the empty plan members are fixed
  // too.
  EXPECT_EQ(mj::dump(p.to_json()),
            std::string(R"({"revision":1,"status":"waiting","answeredCount":0,"messages":[)"
                        R"({"role":"assistant","text":)") +
                mj::dump(mj::Value(kOpening)) + R"(}],"question":)" +
                mj::dump(mj::Value(kOpening)) +
                R"(,"helperIds":[],"whyLines":[],"aimLine":"","planStatus":"not-started"})");
}

TEST(OnboardingProfileJson, RoundTripIsByteExact) {
  for (const OnboardingProfile& p : {OnboardingProfile::default_profile(), ready(2), waiting(3)}) {
    std::string text = mj::dump(p.to_json());
    auto back = read(text);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, p);
    EXPECT_EQ(mj::dump(back->to_json()), text);
  }
  // A skipped profile has no question member at all.
  OnboardingProfile skipped = waiting(1);
  skipped.status = OnboardingStatus::skipped;
  skipped.question.reset();
  EXPECT_EQ(mj::dump(skipped.to_json()).find("\"question\""), std::string::npos);
  EXPECT_TRUE(skipped.validate());
}

TEST(OnboardingProfileJson, AliasesReadAndAreWrittenUnderTheirFirstNames) {
  std::string text = mj::dump(ready(1).to_json());
  std::string old = text;
  old.replace(old.find("whyLines"), 8, "revealLines");
  old.replace(old.find("aimLine"), 7, "goalLine");
  auto p = read(old);
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_EQ(mj::dump(p->to_json()), text);
}

TEST(OnboardingProfileJson, Refusals) {
  auto base = ready(1).to_json();
  // Each case edits its own copy of one valid profile, so its error comes from that edit alone.
  auto edited = [&](std::function<void(mj::Value&)> edit) {
    mj::Value v = base;
    edit(v);
    return mj::dump(v);
  };
  // The errors lead to the exact place, down to the index in whyLines[0]. Giving a member under
  // both of its names is a duplicate, reported under the first name, and 300 is beyond the 255
  // that a u8 can hold.
  struct Case {
    const char* what;
    std::string text;
    std::string error;
  } cases[] = {
      {"extra member", edited([](mj::Value& v) { v["notes"] = "x"; }),
       "onboarding.notes: unknown field `notes`, expected one of `revision`, `status`, "
       "`answeredCount`, `messages`, `question`, `helperIds`, `whyLines`, `revealLines`, "
       "`aimLine`, `goalLine`, `planStatus`"},
      {"both why names", edited([](mj::Value& v) { v["revealLines"] = mj::Value::array(); }),
       "onboarding: duplicate field `whyLines`"},
      {"both aim names", edited([](mj::Value& v) { v["goalLine"] = ""; }),
       "onboarding: duplicate field `aimLine`"},
      {"no helperIds", edited([](mj::Value& v) { v.erase("helperIds"); }),
       "onboarding: missing field `helperIds`"},
      {"no why lines", edited([](mj::Value& v) { v.erase("whyLines"); }),
       "onboarding: missing field `whyLines`"},
      {"no aim line", edited([](mj::Value& v) { v.erase("aimLine"); }),
       "onboarding: missing field `aimLine`"},
      {"no plan status", edited([](mj::Value& v) { v.erase("planStatus"); }),
       "onboarding: missing field `planStatus`"},
      {"status with a capital", edited([](mj::Value& v) { v["status"] = "Skipped"; }),
       "onboarding.status: unknown variant `Skipped`, expected one of `waiting`, `completed`, "
       "`skipped`"},
      {"plan status spelt with underscore",
       edited([](mj::Value& v) { v["planStatus"] = "not_started"; }),
       "onboarding.planStatus: unknown variant `not_started`, expected `not-started` or `ready`"},
      {"answeredCount out of range", edited([](mj::Value& v) { v["answeredCount"] = 300; }),
       "onboarding.answeredCount: invalid value: integer `300`, expected u8"},
      {"why line with an extra member", edited([](mj::Value& v) { v["whyLines"][0]["at"] = 1; }),
       "onboarding.whyLines[0].at: unknown field `at`, expected `helperId` or `text`"},
      {"why line without text", edited([](mj::Value& v) { v["whyLines"][0].erase("text"); }),
       "onboarding.whyLines[0]: missing field `text`"},
  };
  for (const auto& c : cases) {
    auto p = read(c.text);
    ASSERT_FALSE(p) << c.what;
    EXPECT_EQ(p.error().text(), c.error) << c.what;
  }
  // A null question reads as absent.
  auto p = read(edited([](mj::Value& v) { v["question"] = nullptr; }));
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_FALSE(p->question);
}

TEST(OnboardingProfileValidate, Rules) {
  using Make = std::function<OnboardingProfile()>;
  // A rejected case should break one rule and keep the others, otherwise it could pass for the
  // wrong reason; several edits below exist just for that.
  struct Case {
    const char* what;
    Make make;
    bool valid;
  } cases[] = {
      {"waiting after 3 answers", [] { return waiting(3); }, true},
      {"ready with 3 helpers", [] { return ready(3); }, true},
      {"completed, nothing planned",
       [] {
         // The state between the last answer and the plan: the interview is done and the plan
         // fields are still empty.
         OnboardingProfile p = ready(0);
         p.plan_status = PlanStatus::not_started;
         p.aim_line.clear();
         return p;
       },
       true},
      {"question differs by a trailing space",
       [] {
         OnboardingProfile p = waiting(1);
         *p.question += " ";
         return p;
       },
       false},
      {"waiting without question",
       [] {
         OnboardingProfile p = waiting(0);
         p.question.reset();
         return p;
       },
       false},
      {"waiting with 4 answers", [] { return waiting(4); }, false},
      {"waiting with a ready plan",
       [] {
         OnboardingProfile p = waiting(2);
         p.plan_status = PlanStatus::ready;
         return p;
       },
       false},
      {"waiting with an aim line",
       [] {
         OnboardingProfile p = waiting(2);
         p.aim_line = "x";
         return p;
       },
       false},
      {"completed with 3 answers",
       [] {
         OnboardingProfile p = waiting(3);
         p.status = OnboardingStatus::completed;
         // A completed profile has no question, so clearing it leaves the count of 3 as the one
         // broken rule.
         p.question.reset();
         return p;
       },
       false},
      {"skipped with 4 answers",
       [] {
         OnboardingProfile p = ready(0);
         // The fourth answer completes an interview, so a skipped one has 3 answers at most.
         p.status = OnboardingStatus::skipped;
         p.plan_status = PlanStatus::not_started;
         p.aim_line.clear();
         return p;
       },
       false},
      {"skipped with a question",
       [] {
         OnboardingProfile p = waiting(1);
         p.status = OnboardingStatus::skipped;
         return p;
       },
       false},
      {"not started but with helpers",
       [] {
         OnboardingProfile p = ready(1);
         // The helper, its why line and the aim line stay in place, which does not fit a plan that
         // has not started.
         p.plan_status = PlanStatus::not_started;
         return p;
       },
       false},
      {"revision 0",
       [] {
         OnboardingProfile p = waiting(0);
         p.revision = 0;
         return p;
       },
       false},
      {"messages not 2n+1",
       [] {
         OnboardingProfile p = waiting(1);
         // A count of 0 calls for 1 message, but the one answer has left 3.
         p.answered_count = 0;
         return p;
       },
       false},
      {"first line is the user's",
       [] {
         OnboardingProfile p = waiting(1);
         // The roles trade places and the texts stay, so question still matches the last line.
         std::swap(p.messages[0].role, p.messages[1].role);
         return p;
       },
       false},
      {"user answer of 12,000 bytes",
       [] {
         OnboardingProfile p = waiting(1);
         p.messages[1].text = std::string(12000, 'a');
         return p;
       },
       true},
      {"user answer of 12,001 bytes",
       [] {
         OnboardingProfile p = waiting(1);
         p.messages[1].text = std::string(12001, 'a');
         return p;
       },
       false},
      {"assistant line of 2,000 bytes",
       [] {
         OnboardingProfile p = waiting(1);
         p.messages[2].text = std::string(2000, 'q');
         p.question = p.messages[2].text;
         return p;
       },
       true},
      {"assistant line of 2,001 bytes",
       [] {
         OnboardingProfile p = waiting(1);
         p.messages[2].text = std::string(2001, 'q');
         // Without this copy the profile would be refused for the mismatch, and the byte limit
         // would go untested.
         p.question = p.messages[2].text;
         return p;
       },
       false},
      {"blank answer",
       [] {
         OnboardingProfile p = waiting(1);
         // This space is white space in Unicode, so the answer is blank although it has three
         // bytes.
         p.messages[1].text = "\xe3\x80\x80";  // U+3000
         return p;
       },
       false},
      {"ready without helpers", [] { return ready(0); }, false},
      {"ready with 4 helpers",
       [] {
         OnboardingProfile p = ready(3);
         // A new valid id with its own why line, so the number of helpers is the one thing out of
         // bounds.
         p.helper_ids.push_back("3a2b2c2d-3e3f-4a4b-8c8d-9e9fa0a1a2a3");
         p.why_lines.push_back({p.helper_ids.back(), "One more."});
         return p;
       },
       false},
      {"ready with a blank aim line",
       [] {
         OnboardingProfile p = ready(1);
         p.aim_line = "  ";
         return p;
       },
       false},
      {"aim line of 25 words",
       [] {
         OnboardingProfile p = ready(1);
         p.aim_line = words(25);
         return p;
       },
       true},
      {"aim line of 26 words",
       [] {
         OnboardingProfile p = ready(1);
         p.aim_line = words(26);
         return p;
       },
       false},
      {"three why lines of 25 words",
       [] {
         OnboardingProfile p = ready(3);
         // 75 words in total: the limit of 25 holds for each line and not for the sum.
         for (auto& w : p.why_lines) w.text = words(25);
         return p;
       },
       true},
      {"why line of 26 words",
       [] {
         OnboardingProfile p = ready(1);
         p.why_lines[0].text = words(26);
         return p;
       },
       false},
      {"why line of 501 bytes",
       [] {
         OnboardingProfile p = ready(1);
         // A single word, so it is the byte limit that refuses it.
         p.why_lines[0].text = std::string(501, 'x');
         return p;
       },
       false},
      {"five why lines of 25 words",
       [] {
         OnboardingProfile p = ready(3);
         // Each line is within its own limit and the ids differ and match their lines, but five
         // helpers are more than the three allowed.
         for (auto& w : p.why_lines) w.text = words(25);
         p.helper_ids.push_back("3a2b2c2d-3e3f-4a4b-8c8d-9e9fa0a1a2a3");
         p.helper_ids.push_back("4a2b2c2d-3e3f-4a4b-8c8d-9e9fa0a1a2a3");
         p.why_lines.push_back({p.helper_ids[3], words(25)});
         p.why_lines.push_back({p.helper_ids[4], words(25)});
         return p;
       },
       false},
      {"two equal helper ids",
       [] {
         OnboardingProfile p = ready(2);
         p.helper_ids[1] = p.helper_ids[0];
         // The why line gets the same id, so both lists still agree and the repetition alone is
         // left to refuse.
         p.why_lines[1].helper_id = p.helper_ids[0];
         return p;
       },
       false},
      {"helper id not a UUID",
       [] {
         OnboardingProfile p = ready(1);
         p.helper_ids[0] = p.why_lines[0].helper_id = "helper-0f3a6c1e";
         return p;
       },
       false},
      {"upper-case urn helper id",
       [] {
         OnboardingProfile p = ready(1);
         // A UUID may be in capitals and carry the urn:uuid: prefix; both lists hold the same
         // string here.
         p.helper_ids[0] = p.why_lines[0].helper_id =
             "urn:uuid:0F3A6C1E-2B4D-4E8F-9A10-B2C3D4E5F607";
         return p;
       },
       true},
      {"why line of another helper",
       [] {
         OnboardingProfile p = ready(2);
         // Both ids belong to helpers of the plan, but why line i must name helper_ids[i], so
         // order matters.
         std::swap(p.why_lines[0], p.why_lines[1]);
         return p;
       },
       false},
      {"fewer why lines than helpers",
       [] {
         OnboardingProfile p = ready(2);
         p.why_lines.pop_back();
         return p;
       },
       false},
  };
  for (const auto& c : cases) {
    auto r = c.make().validate();
    if (c.valid) {
      EXPECT_TRUE(r) << c.what;
      continue;
    }
    ASSERT_FALSE(r) << c.what;
    // The message does not tell which rule was broken, so c.what is what identifies a failing
    // case.
    EXPECT_EQ(r.error(), models::AppError::bad_request("The saved onboarding profile is invalid."))
        << c.what;
  }
}

TEST(OnboardingShortText, WordsAndBytes) {
  // The arguments are the text, the most bytes and the most words, both limits inclusive. Empty or
  // blank text has no words and is refused although it is within both limits.
  EXPECT_FALSE(onboarding::short_text("     ", 500, 25));
  EXPECT_FALSE(onboarding::short_text("", 500, 25));
  EXPECT_TRUE(onboarding::short_text("a b c", 500, 3));
  EXPECT_FALSE(onboarding::short_text("a b c", 500, 2));
  EXPECT_TRUE(onboarding::short_text("abcde", 5, 1));
  EXPECT_FALSE(onboarding::short_text("abcdef", 6 - 1, 1));
  // Any Unicode white space separates words; runs of it count once.
  EXPECT_EQ(onboarding::word_count("  one\u00a0two\u2003\u2003three\n"), 3u);
  EXPECT_EQ(onboarding::word_count("one\u200btwo"), 1u);  // zero-width space is not white space
}
