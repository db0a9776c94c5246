#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "models/ids.hpp"
#include "models/json.hpp"
#include "records/task.hpp"
#include "storage/history_store.hpp"
#include "support/runtime_fixture.hpp"

namespace {

using namespace e2e;
using testing_support::Child;
using testing_support::ChildOptions;
namespace json = models::json;

struct Outcome {
  std::optional<int> status;
  std::string out;
  std::string err;
};

// Runs the binary with `input` on stdin (then closed) and returns how it ended.
Outcome run_once(const std::string& input, ChildOptions options = {}) {
  Child child(OSTREL_BINARY, std::move(options));
  EXPECT_TRUE(child.started());
  child.write_stdin(input);
  child.close_stdin();
  Outcome outcome;
  outcome.err = child.read_stderr(10s);
  while (auto line = child.read_line(100ms)) outcome.out += *line + "\n";
  outcome.status = child.wait(10s);
  return outcome;
}

TEST(Startup, EveryRefusalIsOneLineOnStderrAndStatusOne) {
  testing_support::TempDir tmp;
  std::string data = (tmp / "data").string();
  testing_support::write_file(tmp / "file", "x");
  std::string under_file = (tmp / "file" / "data").string();
  const std::string hosted_token = "tvd_" + std::string(43, 'h');
  struct Case {
    std::string input;
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    std::string message;
  } cases[] = {
      {"", {}, "Runtime startup requires one JSON line of at most 32 KiB."},
      {startup_line(data).substr(0, 40),
       {},
       "Runtime startup requires one JSON line of at most 32 KiB."},
      {"{}\n", {}, "Invalid runtime startup configuration."},
      {startup_line(data, R"(,"apiKey":"sk-secret-key","oops":1)"),
       {},
       "Invalid runtime startup configuration."},
      {startup_line("data"), {}, "Invalid runtime data directory or API key configuration."},
      {startup_line(
           data, R"(,"hosted":{"baseUrl":"http://relay.example","token":")" + hosted_token + "\"}"),
       {},
       "The Tarvik address must be an https origin, or http on this Mac for development."},
      {startup_line(data), {{"OSTREL_PORT", "65536"}}, "OSTREL_PORT must be a valid TCP port."},
      {startup_line(data), {{"OSTREL_PORT", "-1"}}, "OSTREL_PORT must be a valid TCP port."},
      {startup_line(data), {{"OSTREL_PORT", ""}}, "OSTREL_PORT must be a valid TCP port."},
      {startup_line(data),
       {{"OSTREL_AGENT_MODEL", ""}},
       "Ostrel model configuration must contain valid model identifiers."},
      {startup_line(data),
       {{"OSTREL_REALTIME_MODEL", "gpt/realtime"}},
       "Ostrel model configuration must contain valid model identifiers."},
      {R"({"token":"short","dataDir":")" + data + "\"}\n",
       {},
       "The local token must contain 32 to 256 randomly generated URL-safe characters."},
  };
  for (const auto& c : cases) {
    ChildOptions options;
    options.env = c.env;
    if (std::none_of(c.env.begin(), c.env.end(), [](auto& e) { return e.first == "OSTREL_PORT"; }))
      options.env.emplace_back("OSTREL_PORT", std::nullopt);
    auto outcome = run_once(c.input, options);
    EXPECT_EQ(outcome.status, 1) << c.message;
    EXPECT_EQ(outcome.err, "Ostrel runtime: " + c.message + "\n");
    EXPECT_EQ(outcome.out, "");
    // The bridge, which sets up after every step that can refuse, made nothing.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(data) / "browser")) << c.message;
    // Nothing of the line, which holds the credentials, reaches the error output.
    EXPECT_EQ(outcome.err.find(kToken), std::string::npos);
    EXPECT_EQ(outcome.err.find("sk-secret-key"), std::string::npos);
    EXPECT_EQ(outcome.err.find(hosted_token), std::string::npos);
  }

  // A data folder that cannot be made stops the start-up with the task history's message.
  auto history = run_once(startup_line(under_file), {{}, {{"OSTREL_PORT", std::nullopt}}});
  EXPECT_EQ(history.status, 1);
  EXPECT_TRUE(history.err.starts_with("Ostrel runtime: ")) << history.err;
  EXPECT_EQ(std::count(history.err.begin(), history.err.end(), '\n'), 1);
}

TEST(Startup, ArgumentsThatSelectNoModeAreRefused) {
  auto outcome = run_once("", {{"--audio-output", "extra"}, {}});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "Ostrel runtime: Unsupported runtime arguments.\n");
}

