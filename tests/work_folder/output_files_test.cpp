// The helper's finished results as the desktop app sees them: the output/ listing and previews.

#include "work_folder/output_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "office/workbook.hpp"
#include "office/xlsx_writer.hpp"
#include "support/temp_dir.hpp"
#include "work_folder/work_folder.hpp"

namespace {

namespace fs = std::filesystem;
using models::AppError;
using models::json::Sorted;
using testing_support::TempDir;
using testing_support::write_file;

class OutputFiles : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(agent); }
  // A file under the helper folder with this change time (seconds since the epoch).
  void file_at(const std::string& relative, std::string_view bytes, int64_t seconds) {
    fs::create_directories((helper / relative).parent_path());
    write_file(helper / relative, bytes);
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (helper / relative).c_str(), times, 0), 0);
  }
  std::vector<std::string> paths() {
    auto listed = work_folder::output_files(helper);
    EXPECT_TRUE(listed) << listed.error().message;
    std::vector<std::string> out;
    if (listed)
      for (const auto& e : *listed) out.push_back(e["path"]);
    return out;
  }
  TempDir dir;
  const fs::path agent = dir / "agent";
  const fs::path helper = agent / "Helper";
};

TEST_F(OutputFiles, ListNewestFirstWithinTheirDepthWithoutHiddenOrLinkedEntries) {
  EXPECT_TRUE(paths().empty());  // no helper folder yet
  fs::create_directories(helper);
  EXPECT_TRUE(paths().empty());  // no output/ yet
  file_at("output/b.md", "b", 1000);
  file_at("output/a.md", "a", 1000);
  file_at("output/x/y/z/deep.txt", "d", 2000);
  file_at("output/x/y/z/w/too-deep.txt", "t", 3000);
  file_at("output/.hidden/in.txt", "h", 3000);
  file_at("output/.dot.txt", "h", 3000);
  file_at("output/old.txt", "o", -10);
  file_at("notes.txt", "outside output", 3000);
  fs::create_symlink(helper / "notes.txt", helper / "output" / "link.txt");
  EXPECT_EQ(paths(), (std::vector<std::string>{"output/x/y/z/deep.txt", "output/a.md",
                                               "output/b.md", "output/old.txt"}));
  auto listed = work_folder::output_files(helper);
  ASSERT_TRUE(listed);
  EXPECT_EQ((*listed)[1], (Sorted{{"path", "output/a.md"},
                                  {"name", "a.md"},
                                  {"kind", "text"},
                                  {"bytes", 1},
                                  {"modifiedAt", 1'000'000}}));
  EXPECT_EQ((*listed)[3]["modifiedAt"], 0);

  for (int i = 0; i < 250; ++i) file_at("output/many/f" + std::to_string(i) + ".csv", "", 500);
  EXPECT_EQ(paths().size(), 200u);

  fs::remove_all(agent);
  EXPECT_TRUE(paths().empty());
}

TEST_F(OutputFiles, AnOutputThatIsALinkOrAFileListsNothing) {
  fs::create_directories(helper);
  fs::create_directories(dir / "elsewhere");
  write_file(dir / "elsewhere" / "f.txt", "x");
  fs::create_directory_symlink(dir / "elsewhere", helper / "output");
  EXPECT_TRUE(paths().empty());
  fs::remove(helper / "output");
  write_file(helper / "output", "a file");
  EXPECT_TRUE(paths().empty());
}

TEST_F(OutputFiles, PreviewDescribesAFileAndAddsItsTextOrWorkbook) {
  file_at("output/exact.txt", std::string(131'072, 'a'), 1);
  std::string over(131'073, 'b');
  over[131'071] = '\xC3';
  over[131'072] = '\xA9';
  file_at("output/over.txt", over, 1);
  file_at("output/nul.md", std::string("a\0b", 3), 1);
  file_at("output/data.txt", "\xFF\xFE", 1);
  file_at("output/pic.png", "not even a png", 1);
  file_at("output/damaged.docx", "not a zip", 1);
  office::Workbook book{{office::Sheet{"S", {{office::Cell{std::string("a")}}}, false, false}}};
  file_at("output/book.xlsx", *office::write_xlsx(book), 1);
  fs::create_symlink(helper / "output" / "exact.txt", helper / "output" / "link.txt");

  auto answer = work_folder::preview(helper, "output/exact.txt");
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->at("text").get<std::string>().size(), 131'072u);
  EXPECT_EQ(answer->at("truncated"), false);
  EXPECT_EQ(answer->at("absolutePath"), (helper / "output" / "exact.txt").string());
  EXPECT_EQ(answer->at("name"), "exact.txt");

  answer = work_folder::preview(helper, "output/over.txt");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->at("text").get<std::string>().size(), 131'071u);
  EXPECT_EQ(answer->at("truncated"), true);

  for (const char* path : {"output/nul.md", "output/data.txt"}) {
    answer = work_folder::preview(helper, path);
    ASSERT_TRUE(answer) << path;
    EXPECT_EQ(answer->at("kind"), "other") << path;
    EXPECT_FALSE(answer->contains("text")) << path;
  }
  for (const char* path : {"output/pic.png", "output/damaged.docx"}) {
    answer = work_folder::preview(helper, path);
    ASSERT_TRUE(answer) << path << ": " << answer.error().message;
    EXPECT_FALSE(answer->contains("text")) << path;
    EXPECT_EQ(answer->at("bytes"), fs::file_size(helper / path)) << path;
  }
  answer = work_folder::preview(helper, "output/book.xlsx");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->at("workbook")["sheets"][0]["name"], "S");

  const std::string only = "Only files in the helper's output folder can be previewed.";
  struct Refusal {
    const char* path;
    AppError error;
  } refusals[] = {
      {"output", AppError::forbidden(only)},
      {"Output/exact.txt", AppError::forbidden(only)},
      {"notes.txt", AppError::forbidden(only)},
      {"output/", AppError::bad_request("That path is not a regular file.")},
      {"output/../secret",
       AppError::forbidden("Paths must stay inside the agent folder (no absolute paths or ..).")},
      {"output/link.txt", AppError::forbidden(work_folder::kLinksRefused)},
      {"output/gone.txt", AppError::bad_request("That file is no longer in the helper's folder.")},
  };
  for (const auto& r : refusals) {
    auto refused = work_folder::preview(helper, r.path);
    ASSERT_FALSE(refused) << r.path;
    EXPECT_EQ(refused.error(), r.error) << r.path;
  }
  fs::remove_all(agent);
  EXPECT_EQ(work_folder::preview(helper, "output/exact.txt").error(),
            AppError::unavailable("The agent folder is no longer available."));
}

}  // namespace
