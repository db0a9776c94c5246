/*
 * Pins down the on-disk rules of the spool: which names count as session ids, how part files are
 * named, listed and read, when a metadata file is accepted, and how an entry is deleted. Nearly
 * every disk test builds a small folder in a TempDir of its own, calls one spool function on it
 * and compares the result, so no state passes between them. Symbolic links recur because listing,
 * reading and deleting must act on the spool's own entry and not on what a link points to. The
 * last test leaves the disk and checks how the request that starts a session is parsed.
 */
#include "dictation/session/spool.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dictation/session/messages.hpp"
#include "dictation/session/start_request.hpp"
#include "dictation/store/json_file.hpp"
#include "support/link_swapper.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace ds = dictation::session;
using dictation::TranscriptionContext;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// A valid id of 36 characters. Refused cases below are built from it by wrapping, cutting and
// extending, so it has to stay valid itself.
const std::string kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Keeps the order of the listing, so comparing the names checks the sorting too.
std::vector<std::string> names_of(const std::vector<ds::PartFile>& parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.push_back(p.path.filename().string());
  return out;
}

}  // namespace

TEST(SessionId, OnlyTheCanonicalLowerCaseHyphenatedFormIsValid) {
  struct Case {
    std::string text;
    bool valid;
  };
  // The near misses mostly break one thing each: letter case, braces, hyphens, a prefix, a length
  // of 35 or 37, a digit past f. The misplaced hyphen and the path are still exactly 36 characters
  // long, so a check of the length alone would let them through as folder names.
  const std::vector<Case> cases{
      {kId, true},
      {"00000000-0000-0000-0000-000000000000", true},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950E", false},
      {"{" + kId + "}", false},
      {"0f8fad5bd9cb469fa16570867728950e", false},
      {"urn:uuid:" + kId, false},
      {kId.substr(0, 35), false},
      {kId + "0", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950g", false},
      {"0f8fad5bd-9cb-469f-a165-70867728950e", false},
      {"../../../../../../etc/passwd-0000000", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ds::valid_id(c.text), c.valid) << c.text;
}

TEST(SpoolFiles, PartNamesPadTheIndexAndTakeTheExtensionOfTheType) {
  EXPECT_EQ(ds::part_name(0, "audio/webm"), "0000.webm");
  EXPECT_EQ(ds::part_name(7, "audio/wav"), "0007.wav");
  EXPECT_EQ(ds::part_name(79, "audio/mp4"), "0079.mp4");
  // A type without an extension of its own falls back to webm.
  EXPECT_EQ(ds::part_name(12, "audio/ogg"), "0012.webm");
}

TEST(SpoolFiles, PartFilesAreRegularFilesOfTheExactNameFormInIndexOrder) {
  TempDir dir;
  // Written out of index order, so the expected order has to come from sorting the names.
  write_file(dir / "0002.mp4", "ccc");
  write_file(dir / "0000.webm", "a");
  write_file(dir / "0001.wav", "bb");
  // Each name is a little off the form of four digits, a dot and a known lower-case extension; one
  // taken for a part would show as a fourth entry.
  for (const char* other : {"00001.webm", "0001.WEBM", "1.webm", ".tmpab12cd", "0003.ogg",
                            "0003.webm.tmp", "abcd.wav", "meta.json"})
    write_file(dir / other, "x");
  // Here the names are right and the kind of entry is wrong. The link leads to a regular file, so
  // its own type has to be checked without following it.
  fs::create_directory(dir / "0004.webm");
  fs::create_symlink(dir / "0000.webm", dir / "0005.webm");

  const auto parts = ds::part_files(dir.path());
  EXPECT_EQ(names_of(parts), (std::vector<std::string>{"0000.webm", "0001.wav", "0002.mp4"}));
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].path, dir / "0000.webm");
  EXPECT_EQ(parts[1].size, 2u);
  EXPECT_EQ(parts[2].size, 3u);

  // A missing folder is an empty list, not an error.
  EXPECT_TRUE(ds::part_files(dir / "missing").empty());
  // A session folder that is a link lists nothing of what it points to.
  fs::create_directory_symlink(dir.path(), dir / "linked");
  // The link leads back to the folder with three parts, so an empty list means the link was
  // refused.
  EXPECT_TRUE(ds::part_files(dir / "linked").empty());
}

TEST(SpoolFiles, PartFilesKeepTheFirstEighty) {
  TempDir dir;
  // Indexes run from 84 down to 0, so the cut must follow the sorting: 80 to 84 are dropped,
  // though they were written first.
  for (int i = 0; i < 85; ++i) write_file(dir / ds::part_name(84 - i, "audio/webm"), "x");
  const auto parts = ds::part_files(dir.path());
  ASSERT_EQ(parts.size(), 80u);
  EXPECT_EQ(parts.front().path.filename(), "0000.webm");
  EXPECT_EQ(parts.back().path.filename(), "0079.webm");
}

