#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/runtime_fixture.hpp"

namespace {

using namespace e2e;
using testing_support::Child;
using testing_support::ChildOptions;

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

// A port that another program holds stops the start-up with the server's message, after the
// bridge, which sets up beside the stores, is taken down again: no rendezvous file points at a
// process that is gone.
TEST(Startup, APortTakenStopsTheStartUpAndLeavesNoBridge) {
  const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(taken, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  socklen_t size = sizeof address;
  ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));

  testing_support::TempDir tmp;
  const std::filesystem::path data = tmp / "data";
  auto outcome = run_once(startup_line(data.string()), {{}, {{"OSTREL_PORT", port}}});
  ::close(taken);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "Ostrel runtime: Could not bind the local Ostrel service.\n");
  EXPECT_EQ(outcome.out, "");
  EXPECT_TRUE(std::filesystem::exists(data / "tasks.json"));
  EXPECT_FALSE(std::filesystem::exists(data / "browser" / "bridge.json"));
  EXPECT_FALSE(std::filesystem::exists(data / "browser" / "bridge.sock"));
}

}  // namespace