TEST(Startup, AClosedStdoutEndsWithTheParentGone) {
  testing_support::TempDir tmp;
  ChildOptions options;
  options.stdout_closed = true;
  options.env.emplace_back("OSTREL_PORT", std::nullopt);
  auto outcome = run_once(startup_line((tmp / "data").string()), options);
  EXPECT_EQ(outcome.status, 1);  // an error return, not a kill by SIGPIPE
  EXPECT_EQ(outcome.err, "Ostrel runtime: Ostrel parent connection closed.\n");
}

TEST(Startup, ReadyLineNamesTheChosenPortAndTheBridgeIsSetUp) {
  Runtime rt({{}, {{"OSTREL_PORT", "+0"}}});
  ASSERT_NE(rt.port, 0);
  auto health = testing_support::exchange(rt.port, testing_support::request_text("GET", "/health"));
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_TRUE(std::filesystem::exists(rt.bridge_dir() / "bridge.sock"));
  std::string rendezvous = testing_support::read_file(rt.bridge_dir() / "bridge.json");
  EXPECT_NE(rendezvous.find("\"pid\":" + std::to_string(rt.child->pid())), std::string::npos);
  // The secret is in the rendezvous file only, never on an output.
  rt.child->close_stdin();
  EXPECT_EQ(rt.child->wait(10s), 0);
  EXPECT_EQ(rt.child->read_stderr(1s), "");
  EXPECT_EQ(rt.child->read_line(100ms), std::nullopt);
}

// The stores and the bridge set up side by side; the ready line waits for all of them, so what
// they write is on disk before the app reads the line, not only by its first request.
TEST(Startup, WhatTheStartUpWritesIsThereAtTheReadyLine) {
  Runtime rt;
  ASSERT_NE(rt.port, 0);
  const std::filesystem::path data = rt.data_dir;
  EXPECT_TRUE(std::filesystem::exists(data / "tasks.json"));
  EXPECT_TRUE(std::filesystem::is_directory(data / "receipt"));
  EXPECT_TRUE(std::filesystem::exists(rt.bridge_dir() / "bridge.sock"));
  std::string rendezvous = testing_support::read_file(rt.bridge_dir() / "bridge.json");
  EXPECT_NE(rendezvous.find("\"pid\":" + std::to_string(rt.child->pid())), std::string::npos);
  EXPECT_EQ(rt.stop(), 0);
}

TEST(Startup, HealthReportsTheConfiguration) {
  Runtime rt({{}, {{"OSTREL_AGENT_MODEL", "agent-x"}, {"OSTREL_DEEP_MODEL", "deep.y"}}},
             R"(,"apiKey":"  sk-own  ","desktopInput":true)");
  auto health = testing_support::exchange(rt.port, testing_support::request_text("GET", "/health"));
  ASSERT_TRUE(health);
  EXPECT_EQ(health->body,
            R"({"accessibilityPermission":false,"agentModel":"agent-x","chatModel":"gpt-6-luna",)"
            R"("configured":true,"deepModel":"deep.y","desktopInput":true,"historyError":null,)"
            R"("historyPersistent":true,"nativeControlSupported":true,"ok":true,)"
            R"("realtimeModel":"gpt-realtime-2.1","screenPermission":false})");
}

TEST(Startup, ALongDataFolderStillStartsWithoutTheBridge) {
  testing_support::TempDir tmp;
  std::string data = tmp.path().string() + "/" + std::string(90, 'd');
  Child child(OSTREL_BINARY, {{}, {{"OSTREL_PORT", std::nullopt}}});
  child.write_stdin(startup_line(data));
  auto ready = child.read_line(10s);
  ASSERT_TRUE(ready);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(data) / "browser" / "bridge.sock"));
  child.close_stdin();
  EXPECT_EQ(child.wait(10s), 0);
}

// What a stopped start-up leaves in its data folder is what its steps, taken one after another,
// leave: a stop at a step leaves what the steps before it wrote and nothing of the steps after it.
enum class Left {
  nothing,     // stopped before the task history opened
  history,     // stopped after the task history's opening and first write
  every_step,  // stopped at the port or the ready line: every store, the bridge and the first tick
};

// A data folder as a runtime killed at work leaves it, with something for each step that writes
// at its opening to change.
struct KilledAtWork {
  testing_support::TempDir tmp;
  std::filesystem::path folder = tmp / "data";
  // The same folder reached through a link, which the history's opening refuses.
  std::filesystem::path link = tmp / "link";
  std::string task_id = models::new_uuid();
  std::string session = models::new_uuid();
  std::string removing = ".removing-" + models::new_uuid();
  static constexpr std::string_view kGonePidTemporary = ".bridge.json.99999999";

