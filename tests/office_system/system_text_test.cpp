/*
 * Checks how document bytes become text through a macOS command-line tool, first with a recording
 * command runner and then with a simulated Mac. A call picks the tool by extension, writes the
 * bytes to a private file in a fresh folder under TMPDIR, runs the tool with that path last, turns
 * the result into text or an error, and removes the folder. Since the folder is gone when the call
 * returns, the runner inspects it while the command is running. TMPDIR and the installed platform
 * are process-wide, so tests set them before the calls and clear them afterwards.
 */
#include "office/system/system_text.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/sim/simulated_mac.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using platform::CommandRequest;
using platform::CommandResult;

namespace {

// The messages are spelled out here, so a change of wording in the code under test shows up as a
// failure.
constexpr const char* kWrongType = "That document type cannot be read as text.";
constexpr const char* kCannotPrepare = "Could not prepare the document for reading.";
constexpr const char* kCannotStart = "The macOS document reader could not start.";
constexpr const char* kTooSlow = "Reading that document took too long.";
constexpr const char* kUnreadable =
    "This document could not be read. It may be damaged, encrypted or too large.";
constexpr const char* kLocked = "That PDF is password-protected, so its text cannot be read.";

// A tool runner that records what it was asked, looks at the file the tool was given while the
// tool "runs", and answers as the test says.
class ToolRunner final : public platform::CommandRunner {
 public:
  // Success with no output unless a test sets its own answer. The tests that expect a refusal
  // before the tool runs leave it so and check that requests stays empty.
  std::function<CommandResult(const CommandRequest&)> answer = [](const CommandRequest&) {
    return ended(0, "");
  };
  std::vector<CommandRequest> requests;
  std::string file_bytes;
  fs::perms file_mode{}, folder_mode{};
  bool file_existed = false;

  // Relies on the path being the last argument, and copies bytes and permissions now because the
  // file no longer exists once system_text returns.
  CommandResult run(const CommandRequest& request) override {
    requests.push_back(request);
    fs::path file = request.argv.back();
    // With an error code a missing file gives false instead of an exception.
    std::error_code ec;
    file_existed = fs::is_regular_file(file, ec);
    if (file_existed) {
      file_bytes = testing_support::read_file(file);
      file_mode = fs::status(file).permissions();
      folder_mode = fs::status(file.parent_path()).permissions();
    }
    return answer(request);
  }

  static CommandResult ended(int status, std::string output) {
    CommandResult r;
    r.started = true;
    r.exit_status = status;
    r.output = std::move(output);
    return r;
  }
};

// The system's temporary folder for this test: a fresh folder, so that what a call leaves behind
// shows.
class TemporaryFolder {
 public:
  // dir_ is built before this body runs and destroyed after the destructor's body, so TMPDIR no
  // longer names the folder when it is removed.
  TemporaryFolder() { ::setenv("TMPDIR", dir_.path().c_str(), 1); }
  ~TemporaryFolder() { ::unsetenv("TMPDIR"); }
  bool empty() const { return fs::is_empty(dir_.path()); }
  const fs::path& path() const { return dir_.path(); }

 private:
  testing_support::TempDir dir_;
};

}  // namespace

