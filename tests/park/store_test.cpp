// The park store: its file, its limit of twelve, the order of its list, and claims.

#include "park/store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = models::json;
using park::Park;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Stores are driven directly, over a temporary folder where the file matters and in memory where
// it does not. The helper makes parks whose name and tab follow from the id, so equal ids and
// times give equal parks, and file_of gives the exact text a save should leave. Opening reads and
// changes nothing on disk; the first change that succeeds writes the file and first sets aside one
// that could not be kept whole. For that reason tests look at the folder both before and after a
// change.
Park park_of(std::string id, uint64_t created_at = 1) {
  Park p;
  p.id = std::move(id);
  p.name = "Park " + p.id;
  p.createdAt = created_at;
  p.tabs.push_back(park::ParkedTab{"", "https://a.example/" + p.id});
  return p;
}

// Renders parks with the two-space indent the store uses, so a file can be compared as a whole
// string.
std::string file_of(const std::vector<Park>& parks) {
  return json::write(parks).dump(2);
}

std::vector<std::string> ids(const std::vector<Park>& parks) {
  std::vector<std::string> out;
  for (const Park& p : parks) out.push_back(p.id);
  return out;
}

// Directory order is unspecified, so the names are sorted. Sorting also puts "parks.json" ahead of
// "parks.json.unreadable-...", and tests rely on that when they take names[1] as the copy.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ParkStore, FirstAddCreatesTheFolderAndAPrivateIndentedFile) {
  TempDir dir;
  // Two levels are missing here, so the first add has to create both.
  const fs::path data = dir / "data" / "deeper";
  auto store = park::Store::open(data);
  EXPECT_TRUE(store->list().empty());
  EXPECT_FALSE(fs::exists(data)) << "opening creates nothing";

  auto added = store->add(park_of("p1"));
  ASSERT_TRUE(added) << added.error().message;
  const fs::path file = data / "parks.json";
  EXPECT_EQ(read_file(file), file_of({park_of("p1")}));
  EXPECT_TRUE(read_file(file).starts_with("[\n  {\n    \"id\": \"p1\""));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: the owner may read and write,
  // and nobody else may do either.
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "tab addresses can carry tokens";
  // The exact list also shows that writing leaves no temporary file behind.
  EXPECT_EQ(names_in(data), std::vector<std::string>{"parks.json"});

  // A second store has no memory of the first, so this list can come from the file alone.
  auto reopened = park::Store::open(data);
  EXPECT_EQ(reopened->list(), std::vector<Park>{park_of("p1")});
}

TEST(ParkStore, AnUnusableFileOpensEmptyUntouchedAndIsMovedAsideByTheFirstSave) {
  const std::string good = file_of({park_of("p1")});
  // One unknown member or one missing time makes the whole file unusable, though a park with a bad
  // id is dropped on its own. The last case is a valid empty array, two bytes over the limit, so
  // its size is the one reason to refuse it.
  struct Case {
    std::string name;
    std::string content;
  } cases[] = {
      {"unknown member", R"([{"id":"p1","name":"N","createdAt":1,"colour":"red"}])"},
      {"no createdAt", R"([{"id":"p1","name":"N"}])"},
      {"not an array", R"({"parks":[]})"},
      {"not JSON", "[{"},
      {"too large", "[" + std::string(park::kFileLimit, ' ') + "]"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir / "parks.json", c.content);
    auto store = park::Store::open(dir.path());
    EXPECT_TRUE(store->list().empty()) << c.name;
    EXPECT_EQ(read_file(dir / "parks.json"), c.content) << c.name;
    // The damaged bytes are moved before the new file is written, so the user's old data can still
    // be recovered by hand.
    ASSERT_TRUE(store->add(park_of("p2"))) << c.name;
    auto names = names_in(dir.path());
    ASSERT_EQ(names.size(), 2u) << c.name;
    EXPECT_TRUE(names[1].starts_with("parks.json.unreadable-")) << c.name;
    EXPECT_EQ(read_file(dir / names[1]), c.content) << c.name;
    EXPECT_EQ(read_file(dir / "parks.json"), file_of({park_of("p2")})) << c.name;
  }
}

