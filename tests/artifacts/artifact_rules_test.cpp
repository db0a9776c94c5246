/*
 * Exercises the size, count and character limits on generated files, and the two error values that
 * other code shares. Index cases start from index_of, which calls summary and id to make valid
 * records; a case then adds, removes or spoils one and hands the list to validate_index. Content
 * cases go straight to validate_content. Refusals are compared as whole AppError values, so the
 * exact wording is part of what is checked.
 */
#include "artifacts/artifact_rules.hpp"

#include <gtest/gtest.h>

#include "artifacts/artifact_summary.hpp"

using artifacts::ArtifactSummary;

namespace {

constexpr const char* kContent =
    "Generated files must contain at most 1 MiB of UTF-8 text without binary control characters.";
constexpr const char* kHelperFull =
    "This helper's file workspace is full (32 files / 8 MiB). No new file was saved.";
constexpr const char* kLocalFull =
    "The local file workspace is full (128 files / 32 MiB). No new file was saved.";

// Canonical ids that differ in their last digits: helper h, file n.
std::string id(unsigned kind, unsigned n) {
  // The format yields 36 characters (8, 4, 4, 4 and 12 digits with four hyphens), and the last
  // byte holds the terminator. For example, kind 0xf11e with n 1002 gives
  // 0000f11e-0000-4000-8000-0000000003ea.
  char buf[37];
  std::snprintf(buf, sizeof buf, "%08x-0000-4000-8000-%012x", kind, n);
  return buf;
}

ArtifactSummary summary(unsigned helper, unsigned n, uint64_t bytes) {
  ArtifactSummary s;
  // File ids stay distinct across helpers while n is below 1000: file 2 of helper 1 becomes 1002.
  s.id = id(0xf11e, helper * 1000 + n);
  s.helper_id = id(0x4e1b, helper);
  s.task_id = id(0x7a5c, helper);
  s.turn_id = id(0x7e2a, helper);
  s.name = "notes.txt";
  s.media_type = "text/plain";
  s.byte_length = bytes;
  s.created_at = 1700000000000;
  return s;
}

// `count` files for each of `helpers` helpers, `bytes` each, helper by helper.
std::vector<ArtifactSummary> index_of(unsigned helpers, unsigned count, uint64_t bytes) {
  std::vector<ArtifactSummary> out;
  for (unsigned h = 0; h < helpers; ++h)
    for (unsigned n = 0; n < count; ++n) out.push_back(summary(h, n, bytes));
  return out;
}

}  // namespace

TEST(ArtifactContent, LimitsAndControlCharacters) {
  // The text is a std::string because the NUL case passes an explicit length of 3; a plain literal
  // would end at the first zero byte. The no-break space literal is split before "b", since b is a
  // hex digit and would be read as part of the escape.
  struct Case {
    const char* what;
    std::string text;
    bool ok;
  } cases[] = {
      {"empty", "", true},
      {"exactly 1 MiB", std::string(1048576, 'a'), true},
      {"one byte more", std::string(1048577, 'a'), false},
      {"tab, line feed, carriage return", "a\tb\nc\r\n", true},
      {"no-break space and zero-width space",
       "a\xc2\xa0"
       "b\xe2\x80\x8b",
       true},
      {"NUL", std::string("a\0b", 3), false},
      {"ESC", "\x1b[1m", false},
      {"DEL", "\x7f", false},
      {"U+0085", "line\xc2\x85next", false},
      {"U+009F", "\xc2\x9f", false},
      {"invalid UTF-8", "caf\xe9", false},
  };
  for (const auto& c : cases) {
    auto r = artifacts::validate_content(c.text);
    EXPECT_EQ(r.has_value(), c.ok) << c.what;
    if (!r) {
      EXPECT_EQ(r.error(), models::AppError::bad_request(kContent)) << c.what;
    }
  }
}

TEST(ArtifactIndex, Limits) {
  // Eight files of 1 MiB land exactly on the helper's byte limit. Nine files stay far below 32, so
  // the refusal can only come from bytes.
  auto over_bytes = index_of(1, 8, 1048576);
  over_bytes.push_back(summary(0, 8, 1));      // the 9th file takes the helper above 8 MiB
  auto local_bytes = index_of(5, 6, 1048576);  // 30 MiB over five helpers
  // A sixth helper takes the last 2 MiB, keeping each helper below 8 MiB so that only the total is
  // tested.
  local_bytes.push_back(summary(5, 0, 1048576));
  local_bytes.push_back(summary(5, 1, 1048576));  // 32 MiB exactly
  auto local_bytes_over = local_bytes;
  local_bytes_over.push_back(summary(5, 2, 1));
  // 26 files a helper stays under the limit of 32, leaving the total count as the only one that
  // can be exceeded.
  auto local_files = index_of(4, 26, 10);                                      // 104 files
  for (unsigned n = 0; n < 25; ++n) local_files.push_back(summary(4, n, 10));  // 129
  auto local_files_ok = local_files;
  local_files_ok.pop_back();  // 128
  auto duplicate = index_of(2, 1, 10);
  duplicate[1].id = duplicate[0].id;  // a different helper, the same file id
  // Record 1 is invalid and record 2 repeats the id of record 0. The expected error is the one for
  // record 1, so a duplicate check run over the whole list before the records are validated would
  // fail here.
  auto bad_then_duplicate = index_of(1, 3, 10);
  bad_then_duplicate[1].created_at = 0;
  bad_then_duplicate[2].id = bad_then_duplicate[0].id;

  struct Case {
    const char* what;
    std::vector<ArtifactSummary> index;
    const char* error;
  } cases[] = {
      {"empty", {}, nullptr},
      {"32 files of one helper", index_of(1, 32, 100), nullptr},
      {"33rd file of one helper", index_of(1, 33, 100), kHelperFull},
      {"8 MiB of one helper", index_of(1, 8, 1048576), nullptr},
      {"9th file above 8 MiB", over_bytes, kHelperFull},
      {"32 MiB in all", local_bytes, nullptr},
      {"one byte above 32 MiB", local_bytes_over, kLocalFull},
      {"128 files", local_files_ok, nullptr},
      {"129 files over five helpers", local_files, kLocalFull},
      {"duplicate id across helpers", duplicate, "Duplicate generated file identity."},
      {"first failure in index order", bad_then_duplicate, "The generated file record is invalid."},
  };
  for (const auto& c : cases) {
    auto r = artifacts::validate_index(c.index);
    if (!c.error) {
      EXPECT_TRUE(r) << c.what << ": " << r.error().message;
      continue;
    }
    // Stops the test on an unexpected success, because the next line reads an error that would not
    // exist.
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), models::AppError::bad_request(c.error)) << c.what;
  }
}

TEST(ArtifactErrors, SharedValues) {
  EXPECT_EQ(artifacts::file_error(),
            models::AppError::storage(
                "The generated file workspace could not be accessed safely. Check free disk "
                "space and the app's data directory. Existing records were preserved."));
  EXPECT_EQ(artifacts::missing(),
            models::AppError::not_found(
                "That generated file is not available in this helper's workspace."));
}
