// The connected-app and tool-server tools as a turn runs them from the runtime's table: when they
// are offered, the note they bring, their status lines, the one-way gate before the two that act,
// and what the model is given back.

#include "connectors/tools/tools.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "connectors/connectors.hpp"
#include "connectors/mcp/discovery.hpp"
#include "connectors/search.hpp"
#include "oneway/door_fakes.hpp"
#include "oneway/oneway.hpp"
#include "support/eventually.hpp"
#include "support/fake_mcp_server.hpp"
#include "support/turn_fixture.hpp"

namespace {

using namespace testing_support;
using models::AppError;
using models::json::Sorted;

// Runs the connected-app and tool-server tools through the same table a turn uses, with a scripted
// fake standing in for each outside service. The fixture gives the tools a connectors object
// pointed at the fake apps and a one-way gate that the tests also hold, so a test can answer the
// gate's question or confirm its door while a tool is using it. A test first configures what is
// available, then scripts the replies, then calls a tool by name. A call ends as an output for the
// model, a question for the user, or an error that ends the turn.
constexpr std::string_view kUser = "ostrel-3f0c1c9e-3f7a-4c55-9a51-2a4f3c1d9e10";
// The calls below reach this server by its name, "Docs", rather than by this id.
constexpr std::string_view kServerId = "0b7c1c9e-3f7a-4c55-9a51-2a4f3c1d9e10";

class TurnTools : public TurnFixture {
 protected:
  void SetUp() override {
    TurnFixture::SetUp();
    // The base URL points at the fake, so app requests land in apps.requests(), where the tests
    // count them.
    auto made = connectors::Connectors::with_base_url(apps.base_url());
    ASSERT_TRUE(made);
    c = *made;
    one_way->set_senses(std::make_shared<oneway_test::FakeSenses>());
    // The registry shares the very one_way and c that the fixture keeps. With separate objects,
    // allow() and configure() would change state the tools never see.
    make_registry(tool::TaskServices{.one_way = one_way, .connectors = c});
    make_task();
  }
  // An empty key leaves the app tools out, and with_server false leaves the server list empty.
  // Calling it again replaces the earlier configuration as a whole, which the first test relies
  // on.
  void configure(std::string key, bool with_server) {
    connectors::ConnectorConfiguration k;
    k.userId = std::string(kUser);
    k.composioApiKey = std::move(key);
    if (with_server)
      k.mcpServers = {mcp::McpServerConfig{std::string(kServerId), "Docs", server.url(), ""}};
    ASSERT_TRUE(c->configure(k));
  }
  // Runs one tool as a fresh turn over the same task record, so status lines and granted
  // permissions carry over between calls while the slots do not. The table gives nothing back when
  // no handler has the name; that is reported as a test failure and turned into an error, so
  // callers always have a result to look at.
  models::Result<tool::Outcome> call(std::string_view name, const models::json::Value& arguments) {
    ToolView view(*agents, record, request());
    // Each call gets its own copy of the watch. A counter captured by reference is still shared by
    // all the copies.
    if (watch) view.slots.put(std::make_shared<tool::TakeOverWatch>(*watch));
    auto outcome = table.run(view.turn, name, tool::Call{"c1", arguments});
    EXPECT_TRUE(outcome) << name;
    if (!outcome) return std::unexpected(AppError::unavailable("no handler"));
    return *outcome;
  }
  // An error or a pending question gives an empty object here, so the caller's comparison fails
  // with a readable message instead of std::get throwing.
  static Sorted output(const models::Result<tool::Outcome>& outcome) {
    EXPECT_TRUE(outcome) << (outcome ? "" : outcome.error().message);
    if (!outcome || !std::holds_alternative<Sorted>(*outcome)) return Sorted();
    return std::get<Sorted>(*outcome);
  }
  // The table holds the main agent's other tools too, so only the two prefixes are kept. Table
  // order is preserved, and the tests compare against it.
  std::vector<std::string> offered() {
    ToolView view(*agents, record, request());
    std::vector<std::string> names;
    for (const auto& e : table.entries(view.turn)) {
      const std::string name = e.value("name", "");
      if (name.starts_with("connector_") || name.starts_with("mcp_")) names.push_back(name);
    }
    return names;
  }
  // Lets the task use what the question asked for.
  void allow(const models::PendingQuestion& question) {
    // The question is put on a copy of the task, because the answer is worked out from a task that
    // is waiting on it. The record itself is left as it was.
    models::AgentTask waiting = record->snapshot();
    waiting.pending_question = question;
    ASSERT_TRUE(one_way->apply_answer(one_way->answer_of(waiting, true, "allow")));
  }

