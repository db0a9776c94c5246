/*
 * Checks the operations on a job's state from its first request to its last note: creating it,
 * taking a follow-up request, logging progress, reading the user's short replies, asking whether
 * to go on, and wording the note for the next part. The same state passes through these steps, so
 * the tests fix which fields each one resets, keeps or trims. The job_notes tests cover both sides
 * of the tool, its definition and the calls that apply it, and expect a refused call to leave the
 * task as it was. Prompts and summaries are compared word for word, so a change of wording needs a
 * change here.
 */
#include "agents/job/job_ops.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "models/text.hpp"

namespace job = agents::job;
using models::json::Value;
using Words = std::vector<std::string>;

TEST(JobRecord, NewJob) {
  const job::JobState empty = job::new_job("", "");
  // Fields at their default values are left out of the JSON, so a job with no request and no title
  // is an empty object.
  EXPECT_EQ(empty.to_json().dump(), "{}");

  const std::string body(12'500, 'r');
  const job::JobState j = job::new_job("  " + body + "  ", "Rome trip");
  // The blanks are trimmed before the cut, so they use up none of the 12,000 characters. Unlike a
  // goal, tone or note, a cut request gets no ellipsis.
  EXPECT_EQ(j.request, std::string(12'000, 'r'));
  EXPECT_EQ(j.title, "Rome trip");

  // The request also fills the brief by the sentence reading, since it has no headings.
  const job::JobState k = job::new_job("Find flights to Rome. Keep it casual.", "t");
  EXPECT_EQ(k.brief.goal, "Find flights to Rome");
  EXPECT_EQ(k.brief.tone, "Keep it casual");
}

TEST(JobRecord, NewRequest) {
  struct Case {
    const char* name;
    bool held_back;
    Words rules;
    std::string tone;
  } cases[] = {
      {"rules and tone taken", false, {"Old rule", "Never pay extra"}, "Keep it formal"},
      {"held back: nothing enters the brief", true, {"Old rule"}, "calm"},
  };
  for (const Case& c : cases) {
    job::JobState j = job::new_job("Goal: Book a hotel\nRules:\n- Old rule\nTone: calm", "Hotel");
    // Each field gets a value other than its default, so that a field which is reset can be told
    // from one that was left alone.
    j.segment = 3;
    j.steps = 9;
    j.progress = {"done"};
    j.continuation = job::Continuation::KeepGoing;
    j.unattended_since = 5;
    j.unattended_parts = 2;
    j.second_winds = 1;
    j.safety_stop = true;
    j.handoff = job::Handoff{"plan", {}, 0};
    j.running_since = 7;
    j.not_now_until = 8;
    j.run_to_finish = true;
    job::new_request(j, " Goal: Something else.\nRules:\n- Never pay extra\nTone: Keep it formal ",
                     c.held_back);
    // A follow-up never replaces the goal the job started with, even when it carries a Goal
    // heading of its own. Its rules are added behind the old ones, and its tone takes the place of
    // the old tone.
    EXPECT_EQ(j.brief.goal, "Book a hotel") << c.name;
    EXPECT_EQ(j.brief.rules, c.rules) << c.name;
    EXPECT_EQ(j.brief.tone, c.tone) << c.name;
    // The request text is replaced even when held_back is true; that flag only keeps the new words
    // out of the brief.
    EXPECT_EQ(j.request, "Goal: Something else.\nRules:\n- Never pay extra\nTone: Keep it formal");
    // From here to the handoff, the counters and leftovers of the previous run start again from
    // nothing. The fields after it belong to the job as a whole and survive: running_since,
    // not_now_until, run_to_finish and the title.
    EXPECT_EQ(j.segment, 0u);
    EXPECT_EQ(j.steps, 0u);
    EXPECT_TRUE(j.progress.empty());
    EXPECT_FALSE(j.continuation);
    EXPECT_FALSE(j.unattended_since);
    EXPECT_EQ(j.unattended_parts, 0u);
    EXPECT_EQ(j.second_winds, 0u);
    EXPECT_FALSE(j.safety_stop);
    EXPECT_FALSE(j.handoff);
    EXPECT_EQ(j.running_since, 7u);
    EXPECT_EQ(j.not_now_until, 8u);
    EXPECT_TRUE(j.run_to_finish);
    EXPECT_EQ(j.title, "Hotel");
  }
}

// Twelve old rules and a new one make 13, one over the cap, so "old 0" goes and the newest is kept
// at the back.
TEST(JobRecord, NewRequestRulesGoBehindAndDropTheOldest) {
  job::JobState j;
  for (int i = 0; i < 12; ++i) j.brief.rules.push_back("old " + std::to_string(i));
  job::new_request(j, "Rules:\n- new one", false);
  ASSERT_EQ(j.brief.rules.size(), 12u);
  EXPECT_EQ(j.brief.rules.front(), "old 1");
  EXPECT_EQ(j.brief.rules.back(), "new one");
}

// A note is tidied first: runs of white space become one blank and a curly apostrophe becomes a
// plain one. A note that names a password is dropped whole, while a number that looks secret is
// replaced by a marker and the rest of the note stays. Only a repeat of the last entry is dropped,
// so A, B, A keeps all three.
TEST(JobRecord, NoteProgress) {
  struct Case {
    const char* name;
    Words before;
    std::string note;
    Words after;
  } cases[] = {
      {"tidied", {}, "  Opened\tit\u2019s  page ", {"Opened it's page"}},
      {"a repeat of the last is dropped", {"Sent mail"}, "Sent mail", {"Sent mail"}},
      {"a repeat of an earlier one is kept", {"A", "B"}, "A", {"A", "B", "A"}},
      {"white space only", {}, " \n ", {}},
      {"a secret after filtering", {}, "the password is tulip", {}},
      {"a number is filtered", {}, "Called 0207 946 0958", {"Called [secret left out]"}},
      {"cut to 300", {}, std::string(400, 'n'), {std::string(299, 'n') + "\u2026"}},
  };
  for (const Case& c : cases) {
    job::JobState j;
    j.progress = c.before;
    job::note_progress(j, c.note);
    EXPECT_EQ(j.progress, c.after) << c.name;
  }

  job::JobState j;
  // The log keeps the newest 24 entries, so the 25th note pushes out "note 0".
  for (int i = 0; i < 25; ++i) job::note_progress(j, "note " + std::to_string(i));
  ASSERT_EQ(j.progress.size(), 24u);
  EXPECT_EQ(j.progress.front(), "note 1");
}

TEST(JobRecord, StoppedSummary) {
  const std::string closing = "\nSend a follow-up when you want me to pick it up again.";
  models::AgentTask t;
  t.job.steps = 1;
  EXPECT_EQ(job::stopped_summary(t), "Stopped here, as you asked, after 1 step." + closing);
  t.job.steps = 0;
  EXPECT_EQ(job::stopped_summary(t), "Stopped here, as you asked, after 0 steps." + closing);

  t.job.steps = 14;
  for (int i = 1; i <= 12; ++i) t.job.progress.push_back("step " + std::to_string(i));
  // The two web page notes are placed apart, one in fourth place and one at the end, to show that
  // they are merged although they are not neighbours.
  t.job.progress.insert(t.job.progress.begin() + 3, "Reading the web page a.com");
  t.job.progress.push_back("Reading the web page b.com");
  std::string expected = "Stopped here, as you asked, after 14 steps. Done so far:";
  // The 14 entries become 13 lines once the two page notes are merged. The summary shows the last
  // 12, which are steps 2 to 12 and the merged line, and counts step 1 as the one left out.
  expected += "\n- \u2026and 1 earlier steps";
  for (int i = 2; i <= 12; ++i) expected += "\n- step " + std::to_string(i);
  expected += "\n- Read 2 web pages" + closing;
  EXPECT_EQ(job::stopped_summary(t), expected);
}

// The whole reply must match a known phrase, so "keep going and book it" is not a plain yes. Case,
// outer blanks and closing marks are ignored, but a blank before the mark, as in "ok !", breaks
// the match. The hyphenated forms are the option ids of the questions below, so choosing an option
// reads like typing the phrase. A curly apostrophe is not turned into a plain one here, as it is
// in progress notes.
TEST(JobReplies, Words) {
  struct Case {
    const char* reply;
    bool go_on;
    bool no;
  } cases[] = {
      {"OK!!", true, false},
      {"  ok.  ", true, false},
      {"ok !", false, false},
      {"!!!", false, false},
      {"keep-going", true, false},
      {"Resume", true, false},
      {"Stop here.", false, true},
      {"that's enough", false, true},
      {"that\u2019s enough", false, false},
      {"leave-it", false, true},
      {"No, stop", false, true},
      {"keep going and book it", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(job::plain_continue(c.reply), c.go_on) << c.reply;
    EXPECT_EQ(job::declines(c.reply), c.no) << c.reply;
  }
}

// Here the phrase may stand inside a longer message, unlike in plain_continue: "Go ahead and book
// it" lifts the hold. Blanks are compared as they are, so a double one prevents the match.
TEST(JobReplies, LiftsNotNow) {
  struct Case {
    const char* message;
    bool lifts;
  } cases[] = {
      {"You can drive.", true},      {"Go ahead and book it", true},     {"go  ahead", false},
      {"please use my mouse", true}, {"you can use the computer", true}, {"not yet", false},
  };
  for (const Case& c : cases) EXPECT_EQ(job::lifts_not_now(c.message), c.lifts) << c.message;
}

TEST(JobReplies, NotNowEvent) {
  EXPECT_EQ(job::not_now_event(true),
            "Carried on without your mouse and keyboard: you said Not now a little while ago. "
            "Say \"go ahead\" to let it use them.");
  EXPECT_EQ(job::not_now_event(false),
            "Carried on without your mouse and keyboard, as you said Not now. Say \"go ahead\" "
            "to let it use them.");
}

TEST(JobQuestions, Prompts) {
  auto resume = job::resume_question("turn-1");
  ASSERT_TRUE(resume);
  // A UUID written with its hyphens has 36 characters. Each call makes a new one, so two questions
  // about the same turn can be told apart.
  EXPECT_EQ(resume->id.size(), 36u);
  EXPECT_EQ(resume->turn_id, "turn-1");
  EXPECT_EQ(resume->prompt, job::kResumePrompt);
  EXPECT_EQ(resume->purpose, models::QuestionPurpose::Resume);
  EXPECT_TRUE(resume->allow_freeform);
  EXPECT_EQ(resume->options,
            (std::vector<models::QuestionOption>{{"resume", "Resume"}, {"leave-it", "Leave it"}}));
  EXPECT_NE(job::resume_question("turn-1")->id, resume->id);

  // Seconds are rounded to the nearest minute with halves going up: 89 s is 1.48 and gives one
  // minute, 90 s is 1.5 and gives two, 149 s is 2.48 and stays at two, 150 s is 2.5 and gives
  // three.
  struct Case {
    int seconds;
    const char* duration;
  } cases[] = {{89, "about a minute"},
               {90, "about 2 minutes"},
               {149, "about 2 minutes"},
               {150, "about 3 minutes"}};
  for (const Case& c : cases) {
    auto q = job::keep_going_question("t", 7, std::chrono::seconds(c.seconds));
    ASSERT_TRUE(q);
    EXPECT_EQ(q->prompt, std::string("This job has taken 7 steps over ") + c.duration +
                             " so far and isn't finished. Keep going?");
    EXPECT_EQ(q->purpose, models::QuestionPurpose::KeepGoing);
    EXPECT_EQ(q->options, (std::vector<models::QuestionOption>{{"keep-going", "Keep going"},
                                                               {"stop-here", "Stop here"}}));
  }

  job::JobState j;
  // With amounts the prompt names the spending and the cap; without them it counts the parts and
  // suggests setting a cap. The values 1 and 2 check the singular and plural of "part".
  j.unattended_parts = 1;
  EXPECT_EQ(job::run_on_spent_question("t", j, job::Amounts{"43\u00a2", "$2.50"})->prompt,
            "Run to the finish has used about 43\u00a2 of this job's $2.50 cap since you last "
            "checked in (1 part on its own), and the job isn't finished. Keep going for up to "
            "another $2.50?");
  j.unattended_parts = 2;
  EXPECT_NE(job::run_on_spent_question("t", j, job::Amounts{"1", "2"})->prompt.find("(2 parts on"),
            std::string::npos);
  j.unattended_parts = 6;
  EXPECT_EQ(job::run_on_spent_question("t", j, std::nullopt)->prompt,
            "Run to the finish started 6 parts on its own and the job isn't finished. Set a cap "
            "in the Receipt to let it run longer unattended. Keep going?");
}

// A refusal counts even under a completed status or with no status at all, and gives 1, as does
// the content_filter reason. The max_output_tokens reason gives 2, and the other unfinished states
// give 3. A reply that is not an object gives 0, like a completed one.
TEST(JobReplies, ProviderStop) {
  struct Case {
    const char* reply;
    int stop;
  } cases[] = {
      {R"("text")", 0},
      {R"({"status":"completed"})", 0},
      {R"({"status":"completed","output":[{"content":[{"type":"refusal"}]}]})", 1},
      {R"({"output":[{"content":[{"type":"refusal"}]}]})", 1},
      {R"({"status":"incomplete"})", 3},
      {R"({"status":"incomplete","incomplete_details":{"reason":"max_output_tokens"}})", 2},
      {R"({"status":"incomplete","incomplete_details":{"reason":"content_filter"}})", 1},
      {R"({"status":"failed"})", 3},
      {R"({"status":"cancelled"})", 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(job::provider_stop(Value::parse(c.reply)), c.stop) << c.reply;
}

// The cases fix the order of the checks: first the action, then the type and length of the text,
// then blank text, then secrets, and an unknown action only after those. That is why action "x"
// with a pin in its text reports the secret and not the action.
TEST(JobNotes, Calls) {
  const job::NotesGuard plain{};
  const job::NotesGuard words{{"tulip"}, false};
  // The flag bars new goals, rules and tones, whatever their text, but still lets notes of
  // finished work through.
  const job::NotesGuard named{{}, true};
  const std::string kSecret =
      "That looks like a password, code or key. Job notes never keep secrets.";
  struct Case {
    const char* name;
    Value args;
    const job::NotesGuard* guard;
    std::string error;  // empty: success
  } cases[] = {
      {"not an object", Value::parse("[1]"), &plain, "Choose a job_notes action."},
      {"no action", Value::parse(R"({"text":"x"})"), &plain, "Choose a job_notes action."},
      {"a number text", Value::parse(R"({"action":"note","text":3})"), &plain,
       "job_notes text must be a short string."},
      {"a long text", Value{{"action", "note"}, {"text", std::string(601, 'x')}}, &plain,
       "job_notes text must be a short string."},
      {"no text", Value::parse(R"({"action":"note"})"), &plain,
       "job_notes needs text for this action."},
      {"blank text", Value::parse(R"({"action":"note","text":"  "})"), &plain,
       "job_notes needs text for this action."},
      {"secret text", Value::parse(R"({"action":"note","text":"my pin is 4711"})"), &plain,
       kSecret},
      {"secret word", Value::parse(R"({"action":"note","text":"planted the tulip"})"), &words,
       kSecret},
      {"unknown action with a secret", Value::parse(R"({"action":"x","text":"pin is 4711"})"),
       &plain, kSecret},
      {"unknown action", Value::parse(R"({"action":"x","text":"y"})"), &plain,
       "Unknown job_notes action."},
      {"named conversation: no goal", Value::parse(R"({"action":"set_goal","text":"Book"})"),
       &named,
       "This conversation named a password, code or key, so the job's brief keeps no new goal, "
       "rule or tone from it. Notes of finished work still work, without the secret."},
      {"named conversation: notes still work", Value::parse(R"({"action":"note","text":"Booked"})"),
       &named, ""},
      {"read with null text", Value::parse(R"({"action":"read","text":null})"), &plain, ""},
  };
  for (const Case& c : cases) {
    models::AgentTask t;
    t.job.progress = {"earlier"};
    // A copy of the whole task, so that a refused call is caught if it changes anything, not just
    // the progress.
    const models::AgentTask before = t;
    auto out = job::apply_notes(t, c.args, *c.guard);
    if (c.error.empty()) {
      ASSERT_TRUE(out) << c.name << ": " << out.error().message;
      EXPECT_EQ((*out)["ok"], true) << c.name;
    } else {
      ASSERT_FALSE(out) << c.name;
      EXPECT_EQ(out.error().status, 400) << c.name;
      EXPECT_EQ(out.error().message, c.error) << c.name;
      EXPECT_EQ(t, before) << c.name;
    }
  }
}

TEST(JobNotes, ChangesTheJob) {
  models::AgentTask t;
  const job::NotesGuard guard{};
  ASSERT_TRUE(job::apply_notes(t, Value{{"action", "set_goal"}, {"text", "Book a table"}}, guard));
  ASSERT_TRUE(job::apply_notes(t, Value{{"action", "add_rule"}, {"text", "No chains"}}, guard));
  ASSERT_TRUE(job::apply_notes(t, Value{{"action", "set_tone"}, {"text", "warm"}}, guard));
  // Two blanks, 596 letters and two blanks make exactly 600 characters, the longest text a call
  // accepts. Trimming leaves 596, which the progress log then cuts to 299 and an ellipsis.
  const std::string padded = "  " + std::string(596, 'n') + "  ";
  auto out = job::apply_notes(t, Value{{"action", "note"}, {"text", padded}}, guard);
  ASSERT_TRUE(out);
  // The expected text is parsed and dumped again so that both sides get the same key order and
  // spacing. The reply carries the brief built up by the earlier calls as well as the new note.
  EXPECT_EQ(out->dump(),
            Value::parse(R"({"brief":{"goal":"Book a table","rules":["No chains"],"tone":"warm"},)"
                         R"("ok":true,"progress":[")" +
                         std::string(299, 'n') + "\u2026\"]}")
                .dump());
}

// The flag is true only for what the user typed as a turn. Texts inside a handoff are false even
// when their role is User, as "u1" and "u2" show. A turn's handoff comes just before that turn,
// and the extra one comes last; without it, two of the eight texts are gone.
TEST(ConversationTexts, PacketsComeBeforeTheirTurn) {
  models::AgentTask t;
  t.push_turn(models::Role::User, "first", std::nullopt, std::nullopt, 1);
  t.push_turn(models::Role::Assistant, "answer", std::nullopt, std::nullopt, 2);
  t.push_turn(
      models::Role::User, "second",
      job::Handoff{"the plan", {{models::Role::User, "u1"}, {models::Role::Assistant, "a1"}}, 0},
      std::nullopt, 3);
  const job::Handoff extra{"new plan", {{models::Role::User, "u2"}}, 0};
  const std::vector<job::ConversationText> expected = {
      {true, "first"}, {false, "answer"}, {false, "the plan"}, {false, "u1"},
      {false, "a1"},   {true, "second"},  {false, "new plan"}, {false, "u2"},
  };
  EXPECT_EQ(agents::conversation_texts(t, extra), expected);
  EXPECT_EQ(agents::conversation_texts(t, std::nullopt).size(), 6u);
}

// The part number is never below 2, since a continued job has had a first part: segments 0 and 1
// both give part 2, while 5 gives part 5. Resume and Retry name no part, so their segment of 7
// does not show. The tab in the request becomes a blank.
TEST(JobContinuation, NoteSaysWhyTheRunContinues) {
  job::JobState j;
  j.request = "Sort the\tinvoices";
  struct Case {
    job::Continuation kind;
    uint32_t segment;
    std::string begins;  // up to the part number, or the whole note before the request
  } cases[] = {
      {job::Continuation::KeepGoing, 1, "The user said to keep going. This is part 2 of a long"},
      {job::Continuation::KeepGoing, 5, "The user said to keep going. This is part 5 of a long"},
      {job::Continuation::RunOn, 0,
       "The user turned on Run to the finish, so Tarvik started part 2 of this long job"},
      {job::Continuation::Resume, 7,
       "Tarvik restarted while this job was working, and the user chose to resume it."},
      {job::Continuation::Retry, 7,
       "The user asked to try this request again after it did not finish."},
  };
  for (const auto& c : cases) {
    j.segment = c.segment;
    const std::string note = job::continuation_note(c.kind, j);
    EXPECT_TRUE(note.starts_with(c.begins)) << note;
    const std::string_view ending = c.kind == job::Continuation::Retry
                                        ? " Request: Sort the invoices"
                                        : " Original request: Sort the invoices";
    EXPECT_TRUE(note.ends_with(ending)) << note;
  }
  EXPECT_EQ(job::continuation_note(job::Continuation::Retry, j),
            "The user asked to try this request again after it did not finish. Some steps may "
            "already have taken effect: check the current state first and never repeat a "
            "completed send, post, purchase or deletion. Request: Sort the invoices");

  // The quoted request is limited to 4,000 characters: 3,999 letters and the ellipsis.
  j.request = std::string(5000, 'r');
  const std::string note = job::continuation_note(job::Continuation::Resume, j);
  EXPECT_TRUE(note.ends_with(": " + std::string(3999, 'r') + "\u2026"));
}

TEST(JobNotes, TheToolAsksForTheActionAndTextThatCallsRead) {
  const auto tool = job::notes_tool();
  EXPECT_EQ(tool["type"], "function");
  EXPECT_EQ(tool["name"], "job_notes");
  EXPECT_EQ(tool["strict"], true);
  // An exact length, so any edit of the description that changes its length must change this
  // number too.
  EXPECT_EQ(models::text::char_count(tool["description"].get<std::string>()), 564u);
  // Both fields are required, so a call with nothing to say, such as read, sends null as its text.
  // The maxLength of 600 is the limit that apply_notes enforces, where 601 characters are refused.
  EXPECT_EQ(tool["parameters"].dump(),
            R"({"additionalProperties":false,"properties":{"action":{"enum":["set_goal",)"
            R"("add_rule","set_tone","note","read"],"type":"string"},"text":{"maxLength":600,)"
            R"("type":["string","null"]}},"required":["action","text"],"type":"object"})");
  // What the definition offers is what a call applies.
  models::AgentTask t;
  // Taking the actions from the definition itself means that one added there but not handled in
  // apply_notes fails here.
  for (const auto& action : tool["parameters"]["properties"]["action"]["enum"])
    EXPECT_TRUE(job::apply_notes(t, Value{{"action", action}, {"text", "Booked it"}}, {}))
        << action;
}
