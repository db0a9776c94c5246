// What opening the history does with a tasks.json it cannot use, and with what interrupted
// writes left beside it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "storage/history_store.hpp"

namespace {

namespace fs = std::filesystem;
using storage::History;
using storage::HistoryStore;
using namespace std::chrono_literals;

const std::string kInvalid = "Ostrel task history is invalid. Existing history was preserved.";

class HistoryUnreadable : public storage_fixtures::StoreTest {};

TEST_F(HistoryUnreadable, ANulByteAndWhatFollowsItMakeTheFileInvalid) {
  const std::string bytes = *storage::serialize(History{}) + '\0' + "garbage";
  write_history(bytes);
  auto opened = HistoryStore::open(data());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), models::AppError::storage(kInvalid));
  EXPECT_EQ(read_history(), bytes);
}

TEST_F(HistoryUnreadable, AFifoNamedTasksJsonIsRefusedAtOnceAsAFileThatCannotBeRead) {
  fs::create_directories(data());
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  auto opening = std::async(std::launch::async, [&] { return HistoryStore::open(data()); });
  if (opening.wait_for(10s) != std::future_status::ready) {
    // Blocked waiting for a writer: be that writer so the test can end, then fail.
    int writer = ::open(file().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
    ADD_FAILURE() << "opening the history waited for a writer of the FIFO";
  }
  auto opened = opening.get();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), storage::save_failed());
  struct stat st {};
  ASSERT_EQ(::lstat(file().c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(HistoryUnreadable, OpeningRemovesOnlyTheLeftoversOfInterruptedWrites) {
  write_history(History{});
  testing_support::write_file(data() / ".tmpQ7xk2M", "an old copy of the history");
  testing_support::write_file(data() / ".tmpQ7xk2", "not our pattern");
  fs::create_directory(data() / ".tmpFolder");
  fs::create_symlink(file(), data() / ".tmpLinked");

  ASSERT_TRUE(open_store());
  EXPECT_FALSE(fs::exists(fs::symlink_status(data() / ".tmpQ7xk2M")));
  EXPECT_TRUE(fs::is_regular_file(data() / ".tmpQ7xk2"));
  EXPECT_TRUE(fs::is_directory(data() / ".tmpFolder"));
  EXPECT_TRUE(fs::is_symlink(data() / ".tmpLinked"));
  EXPECT_EQ(read_history(), *storage::serialize(History{}));
}

}  // namespace

namespace {

// A task whose job record cannot be read makes the whole file unreadable: the history is never
// opened without it, so it is never saved over. The task was running, so an opening that went on
// would rewrite the file at once to say it was interrupted.
TEST_F(HistoryUnreadable, AJobRecordThatCannotBeReadKeepsTheFileAsItIs) {
  History history;
  history.tasks.push_back(storage_fixtures::make_task(models::TaskStatus::Running));
  const std::string good = *storage::serialize(history);
  const std::string empty_job = R"("job":{})";
  ASSERT_NE(good.find(empty_job), std::string::npos);
  const char* bad_jobs[] = {
      R"("job":null)",
      R"("job":{"continuation":"later"})",
      R"("job":{"continuation":"KeepGoing"})",
      R"("job":{"title":null})",
      R"("job":{"steps":-1})",
      R"("job":{"usage":{"input":"many"}})",
      R"("job":{"repeat":{"routineId":"r","title":"t","description":"d","nextRunAt":1,)"
      R"("schedule":{}}})",
      R"("job":{"handoff":{"plan":"p","turns":[{"role":"user","text":"t","x":1}]}})",
      R"("job":{"steps":1,"steps":2})",
  };
  for (const char* bad : bad_jobs) {
    std::string bytes = good;
    bytes.replace(bytes.find(empty_job), empty_job.size(), bad);
    write_history(bytes);
    auto opened = HistoryStore::open(data());
    ASSERT_FALSE(opened) << bad;
    EXPECT_EQ(opened.error(), models::AppError::storage(kInvalid)) << bad;
    EXPECT_EQ(read_history(), bytes) << bad;
  }
  // The same task with a job record that reads is opened, and saved as interrupted.
  std::string bytes = good;
  bytes.replace(bytes.find(empty_job), empty_job.size(), R"("job":{"continuation":"keepGoing"})");
  write_history(bytes);
  ASSERT_TRUE(open_store());
  EXPECT_NE(read_history(), bytes);
}

}  // namespace
