/*
 * Exercises the upload path from the file names a job asks for to the commands Chrome receives,
 * plus the rule that names a helper's folder. The plain tests check the pieces separately:
 * resolving paths, media types, the consent question, cutting files into chunks and remembering
 * answers. The UploadStep fixture then runs the whole step against a scripted browser. There, a
 * site without consent yields a question instead of a result, and the same arguments must be run
 * again once the answer is recorded. Refusals come back as ordinary failure output, so those tests
 * compare them with tool::failure.
 */
#include "agents/upload/upload.hpp"

#include <gtest/gtest.h>

#include "agents/job/job_settings_store.hpp"
#include "browser/action.hpp"
#include "models/ids.hpp"
#include "support/fake_chrome.hpp"
#include "support/turn_fixture.hpp"
#include "work_folder/work_folder.hpp"

namespace {

namespace fs = std::filesystem;
using agents::upload::UploadChoice;
using agents::upload::UploadConsents;
using agents::upload::UploadDecision;
using models::json::Sorted;
using models::json::Value;
using testing_support::TempDir;

// Folds success and refusal into one string, so that the table below can hold "ok" beside the
// exact refusal sentences.
std::string resolved(const fs::path& folder, std::vector<std::string> paths) {
  auto files = agents::upload::resolve_files(folder, paths);
  return files ? "ok" : files.error();
}

// Each row gives the requested paths and the sentence expected back. Some rows fix the order of
// the checks: "./a.pdf" names a file that does not exist, yet it is refused for its shape and not
// as missing. "output//./report.pdf" passes, so a doubled slash or an inner dot is tolerated where
// a leading dot is not.
TEST(UploadFiles, PathsStayInsideTheHelpersFolderAndFollowNoLink) {
  TempDir tmp;
  const fs::path folder = tmp / "Helper";
  fs::create_directories(folder / "output");
  testing_support::write_file(folder / "output" / "report.pdf", "%PDF");
  testing_support::write_file(tmp / "outside.pdf", "secret");
  // This link leads to a directory inside the helper's folder, while link.pdf leads outside it.
  // Both must be refused, which shows that the rule is about links themselves and not about where
  // they end.
  fs::create_directory_symlink(folder / "output", folder / "sub");
  fs::create_symlink(tmp / "outside.pdf", folder / "output" / "link.pdf");
  // Each file is 6 MB, under the limit by itself. Only their sum of 12 MB goes over 10 MB, so the
  // refusal proves that sizes are added up across the request.
  testing_support::write_file(folder / "big1", std::string(6 << 20, 'a'));
  testing_support::write_file(folder / "big2", std::string(6 << 20, 'b'));
  const std::string leaves =
      "Upload paths stay inside this helper's folder (no absolute paths or ..).";
  // The name with a zero byte is built with an explicit length of 3; without it the string would
  // end at "a" and the row would test an ordinary missing file.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"output/report.pdf"}, "ok"},
      {{"output//./report.pdf"}, "ok"},
      {{}, "Upload 1 to 5 files at a time."},
      {{"a", "b", "c", "d", "e", "f"}, "Upload 1 to 5 files at a time."},
      {{"../x.pdf"}, leaves},
      {{"/etc/hosts"}, leaves},
      {{"./a.pdf"}, leaves},
      {{"output/../../outside.pdf"}, leaves},
      {{"sub/report.pdf"}, "Links are not followed for uploads."},
      {{"output/link.pdf"}, "Links are not followed for uploads."},
      {{"output/missing.pdf"}, "output/missing.pdf isn't in this helper's folder."},
      {{"output"}, "output is not a file."},
      {{std::string(513, 'a')},
       "Use a short path inside this helper's folder, such as output/report.pdf."},
      {{std::string("a\0b", 3)},
       "Use a short path inside this helper's folder, such as output/report.pdf."},
      {{"big1", "big2"}, "Uploads are limited to 10 MB in total."},
  };
  for (const auto& [paths, expected] : cases) {
    EXPECT_EQ(resolved(folder, paths), expected) << (paths.empty() ? "" : paths.front());
  }
  // The planned file carries the last path component as its name, the size found at check time
  // ("%PDF" is 4 bytes) and a media type derived from the extension.
  auto files = agents::upload::resolve_files(folder, {"output/report.pdf"});
  ASSERT_TRUE(files);
  EXPECT_EQ(files->front().name, "report.pdf");
  EXPECT_EQ(files->front().size, 4u);
  EXPECT_EQ(files->front().media_type, "application/pdf");
}

