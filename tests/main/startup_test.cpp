/*
 * Checks that a startup record is taken from a descriptor as one bounded JSON line and turned into
 * fields, or refused with a fixed message. One helper builds a valid line with further members
 * spliced in, and the parser is given such lines directly. The other helper sends bytes through a
 * real pipe, so size, a missing newline and trailing input are tested where the reading happens.
 * The expected messages are shared constants where several cases use them.
 */
#include "main/startup.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

namespace {

constexpr std::string_view kNotOneLine =
    "Runtime startup requires one JSON line of at most 32 KiB.";
constexpr std::string_view kInvalid = "Invalid runtime startup configuration.";
constexpr std::string_view kBadDirOrKey =
    "Invalid runtime data directory or API key configuration.";

const std::string kToken(40, 't');

// `members` must bring its own leading comma, as it lands right after dataDir. The size test
// relies on the last two bytes being the brace and the newline.
std::string line(std::string_view members) {
  return R"({"token":")" + kToken + R"(","dataDir":"/data")" + std::string(members) + "}\n";
}

// Feeds `bytes` to read_startup through a pipe, closing it afterwards.
std::expected<main_entry::Startup, std::string> read_from(std::string bytes) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  // The writer has its own thread because a pipe holds a limited amount: a long write on this
  // thread could block before read_startup begins to drain it. Closing the write end gives the
  // reader its end of input; without that, a line with no newline would keep it waiting.
  std::thread writer([fd = fds[1], bytes = std::move(bytes)] {
    std::string_view rest = bytes;
    while (!rest.empty()) {
      ssize_t n = ::write(fd, rest.data(), rest.size());
      if (n <= 0) break;
      rest.remove_prefix(static_cast<size_t>(n));
    }
    ::close(fd);
  });
  auto result = main_entry::read_startup(fds[0]);
  ::close(fds[0]);
  writer.join();
  return result;
}

TEST(StartupLine, ReadsTheWholeRecord) {
  auto s = main_entry::parse_startup(
      R"({"token":")" + kToken +
      R"(","apiKey":"sk-1","dataDir":"/d","hosted":{"baseUrl":"https://relay.example","token":"tvd_)" +
      std::string(43, 'a') + R"("},"desktopInput":true})" + "\n");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->token, kToken);
  EXPECT_EQ(s->apiKey, "sk-1");
  EXPECT_EQ(s->dataDir, "/d");
  ASSERT_TRUE(s->hosted);
  EXPECT_EQ(s->hosted->baseUrl, "https://relay.example");
  EXPECT_TRUE(s->desktopInput);

  // A null hosted counts as left out, while a null apiKey is refused in the cases below.
  auto minimal = main_entry::parse_startup(line(R"(,"hosted":null)"));
  ASSERT_TRUE(minimal);
  EXPECT_EQ(minimal->apiKey, "");
  EXPECT_FALSE(minimal->hosted);
  EXPECT_FALSE(minimal->desktopInput);
}

TEST(StartupLine, RefusalsNeverQuoteTheLine) {
  struct Case {
    std::string line;
    std::string_view message;
  } cases[] = {
      {"{}\n", kInvalid},
      {"not json " + kToken + "\n", kInvalid},
      {line(R"(,"extra":1)"), kInvalid},
      {R"({"token":")" + kToken + R"(","dataDir":"/data"})" + '\0' + R"(,"extra":1})" + "\n",
       kInvalid},
      {line(R"(,"desktopInput":"yes")"), kInvalid},
      {line(R"(,"apiKey":null)"), kInvalid},
      {line(R"(,"token":"again")"), kInvalid},
      {R"({"token":")" + kToken + "\"}\n", kInvalid},
      {line(R"(,"hosted":{"baseUrl":"https://a.example","token":"t","x":1})"), kInvalid},
      {R"({"token":")" + kToken +
           R"(","dataDir":"data"})"
           "\n",
       kBadDirOrKey},
      {R"({"token":")" + kToken +
           R"(","dataDir":""})"
           "\n",
       kBadDirOrKey},
      {R"({"token":")" + kToken +
           R"(","dataDir":"/d\u0000/x"})"
           "\n",
       kBadDirOrKey},
      {line(R"(,"apiKey":"sk\tkey")"), kBadDirOrKey},
      {line(R"(,"apiKey":"sk\u0085key")"), kBadDirOrKey},
      {line(R"(,"apiKey":")" + std::string(16385, 'k') + "\""), kBadDirOrKey},
      {line(R"(,"hosted":{"baseUrl":"http://relay.example","token":"t"})"),
       "The Tarvik address must be an https origin, or http on this Mac for development."},
      {line(R"(,"hosted":{"baseUrl":"https://relay.example","token":"t"})"),
       "Invalid Tarvik device token."},
  };
  for (const auto& c : cases) {
    auto s = main_entry::parse_startup(c.line);
    ASSERT_FALSE(s) << c.line;
    EXPECT_EQ(s.error(), c.message) << c.line;
  }
  // The longest key taken is 16,384 bytes; one byte more is refused above.
  EXPECT_TRUE(main_entry::parse_startup(line(R"(,"apiKey":")" + std::string(16384, 'k') + "\"")));
}

TEST(StartupLine, ReadsOneLineOfAtMost32KiB) {
  // The base line is 71 bytes, so 32,697 blanks fill it to 32,768. One more blank makes `over`.
  std::string base = line("");
  // Pad with blanks inside the object so the line is exactly 32,768 bytes, newline included.
  std::string exact = base.substr(0, base.size() - 2) +
                      std::string(main_entry::kStartupLineLimit - base.size(), ' ') + "}\n";
  ASSERT_EQ(exact.size(), main_entry::kStartupLineLimit);
  EXPECT_TRUE(read_from(exact));
  std::string over = exact.substr(0, exact.size() - 2) + " }\n";
  EXPECT_EQ(read_from(over).error(), kNotOneLine);

  EXPECT_EQ(read_from("").error(), kNotOneLine);
  EXPECT_EQ(read_from(base.substr(0, base.size() - 1)).error(), kNotOneLine);
  // What follows the line is not part of it.
  auto followed = read_from(base + "more input\n");
  EXPECT_TRUE(followed);
  // A bare newline is a complete line, so the reading succeeds and it is the parser that refuses
  // it.
  EXPECT_EQ(read_from("\n").error(), kInvalid);
}

TEST(StartupLine, AReadErrorIsItsOwnRefusal) {
  EXPECT_EQ(main_entry::read_startup(-1).error(), "Could not read runtime startup configuration.");
}

}  // namespace
