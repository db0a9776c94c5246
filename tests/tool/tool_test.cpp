// The tool table: fragments keep their order, a turn offers what its tools' entries give, the
// table runs a call by its exact name and holds each tool's arguments to its own limit.

#include "tool/tool.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool/turn.hpp"

namespace {

using models::AppError;
using models::json::Sorted;
using models::json::Value;

TEST(ToolFailure, IsWrittenErrorFirstFromATextOrAnError) {
  // Comparing the dumped text pins the order of the keys as well as their values.
  EXPECT_EQ(models::json::dump(tool::failure("No luck.")), R"({"error":"No luck.","ok":false})");
  EXPECT_EQ(tool::failure(AppError::forbidden("No luck.")), tool::failure("No luck."));
}

// A turn over an empty task; the request is the test's to set.
struct Fixture {
  models::AgentTask task;
  std::optional<helpers::Helper> helper;
  models::StartAgent request;
  tool::TaskServices services;
  std::shared_ptr<agents::Cancellation> cancellation;
  tool::TaskRecordCalls record;
  std::vector<Sorted> input;
  tool::Slots slots;
  // Declared last, since members are initialised in order and the turn is built from those above.
  // Tests set f.request after this point and expect the turn to see the change, so the turn has to
  // refer to the request and not hold a copy.
  tool::Turn turn{task, helper, request, services, cancellation, record, input, slots};
};

Sorted entry_named(std::string_view name) {
  return Sorted{{"name", name}, {"type", "function"}};
}

// A tool that is offered in agent mode only and answers with its own name.
tool::Tool agent_only(std::string name, size_t limit = tool::kArgumentBytes) {
  tool::Tool t;
  t.name = name;
  t.argument_limit = limit;
  t.entry = [name](const tool::Turn& turn) -> std::optional<Sorted> {
    // An empty entry leaves the tool out of the offer for this turn; the other tools keep their
    // order.
    if (turn.request.mode != models::TaskMode::Agent) return std::nullopt;
    return entry_named(name);
  };
  t.run = [name](tool::Turn&, const tool::Call& call) -> models::Result<tool::Outcome> {
    // Returning both the tool's name and the call's id lets a test see which tool ran and that the
    // call reached it intact.
    return tool::Outcome{Sorted{{"ran", name}, {"id", call.id}}};
  };
  return t;
}

std::vector<std::string> names(const std::vector<Sorted>& entries) {
  std::vector<std::string> out;
  // An entry without a name is listed by its type, so {"type":"search"} reads as "search"; "?"
  // would mark one with neither.
  for (const auto& e : entries) out.push_back(e.value("name", e.value("type", "?")));
  return out;
}

TEST(ToolTable, OffersTheEntriesOfItsFragmentsInTheOrderTheyWereMerged) {
  tool::Tools first;
  first.tools.push_back(agent_only("ask"));
  tool::Tool always;
  always.name = "files";
  always.entry = [](const tool::Turn&) { return std::optional(entry_named("files")); };
  first.tools.push_back(always);
  tool::Tools second;
  second.tools.push_back(agent_only("connect"));
  tool::Tool hosted;
  hosted.name = "search";
  // This entry has a type but no name, and like "files" it ignores the mode, so both remain in a
  // chat turn.
  hosted.entry = [](const tool::Turn&) { return std::optional(Sorted{{"type", "search"}}); };
  second.tools.push_back(hosted);
  second.tools.push_back(agent_only("timetable"));
  tool::Table table;
  table.merge(first);
  table.merge(second);

  Fixture f;
  f.request.mode = models::TaskMode::Agent;
  EXPECT_EQ(names(table.entries(f.turn)),
            (std::vector<std::string>{"ask", "files", "connect", "search", "timetable"}));
  // Only the mode changes, on the same table and turn: the three agent-only tools drop out, which
  // shows that entries are worked out at each call and not kept from the merge.
  f.request.mode = models::TaskMode::Chat;
  EXPECT_EQ(names(table.entries(f.turn)), (std::vector<std::string>{"files", "search"}));
}

TEST(ToolTable, ContextsAddTheirMessagesInTheOrderTheyWereMerged) {
  auto note = [](std::string text) {
    return [text](const tool::Turn&, std::vector<Sorted>& input) {
      // Inserting before the last item keeps the user's message at the end and puts each note
      // after the earlier ones: [now], then [first, now], then [first, second, now]. The input
      // must not be empty, or end() - 1 would be invalid.
      input.insert(input.end() - 1, Sorted{{"role", "developer"}, {"content", text}});
    };
  };
  tool::Table table;
  // Two contexts in one fragment and a third in another cover the order both within a fragment and
  // across merges.
  table.merge(tool::Tools{{}, {note("first"), note("second")}});
  table.merge(tool::Tools{{}, {note("third")}});
  Fixture f;
  std::vector<Sorted> input{Sorted{{"role", "user"}, {"content", "now"}}};
  table.add_context(f.turn, input);
  std::vector<std::string> contents;
  for (const auto& item : input) contents.push_back(item["content"]);
  EXPECT_EQ(contents, (std::vector<std::string>{"first", "second", "third", "now"}));
}

TEST(ToolTable, RunsACallByTheExactNameOfItsTool) {
  tool::Table table;
  tool::Tools tools;
  tools.tools.push_back(agent_only("notes"));
  tool::Tool hosted;
  // This tool has a name but no run function, so the table knows it yet cannot run a call to it.
  hosted.name = "search";
  tools.tools.push_back(hosted);
  table.merge(tools);

  Fixture f;
  const Value arguments = Value::object();
  auto ran = table.run(f.turn, "notes", tool::Call{"c7", arguments});
  // The outer check asks whether a tool took the call, the inner one whether its run succeeded;
  // only then may **ran be read.
  ASSERT_TRUE(ran && *ran);
  EXPECT_EQ(std::get<Sorted>(**ran), (Sorted{{"ran", "notes"}, {"id", "c7"}}));
  for (std::string_view name : {"Notes", "search", "elsewhere", ""}) {
    // A name in different case, a tool without a run function and a name that was never merged
    // each give an empty outer result, not an error from a tool.
    EXPECT_FALSE(table.run(f.turn, name, tool::Call{"c9", arguments})) << name;
  }
}

// {"content":"..."} of exactly `bytes` bytes.
std::string arguments_of(size_t bytes) {
  // The frame around the content takes 14 bytes, 12 before it and 2 after, so 100 bytes hold 86
  // letters. A size below 14 would wrap the unsigned subtraction.
  return R"({"content":")" + std::string(bytes - 14, 'c') + R"("})";
}

TEST(ToolTable, ArgumentsAreHeldToTheirToolsLimitBeforeTheyAreParsed) {
  tool::Table table;
  table.merge(tool::Tools{{agent_only("small", 100)}, {}});
  table.merge(tool::Tools{{agent_only("large", 1'000)}, {}});
  // Without an error the text must parse. Limits are tried at their exact size and one byte over,
  // so the limit itself is allowed: "small" takes 100 bytes and refuses 101.
  struct Case {
    std::string tool;
    std::string text;
    std::optional<std::string_view> error;
  } cases[] = {
      {"small", arguments_of(100), std::nullopt},
      {"small", arguments_of(101), tool::kArgumentsTooLong},
      {"large", arguments_of(1'000), std::nullopt},
      {"large", arguments_of(1'001), tool::kArgumentsTooLong},
      // A name the table does not know is held to the common limit.
      {"unknown", arguments_of(tool::kArgumentBytes), std::nullopt},
      {"unknown", arguments_of(tool::kArgumentBytes + 1), tool::kArgumentsTooLong},
      {"small", "{", tool::kMalformedArguments},
      {"small", R"({"a":1} x)", tool::kMalformedArguments},
      // Too long wins over malformed: the size is measured first.
      {"small", std::string(101, '{'), tool::kArgumentsTooLong},
  };
  for (const auto& c : cases) {
    auto read = table.read_arguments(c.tool, c.text);
    if (!c.error) {
      ASSERT_TRUE(read) << c.tool << " " << c.text.size();
      // The cases without an error all come from arguments_of, so taking off its 14 bytes gives
      // the length the content must have if nothing was cut.
      EXPECT_EQ((*read)["content"].get<std::string>().size(), c.text.size() - 14);
    } else {
      ASSERT_FALSE(read) << c.tool << " " << c.text.size();
      EXPECT_EQ(read.error(), AppError::bad_request(*c.error)) << c.tool << " " << c.text.size();
    }
  }
  // A repeated key keeps its last value.
  auto repeated = table.read_arguments("small", R"({"a":1,"a":2})");
  ASSERT_TRUE(repeated);
  EXPECT_EQ((*repeated)["a"], 2);
}

TEST(ToolSlots, KeepOneValueOfEachType) {
  tool::Slots slots;
  EXPECT_EQ(slots.find<int>(), nullptr);
  int& first = slots.put(std::make_shared<int>(1));
  // Comparing addresses, not values, shows that find leads to the very object put returned.
  EXPECT_EQ(slots.find<int>(), &first);
  slots.put(std::make_shared<std::string>("two"));
  // A second int takes the place of the first and leaves the string alone. The reference `first`
  // is not used from here on, as its object may be gone once replaced.
  slots.put(std::make_shared<int>(3));
  ASSERT_NE(slots.find<int>(), nullptr);
  EXPECT_EQ(*slots.find<int>(), 3);
  ASSERT_NE(slots.find<std::string>(), nullptr);
  EXPECT_EQ(*slots.find<std::string>(), "two");
}

}  // namespace