  FakeConnectedApps apps;
  FakeMcpServer server;
  // Held by the fixture as well as by the tools, so that a test can list the open doors and act on
  // them.
  std::shared_ptr<oneway::OneWay> one_way = std::make_shared<oneway::OneWay>();
  std::shared_ptr<connectors::Connectors> c;
  const tool::Table table = main_entry::tools();
  // The desktop's take-over watch of the turn, when the test gives one.
  std::optional<tool::TakeOverWatch> watch;
};

// The configurations follow one another on the same connectors object, so this also shows that a
// later one removes what an earlier one offered: the server tools are gone once with_server is
// false.
TEST_F(TurnTools, OfferedByWhatIsConfigured) {
  EXPECT_TRUE(offered().empty());
  configure("", true);
  EXPECT_EQ(offered(), (std::vector<std::string>{"mcp_list_tools", "mcp_call_tool"}));
  configure("ak_key", false);
  EXPECT_EQ(offered(), (std::vector<std::string>{"connector_search", "connector_execute"}));
  configure("ak_key", true);
  EXPECT_EQ(offered().size(), 4u);

  ToolView view(*agents, record, request());
  for (const auto& e : table.entries(view.turn)) {
    const std::string name = e.value("name", "");
    if (name == "connector_search") {
      EXPECT_EQ(e["strict"], true);
      // A strict schema has to list each property as required, even an optional one. A caller
      // without a toolkit therefore passes null, as the search test below does.
      EXPECT_EQ(e["parameters"]["required"], Sorted::array({"query", "toolkit"}));
    }
    if (name == "mcp_call_tool") {
      // The key must be absent, not merely false. The arguments of a server's tool have a shape
      // that is not known beforehand, which a strict schema could not describe.
      EXPECT_FALSE(e.contains("strict"));
    }
  }
}

TEST_F(TurnTools, TheNoteGoesFirstWithoutAHelperAndAfterTheHelpersOwnTexts) {
  configure("ak_key", false);
  std::vector<Sorted> input{Sorted{{"role", "user"}, {"content", "hi"}}};
  ToolView plain(*agents, record, request());
  table.add_context(plain.turn, input);
  // The input has no developer messages to step over, so the note lands at index 0, ahead of the
  // user's text.
  EXPECT_EQ(input.front()["content"], connectors::turn_tools::kDeveloperNote);

  // A helper's identity and working folder come first, then the note, then its files.
  std::vector<Sorted> helped{Sorted{{"role", "developer"}, {"content", "identity"}},
                             Sorted{{"role", "developer"}, {"content", "folder"}},
                             Sorted{{"role", "user"}, {"content", "files"}},
                             Sorted{{"role", "user"}, {"content", "hi"}}};
  // A default helper is enough: the position depends on there being a helper and on the messages
  // already in the input.
  std::optional<helpers::Helper> helper = helpers::Helper{};
  models::AgentTask task = record->snapshot();
  const auto req = request();
  tool::TaskServices services = agents->services();
  auto cancellation = record->cancellation();
  auto calls = agents::record_calls(record);
  tool::Slots slots;
  // The turn is put together by hand so that it can carry a helper.
  tool::Turn turn{task, helper, req, services, cancellation, calls, helped, slots};
  for (const auto& context : std::vector<tool::Context>{connectors::turn_tools::context().contexts})
    context(turn, helped);
  // Only the connectors' own contexts ran, not the whole table's, so exactly one message joins the
  // four. It goes in at index 2, after the two developer texts, and pushes "files" to index 3.
  ASSERT_EQ(helped.size(), 5u);
  EXPECT_EQ(helped[2]["content"], connectors::turn_tools::kDeveloperNote);
  EXPECT_EQ(helped[3]["content"], "files");
}

// The cases cover a value of the wrong type, an unknown key and missing keys. The call itself
// comes back as an error, unlike the failures further down that reach the model as an output with
// an "error" key.
TEST_F(TurnTools, ArgumentsThatDoNotReadFailTheTurn) {
  configure("ak_key", true);
  struct Case {
    std::string tool;
    models::json::Value arguments;
    std::string_view error;
  } cases[] = {
      {"connector_search", {{"query", 1}}, "Invalid connector search arguments."},
      {"connector_search", {{"query", "x"}, {"extra", 1}}, "Invalid connector search arguments."},
      {"connector_execute", {{"toolSlug", "X"}}, "Invalid connector execution arguments."},
      {"mcp_list_tools", {{"serverId", 3}}, "Invalid custom connector discovery arguments."},
      {"mcp_call_tool",
       {{"serverId", "x"}, {"name", "y"}},
       "Invalid custom connector tool arguments."},
  };
  for (const auto& k : cases) {
    auto outcome = call(k.tool, k.arguments);
    ASSERT_FALSE(outcome) << k.tool;
    EXPECT_EQ(outcome.error(), AppError::bad_request(k.error)) << k.tool;
  }
}

TEST_F(TurnTools, ASearchWritesItsLineAndGivesItsResult) {
  configure("ak_key", false);
  // The account list comes back empty, so the search ends with a message for the model and needs
  // no further scripted reply.
  apps.script("/connected_accounts", accounts_page({}));
  auto out = output(call("connector_search", {{"query", "send mail"}, {"toolkit", nullptr}}));
  EXPECT_EQ(out["message"], connectors::kNoAccount);
  EXPECT_EQ(event_texts().back(), connectors::turn_tools::kSearching);
}

// The door also rests the turn's take-over watch, so the user's confirming is not a take-over.
TEST_F(TurnTools, AnExecutionAsksFirstThenWaitsAtItsDoor) {
  // Atomic because the second execution raises it on another thread while the test reads it here.
  std::atomic<int> rested = 0;
  watch = tool::TakeOverWatch{[&rested] { ++rested; }};
  configure("ak_key", false);
  const std::string user(kUser);
  // Replies are scripted by path, one for each step: the account list, the session, the search
  // within it, the single account and the execution.
  apps.script("/connected_accounts", accounts_page({service_account("ca_1", "gmail", user)}));
  apps.script("/tool_router/session", ScriptedAnswer::json(200, R"({"session_id":"trs_1"})"));
  apps.script(
      "/tool_router/session/trs_1/search",
      ScriptedAnswer::json(
          200,
          R"({"success":true,"tool_schemas":{"GMAIL_SEND_EMAIL":{"tool_slug":"GMAIL_SEND_EMAIL",)"
          R"("toolkit":"gmail","hasFullSchema":true,"input_schema":{"type":"object"}}}})"));
  apps.script("/connected_accounts/ca_1",
              ScriptedAnswer::json(200, service_account("ca_1", "gmail", user).dump()));
  apps.script("/tool_router/session/trs_1/execute",
              ScriptedAnswer::json(200, R"({"result_type":"completed","data":{"id":"m1"}})"));
  // The search runs before the execution; its reply is what describes the tool's slug, toolkit and
  // input schema.
  ASSERT_TRUE(call("connector_search", {{"query", "send mail"}, {"toolkit", "gmail"}}));

  // One value serves both executions, so the permission given after the first is used for exactly
  // the same request.
  const models::json::Value execute{{"toolSlug", "GMAIL_SEND_EMAIL"},
                                    {"accountId", "ca_1"},
                                    {"arguments", {{"to", "ann@example.com"}}}};
  auto asked = call("connector_execute", execute);
  ASSERT_TRUE(asked && std::holds_alternative<models::PendingQuestion>(*asked));
  EXPECT_TRUE(
      std::get<models::PendingQuestion>(*asked).prompt.starts_with("May I use your Gmail account"));
  // Counted after the question, since the search and the first attempt may have sent requests of
  // their own. Only what is sent from here on matters.
  const size_t before = apps.requests().size();
  EXPECT_EQ(rested, 0);  // a question ends the turn; the user answers it in the app
  allow(std::get<models::PendingQuestion>(*asked));

  // This call blocks at the door until it is confirmed, so it needs a thread of its own. With a
  // deferred launch it would not start before get(), and no door would ever appear.
  auto waiting = std::async(std::launch::async, [&] { return call("connector_execute", execute); });
  ASSERT_TRUE(eventually([&] { return !one_way->doors().views().empty(); }));
  EXPECT_EQ(apps.requests().size(), before);  // nothing is sent while the door waits
  EXPECT_EQ(rested, 1);
  auto door = one_way->doors().views().at(0);
  // Confirming by the door's id releases the waiting call; get() below then joins it and hands
  // over its result.
  one_way->doors().act(door["id"].get<std::string>(), oneway::door::Action::Confirm, "confirm");
  auto out = output(waiting.get());
  EXPECT_EQ(out["completed"], true);
  EXPECT_EQ(out["data"]["id"], "m1");
  EXPECT_EQ(event_texts().back(), connectors::turn_tools::kCallingApp);
}

TEST_F(TurnTools, ToolServerCallsAndTheirOutputs) {
  configure("", true);
  EXPECT_EQ(output(call("mcp_list_tools", {{"serverId", nullptr}})), c->mcp().public_list());
  EXPECT_EQ(output(call("mcp_list_tools", {{"serverId", "nobody"}})),
            (Sorted{{"error", mcp::kNotConfigured}}));
  EXPECT_EQ(
      output(call("mcp_call_tool", {{"serverId", "nobody"}, {"name", "echo"}, {"arguments", {}}})),
      (Sorted{{"error", mcp::kNotConfigured}}));
  // The list and both refusals for an unknown server were answered from the configuration alone,
  // without contacting the server.
  EXPECT_TRUE(server.requests().empty());

  // A tool that changes nothing runs without a question.
  server.script({mcp_initialized(), mcp_accepted(), mcp_tools_page(2, {mcp_tool("echo")}),
                 mcp_text_result(3, "hi"), mcp_closed()});
  // The script above is one whole session: the opening, its acknowledgement, the tool list as
  // reply 2, the result as reply 3 and the close.
  auto out = output(call(
      "mcp_call_tool", {{"serverId", "Docs"}, {"name", "echo"}, {"arguments", {{"text", "hi"}}}}));
  EXPECT_EQ(out["content"][0]["text"], "hi");
  // What a server returns is marked for the model as untrusted content.
  EXPECT_EQ(out["untrusted"], true);
  EXPECT_EQ(event_texts().back(), connectors::turn_tools::kCallingServer);

  // A failure goes to the model, saying the call was not repeated.
  out = output(call("mcp_call_tool",
                    {{"serverId", "Docs"}, {"name", "echo"}, {"arguments", Sorted::array()}}));
  // An array where an object belongs is refused with the same text as arguments that are too
  // large.
  EXPECT_EQ(out, (Sorted{{"error", mcp::kArgumentsTooLarge}, {"retried", false}}));

  // One that cannot be undone asks for the server first.
  auto asked =
      call("mcp_call_tool", {{"serverId", "Docs"}, {"name", "send_message"}, {"arguments", {}}});
  // Only the tool's name differs from the calls that ran without a question.
  ASSERT_TRUE(asked && std::holds_alternative<models::PendingQuestion>(*asked));
  EXPECT_TRUE(std::get<models::PendingQuestion>(*asked).prompt.starts_with(
      "May I use the Docs tool server"));

  // A cancelled task ends the turn instead of giving an output.
  record->cancellation()->cancel();
  // The cancellation stays on the record, so this comes last. The same tool ran earlier in this
  // test, which leaves the cancelled task as the reason for the error.
  auto cancelled =
      call("mcp_call_tool", {{"serverId", "Docs"}, {"name", "echo"}, {"arguments", {}}});
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), AppError::cancelled());
}

}  // namespace
