// The /oneway routes over the one-way state of a registry, without a socket.

#include "oneway/api/routes.hpp"

#include <gtest/gtest.h>

#include <string>

#include "agents_routes/task_fixture.hpp"
#include "cancellation/cancellation.hpp"
#include "oneway/oneway.hpp"

namespace {

using agents_routes_test::TaskFixture;
using models::TaskStatus;
using oneway::door::Channel;
using oneway::door::Decision;
using oneway::lease::LeaseKind;

// Sends requests to the /oneway routes through a harness and checks both the replies and the state
// they leave behind. SetUp seeds two tasks, because doors and leases are tied to a task and the
// overview drops those whose task is gone. The helpers open doors, grant leases and mark tasks as
// driving on the state the routes use. A test then reads the outcome from a door's channel, the
// reply or the task's cancellation.
class OneWayRoutes : public TaskFixture {
 protected:
  void SetUp() override {
    TaskFixture::SetUp();
    mine = seed(agents_routes_test::waiting_on(models::QuestionPurpose::Clarify));
    other = seed(agents_routes_test::waiting_on(models::QuestionPurpose::Clarify));
    make();
  }

  // Each call builds a new harness, but over the registry's own one-way state, so what one harness
  // changed is seen by the next.
  testing_support::RouteHarness oneway_api() {
    return testing_support::RouteHarness(
        {.history = history, .one_way = agents->services().one_way}, oneway::api::routes());
  }

  // Returns a copy, and copies share their doors, leases and settings: a door opened through this
  // one is found by the routes.
  oneway::OneWay one_way() { return *agents->services().one_way; }

  // The sender moves into the door and the channel comes back to the test, which can peek at the
  // decision once a request has settled the door. The place matters for revoking, where it is
  // compared with the label of the lease.
  std::shared_ptr<Channel> open_door(const std::string& id, const std::string& task,
                                     std::string place = "Gmail") {
    auto [channel, sender] = Channel::make();
    oneway::door::Pending door;
    door.id = id;
    door.task_id = task;
    door.place = std::move(place);
    door.waiter.emplace(std::move(sender));
    one_way().doors().open(std::move(door));
    return channel;
  }

  // Grants for 15 minutes from now. The scope may be empty, as it is for the mouse and keyboard.
  oneway::lease::Lease grant(const std::string& task, LeaseKind kind,
                             std::optional<std::string> scope, std::string label = "Gmail") {
    auto lease = one_way().leases().grant(task, {kind, std::move(label), std::move(scope), "q"}, 15,
                                          models::now_ms());
    EXPECT_TRUE(lease);
    return *lease;
  }

  // A failed ASSERT here ends only this helper and not the calling test, though the test still
  // counts as failed.
  void set_driving(const std::string& task) {
    auto record = agents->get(task);
    ASSERT_TRUE(record);
    ASSERT_TRUE((*record)->update([](models::AgentTask& t) { t.driving = true; }));
  }

  // The reason the task was told to yield, or nothing if it was not.
  std::optional<std::string> yielded(const std::string& task) {
    return (*agents->get(task))->cancellation()->yielded();
  }

