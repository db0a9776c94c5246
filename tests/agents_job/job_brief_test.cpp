/*
 * Checks how a job brief, made of a goal, rules and a tone, is read from a request, edited, merged
 * with an earlier brief and written out as instructions. Secrets are tested at several stages: an
 * entry is refused on the way in, skipped on the way out, and removed when the conversation shows
 * that it repeats one. The table tests compare whole results, so a case also pins down what must
 * stay out of the brief.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agents/job/job_ops.hpp"
#include "agents/job/job_text.hpp"

namespace job = agents::job;
using Words = std::vector<std::string>;

// A request with headings is read line by line, one without by sentences: the first becomes the
// goal, and later ones are sorted by wording, "Never" into the rules and "Keep it" into the tone.
// One heading is enough to rule out the sentence reading, so "Goal : x" above "Rules:" gives no
// goal at all.
TEST(JobBrief, FromRequest) {
  struct Case {
    const char* name;
    std::string request;
    std::string goal;
    Words rules;
    std::string tone;
  } cases[] = {
      {"headings",
       "Goal: Book a table\nRules:\n- No chains\n- Under 50 euros\nTone: friendly",
       "Book a table",
       {"No chains", "Under 50 euros"},
       "friendly"},
      {"headings in any case, after blanks, with CRLF",
       "  GOAL: Plan a trip\r\n  rule: Trains only\r\n",
       "Plan a trip",
       {"Trains only"},
       ""},
      {"a blank before the colon is no heading",
       "Goal : x\nRules:\n* Be quick",
       "",
       {"Be quick"},
       ""},
      {"a plain line ends the rules",
       "Rules:\n- Keep receipts\nAlso this line",
       "",
       {"Keep receipts"},
       ""},
      {"goal lines join", "Goal: Find\nflights\n- to Rome", "Find flights to Rome", {}, ""},
      {"a secret goal skips to the next heading",
       "Goal: press the sign in\nthe lobby\n- more\nTone: calm",
       "",
       {},
       "calm"},
      {"bullet character", "Rules:\n\u2022 Never on Sundays", "", {"Never on Sundays"}, ""},
      {"sentences",
       "Find flights to Rome. Never book a red-eye! Keep it casual.",
       "Find flights to Rome",
       {"Never book a red-eye"},
       "Keep it casual"},
      {"a first sentence with a rule marker is only the goal",
       "Never fly at night. OK",
       "Never fly at night",
       {},
       ""},
      {"a secret request gives an empty brief", "my password is tulip", "", {}, ""},
  };
  for (const Case& c : cases) {
    const job::JobBrief b = job::brief_from_request(c.request);
    EXPECT_EQ(b.goal, c.goal) << c.name;
    EXPECT_EQ(b.rules, c.rules) << c.name;
    EXPECT_EQ(b.tone, c.tone) << c.name;
  }
}

// The 590 letters plus " word0" make 596, still within 600, so " word1" joins and makes 602;
// joining stops before word2. A cut to 599 characters and an ellipsis of three UTF-8 bytes gives
// the bound of 602 bytes.
TEST(JobBrief, GoalLinesStopPastTheLimit) {
  std::string request = "Goal: " + std::string(590, 'g');
  for (int i = 0; i < 5; ++i) request += "\nword" + std::to_string(i);
  const job::JobBrief b = job::brief_from_request(request);
  EXPECT_LE(b.goal.size(), 600u + 2);  // at most 600 characters, the ellipsis being one
  EXPECT_EQ(b.goal.find("word2"), std::string::npos);
}

// The 45 fillers make the last sentence the 46th. Read, it would be a rule, so an empty list shows
// that reading stopped before it.
TEST(JobBrief, AtMostFortySentencesAreRead) {
  std::string request;
  for (int i = 0; i < 45; ++i) request += "Sentence number " + std::to_string(i) + ". ";
  request += "Never do this.";
  EXPECT_TRUE(job::brief_from_request(request).rules.empty());
}

TEST(JobBrief, Rules) {
  job::JobBrief b;
  for (int i = 1; i <= 12; ++i) ASSERT_TRUE(job::add_rule(b, "rule " + std::to_string(i)));
  struct Case {
    const char* rule;
    bool added;
  } cases[] = {
      {"RULE 5", false},           // a duplicate ignoring ASCII case
      {"  ", false},               // empty
      {"the pin is 4711", false},  // a secret
      {"rule 13", true},           // the 13th drops the first
  };
  // The cases share one brief and run in order. Refused rules must leave the full list alone, so
  // after the single accepted one only "rule 1" is gone.
  for (const Case& c : cases) EXPECT_EQ(job::add_rule(b, c.rule), c.added) << c.rule;
  ASSERT_EQ(b.rules.size(), 12u);
  EXPECT_EQ(b.rules.front(), "rule 2");
  EXPECT_EQ(b.rules.back(), "rule 13");

  EXPECT_FALSE(job::set_goal(b, "my password is tulip"));
  EXPECT_TRUE(job::set_tone(b, std::string(400, 't')));
  // A long tone is cut, not refused: 299 letters and the ellipsis make 300 characters.
  EXPECT_EQ(b.tone, std::string(299, 't') + "\u2026");
}

TEST(JobBrief, Instructions) {
  EXPECT_EQ(job::brief_instructions({}, {}), std::nullopt);
  EXPECT_EQ(
      job::brief_instructions({}, {"Opened the mail"}),
      std::string(job::kBriefPreamble) + std::string(job::kNotesHeading) + "\n- Opened the mail");
  // Filled directly, past the check in add_rule, so the writer itself has to leave out the secret
  // rule. The only note is secret too, and with no note left its heading goes as well.
  job::JobBrief b{"Book a table", {"No chains", "my pin is 4711"}, "friendly"};
  EXPECT_EQ(
      job::brief_instructions(b, {"my password is tulip"}),
      std::string(job::kBriefPreamble) + "\nGoal: Book a table\nRule: No chains\nTone: friendly");
}

// Inherited rules are appended unless they match an own rule ignoring case. The cap of 12 then
// cuts from the front: A, B, C and twelve more make 15, so A, B and C fall out.
TEST(JobBrief, InheritsRulesBehindItsOwnAndAToneOnlyWhenItHasNone) {
  struct Case {
    const char* name;
    job::JobBrief own;
    job::JobBrief earlier;
    job::JobBrief after;
  };
  Words twelve;
  for (int i = 1; i <= 12; ++i) twelve.push_back("Rule number " + std::to_string(i));
  const Case cases[] = {
      {"rules behind, tone taken, goal never",
       {"Mine", {"No chains"}, ""},
       {"Theirs", {"no chains", "Pay by card"}, "warm"},
       {"Mine", {"No chains", "Pay by card"}, "warm"}},
      {"a full list pushes out this brief's own rules first",
       {"", {"A", "B", "C"}, "dry"},
       {"", twelve, "warm"},
       {"", twelve, "dry"}},
      {"a secret tone stays behind", {}, {"", {}, "my password is tulip"}, {}},
  };
  for (const auto& c : cases) {
    job::JobBrief b = c.own;
    job::inherit(b, c.earlier);
    EXPECT_EQ(b, c.after) << c.name;
  }
}

// The rule ending in an ellipsis is the start of the second message, so it has to be matched
// although it was cut. The last case turns both flags off: there the goal falls to the word tulip
// alone, and the tone to the further text, whose case differs.
TEST(JobBrief, DropSecretsFromTheConversation) {
  const Words messages = {"My password is tulip",
                          "Always close the gate behind you when you leave the yard today"};
  const Words words = job::secret_words_of(messages);
  ASSERT_EQ(words, Words{"tulip"});
  struct Case {
    const char* name;
    job::JobBrief brief;
    std::vector<bool> from_user;
    Words further;
    job::JobBrief after;
    bool changed;
  } cases[] = {
      {"a cut rule from a user message just after a secret",
       {"Open the gate", {"Always close the gate behind you\u2026", "Be quick"}, ""},
       {true, true},
       {},
       {"Open the gate", {"Be quick"}, ""},
       true},
      {"only the user's messages are held back",
       {"", {"Always close the gate behind you\u2026"}, ""},
       {true, false},
       {},
       {"", {"Always close the gate behind you\u2026"}, ""},
       false},
      {"a message past the flags counts as the user's",
       {"", {"Always close the gate behind you\u2026"}, ""},
       {true},
       {},
       {"", {}, ""},
       true},
      {"an entry that repeats a secret word, and a further text",
       {"Plant the tulip bulbs", {"Be quick"}, "Friendly"},
       {false, false},
       {"friendly"},
       {"", {"Be quick"}, ""},
       true},
  };
  for (const auto& c : cases) {
    job::JobBrief b = c.brief;
    EXPECT_EQ(job::drop_secrets_from(b, messages, c.from_user, words, c.further), c.changed)
        << c.name;
    EXPECT_EQ(b, c.after) << c.name;
  }
}