  explicit KilledAtWork(bool routines_readable = true) {
    std::filesystem::create_directories(folder);
    std::filesystem::create_directory_symlink(folder, link);
    {
      // A job cut off while it was running, which the history's opening marks as interrupted and
      // the task registry then restores to wait for a Resume answer.
      auto history = storage::HistoryStore::open(folder);
      EXPECT_TRUE(history);
      models::AgentTask t;
      t.id = task_id;
      t.status = models::TaskStatus::Running;
      t.prompt = "Tidy the invoices folder.";
      t.mode = models::TaskMode::Agent;
      t.model = "gpt-6-luna";
      t.created_at = t.updated_at = 1'700'000'000'000;
      t.revision = 2;
      t.turn_id = models::new_uuid();
      t.push_turn(models::Role::User, t.prompt, std::nullopt, std::nullopt, t.created_at);
      t.push_turn(models::Role::Assistant, "Working on it.", std::nullopt, std::nullopt,
                  t.created_at + 10);
      t.job.running_since = t.created_at + 1;
      t.job.title = "Tidy invoices";
      t.push_status("Saving invoice-1.pdf.", t.created_at + 5);
      EXPECT_TRUE((*history)->update(t));
    }
    // Fifteen month files: the ledger keeps the thirteen newest when it opens.
    std::filesystem::create_directories(folder / "receipt");
    for (int i = 0; i < 15; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "%04d-%02d.jsonl", 2025 + i / 12, i % 12 + 1);
      testing_support::write_file(folder / "receipt" / name, "");
    }
    // A removal and a part that were cut short in the spool.
    std::filesystem::create_directories(folder / "dictation-spool" / removing);
    std::filesystem::create_directories(folder / "dictation-spool" / session);
    testing_support::write_file(folder / "dictation-spool" / session / ".tmpAbc123", "part");
    // The bridge files of the killed runtime, and a temporary of a process that is gone.
    std::filesystem::create_directories(folder / "browser");
    testing_support::write_file(folder / "browser" / "bridge.json", "left over");
    testing_support::write_file(folder / "browser" / "bridge.sock", "left over");
    testing_support::write_file(folder / "browser" / kGonePidTemporary, "left over");
    // A routine whose run's task is gone: the first tick settles it as failed.
    testing_support::write_file(
        folder / "routines.json",
        routines_readable
            ? R"({"version":1,"routines":[{"id":")" + models::new_uuid() + R"(","helperId":")" +
                  models::new_uuid() +
                  R"(","title":"Digest","task":"Sum up my inbox.",)"
                  R"("schedule":{"kind":"interval","minutes":60},"paused":false,)"
                  R"("createdAt":1700000000000,"updatedAt":1700000000000,"revision":1,)"
                  R"("nextRunAt":4000000000000,"lastRunAt":1700000000000,"runCount":1,)"
                  R"("consecutiveFailures":0,"taskId":")" +
                  models::new_uuid() + R"(","lastTurnId":")" + models::new_uuid() +
                  R"(","lastState":"running"}]})"
            : std::string("{bad"));
  }

  // Checks what the folder holds against what the steps up to the stop leave; `pid` is the
  // runtime's, whose bridge files the later steps write.
  void expect_left(Left left, pid_t pid, const std::string& row) const {
    SCOPED_TRACE(row);
    const bool every = left == Left::every_step;
    const auto saved = json::parse(testing_support::read_file(folder / "tasks.json"));
    ASSERT_TRUE(saved);
    const auto& task = (*saved)["tasks"][0];
    EXPECT_EQ(task["id"], task_id);
    const auto [status, revision] = left == Left::nothing ? std::pair{std::string("running"), 2}
                                    : left == Left::history
                                        ? std::pair{std::string("interrupted"), 3}
                                        : std::pair{std::string("waiting"), 4};
    EXPECT_EQ(task["status"], status);
    EXPECT_EQ(task["revision"], revision);
    EXPECT_EQ(task.contains("pendingQuestion") && !task["pendingQuestion"].is_null(), every);

    EXPECT_EQ(std::filesystem::exists(folder / "receipt" / "2025-01.jsonl"), !every);
    EXPECT_EQ(std::filesystem::exists(folder / "receipt" / "2025-02.jsonl"), !every);
    EXPECT_TRUE(std::filesystem::exists(folder / "receipt" / "2025-03.jsonl"));

    EXPECT_EQ(std::filesystem::exists(folder / "dictation-spool" / removing), !every);
    EXPECT_EQ(std::filesystem::exists(folder / "dictation-spool" / session / ".tmpAbc123"), !every);

    const std::filesystem::path browser = folder / "browser";
    EXPECT_EQ(std::filesystem::exists(browser / kGonePidTemporary), !every);
    EXPECT_EQ(std::filesystem::is_socket(browser / "bridge.sock"), every);
    const std::string rendezvous = testing_support::read_file(browser / "bridge.json");
    if (every) {
      EXPECT_NE(rendezvous.find("\"pid\":" + std::to_string(pid) + ","), std::string::npos);
    } else {
      EXPECT_EQ(rendezvous, "left over");
    }

    const std::string routines = testing_support::read_file(folder / "routines.json");
    if (routines == "{bad") return;
    EXPECT_EQ(routines.find("\"lastState\":\"running\"") != std::string::npos, !every) << routines;
    EXPECT_EQ(routines.find("\"lastState\": \"failed\"") != std::string::npos, every) << routines;
  }
};

