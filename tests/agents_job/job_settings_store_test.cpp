#include "agents/job/job_settings_store.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "support/set_aside.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace job = agents::job;
using models::AppError;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

constexpr const char* kDefaultFile = R"({
  "segmentSteps": 40,
  "segmentMinutes": 20,
  "readWeb": true,
  "uploadSites": [],
  "notNowMinutes": 30
})";

std::vector<fs::path> set_aside(const fs::path& dir) {
  return testing_support::set_aside_copies(dir, "job-settings.json");
}

job::JobSettings with_steps(uint32_t steps) {
  job::JobSettings s;
  s.segment_steps = steps;
  return s;
}

}  // namespace

TEST(JobSettingsStore, SavesTheRecordIndentedAndReadsItBack) {
  TempDir dir;
  auto store = job::JobSettingsStore::open(dir.path());
  EXPECT_EQ(store.get(), job::JobSettings{});
  EXPECT_FALSE(fs::exists(dir / "job-settings.json"));

  ASSERT_TRUE(store.save(job::JobSettings{}));
  EXPECT_EQ(read_file(dir / "job-settings.json"), kDefaultFile);

  job::JobSettings changed;
  changed.read_web = false;
  changed.upload_sites = {"https://upload.example"};
  auto saved = store.save(changed);
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, changed);
  EXPECT_EQ(read_file(dir / "job-settings.json"),
            "{\n  \"segmentSteps\": 40,\n  \"segmentMinutes\": 20,\n  \"readWeb\": false,\n"
            "  \"uploadSites\": [\n    \"https://upload.example\"\n  ],\n"
            "  \"notNowMinutes\": 30\n}");
  EXPECT_EQ(job::JobSettingsStore::open(dir.path()).get(), changed);
}

TEST(JobSettingsStore, ARefusedOrFailedSaveChangesNothing) {
  TempDir dir;
  auto store = job::JobSettingsStore::open(dir.path());
  ASSERT_TRUE(store.save(with_steps(50)));
  const std::string before = read_file(dir / "job-settings.json");

  EXPECT_EQ(store.save(with_steps(4)).error(),
            AppError::bad_request("Steps before asking must be between 5 and 200."));
  EXPECT_EQ(store.get(), with_steps(50));
  EXPECT_EQ(read_file(dir / "job-settings.json"), before);

  // A folder where the file goes makes every save fail.
  fs::remove(dir / "job-settings.json");
  fs::create_directory(dir / "job-settings.json");
  write_file(dir / "job-settings.json" / "inside", "x");
  EXPECT_EQ(store.save(with_steps(60)).error(), AppError::storage("Could not save job settings."));
  EXPECT_EQ(store.get(), with_steps(50));
}

TEST(JobSettingsStore, AFileThatCannotBeUsedGivesTheDefaults) {
  const std::string exactly_at_limit = [] {
    std::string body = R"({"segmentSteps":50})";
    return body + std::string(job::kJobSettingsFileLimit - body.size(), ' ');
  }();
  struct Case {
    std::string name;
    std::string content;
    uint32_t steps;  // the loaded `segmentSteps`
  } cases[] = {
      {"a good file", R"({"segmentSteps":50})", 50},
      {"missing members take their defaults", R"({"readWeb":false,"segmentSteps":50})", 50},
      {"a file of exactly the limit", exactly_at_limit, 50},
      {"a file one byte over the limit", exactly_at_limit + " ", 40},
      {"a member the reader does not know", R"({"segmentSteps":50,"colour":"red"})", 40},
      {"a member twice", R"({"segmentSteps":50,"segmentSteps":50})", 40},
      {"a record failing its check", R"({"segmentSteps":50,"notNowMinutes":241})", 40},
      {"not JSON", "segmentSteps: 50", 40},
      {"a version member", R"({"version":1,"segmentSteps":50})", 40},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir / "job-settings.json", c.content);
    EXPECT_EQ(job::JobSettingsStore::open(dir.path()).get().segment_steps, c.steps) << c.name;
  }
}

TEST(JobSettingsStore, AnUnusableFileIsMovedAsideBeforeTheFirstSave) {
  TempDir dir;
  const std::string content = R"({"segmentSteps":4})";
  write_file(dir / "job-settings.json", content);
  auto store = job::JobSettingsStore::open(dir.path());
  EXPECT_EQ(store.get(), job::JobSettings{});
  EXPECT_TRUE(set_aside(dir.path()).empty());
  ASSERT_TRUE(store.save(with_steps(50)));
  auto aside = set_aside(dir.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file(aside[0]), content);
  EXPECT_EQ(job::JobSettingsStore::open(dir.path()).get(), with_steps(50));
}