TEST(SystemText, EachTypeGoesToItsToolWithThePathAsItsLastArgument) {
  TemporaryFolder tmp;
  // Extensions come in mixed case while the file name is expected in lower case: "WEBARCHIVE"
  // gives document.webarchive.
  struct Case {
    const char* extension;
    const char* file;
    std::vector<std::string> leading;  // the arguments before the path
  } cases[] = {
      {"PDF",
       "document.pdf",
       {"/usr/bin/osascript", "-l", "JavaScript", "-e", std::string(office::kPdfTextScript)}},
      {"pdf",
       "document.pdf",
       {"/usr/bin/osascript", "-l", "JavaScript", "-e", std::string(office::kPdfTextScript)}},
      {"rtf", "document.rtf", {"/usr/bin/textutil", "-convert", "txt", "-stdout"}},
      {"Doc", "document.doc", {"/usr/bin/textutil", "-convert", "txt", "-stdout"}},
      {"odt", "document.odt", {"/usr/bin/textutil", "-convert", "txt", "-stdout"}},
      {"WEBARCHIVE", "document.webarchive", {"/usr/bin/textutil", "-convert", "txt", "-stdout"}},
  };
  for (const auto& c : cases) {
    ToolRunner tool;
    tool.answer = [](const CommandRequest&) { return ToolRunner::ended(0, "text\n"); };
    auto text = office::system_text("the bytes\0of a file", c.extension, tool);
    ASSERT_TRUE(text) << c.extension << ": " << text.error().message;
    EXPECT_EQ(*text, "text");
    ASSERT_EQ(tool.requests.size(), 1u);
    const CommandRequest& r = tool.requests[0];
    ASSERT_EQ(r.argv.size(), c.leading.size() + 1);
    // The path is compared apart from the rest, since the folder's full name is not known in
    // advance.
    EXPECT_EQ(std::vector<std::string>(r.argv.begin(), r.argv.end() - 1), c.leading);
    fs::path file = r.argv.back();
    EXPECT_EQ(file.filename(), c.file);
    EXPECT_EQ(file.parent_path().parent_path(), tmp.path());
    EXPECT_TRUE(file.parent_path().filename().string().starts_with("ostrel-document-"));
    EXPECT_TRUE(tool.file_existed);
    EXPECT_EQ(tool.file_bytes, "the bytes");
    EXPECT_EQ(tool.file_mode, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(tool.folder_mode, fs::perms::owner_all);
    EXPECT_EQ(r.timeout, std::chrono::seconds(20));
    // 4 x 1024 x 1024 bytes, which is 4 MiB.
    EXPECT_EQ(r.output_limit, 4194304u);
    EXPECT_TRUE(r.capture_output);
    EXPECT_FALSE(r.capture_error_output);
    EXPECT_FALSE(r.input);
    EXPECT_TRUE(tmp.empty()) << "the folder goes when the call ends";
  }
  // The path travels as an argument and is not written into the script, so it needs no quoting for
  // JavaScript.
  EXPECT_EQ(std::string(office::kPdfTextScript).find(tmp.path().string()), std::string::npos);
}

TEST(SystemText, OtherTypesAreRefusedBeforeAnythingIsMade) {
  TemporaryFolder tmp;
  // The whole extension must match: "pdf" with a trailing blank or a path behind it is refused,
  // not trimmed or cut. That matters because the extension also ends the name of the file that
  // would be made.
  for (const char* extension : {"docx", "pages", "", "txt", "pdf ", "pdf/.."}) {
    ToolRunner tool;
    auto text = office::system_text("x", extension, tool);
    ASSERT_FALSE(text) << extension;
    EXPECT_EQ(text.error().status, 400);
    EXPECT_EQ(text.error().message, kWrongType);
    EXPECT_TRUE(tool.requests.empty());
    EXPECT_TRUE(tmp.empty());
  }
}

TEST(SystemText, WhatTheToolDidBecomesTheAnswer) {
  struct Case {
    const char* what;
    CommandResult result;
    uint16_t status;  // 0: the text is returned
    std::string expected;
  };
  // Takes the result by value, so a case can set single fields of a copy inside the initializer
  // list.
  auto with = [](CommandResult r, auto&& change) {
    change(r);
    return r;
  };
  // In the UTF-8 case 0xFF and 0xFE each become one U+FFFD and the cut-off pair 0xE2 0x82 becomes
  // a single one, three in all. The locked case is a marker of 8 bytes: NUL, "locked" and a
  // newline; a NUL further on is ordinary text. Output printed before an unsuccessful exit is
  // dropped. A 400 is about the document, a 503 about the reader not starting or not finishing.
  std::vector<Case> cases = {
      {"prints nothing", ToolRunner::ended(0, ""), 0, ""},
      {"trailing blank lines and spaces go, leading spaces stay",
       ToolRunner::ended(0, "  first\n\nlast \t\n\n \xe2\x80\x83"), 0, "  first\n\nlast"},
      {"invalid UTF-8 becomes U+FFFD",
       ToolRunner::ended(0,
                         "a\xff\xfe"
                         "b\xe2\x82"),
       0,
       "a\xef\xbf\xbd\xef\xbf\xbd"
       "b\xef\xbf\xbd"},
      {"a locked PDF", ToolRunner::ended(0, std::string("\0locked\n", 8)), 400, kLocked},
      {"U+0000 later in the text", ToolRunner::ended(0, std::string("a\0b", 3)), 0,
       std::string("a\0b", 3)},
      {"an unsuccessful status", ToolRunner::ended(1, "partial"), 400, kUnreadable},
      {"killed by a signal", with(CommandResult{}, [](CommandResult& r) { r.started = true; }), 400,
       kUnreadable},
      {"could not start", CommandResult{}, 503, kCannotStart},
      {"still running at the time limit",
       with(CommandResult{}, [](CommandResult& r) { r.started = r.timed_out = true; }), 503,
       kTooSlow},
  };
  TemporaryFolder tmp;
  for (const auto& c : cases) {
    ToolRunner tool;
    tool.answer = [&](const CommandRequest&) { return c.result; };
    auto text = office::system_text("%PDF-1.7", "pdf", tool);
    if (c.status == 0) {
      ASSERT_TRUE(text) << c.what << ": " << text.error().message;
      EXPECT_EQ(*text, c.expected) << c.what;
    } else {
      ASSERT_FALSE(text) << c.what;
      EXPECT_EQ(text.error().status, c.status) << c.what;
      EXPECT_EQ(text.error().message, c.expected) << c.what;
    }
    EXPECT_TRUE(tmp.empty()) << c.what;
  }
}

TEST(SystemText, AFolderThatCannotBeMadeIsReported) {
  testing_support::TempDir dir;
  testing_support::write_file(dir / "not-a-folder", "");
  ::setenv("TMPDIR", (dir / "not-a-folder").c_str(), 1);
  ToolRunner tool;
  // TMPDIR names a regular file, so no folder can be made under it. The variable is cleared before
  // the assertions because a failing ASSERT leaves the test at once.
  auto text = office::system_text("x", "rtf", tool);
  ::unsetenv("TMPDIR");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().status, 503);
  EXPECT_EQ(text.error().message, kCannotPrepare);
  EXPECT_TRUE(tool.requests.empty());
}