  models::AgentTask mine;
  models::AgentTask other;
};

TEST_F(OneWayRoutes, TheOverviewWithNothingWaiting) {
  auto reply = oneway_api().get("/oneway");
  ASSERT_EQ(reply.status, 200);
  auto body = models::json::Sorted::parse(reply.body);
  // The time differs on each run, so it is taken from the reply and put back into the expected
  // text. That lets the whole body be compared, key order included. Among the choices, 0 stands
  // for access until the job finishes.
  const uint64_t now = body["now"].get<uint64_t>();
  EXPECT_EQ(reply.body, R"({"caution":[],"doors":[],"leaseChoices":[0,5,15,30,60,120],)"
                        R"("leaseMinutes":15,"leases":[],"now":)" +
                            std::to_string(now) + "}");
}

TEST_F(OneWayRoutes, TheOverviewListsLiveDoorsAndLeasesOfTasksThatStillExist) {
  const auto kept = grant(mine.id, LeaseKind::Chrome, "shop.example", "Chrome");
  // This task was never seeded, so the registry does not know it.
  grant("gone-task", LeaseKind::Connector, "acct");
  auto gone_door = open_door("door-gone", "gone-task");
  open_door("door-1", mine.id);
  // The overview does more than read: the request leaves out the lease and the door of the unknown
  // task, and it also closes that door, as its channel shows below.
  auto body = models::json::Sorted::parse(oneway_api().get("/oneway").body);
  ASSERT_EQ(body["leases"].size(), 1u);
  EXPECT_EQ(body["leases"][0], oneway::lease::view(kept));
  ASSERT_EQ(body["doors"].size(), 1u);
  EXPECT_EQ(body["doors"][0]["id"], "door-1");
  EXPECT_EQ(gone_door->peek().decision, Decision::Closed);
}

TEST_F(OneWayRoutes, PathIdsAreCheckedBeforeAnyLookup) {
  const std::string body = R"({"action":"cancel"})";
  // One character over the limit, a dot, an encoded slash and encoded accented letters. None of
  // these names a lease or a door, so an answer of 400 instead of 404 or 409 shows that the check
  // comes before the lookup.
  for (std::string bad : {std::string(101, 'a'), std::string("a.b"), std::string("a%2Fb"),
                          std::string("%C3%A9t%C3%A9")}) {
    auto revoke = oneway_api().post("/oneway/leases/" + bad + "/revoke", "", std::nullopt);
    EXPECT_EQ(revoke.status, 400) << bad;
    EXPECT_EQ(revoke.body, R"({"error":"Invalid id."})") << bad;
    auto door = oneway_api().post("/oneway/doors/" + bad, body);
    EXPECT_EQ(door.status, 400) << bad;
    EXPECT_EQ(door.body, R"({"error":"Invalid id."})") << bad;
  }
  // 100 characters is the longest id allowed: it passes the check and then fails as a door that is
  // not waiting.
  EXPECT_EQ(oneway_api().post("/oneway/doors/" + std::string(100, 'a'), body).status, 409);
}

TEST_F(OneWayRoutes, ADoorAnswerDecidesTheWaitingDoor) {
  auto confirmed = open_door("d-1", mine.id);
  auto cancelled = open_door("d-2", mine.id);
  auto engaged = open_door("d-3", mine.id);
  // The rows run in order on the same three doors. The second has a bad action and a bad id and
  // gets the action's error, so the action is checked first. A missing or wrong word leaves d-1
  // waiting, which is why "Confirm." can still settle it; that one passes despite its capital and
  // full stop, while the word behind 40 blanks does not.
  struct Case {
    std::string target;
    std::string body;
    int status;
    std::string answer;
  } cases[] = {
      {"/oneway/doors/d-1", R"({"action":"Confirm"})", 400,
       R"({"error":"Choose confirm, cancel or engage."})"},
      {"/oneway/doors/a.b", R"({"action":"push"})", 400,
       R"({"error":"Choose confirm, cancel or engage."})"},
      {"/oneway/doors/d-1", R"({"action":"confirm"})", 409,
       R"({"error":"Type the word confirm to go ahead."})"},
      {"/oneway/doors/d-1",
       R"({"action":"confirm","typed":")" + std::string(40, ' ') + R"(confirm"})", 409,
       R"({"error":"Type the word confirm to go ahead."})"},
      {"/oneway/doors/d-1", R"({"action":"confirm","typed":"Confirm."})", 200, R"({"ok":true})"},
      {"/oneway/doors/d-1", R"({"action":"confirm","typed":"confirm"})", 409,
       R"({"error":"That step is no longer waiting."})"},
      {"/oneway/doors/d-2", R"({"action":"cancel"})", 200, R"({"ok":true})"},
      {"/oneway/doors/d-2", R"({"action":"engage"})", 409,
       R"({"error":"That step is no longer waiting."})"},
      {"/oneway/doors/d-3", R"({"action":"engage"})", 200, R"({"ok":true})"},
  };
  auto api = oneway_api();
  for (const auto& c : cases) {
    auto reply = api.post(c.target, c.body);
    EXPECT_EQ(reply.status, c.status) << c.body;
    EXPECT_EQ(reply.body, c.answer) << c.body;
  }
  EXPECT_EQ(confirmed->peek().decision, Decision::Typed);
  EXPECT_EQ(cancelled->peek().decision, Decision::Cancelled);
  // Engaging does not settle a door; it stays open and is only marked. The two settled doors have
  // left the views, so d-3 is the first entry.
  EXPECT_FALSE(engaged->peek().closed);
  EXPECT_TRUE(one_way().doors().views().at(0)["engaged"].get<bool>());
}

TEST_F(OneWayRoutes, AConfirmInTheAppWaitsWhileAnotherTaskDrives) {
  open_door("d-1", mine.id);
  const std::string confirm = R"({"action":"confirm","typed":"confirm"})";
  set_driving(mine.id);  // the door's own task driving is no reason to refuse
  auto api = oneway_api();
  EXPECT_EQ(api.post("/oneway/doors/d-1", confirm).status, 200);
  open_door("d-2", mine.id);
  // Now a task other than the door's own is driving, and that alone makes the same request fail.
  set_driving(other.id);
  auto busy = api.post("/oneway/doors/d-2", confirm);
  EXPECT_EQ(busy.status, 409);
  EXPECT_EQ(
      busy.body,
      R"({"error":"Another helper is using the keyboard. Hold Control to go ahead instead."})");
  // An unknown door also answers 409, not 404.
  EXPECT_EQ(api.post("/oneway/doors/no-door", confirm).status, 409);
  // Cancelling is allowed while another task drives, and the refused confirm left the door waiting
  // for it.
  EXPECT_EQ(api.post("/oneway/doors/d-2", R"({"action":"cancel"})").status, 200);
}

TEST_F(OneWayRoutes, RevokingEndsTheLeaseAndTheDoorsOfItsAccess) {
  const auto lease = grant(mine.id, LeaseKind::Connector, "acct-1", "Gmail");
  // Differs from the lease's label "Gmail" only in case and must still count as the same access.
  auto gmail_door = open_door("d-1", mine.id, "gmail");
  auto slack_door = open_door("d-2", mine.id, "Slack");
  auto api = oneway_api();
  auto reply = api.post("/oneway/leases/" + lease.id + "/revoke", "", std::nullopt);
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(models::json::Sorted::parse(reply.body),
            (models::json::Sorted{{"revoked", oneway::lease::view(lease)}}));
  EXPECT_EQ(gmail_door->peek().decision, Decision::Ended);
  // A door of the same task for another place stays open.
  EXPECT_FALSE(slack_door->peek().closed);
  auto again = api.post("/oneway/leases/" + lease.id + "/revoke", "", std::nullopt);
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(again.body, R"({"error":"That access already ended."})");
  // Losing a connector does not tell the task to stop.
  EXPECT_EQ(yielded(mine.id), std::nullopt);
}

TEST_F(OneWayRoutes, RevokingTheMouseAndKeyboardStopsADrivingTask) {
  set_driving(mine.id);
  // Both tasks drive, so only the kind of lease revoked can explain why one is stopped and the
  // other is not.
  set_driving(other.id);
  const auto drive = grant(mine.id, LeaseKind::Drive, std::nullopt);
  const auto chrome = grant(other.id, LeaseKind::Chrome, std::nullopt);
  auto api = oneway_api();
  ASSERT_EQ(api.post("/oneway/leases/" + chrome.id + "/revoke", "", std::nullopt).status, 200);
  EXPECT_EQ(yielded(other.id), std::nullopt);
  ASSERT_EQ(api.post("/oneway/leases/" + drive.id + "/revoke", "", std::nullopt).status, 200);
  EXPECT_EQ(yielded(mine.id), "revoked");
}

TEST_F(OneWayRoutes, ADrivePauseHoldCountsAsDriving) {
  const auto drive = grant(mine.id, LeaseKind::Drive, std::nullopt);
  std::string asked;
  // The task's driving flag stays unset here, so the answer of this callback is the only sign that
  // it holds the mouse and keyboard.
  agents->services().one_way->set_drive_held([&](std::string_view task, std::string_view turn) {
    asked = std::string(task) + "/" + std::string(turn);
    return true;
  });
  ASSERT_EQ(oneway_api().post("/oneway/leases/" + drive.id + "/revoke", "", std::nullopt).status,
            200);
  // The callback is asked about the task together with its current turn, not the task alone.
  EXPECT_EQ(asked, mine.id + "/" + mine.turn_id);
  EXPECT_EQ(yielded(mine.id), "revoked");
}

TEST_F(OneWayRoutes, SettingsChangesAnswerTheStoredSettings) {
  // Added in an order that is not alphabetical, and the replies below keep it.
  ASSERT_TRUE(one_way().caution("shop.example"));
  ASSERT_TRUE(one_way().caution("b.example"));
  // Each row works on the settings the row before left. An absent or null field changes nothing, a
  // length that is not offered is refused, and a host to remove is trimmed and lowercased first,
  // so " SHOP.Example " takes shop.example off the list.
  struct Case {
    std::string body;
    int status;
    std::string answer;
  } cases[] = {
      {"{}", 200, R"({"caution":["shop.example","b.example"],"leaseMinutes":15})"},
      {R"({"leaseMinutes":45})", 400,
       R"({"error":"Choose 5, 15, 30, 60 or 120 minutes, or until the job finishes, for how long access lasts."})"},
      {R"({"leaseMinutes":null,"removeCaution":" SHOP.Example "})", 200,
       R"({"caution":["b.example"],"leaseMinutes":15})"},
      {R"({"leaseMinutes":0,"removeCaution":null})", 200,
       R"({"caution":["b.example"],"leaseMinutes":0})"},
  };
  auto api = oneway_api();
  for (const auto& c : cases) {
    auto reply = api.post("/oneway/settings", c.body);
    EXPECT_EQ(reply.status, c.status) << c.body;
    EXPECT_EQ(reply.body, c.answer) << c.body;
  }
  EXPECT_EQ(one_way().lease_minutes(), 0u);
}

TEST_F(OneWayRoutes, ASettingsSaveThatFailsIs503) {
  // The folder does not exist, so the settings cannot be written.
  auto unsaved = std::make_shared<oneway::OneWay>(oneway::OneWay::open(dir / "no-such-folder"));
  testing_support::RouteHarness api({.one_way = unsaved}, oneway::api::routes());
  auto reply = api.post("/oneway/settings", R"({"leaseMinutes":30})");
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(reply.body, R"({"error":"Could not save One-Way Door settings."})");
  // A length that could not be saved is not kept in memory either: the default of 15 stays. This
  // differs from a caution, which holds until a restart.
  EXPECT_EQ(unsaved->lease_minutes(), 15u);
}

}  // namespace
