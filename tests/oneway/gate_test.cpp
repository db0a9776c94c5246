// The one-way gate of connected-app and tool-server steps.

#include "oneway/gate/gate.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "cancellation/cancellation.hpp"
#include "desktop/desktop.hpp"
#include "oneway/door_fakes.hpp"
#include "platform/geometry.hpp"
#include "support/eventually.hpp"
#include "support/sim_scenes.hpp"

namespace {

using models::json::Value;
using oneway::gate::Ask;
using oneway::gate::Call;
using oneway::gate::Go;
using oneway::gate::Output;
using oneway::gate::Verdict;
using oneway::lease::LeaseKind;
using testing_support::eventually;

// Each test gets its own gate state, running task, hands and recorded status lines. A test steers
// the verdict by changing the task, answering a question or cancelling, and then calls check(),
// which hands all of these to the gate.
class Gate : public ::testing::Test {
 protected:
  Gate() {
    one_way.set_senses(std::make_shared<oneway_test::FakeSenses>());
    task.id = "t1";
    task.turn_id = "turn-1";
    task.status = models::TaskStatus::Running;
  }

  // Braces evaluate their parts left to right, so the label is derived from the tool name before
  // the next part moves that string away. Swapping the two would derive the label from a
  // moved-from string.
  Call gmail(std::string tool) {
    return Call{oneway::classify::toolkit_label(tool), std::move(tool), "acct-1", &arguments,
                false};
  }

  models::Result<Verdict> check(const Call& call) {
    return oneway::gate::check(call, one_way, task, cancellation, hands, report);
  }

  // The check on its own thread, returning once its door waits.
  std::future<models::Result<Verdict>> check_at_door(const Call& call) {
    // The call is captured by copy because callers pass a temporary that ends before the thread
    // does. The future comes from std::async, so even a test that stops early waits for the thread
    // before the fixture is destroyed.
    auto waiting = std::async(std::launch::async, [this, call] { return check(call); });
    // Callers read views().at(0) straight afterwards, which would throw on an empty list. ASSERT
    // cannot be used here, since it needs a function that returns void.
    EXPECT_TRUE(eventually([&] { return !one_way.doors().views().empty(); }));
    return waiting;
  }

  // Answers as the user would: a copy of the task carries the asked question as pending, so its id
  // matches the plan the check left behind, and the answer turns that plan into a lease. A failed
  // ASSERT ends this helper but not the test that called it.
  void allow(const Ask& asked) {
    models::AgentTask waiting = task;
    waiting.pending_question = asked.question;
    ASSERT_TRUE(one_way.apply_answer(one_way.answer_of(waiting, true, "allow")));
  }

  // A failed verdict or one of another kind gives a marker text, so the caller's comparison fails
  // with a readable message instead of std::get throwing.
  std::string output_error(const models::Result<Verdict>& verdict) {
    if (!verdict || !std::holds_alternative<Output>(*verdict)) return "(not an output)";
    const auto& value = std::get<Output>(*verdict).value;
    EXPECT_EQ(value["ok"], false);
    return value["error"].get<std::string>();
  }

  // Returns a copy taken under the lock, as a check started by check_at_door reports from its own
  // thread.
  std::vector<std::string> status_lines() {
    std::lock_guard lock(mu);
    return lines;
  }