TEST(ParkStore, ReadsAFileOfExactlyTheLimit) {
  TempDir dir;
  std::string content = file_of({park_of("p1")});
  // Trailing blanks are valid JSON, so padding reaches the limit without changing the content. A
  // file of exactly this size is still read.
  content.append(park::kFileLimit - content.size(), ' ');
  write_file(dir / "parks.json", content);
  EXPECT_EQ(ids(park::Store::open(dir.path())->list()), std::vector<std::string>{"p1"});
}

TEST(ParkStore, OpeningKeepsTheFirstTwelveThatPassAndCopiesTheFileAsideBeforeDroppingAny) {
  TempDir dir;
  std::vector<Park> parks;
  for (int i = 1; i <= 15; ++i) parks.push_back(park_of("p" + std::to_string(i), i));
  // Index 1 is p2, and the slash makes its id invalid. That leaves p1 and p3 to p13, which are
  // twelve, so p14 and p15 no longer fit. The choice follows file order: the two left out are the
  // newest.
  parks[1].id = "p/2";
  const std::string content = file_of(parks);
  write_file(dir / "parks.json", content);
  auto store = park::Store::open(dir.path());
  std::vector<std::string> expected{"p13", "p12", "p11", "p10", "p9", "p8",
                                    "p7",  "p6",  "p5",  "p4",  "p3", "p1"};
  EXPECT_EQ(ids(store->list()), expected);
  EXPECT_EQ(read_file(dir / "parks.json"), content) << "opening writes nothing";

  // This save writes eleven parks and would lose p/2, p14 and p15 for good, so the original file
  // is set aside first.
  ASSERT_TRUE(store->remove("p13"));
  auto names = names_in(dir.path());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(read_file(dir / names[1]), content) << "what the save dropped is kept aside";
  EXPECT_EQ(park::Store::open(dir.path())->list().size(), 11u);
}

TEST(ParkStore, TwelveIsTheLimitAndAFailedCheckChangesNothing) {
  auto store = park::Store::in_memory();
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(store->add(park_of("p" + std::to_string(i))));
  auto full = store->add(park_of("p12"));
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().status, 400);
  EXPECT_EQ(full.error().message, "You have 12 things parked. Unpark or remove one first.");
  // Removing one park makes room for exactly one more, and the store is full again after the next
  // add.
  ASSERT_TRUE(store->remove("p3"));
  EXPECT_TRUE(store->add(park_of("p12")));

  // The store is full at this point, yet the error is about the id. A park is therefore checked
  // for validity before the limit is.
  auto bad = store->add(park_of("no/slash"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().status, 400);
  EXPECT_EQ(bad.error().message, "That parked work is not valid.");
  EXPECT_EQ(store->list().size(), 12u);
}

TEST(ParkStore, ListIsNewestFirstWithTiesInFileOrder) {
  auto store = park::Store::in_memory();
  // Times 5, 9, 5 and 1 give b first and d last. The two parks with time 5 stay in the order they
  // were added, a before c.
  ASSERT_TRUE(store->add(park_of("a", 5)));
  ASSERT_TRUE(store->add(park_of("b", 9)));
  ASSERT_TRUE(store->add(park_of("c", 5)));
  ASSERT_TRUE(store->add(park_of("d", 1)));
  EXPECT_EQ(ids(store->list()), (std::vector<std::string>{"b", "a", "c", "d"}));
}

TEST(ParkStore, RemoveAndForgetRewriteOrDeleteTheFile) {
  TempDir dir;
  auto store = park::Store::open(dir.path());
  ASSERT_TRUE(store->add(park_of("p1")));
  ASSERT_TRUE(store->add(park_of("p2")));
  // A file changed behind the store's back shows that a remove of nothing still writes it.
  write_file(dir / "parks.json", "changed");
  EXPECT_EQ(store->remove("nope").value(), false);
  // The text comes from the store's memory. The changed file is overwritten without being read
  // again.
  EXPECT_EQ(read_file(dir / "parks.json"), file_of({park_of("p1"), park_of("p2")}));
  EXPECT_EQ(store->remove("p1").value(), true);
  EXPECT_EQ(store->remove("p2").value(), true);
  EXPECT_FALSE(fs::exists(dir / "parks.json")) << "no park left: no file";

  ASSERT_TRUE(store->add(park_of("p3")));
  ASSERT_TRUE(store->add(park_of("p4")));
  EXPECT_EQ(store->forget().value(), 2u);
  EXPECT_FALSE(fs::exists(dir / "parks.json"));
  EXPECT_EQ(store->forget().value(), 0u);
}

