// The agents' file requests, new summaries, the spreadsheet conversion and the bytes a stored
// file is handed out as.

#include "artifacts/artifact_files.hpp"

#include <gtest/gtest.h>

#include "artifacts/artifact_rules.hpp"
#include "models/ids.hpp"
#include "office/xlsx_reader.hpp"

namespace {

using artifacts::ArtifactSummary;
using models::AppError;
using models::json::Value;

// Fresh ids made once for the whole run; the refusal cases reuse them with one part spoiled.
const artifacts::Origin kOrigin{models::new_uuid(), models::new_uuid(), models::new_uuid()};

// The same origin and file give two summaries with different ids, so equal names do not clash. The
// length is taken from the content: "hello" gives 5.
TEST(NewSummary, IsCheckedAndFreshForEveryFile) {
  auto first = artifacts::new_summary(kOrigin, {"notes.txt", "hello"});
  auto second = artifacts::new_summary(kOrigin, {"notes.txt", "hello"});
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_TRUE(second);
  EXPECT_NE(first->id, second->id);
  EXPECT_TRUE(artifacts::canonical_id(first->id));
  EXPECT_EQ(first->helper_id, *kOrigin.helper_id);
  EXPECT_EQ(first->task_id, kOrigin.task_id);
  EXPECT_EQ(first->turn_id, kOrigin.turn_id);
  EXPECT_EQ(first->media_type, "text/plain");
  EXPECT_EQ(first->byte_length, 5u);
  EXPECT_GT(first->created_at, 0u);
  EXPECT_TRUE(first->validate());

  const AppError content = AppError::bad_request(
      "Generated files must contain at most 1 MiB of UTF-8 text without binary control "
      "characters.");
  artifacts::Origin no_helper = kOrigin;
  no_helper.helper_id.reset();
  // The rows show which check comes first. The first no_helper row has a control character, no
  // helper and a bad ending at once and reports the content; the next has good content and reports
  // the helper; with the helper back, the ending is reported.
  struct Case {
    artifacts::Origin origin;
    artifacts::WriteArtifact file;
    AppError error;
  } cases[] = {
      {kOrigin, {"big.txt", std::string(1'048'577, 'a')}, content},
      // The content is checked before the helper, the helper before the name.
      {no_helper, {"x.exe", std::string("\x1b", 1)}, content},
      {no_helper,
       {"x.exe", "ok"},
       AppError::forbidden("A saved helper is required to create files.")},
      {kOrigin,
       {"x.exe", "ok"},
       AppError::bad_request("Generated files must use .txt, .md, .csv, .json, .html, .svg or "
                             "(through write_spreadsheet) .xlsx.")},
      {{kOrigin.helper_id, "NOT-AN-ID", kOrigin.turn_id},
       {"x.txt", "ok"},
       AppError::bad_request("The generated file record is invalid.")},
  };
  for (const auto& c : cases) {
    auto made = artifacts::new_summary(c.origin, c.file);
    ASSERT_FALSE(made) << c.file.name;
    EXPECT_EQ(made.error(), c.error) << c.file.name;
  }
}

// An array is read by position, in the order name, content. Both forms refuse a missing member,
// and the object form refuses an unknown one or a number where text belongs.
TEST(FileRequests, ReadStrictlyAsObjectsOrArrays) {
  struct Case {
    const char* json;
    bool reads;
  } cases[] = {
      {R"({"name":"a.txt","content":"x"})", true},
      {R"(["a.txt","x"])", true},
      {R"(["a.txt"])", false},
      {R"({"name":"a.txt"})", false},
      {R"({"name":"a.txt","content":"x","extra":1})", false},
      {R"({"name":"a.txt","content":3})", false},
  };
  for (const auto& c : cases) {
    // Every text here is well-formed JSON, so parse succeeds and the result speaks for read alone.
    EXPECT_EQ(
        models::json::read<artifacts::WriteArtifact>(*models::json::parse(c.json)).has_value(),
        c.reads)
        << c.json;
  }
  auto read =
      models::json::read<artifacts::ReadArtifact>(*models::json::parse(R"({"artifactId":"x"})"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->artifact_id, "x");
  // A sheet without header reads as one without a header row.
  auto sheets = models::json::read<artifacts::WriteSpreadsheet>(*models::json::parse(
      R"({"name":"b.xlsx","sheets":[{"name":"S","rows":[[1,null,"t",true]]}]})"));
  ASSERT_TRUE(sheets);
  EXPECT_FALSE(sheets->sheets[0].header);
}

TEST(SpreadsheetArtifact, StoresTheWorkbookJsonAndHandsOutAnXlsx) {
  artifacts::WriteSpreadsheet request{
      "Book.XLSX",
      {office::Sheet{
          "S", {{office::Cell{2.5}, office::Cell{3.0}, office::Cell{1e15}}}, true, false}}};
  auto file = artifacts::spreadsheet_artifact(request);
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_EQ(file->name, "Book.XLSX");
  // 3.0 is stored as 3 and 1e15 keeps its short form. The sheet's last flag is false and leaves no
  // member in the text.
  EXPECT_EQ(file->content, R"({"sheets":[{"name":"S","rows":[[2.5,3,1e15]],"header":true}]})");

  ArtifactSummary summary;
  // file_bytes goes by the media type: this one has the stored JSON turned into a workbook, while
  // the text/csv below comes back unchanged.
  summary.media_type = std::string(artifacts::kSpreadsheetMediaType);
  auto bytes = artifacts::file_bytes(summary, file->content);
  ASSERT_TRUE(bytes) << bytes.error().message;
  auto book = office::read_xlsx(*bytes, 10, 10);
  ASSERT_TRUE(book) << book.error().message;
  EXPECT_EQ(book->sheets[0].rows[0][0], office::Cell{2.5});
  const AppError invalid = AppError::unavailable("The saved spreadsheet data is invalid.");
  // A trailing comma, text after the end and an unclosed array all get one message, and none is
  // handed out as a partial workbook.
  for (const char* stored : {R"({"sheets":[],})", R"({"sheets":[]} x)", "[1"}) {
    auto refused = artifacts::file_bytes(summary, stored);
    ASSERT_FALSE(refused) << stored;
    EXPECT_EQ(refused.error(), invalid) << stored;
  }
  summary.media_type = "text/csv";
  EXPECT_EQ(*artifacts::file_bytes(summary, "a,b\n"), "a,b\n");

  // The first two rows reuse the good sheets, so the name is at fault. In the third each cell
  // holds 32,767 characters, and the second sheet's 40 rows alone come to 1,310,680 bytes, past
  // the 1,048,576 of 1 MiB.
  struct Case {
    artifacts::WriteSpreadsheet request;
    std::string_view message;
  } cases[] = {
      {{"data.csv", request.sheets}, "Spreadsheet files must end in .xlsx."},
      {{"con.xlsx", request.sheets}, "That filename is reserved. Choose another name."},
      {{"big.xlsx",
        {office::Sheet{"S", {{office::Cell{std::string(32'767, 'x')}}}, false, false},
         office::Sheet{"T", std::vector<office::Row>(40, {office::Cell{std::string(32'767, 'x')}}),
                       false, false}}},
       "Generated files must contain at most 1 MiB of UTF-8 text without binary control "
       "characters."},
  };
  for (const auto& c : cases) {
    auto refused = artifacts::spreadsheet_artifact(c.request);
    ASSERT_FALSE(refused) << c.request.name;
    EXPECT_EQ(refused.error(), AppError::bad_request(c.message)) << c.request.name;
  }
  std::vector<office::Sheet> seventeen(17, office::Sheet{"S", {}, false, false});
  // Different names, S0 to S16, so that a repeated name cannot be the reason for the refusal.
  for (size_t i = 0; i < seventeen.size(); ++i) seventeen[i].name = "S" + std::to_string(i);
  EXPECT_FALSE(artifacts::spreadsheet_artifact({"m.xlsx", seventeen}));
}

TEST(ArtifactToolDefinitions, AreTheThreeStrictFunctions) {
  const auto tools = artifacts::tools();
  ASSERT_EQ(tools.size(), 3u);
  EXPECT_EQ(tools[0]["name"], "write_artifact");
  // The schema's maxLength counts characters and the rule for content counts bytes, so text past
  // ASCII can satisfy this and still be refused later.
  EXPECT_EQ(tools[0]["parameters"]["properties"]["content"]["maxLength"], 1048576);
  EXPECT_EQ(tools[1]["name"], "write_spreadsheet");
  // The definition lists header as required, although the reader tested above accepts a sheet
  // without it.
  EXPECT_EQ(tools[1]["parameters"]["properties"]["sheets"]["items"]["required"],
            Value::array({"name", "header", "rows"}));
  EXPECT_EQ(tools[2]["name"], "read_artifact");
  for (const auto& t : tools) {
    EXPECT_EQ(t["strict"], true);
    EXPECT_EQ(t["parameters"]["additionalProperties"], false);
  }
}

}  // namespace
