// The helpers' file routes over a task history that holds a helper's generated files, and its
// output folder in the agent folder.

#include "files_api/routes.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "artifacts/artifact_files.hpp"
#include "office/xlsx_reader.hpp"
#include "office/xlsx_writer.hpp"
#include "support/route_harness.hpp"
#include "support/turn_fixture.hpp"
#include "work_folder/work_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using models::json::Sorted;

// Gives a test a helper whose history holds one generated workbook, made through a running task,
// and which is then archived. The work folder starts without a path, and the tests set one through
// the routes.
class FileRoutes : public TurnFixture {
 protected:
  void SetUp() override {
    TurnFixture::SetUp();
    helper.id = models::new_uuid();
    helper.slug = "helper-" + helper.id.substr(0, 8);
    helper.name = "Books";
    helper.role = "Bookkeeper";
    helper.description = "Keeps the books";
    helper.created_at = helper.updated_at = 1'700'000'000'000;
    helper.welcome_messages = {"Hello."};
    ASSERT_TRUE(history->add_helper(helper));
    make_task(models::TaskMode::Chat, "Make a sheet.", helper.id);
    ASSERT_TRUE(
        record->update([](models::AgentTask& t) { t.status = models::TaskStatus::Running; }));
    // Stored as JSON text; the first test below reads it back in that form and as a real workbook.
    auto sheet = artifacts::spreadsheet_artifact(
        {"book.xlsx", {office::Sheet{"S", {{office::Cell{std::string("v")}}}, true, false}}});
    ASSERT_TRUE(sheet);
    auto saved = record->write_artifact(*sheet);
    ASSERT_TRUE(saved) << saved.error().message;
    summary = *saved;
    // The routes answer for an archived helper as well.
    helpers::Helper archived = helper;
    archived.archived = true;
    // The new revision is one up, and the old one is passed along as the revision being replaced.
    archived.revision = helper.revision + 1;
    auto kept = history->update_helper(archived, helper.revision);
    ASSERT_TRUE(kept) << kept.error().message;
  }
  // Parsed before comparing, so spacing and member order do not matter; checks on exact text use
  // r.body.
  Sorted body(const http::Response& r) { return Sorted::parse(r.body); }

  helpers::Helper helper;
  artifacts::ArtifactSummary summary;
  // Shared with the route state, so a test can see in root() what a request has set.
  std::shared_ptr<work_folder::WorkFolder> folder = std::make_shared<work_folder::WorkFolder>();
};

TEST_F(FileRoutes, HandOutAHelpersGeneratedFilesByIdOrSlugArchivedOrNot) {
  RouteHarness api(route_state({.history = history, .work_folder = folder}), files_api::routes());
  // The id and the slug must lead to the same helper, and so to the same file.
  for (const std::string& key : {helper.id, helper.slug}) {
    auto listed = api.get("/helpers/" + key + "/artifacts");
    ASSERT_EQ(listed.status, 200) << listed.body;
    EXPECT_EQ(body(listed)["artifacts"][0]["id"], summary.id);

    auto one = api.get("/helpers/" + key + "/artifacts/" + summary.id);
    ASSERT_EQ(one.status, 200) << one.body;
    // The plain route gives the workbook's stored JSON, while /file below turns it into .xlsx
    // bytes, carried as base64.
    EXPECT_EQ(body(one)["content"], R"({"sheets":[{"name":"S","rows":[["v"]],"header":true}]})");

    auto file = api.get("/helpers/" + key + "/artifacts/" + summary.id + "/file");
    ASSERT_EQ(file.status, 200) << file.body;
    auto bytes = models::base64::decode(body(file)["base64"].get<std::string>());
    ASSERT_TRUE(bytes);
    // Reading the bytes back with the real reader shows that they form a workbook, without pinning
    // the bytes themselves.
    auto book = office::read_xlsx(*bytes, 10, 10);
    ASSERT_TRUE(book) << book.error().message;
    EXPECT_EQ(book->sheets[0].name, "S");
  }
  const std::string missing =
      R"({"error":"That generated file is not available in this helper's workspace."})";
  // A fresh uuid has the right form but names no stored file, so the answer is about the file and
  // not the helper.
  EXPECT_EQ(api.get("/helpers/" + helper.id + "/artifacts/" + models::new_uuid()).body, missing);
  EXPECT_EQ(api.get("/helpers/" + helper.id + "/artifacts/" + models::new_uuid() + "/file").status,
            404);
  auto nobody = api.get("/helpers/nobody/artifacts");
  EXPECT_EQ(nobody.status, 404);
  EXPECT_EQ(nobody.body, R"({"error":"Helper not found."})");
}

