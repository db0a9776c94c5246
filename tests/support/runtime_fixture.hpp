#pragma once
// Starts the real runtime with a start-up line, the way the desktop app does. The test target
// that includes this names the binary in OSTREL_BINARY.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>

#include "support/http_client.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

#ifndef OSTREL_BINARY
#error "OSTREL_BINARY must name the runtime binary"
#endif

namespace e2e {

using namespace std::chrono_literals;

inline const std::string kToken = "e2eToken_" + std::string(30, 'k') + "-Q7";

inline std::string startup_line(const std::string& data_dir, const std::string& extra = "") {
  return R"({"token":")" + kToken + R"(","dataDir":")" + data_dir + "\"" + extra + "}\n";
}

inline std::string bearer() {
  return "Authorization: Bearer " + kToken;
}

struct Runtime {
  testing_support::TempDir tmp;
  std::string data_dir;
  std::unique_ptr<testing_support::Child> child;
  uint16_t port = 0;
  std::string ready;

  // Starts the runtime and waits for its ready line. `extra` adds members to the start-up line;
  // `data_folder` is a folder the test keeps (so a second runtime can start on it after a restart),
  // else a fresh one that goes with the fixture.
  explicit Runtime(testing_support::ChildOptions options = {}, std::string extra = "",
                   std::optional<std::string> data_folder = std::nullopt)
      : data_dir(data_folder ? *data_folder : (tmp / "data").string()) {
    options.env.emplace_back("OSTREL_PORT", std::nullopt);
    child = std::make_unique<testing_support::Child>(OSTREL_BINARY, options);
    EXPECT_TRUE(child->started());
    EXPECT_TRUE(child->write_stdin(startup_line(data_dir, extra)));
    auto line = child->read_line(10s);
    EXPECT_TRUE(line) << child->read_stderr(1s);
    if (!line) return;
    ready = *line;
    std::smatch m;
    if (std::regex_match(ready, m, std::regex(R"(\{"port":([0-9]+),"type":"ready"\})")))
      port = static_cast<uint16_t>(std::stoi(m[1]));
    EXPECT_NE(port, 0) << ready;
  }

  // Ends standard input, as the desktop app does when it quits, and waits for the exit status.
  std::optional<int> stop(std::chrono::milliseconds timeout = 10s) {
    child->close_stdin();
    return child->wait(timeout);
  }

  std::filesystem::path bridge_dir() const { return std::filesystem::path(data_dir) / "browser"; }
};

}  // namespace e2e
