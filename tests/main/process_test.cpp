/*
 * Exercises the process's edges: the argument rules of the run modes, the reading of ports and
 * environment variables, and the output lines written for the parent. The argument and environment
 * tests change real environment variables, and the output tests put a pipe where the parent would
 * be, so that the exact bytes or the broken connection can be seen.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

#include "browser/bridge.hpp"
#include "main/emit.hpp"
#include "main/environment.hpp"
#include "main/modes.hpp"

namespace {

TEST(Modes, ArgumentRules) {
  using V = std::vector<std::string>;
  struct Case {
    V args;
    std::string_view message;
  } cases[] = {
      {V{"--audio-output", "x"}, "Unsupported runtime arguments."},
      {V{"--unknown"}, "Unsupported runtime arguments."},
      {V{"--AUDIO-OUTPUT"}, "Unsupported runtime arguments."},
      {V{"a", "b", "c"}, "Unsupported runtime arguments."},
      {V{""}, "Unsupported runtime arguments."},
      {V{"--browser-host", "anything"}, "This Chrome extension is not Ostrel's."},
      {V{"chrome-extension://abc/", "--parent-window=1"}, "This Chrome extension is not Ostrel's."},
      // The exact origin ends with its "/".
      {V{"chrome-extension://" + std::string(browser::kExtensionId)},
       "This Chrome extension is not Ostrel's."},
      // The right origin, but nowhere to look for the bridge.
      {V{browser::extension_origin()}, "Could not find the Ostrel data folder."},
  };
  ::unsetenv("HOME");
  ::setenv("OSTREL_BROWSER_BRIDGE_DIR", "relative/dir", 1);
  // With HOME unset and a relative bridge directory, even the right origin ends in an error, so
  // each case returns from run instead of starting a mode.
  for (const auto& c : cases) {
    auto result = main_entry::run(c.args);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.message);
  }
}

// A leading plus and leading zeros are accepted, as in "00080" for 80, but blanks, a minus sign
// and hexadecimal are not. The range ends at 65535, and a number too long for any integer type
// gives no port instead of wrapping.
TEST(Environment, PortForms) {
  struct Case {
    const char* text;
    std::optional<uint16_t> port;
  } cases[] = {
      {"0", 0},        {"8080", 8080},
      {"+8080", 8080}, {"65535", 65535},
      {"00080", 80},   {"65536", {}},
      {"-1", {}},      {"", {}},
      {" 80", {}},     {"80 ", {}},
      {"+", {}},       {"++1", {}},
      {"0x50", {}},    {"99999999999999999999", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(main_entry::parse_port(c.text), c.port) << c.text;
}

TEST(Environment, UnsetOrNonUtf8TakesTheDefault) {
  ::unsetenv("OSTREL_TEST_VARIABLE");
  EXPECT_EQ(main_entry::env_or("OSTREL_TEST_VARIABLE", "dflt"), "dflt");
  ::setenv("OSTREL_TEST_VARIABLE", " as is ", 1);
  EXPECT_EQ(main_entry::env_or("OSTREL_TEST_VARIABLE", "dflt"), " as is ");
  ::setenv("OSTREL_TEST_VARIABLE", "", 1);
  // Set but empty is a value of its own and does not bring in the default.
  EXPECT_EQ(main_entry::env_or("OSTREL_TEST_VARIABLE", "dflt"), "");
  ::setenv("OSTREL_TEST_VARIABLE", "bad\xff", 1);
  EXPECT_EQ(main_entry::env_or("OSTREL_TEST_VARIABLE", "dflt"), "dflt");
  ::unsetenv("OSTREL_TEST_VARIABLE");
}

TEST(Emit, OneSortedCompactLine) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::FILE* out = ::fdopen(fds[1], "w");
  models::json::Sorted line = models::json::Sorted::object();
  line["type"] = "ready";
  line["port"] = 4711;
  line["nested"] = {{"b", 0.1}, {"a", nullptr}};
  ASSERT_TRUE(main_entry::write_line(out, line));
  // Closing the write end first means the read below cannot block: it gets the line or the end of
  // the input.
  std::fclose(out);
  char buffer[256];
  ssize_t n = ::read(fds[0], buffer, sizeof buffer);
  ::close(fds[0]);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)),
            "{\"nested\":{\"a\":null,\"b\":0.1},\"port\":4711,\"type\":\"ready\"}\n");
}

TEST(Emit, AClosedReaderIsTheParentGone) {
  // Without this the write to a pipe with no reader would end the test process by signal, before
  // write_line could report the failure.
  std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  std::FILE* out = ::fdopen(fds[1], "w");
  // So short a line fits in the stream's buffer, so the error only shows here if write_line
  // flushes before it returns.
  auto result = main_entry::write_line(out, models::json::Sorted{{"type", "x"}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Ostrel parent connection closed.");
  std::fclose(out);
}

}  // namespace