TEST_F(FileRoutes, ShowTheOutputFolderOnlyOnceAnAgentFolderIsSet) {
  RouteHarness api(route_state({.history = history, .work_folder = folder}), files_api::routes());
  // Without a folder the listing still answers, with configured false, but a preview is refused.
  EXPECT_EQ(body(api.get("/helpers/" + helper.id + "/work-files")),
            (Sorted{{"configured", false}, {"files", Sorted::array()}}));
  auto preview =
      api.post("/helpers/" + helper.id + "/work-files/preview", R"({"path":"output/a.txt"})");
  EXPECT_EQ(preview.status, 400);
  EXPECT_EQ(preview.body, R"({"error":"Choose an agent folder in Settings first."})");

  TempDir agent;
  auto set = api.post("/agents/work-folder", R"({"path":")" + agent.path().string() + R"("})");
  EXPECT_EQ(body(set), (Sorted{{"configured", true}}));
  // The output folder does not exist yet, and that counts as an empty list, not an error. The
  // folder is named after the helper.
  EXPECT_EQ(body(api.get("/helpers/" + helper.id + "/work-files")),
            (Sorted{{"configured", true}, {"files", Sorted::array()}, {"folder", "Books"}}));
  fs::create_directories(agent / "Books" / "output");
  write_file(agent / "Books" / "output" / "a.txt", "hello");
  auto listed = body(api.get("/helpers/" + helper.slug + "/work-files"));
  ASSERT_EQ(listed["files"].size(), 1u);
  EXPECT_EQ(listed["files"][0]["name"], "a.txt");
  // The path starts at the helper's folder, so it includes output/.
  preview = api.post("/helpers/" + helper.id + "/work-files/preview", R"({"path":"output/a.txt"})");
  ASSERT_EQ(preview.status, 200) << preview.body;
  EXPECT_EQ(body(preview)["text"], "hello");

  auto refused = api.post("/agents/work-folder", R"({"path":"relative"})");
  EXPECT_EQ(refused.status, 400);
  // A refused path must leave the folder set before it in place.
  EXPECT_EQ(folder->root(), agent.path());
  EXPECT_EQ(body(api.post("/agents/work-folder", R"({"path":""})")),
            (Sorted{{"configured", false}}));
}

TEST_F(FileRoutes, PreviewAWorkbookWithTheNumbersOfItsJsonForm) {
  RouteHarness api(route_state({.history = history, .work_folder = folder}), files_api::routes());
  TempDir agent;
  ASSERT_EQ(
      api.post("/agents/work-folder", R"({"path":")" + agent.path().string() + R"("})").status,
      200);
  fs::create_directories(agent / "Books" / "output");
  const fs::path file = agent / "Books" / "output" / "n.xlsx";
  // Covers several forms a number can take: 1.0 loses its fraction and gives 1, 1e15 and -1.5e-7
  // are written with an exponent, 123456789 is not. The empty cell comes back as null and keeps
  // its place in the row.
  office::Workbook book{{office::Sheet{
      "S",
      {{office::Cell{1.0}, office::Cell{123456789.0}, office::Cell{1e15}, office::Cell{0.5},
        office::Cell{-1.5e-7}, office::Cell{true}, std::nullopt, office::Cell{std::string("x")}}},
      true,
      false}}};
  write_file(file, *office::write_xlsx(book));

  auto preview =
      api.post("/helpers/" + helper.id + "/work-files/preview", R"({"path":"output/n.xlsx"})");
  ASSERT_EQ(preview.status, 200) << preview.body;
  // Only the workbook's numbers take its form; the size stays an integer, and the members keep
  // the byte order of every assembled answer.
  EXPECT_EQ(preview.body, R"({"absolutePath":)" + models::json::dump(Sorted(file.string())) +
                              R"(,"bytes":)" + std::to_string(fs::file_size(file)) +
                              R"(,"kind":"spreadsheet","name":"n.xlsx","path":"output/n.xlsx",)"
                              R"("workbook":{"sheets":[{"header":false,"name":"S",)"
                              R"("rows":[[1,123456789,1e15,0.5,-1.5e-7,true,null,"x"]]}]}})");
}

}  // namespace
