/*
 * Pins down what makes one file record acceptable and how it looks as JSON. The name rules are
 * tested alone through media_type, then again through validate, which also checks ids, size, time
 * and that the media type fits the name. Most record tests start from sample, a valid record, and
 * alter one thing, so a refusal points at that change. The JSON test writes the sample, reads it
 * back and compares the two with eq.
 */
#include <gtest/gtest.h>

#include "artifacts/artifact_summary.hpp"

using artifacts::ArtifactSummary;
namespace json = models::json;

namespace {

// The braces fill the fields by position, in the same order as the keys in the JSON test. Four
// neighbouring fields are plain id strings, so swapping two would still compile.
ArtifactSummary sample() {
  return ArtifactSummary{"67e55044-10b1-426f-9247-bb680e5fe0c8",
                         "00000000-0000-0000-0000-000000000000",
                         "9a4f0c1e-2b3d-4e5f-8a9b-0c1d2e3f4a5b",
                         "1b2c3d4e-5f60-4718-9a2b-3c4d5e6f7081",
                         "notes.md",
                         "text/markdown",
                         12,
                         1700000000000};
}

// Repeats whole pieces, so a multi-byte character such as the three-byte euro sign is never cut in
// half.
std::string repeat(std::string_view piece, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

}  // namespace

TEST(ArtifactSummary, CanonicalIds) {
  // Only the lower-case, hyphenated form counts. The all-zero id passes too, so no particular
  // version digit is demanded.
  EXPECT_TRUE(artifacts::canonical_id("67e55044-10b1-426f-9247-bb680e5fe0c8"));
  EXPECT_TRUE(artifacts::canonical_id("00000000-0000-0000-0000-000000000000"));
  for (const char* bad :
       {"67E55044-10B1-426F-9247-BB680E5FE0C8", "67e5504410b1426f9247bb680e5fe0c8",
        "{67e55044-10b1-426f-9247-bb680e5fe0c8}", "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8",
        "67e55044-10b1-426f-9247-bb680e5fe0cg", ""})
    EXPECT_FALSE(artifacts::canonical_id(bad)) << bad;
}

TEST(ArtifactSummary, MediaTypeFromNameRules) {
  const std::string plain =
      "Choose a plain filename of at most 240 UTF-8 bytes without paths, hidden names or control "
      "characters.";
  const std::string reserved = "That filename is reserved. Choose another name.";
  const std::string extension =
      "Generated files must use .txt, .md, .csv, .json, .html, .svg or (through write_spreadsheet) "
      ".xlsx.";
  struct Case {
    std::string name;
    std::string expected;  // a media type, or the error message
  };
  // The order of the checks shows in names that break two rules: "CON" has no extension yet is
  // reported as reserved, and "notes." gets the plain-filename message. Length counts bytes with
  // the extension included: 236 + 4 = 240 passes, 237 + 4 = 241 does not. Reserved words are
  // matched without regard to case against the part before the first dot, so "x.con.txt" passes,
  // as do COM0 and COM10.
  const Case cases[] = {
      {"my notes.txt", "text/plain"},
      {"Report.TXT", "text/plain"},
      {"book.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"x.svg", "image/svg+xml"},
      {repeat("a", 236) + ".txt", "text/plain"},
      {repeat("\xE2\x82\xAC", 78) + "a.md", "text/markdown"},  // 240 bytes
      {repeat("a", 237) + ".txt", plain},
      {"", plain},
      {" notes.txt", plain},
      {"notes.txt\xC2\xA0", plain},
      {".env.txt", plain},
      {"notes.", plain},
      {"a/b.txt", plain},
      {"a:b.txt", plain},
      {"a\\b.txt", plain},
      {"a\x01.txt", plain},
      {"a\xC2\x85.txt", plain},
      {"con.txt", reserved},
      {"Con.md", reserved},
      {"NUL.json", reserved},
      {"clock$.csv", reserved},
      {"COM1.txt", reserved},
      {"lpt9.svg", reserved},
      {"CON", reserved},
      {"COM0.txt", "text/plain"},
      {"COM10.txt", "text/plain"},
      {"console.txt", "text/plain"},
      {"x.con.txt", "text/plain"},
      {"README", extension},
      {"archive.tar.gz", extension},
      {"data.xml", extension},
  };
  for (const auto& c : cases) {
    auto type = artifacts::media_type(c.name);
    // Folds both outcomes into one string. Media types and messages never coincide in this table,
    // so a wrong acceptance or refusal still shows as a mismatch.
    EXPECT_EQ(type ? *type : type.error().message, c.expected) << c.name;
  }
}

TEST(ArtifactSummary, Validate) {
  const std::string invalid = "The generated file record is invalid.";
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*change)(ArtifactSummary&);
    std::string expected;
  };
  // The largest accepted time is 2^53 - 1, the end of the range in which a double holds every
  // whole number exactly. "text/plain" is a valid type in itself but does not fit notes.md. A bad
  // name keeps its own message instead of the general one.
  const Case cases[] = {
      {"sample", [](ArtifactSummary&) {}, ""},
      {"1 MiB", [](ArtifactSummary& s) { s.byte_length = 1'048'576; }, ""},
      {"largest time", [](ArtifactSummary& s) { s.created_at = 9'007'199'254'740'991; }, ""},
      {"upper-case id", [](ArtifactSummary& s) { s.id = "67E55044-10B1-426F-9247-BB680E5FE0C8"; },
       invalid},
      {"braced turn", [](ArtifactSummary& s) { s.turn_id = "{" + s.turn_id + "}"; }, invalid},
      {"time 0", [](ArtifactSummary& s) { s.created_at = 0; }, invalid},
      {"time 2^53", [](ArtifactSummary& s) { s.created_at = 9'007'199'254'740'992; }, invalid},
      {"wrong media type", [](ArtifactSummary& s) { s.media_type = "text/plain"; }, invalid},
      {"too long", [](ArtifactSummary& s) { s.byte_length = 1'048'577; }, invalid},
      {"bad name", [](ArtifactSummary& s) { s.name = "con.md"; },
       "That filename is reserved. Choose another name."},
  };
  for (const auto& c : cases) {
    // A fresh record for each case keeps one change from leaking into the next.
    ArtifactSummary s = sample();
    c.change(s);
    auto status = s.validate();
    EXPECT_EQ(status ? "" : status.error().message, c.expected) << c.name;
    if (!status) {
      EXPECT_EQ(status.error().status, 400) << c.name;
    }
  }
}

TEST(ArtifactSummary, JsonFormAndEquality) {
  // Compared as text, so key spelling, key order and the absence of spaces all matter.
  const std::string text =
      R"({"id":"67e55044-10b1-426f-9247-bb680e5fe0c8","helperId":"00000000-0000-0000-0000-000000000000",)"
      R"("taskId":"9a4f0c1e-2b3d-4e5f-8a9b-0c1d2e3f4a5b","turnId":"1b2c3d4e-5f60-4718-9a2b-3c4d5e6f7081",)"
      R"("name":"notes.md","mediaType":"text/markdown","byteLength":12,"createdAt":1700000000000})";
  EXPECT_EQ(json::dump(sample().to_json()), text);
  auto read = ArtifactSummary::from_json(json::parse(text).value());
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->eq(sample()));
  ArtifactSummary other = sample();
  other.byte_length = 13;
  EXPECT_FALSE(other.eq(sample()));

  // Reading is strict both ways: an unknown key is refused even when all the known ones are
  // present, and a single absent key is refused as well.
  json::Value extra = json::parse(text).value();
  extra["size"] = 1;
  EXPECT_FALSE(ArtifactSummary::from_json(extra));
  json::Value missing = json::parse(text).value();
  missing.erase("createdAt");
  EXPECT_FALSE(ArtifactSummary::from_json(missing));
}