TEST(UploadFiles, MediaTypesChunksAndTheQuestion) {
  // The extension is matched without regard to case and only its last part counts:
  // "archive.tar.gz" is looked up by "gz". An unknown or empty extension falls back to the generic
  // binary type.
  EXPECT_EQ(agents::upload::mime_for("Report.PDF"), "application/pdf");
  EXPECT_EQ(agents::upload::mime_for("archive.tar.gz"), "application/octet-stream");
  EXPECT_EQ(agents::upload::mime_for("notes."), "application/octet-stream");
  EXPECT_EQ(agents::upload::mime_for("photo.JPEG"), "image/jpeg");

  // The sizes are picked for their rounding. 1025 bytes is just over 1 KB and is shown as 2 KB, so
  // kilobytes round up; 1,572,864 divided by 1,048,576 is exactly 1.5 MB.
  agents::upload::PlannedFile a{"a.pdf", "a.pdf", "application/pdf", 1025, {}};
  agents::upload::PlannedFile b{"b.png", "b.png", "image/png", 1'572'864, {}};
  auto q = agents::upload::upload_question("turn-1", "https://files.example", {a, b});
  ASSERT_TRUE(q);
  EXPECT_EQ(
      q->prompt,
      "Upload a.pdf (2 KB), b.png (1.5 MB) from this job's folder to files.example in Chrome?");
  EXPECT_EQ(q->purpose, models::QuestionPurpose::BrowserUpload);
  ASSERT_EQ(q->options.size(), 3u);
  EXPECT_EQ(q->options[1].id, "always");

  // A chunk holds up to 262,144 bytes (256 KB) before encoding. A file of exactly that size must
  // stay one chunk, and one byte more must start a second.
  const std::string exact(262'144, 'x');
  const std::string over(262'145, 'y');
  auto one = agents::upload::stage_commands("u", {{&a, exact}});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0]["chunks"], 1);
  // An empty file still gets one command with empty data, since otherwise the browser would never
  // hear of it. With the two chunks of the larger file that makes three commands. File and chunk
  // numbers start at 0, so the last command is file 1, chunk 1, and carries the single left-over
  // "y".
  auto two = agents::upload::stage_commands("u", {{&a, ""}, {&b, over}});
  ASSERT_EQ(two.size(), 3u);
  EXPECT_EQ(two[0]["data"], "");
  EXPECT_EQ(two[2]["chunk"], 1);
  EXPECT_EQ(two[2]["file"], 1);
  EXPECT_EQ(two[2]["data"], models::base64::encode("y"));
  EXPECT_EQ(two[2]["uploadId"], "u");
}

// The steps build on one another, because consents keeps its state between them. An answer counts
// only after plan has named the site that is being asked about, so plan precedes each answer that
// is expected to be understood.
TEST(UploadConsentsTest, OnceAlwaysAndNotNow) {
  UploadConsents consents;
  const auto t0 = UploadConsents::Clock::now();
  const std::string site = "https://files.example";
  EXPECT_EQ(consents.check("t", site, false, t0), UploadDecision::Ask);
  EXPECT_EQ(consents.answer("t", "yes"), std::nullopt);  // no upload question was asked
  consents.plan("t", site);
  // Typed answers are matched loosely: outer blanks, letter case and the final full stop make no
  // difference. The site comes back with the choice, so the caller need not remember what was
  // asked.
  EXPECT_EQ(consents.answer("t", " Allow once. "), std::pair(site, UploadChoice::Once));
  // The first check spends the single permission, which is why the identical check after it asks
  // again.
  EXPECT_EQ(consents.check("t", site, false, t0), UploadDecision::Allowed);
  EXPECT_EQ(consents.check("t", site, false, t0), UploadDecision::Ask);  // once only

  consents.plan("t", site);
  EXPECT_EQ(consents.answer("t", "Always for this site"), std::pair(site, UploadChoice::Always));

  // A refusal lasts 1800 seconds from the time passed to answer. At 1799 it wins even when the
  // third argument is true. At exactly 1800 it is over, and that argument decides again: true
  // allows, false asks.
  consents.plan("t", site);
  EXPECT_EQ(consents.answer("t", "not-now", t0), std::pair(site, UploadChoice::Declined));
  EXPECT_EQ(consents.check("t", site, true, t0 + std::chrono::seconds(1799)),
            UploadDecision::Declined);
  EXPECT_EQ(consents.check("t", site, false, t0 + std::chrono::seconds(1800)), UploadDecision::Ask);
  EXPECT_EQ(consents.check("t", site, true, t0 + std::chrono::seconds(1800)),
            UploadDecision::Allowed);
  // Consent is kept per first argument as well as per site, so what was answered under "t" says
  // nothing about "other".
  EXPECT_EQ(consents.check("other", site, false, t0), UploadDecision::Ask);
}

