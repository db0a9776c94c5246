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
  EXPECT_EQ(opened.error(), models::AppError::unavailable(kInvalid));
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
