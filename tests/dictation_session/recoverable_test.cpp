/*
 * Checks which leftover recordings Sessions offers for recovery, in what order, and which folders
 * it deletes while listing. The tests write folders straight into the spool in the layout a
 * session leaves, a session id holding meta.json and numbered parts, so Sessions meets them
 * without having opened them. They then compare the returned list with what is still on disk,
 * because one call to recoverable both lists and cleans up.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dictation/session/sessions.hpp"
#include "models/ids.hpp"
#include "session_fixture.hpp"

using namespace session_testing;
using testing_support::read_file;
using testing_support::write_file;

namespace {

constexpr uint64_t kNow = 1'800'000'000'000;

// Leaves out the transcriptionContext member that a started session writes; recordings without it
// are still listed, so recovery does not need it.
std::string meta_text(uint64_t created_at) {
  return R"({"createdAt":)" + std::to_string(created_at) +
         R"(,"mimeType":"audio/webm","language":"auto"})";
}

// A spooled recording as a session that is no longer open leaves it.
std::string spooled(const fs::path& spool, uint64_t created_at, std::vector<std::string> parts,
                    std::string id = models::new_uuid()) {
  // Also creates the spool folder itself, which does not exist until something is spooled.
  fs::create_directories(spool / id);
  write_file(spool / id / "meta.json", meta_text(created_at));
  // Parts get consecutive names from 0000.webm on. An empty list leaves a folder with only its
  // meta.
  for (size_t i = 0; i < parts.size(); ++i)
    write_file(spool / id / ds::part_name(static_cast<uint32_t>(i), "audio/webm"), parts[i]);
  return id;
}

std::vector<std::string> ids_of(const std::vector<ds::Recovery>& list) {
  std::vector<std::string> out;
  for (const auto& r : list) out.push_back(r.id);
  return out;
}

}  // namespace

TEST_F(SessionsTest, RecoverableListsTheTenNewestWithTheirPartCountsAndSizes) {
  std::vector<std::string> newest_first;
  for (uint64_t age = 0; age < 12; ++age)
    newest_first.push_back(spooled(spool, kNow - age * 1000, {"ab", "cde"}));
  // Half a second old, so it belongs between the recordings aged zero and one second.
  const std::string same_time = spooled(spool, kNow - 500, {"x"});

  auto listed = sessions.recoverable(kNow);
  ASSERT_EQ(listed.size(), 10u);
  // "ab" and "cde" make two parts and five bytes.
  EXPECT_EQ(listed[0], (ds::Recovery{newest_first[0], kNow, 2, 5}));
  EXPECT_EQ(listed[1], (ds::Recovery{same_time, kNow - 500, 1, 1}));
  // The first two places are taken by age zero and the half-second recording, which leaves eight
  // of the ten for ages one to eight seconds. Ages nine to eleven are cut off.
  std::vector<std::string> expected(newest_first.begin() + 1, newest_first.begin() + 9);
  std::vector<std::string> got = ids_of(listed);
  EXPECT_EQ(std::vector<std::string>(got.begin() + 2, got.end()), expected);
  // Listing leaves good recordings on disk, also those beyond the first ten.
  EXPECT_TRUE(fs::exists(spool / newest_first[11] / "0001.webm"));
}

TEST_F(SessionsTest, RecoverableDeletesBrokenOldAndEmptyFoldersAndLeavesOthersAlone) {
  // The age limit is inclusive: exactly the maximum is kept, one millisecond more is deleted.
  const std::string week_old = spooled(spool, kNow - ds::kMaxRecoverableAgeMs, {"a"});
  const std::string too_old = spooled(spool, kNow - ds::kMaxRecoverableAgeMs - 1, {"a"});
  // A creation time ahead of the clock is not a fault; the recording is listed, and first.
  const std::string future = spooled(spool, kNow + 60'000, {"a"});
  const std::string no_parts = spooled(spool, kNow, {});
  const std::string only_other_files = spooled(spool, kNow, {});
  // Neither a temporary file nor a name without the four-digit index counts as a part, so this
  // folder is treated as empty.
  write_file(spool / only_other_files / ".tmpab12cd", "x");
  write_file(spool / only_other_files / "1.webm", "x");

  std::vector<std::string> broken;
  // In turn: cut-off JSON, a missing language, a repeated member, and a valid meta whose trailing
  // spaces take it past the read limit.
  for (const std::string& meta :
       {std::string("{"), std::string(R"({"createdAt":1,"mimeType":"audio/webm"})"),
        std::string(R"({"createdAt":1,"createdAt":1,"mimeType":"audio/webm","language":"x"})"),
        meta_text(kNow) + std::string(ds::kMetaReadLimit, ' ')}) {
    const std::string id = spooled(spool, kNow, {"a"});
    write_file(spool / id / "meta.json", meta);
    broken.push_back(id);
  }
  const std::string no_meta = spooled(spool, kNow, {"a"});
  fs::remove(spool / no_meta / "meta.json");
  broken.push_back(no_meta);
  // A folder under the name meta.json cannot be read as a file, so it counts as broken too.
  const std::string meta_is_folder = spooled(spool, kNow, {"a"});
  fs::remove(spool / meta_is_folder / "meta.json");
  fs::create_directory(spool / meta_is_folder / "meta.json");
  broken.push_back(meta_is_folder);

  // Names that are not session ids are never listed and never deleted.
  const std::string upper = [&] {
    std::string id = models::new_uuid();
    for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return spooled(spool, kNow, {}, id);
  }();
  write_file(spool / "notes.txt", "mine");

  // The folder of an open session is left alone even before its first part.
  const std::string open = start("audio/webm", "auto", kNow);

  auto listed = sessions.recoverable(kNow);
  // Newest first, so the future recording precedes the week-old one.
  EXPECT_EQ(ids_of(listed), (std::vector<std::string>{future, week_old}));
  for (const auto& gone : {too_old, no_parts, only_other_files})
    EXPECT_FALSE(fs::exists(spool / gone)) << gone;
  for (const auto& gone : broken) EXPECT_FALSE(fs::exists(spool / gone)) << gone;
  EXPECT_TRUE(fs::exists(spool / upper / "meta.json"));
  EXPECT_EQ(read_file(spool / "notes.txt"), "mine");
  EXPECT_TRUE(fs::exists(spool / open / "meta.json"));
  EXPECT_TRUE(sessions.is_open(open));
}

TEST_F(SessionsTest, ASessionFolderThatIsALinkIsRemovedAsALinkOnly) {
  // A complete recording elsewhere, reachable only through a link in the spool.
  const fs::path elsewhere = data / "elsewhere";
  const std::string target = spooled(elsewhere, kNow, {"keep"});
  fs::create_directories(spool);
  const std::string id = models::new_uuid();
  fs::create_directory_symlink(elsewhere / target, spool / id);

  EXPECT_TRUE(sessions.recoverable(kNow).empty());
  // symlink_status looks at the link itself; a plain exists would follow it and answer for the
  // target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(spool / id)));
  EXPECT_EQ(read_file(elsewhere / target / "0000.webm"), "keep");

  // The same through a recovery discard.
  fs::create_directory_symlink(elsewhere / target, spool / id);
  sessions.remove(id);
  EXPECT_FALSE(fs::exists(fs::symlink_status(spool / id)));
  EXPECT_EQ(read_file(elsewhere / target / "meta.json"), meta_text(kNow));
}

TEST_F(SessionsTest, RecoverableIsEmptyBeforeAnySessionWasSpooled) {
  EXPECT_TRUE(sessions.recoverable(kNow).empty());
  // Listing must not create the spool folder as a side effect.
  EXPECT_FALSE(fs::exists(spool));
}