// What the user asked to forget does not stay in the folder: a forget deletes the file, damaged
// or not, and every copy set aside of an earlier one, whoever made it; other files' copies stay.
TEST(ParkStore, AForgetLeavesNoCopyOfTheParks) {
  // One park more than the limit, so the file loads with a loss and twelve are counted as
  // forgotten, not thirteen.
  std::vector<Park> thirteen;
  for (int i = 1; i <= 13; ++i) thirteen.push_back(park_of("p" + std::to_string(i), i));
  struct Case {
    std::string name;
    std::string file;   // what the folder holds at open
    bool earlier_copy;  // a copy set aside by an earlier run lies beside it
    bool add_first;     // a park is saved (and a damaged file moved aside) first
    // The count covers parks the store had in memory. A damaged file loads none, so deleting it
    // counts as 0.
    size_t forgotten;
  } cases[] = {
      {"a damaged file", "[{", false, false, 0},
      {"a damaged file a save moved aside", "[{", false, true, 1},
      {"a file that loaded with losses", file_of(thirteen), false, false, 12},
      {"a copy left by an earlier run", file_of({park_of("p1")}), true, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "parks.json", c.file);
    if (c.earlier_copy) write_file(dir / "parks.json.unreadable-1", "older");
    // Another file's copy has the same suffix. It must survive, so the cleanup has to match the
    // start of the name too.
    write_file(dir / "other.json.unreadable-1", "another file's");
    auto store = park::Store::open(dir.path());
    if (c.add_first) {
      ASSERT_TRUE(store->add(park_of("p2")));
      // The new parks.json, the damaged file moved aside and the other file's copy.
      ASSERT_EQ(names_in(dir.path()).size(), 3u);
    }
    EXPECT_EQ(store->forget().value(), c.forgotten);
    EXPECT_TRUE(store->list().empty());
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"other.json.unreadable-1"});
    // Nor does a later save keep a copy of what was forgotten.
    ASSERT_TRUE(store->add(park_of("p3")));
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"other.json.unreadable-1", "parks.json"}));
  }
}

TEST(ParkStore, AFailedWriteKeepsMemoryAndFileAsTheyWere) {
  TempDir dir;
  const fs::path data = dir / "data";
  auto store = park::Store::open(data);
  ASSERT_TRUE(store->add(park_of("p1")));
  const std::string before = read_file(data / "parks.json");
  // The data folder is moved away and a plain file takes its name, so no write can land (not
  // even one made with every permission).
  fs::rename(data, dir / "kept");
  write_file(data, "not a folder");
  // All three changes are tried while no write can land. Each must write before it touches memory,
  // or the list checked below would no longer be just p1.
  auto added = store->add(park_of("p2"));
  auto removed = store->remove("p1");
  auto forgotten = store->forget();
  // The plain file has to go first, since a folder cannot be renamed onto a file.
  fs::remove(data);
  fs::rename(dir / "kept", data);
  const std::string message = "Tarvik couldn\u2019t save your parked work on this Mac.";
  ASSERT_FALSE(added);
  ASSERT_FALSE(removed);
  ASSERT_FALSE(forgotten);
  for (const auto* error : {&added.error(), &removed.error(), &forgotten.error()}) {
    EXPECT_EQ(error->status, 503);
    EXPECT_EQ(error->message, message);
  }
  EXPECT_EQ(ids(store->list()), std::vector<std::string>{"p1"});
  EXPECT_EQ(read_file(data / "parks.json"), before);
}

TEST(ParkStore, AClaimHoldsItsIdUntilItIsDropped) {
  // Nothing is ever added to this store, so a claim does not depend on a park with that id
  // existing.
  auto store = park::Store::in_memory();
  {
    // The claim is held by this variable and ends with the inner block; no call releases it.
    auto first = store->claim("p1");
    ASSERT_TRUE(first);
    auto second = store->claim("p1");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().status, 400);
    EXPECT_EQ(second.error().message, "Tarvik is already bringing that back.");
    // This claim is a temporary and is dropped again at the end of the statement.
    EXPECT_TRUE(store->claim("p2")) << "another id is free";
  }
  EXPECT_TRUE(store->claim("p1"));
}

}  // namespace
