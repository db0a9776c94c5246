// A newcomer's first run: `make demo`'s program drives the real runtime on a simulated desk and
// prints what the desk's log shows, and `make run`'s script hands the runtime a key from the
// environment without ever showing it.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "models/json.hpp"
#include "support/fake_model_service.hpp"
#include "support/http_client.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

#ifndef OSTREL_DEMO
#error "OSTREL_DEMO must name the demo program"
#endif
#ifndef OSTREL_RUN_SCRIPT
#error "OSTREL_RUN_SCRIPT must name scripts/run"
#endif

namespace {

using namespace std::chrono_literals;
using testing_support::ScriptedAnswer;
namespace json = models::json;

// Every line a child writes on standard output until it closes it (or the time is up).
std::vector<std::string> all_lines(testing_support::Child& child, std::chrono::seconds limit) {
  std::vector<std::string> lines;
  const auto until = std::chrono::steady_clock::now() + limit;
  while (auto line = child.read_line(std::chrono::duration_cast<std::chrono::milliseconds>(
             until - std::chrono::steady_clock::now())))
    lines.push_back(*line);
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// The desk's log lines the demo printed, as JSON.
std::vector<json::Value> log_lines(const std::vector<std::string>& lines) {
  std::vector<json::Value> out;
  for (const auto& l : lines) {
    if (!l.starts_with("  {\"")) continue;
    auto v = json::Value::parse(l.substr(2), nullptr, false);
    if (v.is_object() && v.contains("op")) out.push_back(std::move(v));
  }
  return out;
}

// The /proc folder of the child of `parent` running `name`.
std::optional<std::filesystem::path> child_named(pid_t parent, const std::string& name) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string stat = testing_support::read_file(entry.path() / "stat");
    // "PID (COMM) STATE PPID ...": the name may hold blanks, so read from its closing bracket.
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %*c %d", &ppid) != 1) continue;
    if (ppid == parent && stat.substr(open + 1, close - open - 1) == name) return entry.path();
  }
  return std::nullopt;
}

TEST(FirstRunE2e, TheDemoShowsTheDictatedTextInTheNoteAndTheClickOnBold) {
  testing_support::Child demo(OSTREL_DEMO, {{OSTREL_BINARY}, {}});
  ASSERT_TRUE(demo.started());
  const auto lines = all_lines(demo, 60s);
  ASSERT_EQ(demo.wait(10s), 0) << joined(lines);

  bool typed = false, clicked = false;
  for (const auto& v : log_lines(lines)) {
    typed = typed || (v["op"] == "field" && v.value("element", "") == "body" &&
                      v.value("value", "") ==
                          "Dear Ann,\nRunning ten minutes late, see you at the station.");
    clicked = clicked || (v["op"] == "click" && v.value("element", "") == "bold");
  }
  EXPECT_TRUE(typed) << joined(lines);
  EXPECT_TRUE(clicked) << joined(lines);
  // The made-up key the demo gives the runtime is never shown.
  EXPECT_EQ(joined(lines).find("sk-demo-"), std::string::npos) << joined(lines);
}

TEST(FirstRunE2e, TheRunScriptGivesTheKeyOnStandardInputAndNeverShowsIt) {
  // A key with the two characters a JSON string must escape.
  const std::string key = R"(sk-run-"own"\key-1234567890)";
  testing_support::FakeModelService openai;
  openai.script("/v1/realtime/client_secrets",
                ScriptedAnswer::json(200, R"({"value":"ek_run","expires_at":1800000000,)"
                                          R"("session":{"model":"gpt-realtime-2.1"}})"));
  // A build folder of the script's own: its data folder goes there, beside the runtime.
  testing_support::TempDir build;
  std::filesystem::create_symlink(OSTREL_BINARY, build / "ostrel");

  testing_support::ChildOptions options{{OSTREL_RUN_SCRIPT, build.path().string()},
                                        {{"OSTREL_API_KEY", key},
                                         {"OSTREL_TEST_OPENAI_BASE_URL", openai.url("/v1")},
                                         {"OSTREL_PORT", std::nullopt}}};
  testing_support::Child run("/bin/bash", options);
  ASSERT_TRUE(run.started());

  std::vector<std::string> shown;
  std::optional<json::Value> startup;
  uint16_t port = 0;
  while (auto line = run.read_line(20s)) {
    shown.push_back(*line);
    if (line->starts_with("  {\"token\"")) startup = json::Value::parse(line->substr(2));
    std::smatch m;
    if (std::regex_match(*line, m, std::regex(R"(\{"port":([0-9]+),"type":"ready"\})")))
      port = static_cast<uint16_t>(std::stoi(m[1]));
    // The ready line, or the runtime's failure line.
    if (line->starts_with("{")) break;
  }
  ASSERT_NE(port, 0) << joined(shown) << run.read_stderr(1s);
  ASSERT_TRUE(startup) << joined(shown);
  EXPECT_EQ((*startup)["apiKey"], "(from OSTREL_API_KEY, not shown)");
  EXPECT_EQ((*startup)["dataDir"], (build / "run-data").string());

  // The runtime has the key exactly as given: the model service receives it as the bearer.
  auto reply = testing_support::exchange(
      port, testing_support::request_text(
                "POST", "/realtime/client-secret",
                {"Authorization: Bearer " + (*startup)["token"].get<std::string>()}, ""));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200) << reply->body;
  ASSERT_EQ(openai.request_count(), 1u);
  EXPECT_EQ(openai.requests()[0].header("authorization"), "Bearer " + key);

  // Nor does the runtime inherit the variable, where its environment would show it.
  const auto runtime = child_named(run.pid(), "ostrel");
  ASSERT_TRUE(runtime) << "no runtime process under the script";
  EXPECT_EQ(testing_support::read_file(*runtime / "environ").find("OSTREL_API_KEY="),
            std::string::npos);

  run.close_stdin();
  for (const auto& line : all_lines(run, 10s)) shown.push_back(line);
  EXPECT_EQ(run.wait(10s), 0);
  const std::string output = joined(shown) + run.read_stderr(1s);
  EXPECT_EQ(output.find("sk-run-"), std::string::npos) << output;
}

}  // namespace