// The upload step against an extension in the same process.
class UploadStep : public testing_support::TurnFixture {
 protected:
  // The base fixture is set up before the task is made. The file's six bytes reappear later, as
  // the size in the question and as the data of the staged chunk.
  void SetUp() override {
    TurnFixture::SetUp();
    make_task();
    folder = tmp / "Helper";
    fs::create_directories(folder / "output");
    testing_support::write_file(folder / "output" / "a.pdf", "%PDF-1");
  }
  // Runs the step once on a fresh snapshot of the task. A refusal is still a successful outcome
  // here; the error side fails the test. EXPECT does not stop the test, so an empty Outcome is
  // returned instead of reading a value that is not there.
  agents::upload::Outcome run(std::string_view arguments) {
    auto action = browser::action::BrowserAction::parse(Value::parse(arguments));
    EXPECT_TRUE(action);
    const auto task = record->snapshot();
    auto outcome =
        agents::upload::run(agents::upload::UploadStep{task, *record, chrome.bridge, consents,
                                                       *settings, folder, *record->cancellation()},
                            *action);
    EXPECT_TRUE(outcome) << (outcome ? "" : outcome.error().message);
    return outcome ? *outcome : agents::upload::Outcome{};
  }
  // For runs that should finish with output. If the step asks a question instead, the expectation
  // fails and an empty object is returned, so the caller's comparisons fail too rather than crash.
  Sorted output(std::string_view arguments) {
    auto outcome = run(arguments);
    auto* value = std::get_if<Sorted>(&outcome);
    EXPECT_TRUE(value);
    return value ? *value : Sorted();
  }
  // The extension lists tab 3 at these sites in turn, and takes every chunk.
  void tab_at(std::vector<std::string> urls, std::string stage_error = "") {
    // The position lives behind a shared pointer because the handler captures by copy and cannot
    // change its own captures. All copies of the handler therefore advance the same count.
    auto at = std::make_shared<size_t>(0);
    chrome.set_handler([urls, at, stage_error](const Sorted& command) -> std::optional<Value> {
      if (command["action"] == "tabs") {
        // Once the list is used up, the last site repeats. With two sites the first listing shows
        // the first and later ones show the second. The list must hold at least one site, since
        // size() - 1 would wrap round on an empty one.
        const std::string url = urls[std::min(*at, urls.size() - 1)];
        ++*at;
        return Value{{"ok", true},
                     {"data", {{"tabs", Value::array({Value{{"tabId", 3}, {"url", url}}})}}}};
      }
      // An empty stage_error means that chunks are accepted. Otherwise the listing still works and
      // only the stage command fails, which isolates that step.
      if (command["action"] == "stage" && !stage_error.empty())
        return Value{{"ok", false}, {"error", stage_error}};
      return Value{{"ok", true}, {"data", "attached"}};
    });
  }

  TempDir tmp;
  fs::path folder;
  testing_support::FakeChrome chrome;
  UploadConsents consents;
  // Kept in memory, so sites allowed in one test do not reach another.
  std::shared_ptr<agents::job::JobSettingsStore> settings =
      std::make_shared<agents::job::JobSettingsStore>(agents::job::JobSettingsStore::memory());
  static constexpr std::string_view kUpload =
      R"({"action":"upload","tabId":3,"ref":"e7","files":["output/a.pdf"]})";
};

TEST_F(UploadStep, AsksOnceThenStagesAndUploads) {
  tab_at({"https://files.example/upload"});
  auto asked = run(kUpload);
  auto* question = std::get_if<models::PendingQuestion>(&asked);
  ASSERT_TRUE(question);
  EXPECT_EQ(question->prompt,
            "Upload a.pdf (6 bytes) from this job's folder to files.example in Chrome?");
  EXPECT_EQ(event_texts().back(), "Asking before uploading files.");
  // The answer is filed under the task's id, the same task that run passes to the step, so the
  // second run finds the permission.
  ASSERT_TRUE(consents.answer(record->snapshot().id, "allow once"));

  const Sorted done = output(kUpload);
  EXPECT_EQ(done["ok"], true);
  EXPECT_EQ(event_texts().back(), "Chrome: uploading 1 file to files.example.");
  const auto commands = chrome.commands();
  // The earlier commands include the tab listings of both runs, whose exact number is left open.
  // Only the end is fixed: stage comes directly before upload, because the data must be there when
  // the upload refers to it.
  ASSERT_GE(commands.size(), 4u);
  const Sorted& stage = commands[commands.size() - 2];
  EXPECT_EQ(stage["action"], "stage");
  EXPECT_EQ(stage["data"], models::base64::encode("%PDF-1"));
  EXPECT_EQ(stage["type"], "application/pdf");
  const Sorted& upload = commands.back();
  EXPECT_EQ(upload["action"], "upload");
  EXPECT_EQ(upload["origin"], "https://files.example");
  EXPECT_EQ(upload["ref"], "e7");
  // The shared id is what ties the staged data to the upload command.
  EXPECT_EQ(upload["uploadId"], stage["uploadId"]);
}