TEST(SpoolFiles, MetaIsWrittenCompactInDeclaredOrder) {
  TempDir dir;
  const ds::Meta meta{1700000000123, "audio/webm", "de", TranscriptionContext::wordForWord};
  // The folder "s" does not exist yet; the write makes it.
  ASSERT_TRUE(dictation::store::write_json(dir / "s" / "meta.json", meta, ds::kSaveWhat));
  EXPECT_EQ(read_file(dir / "s" / "meta.json"),
            R"({"createdAt":1700000000123,"mimeType":"audio/webm","language":"de",)"
            R"("transcriptionContext":"wordForWord"})");
  EXPECT_EQ(ds::read_meta(dir / "s"), meta);
}

TEST(SpoolFiles, MetaReadingRules) {
  // Trailing spaces leave the JSON valid, so one more space changes nothing but the length and the
  // limit alone decides.
  const std::string padded_to_limit = [] {
    std::string text = R"({"createdAt":5,"mimeType":"audio/wav","language":"auto"})";
    return text + std::string(ds::kMetaReadLimit - text.size(), ' ');
  }();
  struct Case {
    std::string name;
    std::string text;
    std::optional<ds::Meta> meta;
  };
  const ds::Meta plain{5, "audio/wav", "auto", TranscriptionContext::general};
  // A refused file gives no metadata at all, never a partly filled one. A missing context reads as
  // general, but one that is present and unknown refuses the whole file.
  const std::vector<Case> cases{
      {"context defaults to general", R"({"createdAt":5,"mimeType":"audio/wav","language":"auto"})",
       plain},
      {"unknown members are ignored",
       R"({"language":"auto","x":[1],"createdAt":5,"mimeType":"audio/wav"})", plain},
      {"exactly the limit", padded_to_limit, plain},
      {"one byte over the limit", padded_to_limit + " ", std::nullopt},
      {"a member given twice",
       R"({"createdAt":5,"createdAt":6,"mimeType":"audio/wav","language":"auto"})", std::nullopt},
      {"no language", R"({"createdAt":5,"mimeType":"audio/wav"})", std::nullopt},
      {"negative time", R"({"createdAt":-5,"mimeType":"audio/wav","language":"auto"})",
       std::nullopt},
      {"unknown context",
       R"({"createdAt":5,"mimeType":"audio/wav","language":"auto","transcriptionContext":"x"})",
       std::nullopt},
      {"not JSON", "{", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir / "meta.json", c.text);
    EXPECT_EQ(ds::read_meta(dir.path()), c.meta) << c.name;
  }
}

TEST(SpoolFiles, MetaThroughALinkIsNone) {
  TempDir dir;
  fs::create_directory(dir / "real");
  write_file(dir / "real" / "meta.json",
             R"({"createdAt":5,"mimeType":"audio/wav","language":"auto"})");
  // Shows that the target itself is readable, so the refusals below are due to the links.
  ASSERT_TRUE(ds::read_meta(dir / "real"));
  fs::create_directory_symlink(dir / "real", dir / "linked-folder");
  EXPECT_FALSE(ds::read_meta(dir / "linked-folder"));
  fs::create_directory(dir / "linked-file");
  fs::create_symlink(dir / "real" / "meta.json", dir / "linked-file" / "meta.json");
  EXPECT_FALSE(ds::read_meta(dir / "linked-file"));
  EXPECT_FALSE(ds::read_meta(dir / "missing"));
}

// A read has three outcomes: an error when there is no regular file to read, a value holding
// nothing when the file is over the limit, and a value holding the bytes. The two levels must be
// checked in that order.
TEST(SpoolFiles, APartIsReadUpToEightMebibytesAndALargerOneIsSkipped) {
  TempDir dir;
  const std::string full(ds::kMaxPartBytes, 'a');
  write_file(dir / "0000.webm", full);
  write_file(dir / "0001.webm", full + "b");
  fs::create_directory(dir / "0002.webm");
  fs::create_symlink(dir / "0000.webm", dir / "0003.webm");

  auto read = ds::read_part(dir / "0000.webm");
  ASSERT_TRUE(read);
  ASSERT_TRUE(*read);
  EXPECT_EQ(read->value().size(), ds::kMaxPartBytes);

  auto skipped = ds::read_part(dir / "0001.webm");
  ASSERT_TRUE(skipped);
  EXPECT_FALSE(*skipped);

  // A folder, a link to a readable part and a missing file all give the same error, so a caller
  // cannot tell them apart.
  for (const char* failing : {"0002.webm", "0003.webm", "0004.webm"}) {
    auto result = ds::read_part(dir / failing);
    ASSERT_FALSE(result) << failing;
    EXPECT_EQ(result.error(), ds::not_found()) << failing;
  }
}