  oneway::OneWay one_way;
  models::AgentTask task;
  agents::Cancellation cancellation;
  std::optional<desktop::platform::WatchHandle> watch;
  // Starts filled, so finding it empty later proves that the hands' callback has run.
  std::optional<::platform::Point> pointer = ::platform::Point{1, 2};
  oneway::gate::Hands hands{[this] {
    watch.reset();
    pointer.reset();
  }};
  // The door captions quote the `to` value as the recipient.
  Value arguments = Value{{"to", "ana@example.com"}};
  std::mutex mu;
  std::vector<std::string> lines;
  oneway::door::StatusReporter report = [this](std::string_view line) {
    std::lock_guard lock(mu);
    lines.emplace_back(line);
  };
};

TEST_F(Gate, AReadOnlyToolRunsWithoutAQuestionAlsoInAScheduledRun) {
  EXPECT_TRUE(std::holds_alternative<Go>(*check(gmail("GMAIL_LIST_THREADS"))));
  // A routine id is what makes the task a scheduled run. It stops one-way steps, yet a read-only
  // tool still gets Go.
  task.routine_id = "routine-1";
  EXPECT_TRUE(std::holds_alternative<Go>(*check(gmail("GMAIL_FETCH_EMAILS"))));
  // Tasks with a lease or a plan would be listed here, so a read-only step leaves neither behind.
  EXPECT_TRUE(one_way.leases().tasks().empty());
  EXPECT_TRUE(status_lines().empty());
}

TEST_F(Gate, AFirstOneWayStepAsksForTheAccount) {
  auto verdict = check(gmail("GMAIL_SEND_EMAIL"));
  ASSERT_TRUE(verdict && std::holds_alternative<Ask>(*verdict));
  const auto& q = std::get<Ask>(*verdict).question;
  EXPECT_EQ(q.id.size(), 36u);
  EXPECT_EQ(q.turn_id, "turn-1");
  // The fixture changes no settings, so the 15 minutes are the default lease length.
  EXPECT_EQ(q.prompt,
            "May I use your Gmail account to send email for the next 15 minutes? I'll still "
            "check with you before each step that can't be undone.");
  EXPECT_EQ(q.options,
            (std::vector<models::QuestionOption>{{"allow", "Allow"}, {"deny", "Not now"}}));
  EXPECT_TRUE(q.allow_freeform);
  EXPECT_EQ(q.purpose, models::QuestionPurpose::Clarify);
  EXPECT_EQ(status_lines(), std::vector<std::string>{"Asking to use your Gmail account."});
  // Asking also stores a plan under the question's id, which is how a later answer finds the
  // access it is about. The scope is the account and not the tool, so one lease serves the
  // account's other steps too.
  auto plan = one_way.leases().take_plan("t1");
  ASSERT_TRUE(plan);
  EXPECT_EQ(*plan, (oneway::lease::Planned{LeaseKind::Connector, "Gmail", "acct-1", q.id}));
}

TEST_F(Gate, AfterNotNowTheAccessIsRefusedWithoutAskingAgain) {
  auto asked = check(gmail("GMAIL_SEND_EMAIL"));
  models::AgentTask waiting = task;
  waiting.pending_question = std::get<Ask>(*asked).question;
  // "Not now" is the label of the option whose id is "deny"; replying with the label declines as
  // well. The next check meets that decline and returns an output instead of a second question.
  ASSERT_TRUE(one_way.apply_answer(one_way.answer_of(waiting, true, "Not now")));
  EXPECT_EQ(output_error(check(gmail("GMAIL_SEND_EMAIL"))),
            "The user did not allow your Gmail account for this request. Continue without it and "
            "say what is left for them.");
}

TEST_F(Gate, ACoveredStepStillWaitsOnItsDoor) {
  allow(std::get<Ask>(*check(gmail("GMAIL_SEND_EMAIL"))));
  struct Case {
    oneway::door::Action action;
    std::string typed;
    // Without a value the case expects Go.
    std::optional<std::string> refusal;
  } cases[] = {
      {oneway::door::Action::Confirm, "confirm", std::nullopt},
      {oneway::door::Action::Cancel, "",
       "The user said no to this step, so it was not done. Do not try it again in this request; "
       "tell the user it is ready for them to finish themselves."},
  };
  // Both cases run under the one lease granted above: passing a door does not use the lease up,
  // and holding the lease does not spare the next step its door.
  for (const auto& c : cases) {
    auto waiting = check_at_door(gmail("GMAIL_SEND_EMAIL"));
    auto door = one_way.doors().views().at(0);
    EXPECT_EQ(door["kind"], "connector");
    EXPECT_EQ(door["place"], "Gmail");
    EXPECT_EQ(door["verb"], "send");
    EXPECT_EQ(door["caption"],
              "This uses your Gmail account to send email to ana@example.com, so it goes out and "
              "can't be called back.");
    EXPECT_FALSE(watch.has_value());
    EXPECT_FALSE(pointer.has_value());  // the hands rest while the door waits
    // Acting on the door from this thread is what lets the waiting check finish, so it has to come
    // before get().
    one_way.doors().act(door["id"].get<std::string>(), c.action, c.typed);
    auto verdict = waiting.get();
    if (c.refusal)
      EXPECT_EQ(output_error(verdict), *c.refusal);
    else
      EXPECT_TRUE(verdict && std::holds_alternative<Go>(*verdict));
  }
}

TEST_F(Gate, ARevokedLeaseEndsTheWaitingDoor) {
  allow(std::get<Ask>(*check(gmail("GMAIL_SEND_EMAIL"))));
  auto waiting = check_at_door(gmail("GMAIL_SEND_EMAIL"));
  auto lease = one_way.leases().live(models::now_ms()).at(0);
  // Revoking only takes the lease out of the list. The door already waiting is ended by the
  // separate end_access call, which finds it by task, kind and label, not by lease id.
  ASSERT_TRUE(one_way.leases().revoke(lease.id));
  one_way.doors().end_access("t1", LeaseKind::Connector, lease.label);
  EXPECT_TRUE(output_error(waiting.get()).starts_with("The user's permission for this app"));
}

TEST_F(Gate, AScheduledRunLeavesOneWayStepsForTheUserEvenWithALease) {
  allow(std::get<Ask>(*check(gmail("GMAIL_SEND_EMAIL"))));
  // The lease is granted first, so the refusal shows that the scheduled run outweighs it. No door
  // opens, which is why a plain check() on this thread is enough.
  task.routine_id = "routine-1";
  EXPECT_EQ(output_error(check(gmail("GMAIL_SEND_EMAIL"))),
            "Scheduled routine runs leave steps that can't be undone for the user. Do not try it; "
            "finish everything else and say this step is ready for them.");
}

TEST_F(Gate, ACustomToolServerIsNamedAndScopedAsItself) {
  struct Case {
    std::string name;
    std::string label;
  } cases[] = {
      {"   ", "srv-1"},
      {std::string(50, 'N'), std::string(40, 'N')},
      {"  Files  ", "Files"},
  };
  // A blank name falls back to the server id, 50 letters are cut to 40, and outer spaces are
  // trimmed. The scope is built from the id in each case, so a renamed server keeps its lease.
  for (const auto& c : cases) {
    Call call = Call::custom_server("srv-1", c.name, "delete_file", arguments);
    EXPECT_EQ(call.label, c.label);
    EXPECT_EQ(oneway::gate::lease_scope(call), "mcp:srv-1");
  }
  Call files = Call::custom_server("srv-1", "Files", "delete_file", arguments);
  auto asked = check(files);
  ASSERT_TRUE(asked && std::holds_alternative<Ask>(*asked));
  EXPECT_EQ(std::get<Ask>(*asked).question.prompt,
            "May I use the Files tool server to delete file for the next 15 minutes? I'll still "
            "check with you before each step that can't be undone.");
  allow(std::get<Ask>(*asked));
  EXPECT_TRUE(one_way.leases().covers("t1", LeaseKind::Connector, "mcp:srv-1", models::now_ms()));
  auto waiting = check_at_door(files);
  auto door = one_way.doors().views().at(0);
  EXPECT_EQ(door["caption"],
            "This uses the Files tool server to delete file to ana@example.com, so it's deleted.");
  // Cancelling ends the wait with an ordinary output that the task can read, not with a failed
  // result.
  cancellation.cancel();
  EXPECT_EQ(output_error(waiting.get()), "This step was stopped before it was done.");
}

// Zero stands for the whole job. Full hours are written as hours, with 60 in the singular, while
// 90 is no multiple of 60 and stays in minutes.
TEST(Lasting, NamesHowLongALeaseLasts) {
  struct Case {
    uint32_t minutes;
    std::string words;
  } cases[] = {
      {0, "until this job finishes"},  {5, "for the next 5 minutes"},
      {15, "for the next 15 minutes"}, {30, "for the next 30 minutes"},
      {90, "for the next 90 minutes"}, {60, "for the next hour"},
      {120, "for the next 2 hours"},
  };
  for (const auto& c : cases) EXPECT_EQ(oneway::gate::lasting(c.minutes), c.words);
}

}  // namespace