// The file is read through a symbolic link. A link that gives no usable settings gives the
// defaults, and is kept aside (the link itself) when the first save writes a regular file in its
// place; the link's target is never written to.
TEST(JobSettingsStore, ALinkIsReadThroughAndAnUnusableOneIsKeptAside) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& dir)> make;  // what the link points at, made in `dir`
    std::string target;                             // the link's target, relative to `dir`
    uint32_t steps;                                 // the loaded `segmentSteps`
    bool kept_aside;                                // whether the first save moves the link aside
  } cases[] = {
      {"a link to a good file",
       [](const fs::path& d) { write_file(d / "elsewhere.json", R"({"segmentSteps":50})"); },
       "elsewhere.json", 50, false},
      {"a link to a file failing its check",
       [](const fs::path& d) { write_file(d / "elsewhere.json", R"({"segmentSteps":4})"); },
       "elsewhere.json", 40, true},
      {"a link to nothing", [](const fs::path&) {}, "missing.json", 40, true},
      {"a link to itself", [](const fs::path&) {}, "job-settings.json", 40, true},
      {"a loop of two links",
       [](const fs::path& d) { fs::create_symlink("job-settings.json", d / "other.json"); },
       "other.json", 40, true},
      {"a link to a folder",
       [](const fs::path& d) {
         fs::create_directory(d / "folder");
         write_file(d / "folder" / "inside", "x");
       },
       "folder", 40, true},
  };
  // Each case on its own, so that one that fails does not hide the next.
  const auto check = [&](const Case& c) {
    TempDir dir;
    c.make(dir.path());
    fs::create_symlink(c.target, dir / "job-settings.json");
    const std::optional<std::string> before = testing_support::regular_file_text(dir / c.target);
    auto store = job::JobSettingsStore::open(dir.path());
    EXPECT_EQ(store.get().segment_steps, c.steps);
    // Opening changes nothing.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "job-settings.json")));
    EXPECT_TRUE(set_aside(dir.path()).empty());

    ASSERT_TRUE(store.save(with_steps(60)));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "job-settings.json")));
    EXPECT_EQ(job::JobSettingsStore::open(dir.path()).get(), with_steps(60));
    if (before) {
      EXPECT_EQ(read_file(dir / c.target), *before);
    }
    testing_support::expect_link_set_aside(set_aside(dir.path()), c.kept_aside, c.target);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check(c);
  }

  // A folder of that name (no link) gives the defaults too, and stays where it is.
  TempDir other;
  fs::create_directory(other / "job-settings.json");
  EXPECT_EQ(job::JobSettingsStore::open(other.path()).get(), job::JobSettings{});
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(other / "job-settings.json")));
}

TEST(JobSettingsStore, AStoreInMemoryWritesNoFile) {
  auto store = job::JobSettingsStore::memory();
  EXPECT_FALSE(store.path());
  ASSERT_TRUE(store.save(with_steps(50)));
  EXPECT_EQ(store.get(), with_steps(50));
  // Copies share the one record.
  auto copy = store;
  ASSERT_TRUE(copy.save(with_steps(60)));
  EXPECT_EQ(store.get(), with_steps(60));
}

TEST(JobSettingsStore, TheSegmentSecondsOverride) {
  struct Case {
    const char* text;
    std::optional<uint32_t> seconds;
  } cases[] = {
      {nullptr, std::nullopt},
      {"", std::nullopt},
      {"10", 10u},
      {"+10", 10u},
      {"3600", 3600u},
      {"0600", 600u},
      {"9", std::nullopt},
      {"3601", std::nullopt},
      {"-10", std::nullopt},
      {"60.0", std::nullopt},
      {" 60", std::nullopt},
      {"60 ", std::nullopt},
      {"+", std::nullopt},
      {"++60", std::nullopt},
      {"1e2", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(job::segment_seconds_override(c.text), c.seconds) << (c.text ? c.text : "(unset)");
}

TEST(JobSettingsStore, TheBudgetTakesTheOverrideOverTheMinutes) {
  ::unsetenv("OSTREL_JOB_SEGMENT_SECONDS");
  auto plain = job::JobSettingsStore::memory();
  ASSERT_TRUE(plain.save(with_steps(50)));
  EXPECT_EQ(plain.budget(), (job::Budget{std::chrono::seconds(20 * 60), 50}));

  ::setenv("OSTREL_JOB_SEGMENT_SECONDS", "45", 1);
  TempDir dir;
  auto overridden = job::JobSettingsStore::open(dir.path());
  ::unsetenv("OSTREL_JOB_SEGMENT_SECONDS");
  EXPECT_EQ(overridden.budget(), (job::Budget{std::chrono::seconds(45), 40}));
  // The override never reaches the record.
  EXPECT_EQ(overridden.get(), job::JobSettings{});
}

TEST(JobSettingsStore, AllowUploadsFromAddsEachOriginOnce) {
  auto store = job::JobSettingsStore::memory();
  EXPECT_EQ(store.allow_uploads_from("not a site").error(),
            AppError::bad_request("That site can't be remembered for uploads."));
  ASSERT_TRUE(store.allow_uploads_from(" https://Upload.Example/form "));
  ASSERT_TRUE(store.allow_uploads_from("https://upload.example:443/other"));
  EXPECT_EQ(store.get().upload_sites, std::vector<std::string>{"https://upload.example"});

  job::JobSettings full;
  for (int i = 0; i < 64; ++i)
    full.upload_sites.push_back("https://site" + std::to_string(i) + ".example");
  ASSERT_TRUE(store.save(full));
  auto added = store.allow_uploads_from("https://new.example");
  ASSERT_TRUE(added);
  ASSERT_EQ(added->upload_sites.size(), 64u);
  EXPECT_EQ(added->upload_sites.front(), "https://site1.example");
  EXPECT_EQ(added->upload_sites.back(), "https://new.example");
}