TEST_F(UploadStep, RefusesWhatChangedUnderIt) {
  // The site is allowed in the settings beforehand, so the runs get past the question and reach
  // the later checks.
  ASSERT_TRUE(settings->allow_uploads_from("https://files.example"));
  struct Case {
    std::string name;
    std::vector<std::string> urls;
    std::string stage_error;
    std::string message;
  };
  // The first row changes the site between two listings, so the step must look at the tab again
  // before sending. In the second, the extension's "Unknown browser action: stage" must be turned
  // into advice to reload it, whereas the unrelated "disk full" is passed on as it is.
  const std::vector<Case> cases = {
      {"the tab moved to another site",
       {"https://files.example/", "https://evil.example/"},
       "",
       std::string(agents::upload::kTabMoved)},
      {"an extension too old",
       {"https://files.example/"},
       "Unknown browser action: stage",
       "The Tarvik extension in this browser is too old for uploads. Ask the user to reload it on "
       "the browser's Extensions page, then try again."},
      {"a chunk refused",
       {"https://files.example/"},
       "disk full",
       "Chrome could not take the file: disk full"},
      {"not a group tab", {"chrome://settings"}, "", std::string(agents::upload::kNotGroupTab)},
  };
  // Calling tab_at again replaces the handler and starts a new count, so each case sees its own
  // list of sites from the beginning.
  for (const auto& c : cases) {
    tab_at(c.urls, c.stage_error);
    EXPECT_EQ(output(kUpload), tool::failure(c.message)) << c.name;
  }
}

TEST_F(UploadStep, AFileEditedAfterItsCheckIsNotSent) {
  ASSERT_TRUE(settings->allow_uploads_from("https://files.example"));
  // The file grows between the check and the read: the listing comes in between.
  chrome.set_handler([this](const Sorted& command) -> std::optional<Value> {
    if (command["action"] == "tabs") {
      // The file grows from 6 bytes to 15 while the step waits for the listing, after its size was
      // recorded and before its content is read.
      testing_support::write_file(folder / "output" / "a.pdf", "%PDF-1 and more");
      return Value{
          {"ok", true},
          {"data",
           {{"tabs", Value::array({Value{{"tabId", 3}, {"url", "https://files.example/"}}})}}}};
    }
    return Value{{"ok", true}};
  });
  EXPECT_EQ(output(kUpload), tool::failure("a.pdf changed while preparing the upload. Try again."));
  // The message alone would not prove that nothing left the folder, so the recorded commands are
  // searched for a stage command as well.
  const auto sent = chrome.commands();
  EXPECT_TRUE(std::none_of(sent.begin(), sent.end(),
                           [](const Sorted& c) { return c["action"] == "stage"; }));
}

// Separators and control characters become dashes, and a name with nothing left becomes "Helper".
// Leading dots go only when no blank stands before them: "..Notes. " gives "Notes", but " .x"
// keeps its dot. Names are cut to 80 characters.
TEST(WorkFolder, HelperFolderNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Tax / Receipts", "Tax - Receipts"},
      {"a:b\\c", "a-b-c"},
      {"...", "Helper"},
      {"  .. Notes .  ", ".. Notes"},
      {"..Notes. ", "Notes"},
      {"", "Helper"},
      {"   ", "Helper"},
      {" .x", ".x"},
      {std::string(100, 'h'), std::string(80, 'h')},
      {"tab\there", "tab-here"},
  };
  for (const auto& [name, folder] : cases)
    EXPECT_EQ(work_folder::helper_folder_name(name), folder) << name;
  // Without a configured root there is no folder to offer. After configure, the expected path is
  // built from root(), so the test does not depend on how the temporary directory's path is
  // spelled.
  EXPECT_EQ(work_folder::WorkFolder().helper_dir("x"), std::nullopt);
  TempDir tmp;
  work_folder::WorkFolder chosen;
  ASSERT_TRUE(chosen.configure(tmp.path().string()));
  EXPECT_EQ(chosen.helper_dir("Tax / Receipts"), *chosen.root() / "Tax - Receipts");
}

}  // namespace
