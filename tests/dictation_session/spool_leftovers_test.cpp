// What a killed process leaves in the spool, and what the next start makes of it: a removal cut
// short never leaves a recording to offer again, half-removed folders are finished, and the
// temporary files of writes that never got to their rename go.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "dictation/session/sessions.hpp"
#include "models/ids.hpp"
#include "session_fixture.hpp"

using namespace session_testing;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

constexpr uint64_t kNow = 1'800'000'000'000;
// A recording of `parts` parts as a session leaves it.
std::string spooled(const fs::path& spool, size_t parts = 4, std::string id = models::new_uuid()) {
  fs::create_directories(spool / id);
  write_file(spool / id / "meta.json", R"({"createdAt":)" + std::to_string(kNow - 1000) +
                                           R"(,"mimeType":"audio/webm","language":"auto"})");
  for (uint32_t i = 0; i < parts; ++i)
    write_file(spool / id / ds::part_name(i, "audio/webm"), webm());
  return id;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A child process removes the recordings one after the other, each once the parent has let it
// begin, and the parent kills it `delay` after it let the `kill_at`-th begin.
void remove_until_killed(const fs::path& data, const std::vector<std::string>& ids, size_t kill_at,
                         std::chrono::microseconds delay) {
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    ::close(go[1]);
    ds::Sessions sessions(data);
    for (const std::string& id : ids) {
      char byte = 'r';
      if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) ::_exit(1);
      sessions.remove(id);
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(go[0]);
  char byte = 'g';
  for (size_t i = 0; i < kill_at; ++i)
    if (::read(ready[0], &byte, 1) != 1 || ::write(go[1], &byte, 1) != 1) break;
  // Spun rather than slept, so the kill lands a few microseconds into the removal.
  const auto until = std::chrono::steady_clock::now() + delay;
  while (std::chrono::steady_clock::now() < until) {
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  ::close(go[1]);
}

// Kills land in the middle of removals: after the restart, whatever the listing offers is a
// recording whole, as it was spooled, and nothing half-removed is left in the spool.
TEST(SpoolLeftovers, AKillDuringARemovalNeverLeavesARecordingToOfferAgain) {
  constexpr size_t kRecordings = 6;
  // Enough parts that a removal takes a while to go through them.
  constexpr size_t kParts = 40;
  constexpr int kRounds = 30;
  std::mt19937 random(2024);
  size_t cut_short = 0;  // rounds whose kill left a folder neither whole nor gone
  for (int round = 0; round < kRounds; ++round) {
    TempDir data;
    const fs::path spool = data / "dictation-spool";
    std::vector<std::string> ids;
    for (size_t i = 0; i < kRecordings; ++i) ids.push_back(spooled(spool, kParts));
    const size_t kill_at = 1 + random() % kRecordings;
    remove_until_killed(data.path(), ids, kill_at, std::chrono::microseconds(random() % 400));

    for (const std::string& name : names_in(spool))
      if (!ds::valid_id(name) || ds::part_files(spool / name).size() != kParts ||
          !ds::read_meta(spool / name)) {
        ++cut_short;
        break;
      }

    ds::Sessions restarted(data.path());
    restarted.tidy();
    for (const ds::Recovery& r : restarted.recoverable(kNow))
      EXPECT_EQ(r.parts, kParts) << "round " << round << ": " << r.id << " offered cut short";
    for (const std::string& name : names_in(spool)) {
      EXPECT_TRUE(ds::valid_id(name)) << "round " << round << ": " << name << " left";
      if (ds::valid_id(name)) {
        EXPECT_EQ(ds::part_files(spool / name).size(), kParts) << "round " << round;
      }
    }
  }
  EXPECT_GT(cut_short, 0u);
}

TEST(SpoolLeftovers, TheStartFinishesRemovalsAndClearsTemporariesOfSessionFoldersOnly) {
  TempDir data;
  const fs::path spool = data / "dictation-spool";
  const std::string kept = spooled(spool);
  write_file(spool / kept / ".tmpAb12Cd", "a part cut short");
  write_file(spool / kept / ".tmpAb12C", "not the writer's name");
  fs::create_directory(spool / kept / ".tmpF0lder");
  fs::create_symlink(spool / kept / "0000.webm", spool / kept / ".tmpL1nked");

  // A removal a kill cut short, and names that are none of the spool's own.
  const std::string leaving = std::string(ds::kRemovingPrefix) + spooled(spool);
  fs::rename(spool / leaving.substr(ds::kRemovingPrefix.size()), spool / leaving);
  const std::string upper = "0F8FAD5B-D9CB-469F-A165-70867728950E";
  fs::create_directories(spool / upper);
  write_file(spool / upper / ".tmpXy98Zw", "not a session's");
  fs::create_directories(spool / ".removing-notes");
  // A session folder that is a link: what it points to is not the spool's.
  const fs::path elsewhere = data / "elsewhere";
  fs::create_directories(elsewhere);
  write_file(elsewhere / ".tmpQq11Ww", "elsewhere");
  fs::create_directory_symlink(elsewhere, spool / models::new_uuid());

  ds::Sessions(data.path()).tidy();

  EXPECT_FALSE(fs::exists(fs::symlink_status(spool / leaving)));
  EXPECT_EQ(names_in(spool / kept),
            (std::vector<std::string>{".tmpAb12C", ".tmpF0lder", ".tmpL1nked", "0000.webm",
                                      "0001.webm", "0002.webm", "0003.webm", "meta.json"}));
  EXPECT_TRUE(fs::exists(spool / upper / ".tmpXy98Zw"));
  EXPECT_TRUE(fs::exists(spool / ".removing-notes"));
  EXPECT_EQ(read_file(elsewhere / ".tmpQq11Ww"), "elsewhere");
}

TEST(SpoolLeftovers, ARemovalReplacesWhatAnEarlierCutShortRemovalOfTheSameIdLeft) {
  TempDir data;
  const fs::path spool = data / "dictation-spool";
  const std::string id = spooled(spool);
  // The folder came back (a part of the open session) while its earlier removal was cut short.
  fs::create_directories(spool / (std::string(ds::kRemovingPrefix) + id));
  write_file(spool / (std::string(ds::kRemovingPrefix) + id) / "0000.webm", webm());

  ds::Sessions(data.path()).remove(id);
  EXPECT_TRUE(names_in(spool).empty());
}

}  // namespace