// A link swapped in for a part file while it is read for a recovery is never followed.
TEST(SpoolFiles, APartSwappedForALinkWhileItIsReadIsNeverFollowed) {
  TempDir dir;
  auto seen = testing_support::read_while_swapped(dir / "0000.webm", "own audio", "other audio",
                                                  [&]() -> std::optional<std::string> {
                                                    auto read = ds::read_part(dir / "0000.webm");
                                                    // An error and a skipped part both count as nothing
                                                    // read.
                                                    if (!read || !*read) return std::nullopt;
                                                    return **read;
                                                  });
  EXPECT_EQ(seen.followed, 0u);
  // These two counts show that the race took place: some reads got the own file and some got
  // nothing. Without them, zero followed links could mean that no swap met a read.
  EXPECT_GT(seen.own, 0u);
  EXPECT_GT(seen.nothing, 0u);
}

TEST(SpoolFiles, RemovingAnEntryNeverFollowsALink) {
  TempDir dir;
  const fs::path root = dir / "dictation-spool";
  const fs::path outside = dir / "outside";
  fs::create_directories(outside / "inner");
  write_file(outside / "keep.txt", "keep");
  write_file(outside / "inner" / "keep.txt", "keep");

  // A link inside a session folder, next to a nested folder of its own.
  const fs::path session = root / kId;
  fs::create_directories(session / "nested" / "deeper");
  write_file(session / "meta.json", "{}");
  write_file(session / "nested" / "deeper" / "0000.webm", "x");
  fs::create_directory_symlink(outside, session / "link-to-folder");
  fs::create_symlink(outside / "keep.txt", session / "link-to-file");
  ds::remove_entry(root, kId);
  EXPECT_FALSE(fs::exists(fs::symlink_status(session)));
  EXPECT_EQ(read_file(outside / "keep.txt"), "keep");
  EXPECT_EQ(read_file(outside / "inner" / "keep.txt"), "keep");

  // A session folder that is itself a link.
  fs::create_directory_symlink(outside, root / kId);
  ds::remove_entry(root, kId);
  // Asks about the entry itself. A plain exists follows links and would call a leftover link gone
  // if its target had been deleted.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / kId)));
  EXPECT_EQ(read_file(outside / "keep.txt"), "keep");
  EXPECT_TRUE(fs::exists(outside / "inner"));

  // Names that are not one entry of the folder are refused.
  for (const char* name : {"", ".", "..", "../outside", "a/b"}) ds::remove_entry(root, name);
  // Joined to the root, an empty name or a dot means the root itself, two dots its parent, and
  // "../outside" the folder beside it. Accepting one of those would take away something checked
  // here.
  EXPECT_TRUE(fs::exists(root));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
}

TEST(StartRequest, ReadsDefaultsTheArrayFormAndRefusesUnknownOrRepeatedMembers) {
  // A text that does not parse marks the test as failed and goes on with a default value, so the
  // lambda can still return.
  auto read = [](std::string_view text) {
    auto value = models::json::parse(text);
    EXPECT_TRUE(value) << text;
    return ds::StartRequest::from_json(value.value_or(models::json::Value{}), "");
  };
  auto plain = read(R"({"mimeType":"audio/webm"})");
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, (ds::StartRequest{"audio/webm", "auto", {}}));

  auto full = read(R"({"dictionary":["Zoë"],"language":"de","mimeType":"audio/wav"})");
  ASSERT_TRUE(full);
  EXPECT_EQ(*full, (ds::StartRequest{"audio/wav", "de", {"Zoë"}}));

  // The array form goes by position, type and then language; the dictionary left out stays empty.
  auto array = read(R"(["audio/mp4","en"])");
  ASSERT_TRUE(array);
  EXPECT_EQ(*array, (ds::StartRequest{"audio/mp4", "en", {}}));

  // In order: no type, an unknown member, an empty array, a repeated member, a type that is not
  // text, and a bare string.
  for (const char* refused : {R"({})", R"({"mimeType":"audio/webm","cleanup":true})", R"([])",
                              R"({"mimeType":"audio/webm","mimeType":"audio/wav"})",
                              R"({"mimeType":1})", R"("audio/webm")"}) {
    auto value = models::json::parse(refused);
    if (!value) continue;  // a repeated key is refused by the parser itself
    EXPECT_FALSE(ds::StartRequest::from_json(*value, "")) << refused;
  }
}