// A listening socket on a free loopback port, held for the length of the test.
struct TakenPort {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::string port;
  TakenPort() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd, 1), 0);
    socklen_t size = sizeof address;
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
    port = std::to_string(ntohs(address.sin_port));
  }
  ~TakenPort() { ::close(fd); }
};

TEST(Startup, EachStopLeavesTheDataFolderAsTheStepsBeforeItLeaveIt) {
  TakenPort taken;
  struct Row {
    std::string name;
    Left left;
    std::string message;
    std::vector<std::pair<std::string, std::optional<std::string>>> env = {};
    std::string line = {};  // instead of the usual start-up line
    bool routines_readable = true;
    bool linked = false;  // the data folder named through a link
    bool full_disk = false;
    bool stdout_closed = false;
  };
  const std::vector<Row> rows = {
      {.name = "start-up line",
       .left = Left::nothing,
       .message = "Invalid runtime startup configuration.",
       .line = "{}\n"},
      {.name = "port setting",
       .left = Left::nothing,
       .message = "OSTREL_PORT must be a valid TCP port.",
       .env = {{"OSTREL_PORT", "65536"}}},
      {.name = "history's opening",
       .left = Left::nothing,
       .message = "The generated file workspace could not be accessed safely.",
       .linked = true},
      {.name = "history's first write",
       .left = Left::nothing,
       .message = "Ostrel could not save task history. Check free disk space and access to the "
                  "app's data directory.",
       .full_disk = true},
      {.name = "routines",
       .left = Left::history,
       .message = "The saved routines file is invalid.",
       .routines_readable = false},
      {.name = "desktop",
       .left = Left::history,
       .message = "The simulated desktop in OSTREL_SIM_DESKTOP cannot be used: ",
       .env = {{"OSTREL_SIM_DESKTOP", "/nonexistent/scene.json"}}},
      {.name = "model names",
       .left = Left::history,
       .message = "Ostrel model configuration must contain valid model identifiers.",
       .env = {{"OSTREL_AGENT_MODEL", ""}}},
      {.name = "token",
       .left = Left::history,
       .message = "The local token must contain 32 to 256 randomly generated URL-safe characters.",
       .line = "token"},
      {.name = "port taken",
       .left = Left::every_step,
       .message = "Could not bind the local Ostrel service.",
       .env = {{"OSTREL_PORT", taken.port}}},
      {.name = "ready line",
       .left = Left::every_step,
       .message = "Ostrel parent connection closed.",
       .stdout_closed = true},
  };
  for (const Row& row : rows) {
    KilledAtWork folder(row.routines_readable);
    ChildOptions options;
    options.env = row.env;
    if (std::none_of(row.env.begin(), row.env.end(),
                     [](auto& e) { return e.first == "OSTREL_PORT"; }))
      options.env.emplace_back("OSTREL_PORT", std::nullopt);
    options.stdout_closed = row.stdout_closed;
    std::string program = OSTREL_BINARY;
    if (row.full_disk) {
      // No file may grow: the history's first write fails as on a full disk, and the signal the
      // limit sends is ignored, so the write fails rather than kills.
      options.args = {"-c", "ulimit -f 0 && trap '' XFSZ && exec \"$0\"", program};
      program = "/bin/sh";
    }
    const std::string data = (row.linked ? folder.link : folder.folder).string();
    std::string line = row.line.empty()      ? startup_line(data)
                       : row.line == "token" ? R"({"token":"short","dataDir":")" + data + "\"}\n"
                                             : row.line;
    Child child(program, options);
    ASSERT_TRUE(child.started());
    child.write_stdin(line);
    child.close_stdin();
    const std::string err = child.read_stderr(10s);
    EXPECT_EQ(child.wait(10s), 1) << row.name;
    EXPECT_TRUE(err.starts_with("Ostrel runtime: " + row.message)) << row.name << ": " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << row.name << ": " << err;
    folder.expect_left(row.left, child.pid(), row.name);
  }
}

}  // namespace