TEST(SystemText, TheSimulatedMacsToolsAnswerAsTheSceneSays) {
  TemporaryFolder tmp;
  platform::sim::Scene scene;
  // The PDF tool prints six bytes more than the limit, and textutil also writes to stderr, which
  // must not appear in the text.
  scene.commands = {
      {"/usr/bin/textutil", "Dear Ann,\n\nthe minutes.\n\n", "textutil: noise on stderr", 0, 0},
      {"/usr/bin/osascript", std::string(office::kMaxSystemTextOutput, 'p') + "beyond", "", 0, 0},
  };
  auto mac = std::make_shared<platform::sim::SimulatedMac>(std::move(scene));
  platform::install(mac);

  // Without a runner argument the call uses the installed platform.
  auto rtf = office::system_text("{\\rtf1 Dear Ann}", "rtf");
  ASSERT_TRUE(rtf) << rtf.error().message;
  EXPECT_EQ(*rtf, "Dear Ann,\n\nthe minutes.");

  auto pdf = office::system_text("%PDF", "pdf");
  ASSERT_TRUE(pdf);
  EXPECT_EQ(pdf->size(), office::kMaxSystemTextOutput) << "output beyond 4 MiB is not read";

  auto odt = office::system_text("PK", "odt");
  ASSERT_TRUE(odt);

  std::vector<std::string> runs;
  for (const std::string& line : mac->log_lines())
    if (line.find("\"op\":\"run\"") != std::string::npos) runs.push_back(line);
  // One run for each of the three calls, in call order: rtf, pdf, odt.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_NE(runs[0].find(R"("argv":["/usr/bin/textutil","-convert","txt","-stdout",")"),
            std::string::npos);
  EXPECT_NE(runs[0].find(R"(/document.rtf"])"), std::string::npos);
  EXPECT_NE(runs[1].find(R"("argv":["/usr/bin/osascript","-l","JavaScript","-e",")"),
            std::string::npos);
  EXPECT_TRUE(tmp.empty());
  platform::install(nullptr);

  // Without the tools (the platform of a process that installed none) nothing can start.
  auto none = office::system_text("x", "doc");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, kCannotStart);
  EXPECT_TRUE(tmp.empty());
}
