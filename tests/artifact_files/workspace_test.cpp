/*
 * Runs the workspace against real temporary folders: opening, writing, reading and removing stored
 * files, and what each of them refuses. A workspace is opened with a data folder and the list of
 * recorded summaries; opening clears files that the list does not have, and later calls find a
 * file by the helper id and file id of its summary. Scene supplies a data folder of its own, the
 * paths inside it and files written the normal way. Many tests then alter the disk or the summary
 * behind the workspace's back and check the error and what is left on disk.
 */
#include "artifact_files/workspace.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>

#include "artifacts/artifact_rules.hpp"
#include "artifacts/artifact_summary.hpp"
#include "models/ids.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using artifact_files::disk::Workspace;
using artifacts::ArtifactSummary;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// Builds the record alone and touches no disk. The length comes from content, so the same text has
// to be passed to write afterwards.
ArtifactSummary summary(const std::string& helper_id, std::string_view content) {
  ArtifactSummary s;
  s.id = models::new_uuid();
  s.helper_id = helper_id;
  s.task_id = models::new_uuid();
  s.turn_id = models::new_uuid();
  s.name = "notes.txt";
  s.media_type = "text/plain";
  s.byte_length = content.size();
  s.created_at = 1700000000000;
  return s;
}

// Uses lstat, so a symbolic link is reported as itself. A path that cannot be examined gives 0,
// which matches neither 0700 nor 0600.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// One data folder with two helper ids.
struct Scene {
  fs::path root() const { return dir / "workspace"; }
  fs::path folder(const ArtifactSummary& s) const { return root() / s.helper_id; }
  fs::path blob(const ArtifactSummary& s) const { return folder(s) / (s.id + ".blob"); }
  fs::path tmp(const ArtifactSummary& s) const { return folder(s) / (s.id + ".tmp"); }

  // An empty index makes every file already stored an unrecorded one, which opening deletes; pass
  // the summaries that must survive.
  Workspace open(const std::vector<ArtifactSummary>& index = {}) {
    auto w = Workspace::open(dir.path(), index);
    // gtest reports the exception as the test's failure.
    if (!w) throw std::runtime_error("open failed: " + w.error().message);
    return std::move(*w);
  }

  // A file written through a workspace, so it is in place as a real write leaves it.
  ArtifactSummary stored(std::string_view content) { return stored(content, helper_a); }
  ArtifactSummary stored(std::string_view content, const std::string& helper) {
    ArtifactSummary s = summary(helper, content);
    // Opening with the files stored so far keeps them; with an empty index the second call would
    // delete what the first one wrote.
    auto w = open(written);
    EXPECT_TRUE(w.write(s, content));
    written.push_back(s);
    return s;
  }

  TempDir dir;
  std::vector<ArtifactSummary> written;  // by `stored`, kept by its next opening
  std::string helper_a = models::new_uuid();
  std::string helper_b = models::new_uuid();
};

class WorkspaceTest : public ::testing::Test, public Scene {};

// An ASSERT leaves the function it stands in, so here it skips the comparison with error() while
// the calling test goes on.
template <class R>
void expect_file_error(const R& r, const char* what) {
  ASSERT_FALSE(r) << what;
  EXPECT_EQ(r.error(), artifacts::file_error()) << what;
}

}  // namespace

TEST_F(WorkspaceTest, FirstStartMakesPrivateFoldersAndFiles) {
  auto w = open();
  EXPECT_EQ(mode_of(root()), 0700u);
  ArtifactSummary s = summary(helper_a, "# Plan\n\tStep one\r\n");
  ASSERT_TRUE(w.write(s, "# Plan\n\tStep one\r\n"));
  EXPECT_EQ(mode_of(folder(s)), 0700u);
  EXPECT_EQ(mode_of(blob(s)), 0600u);
  EXPECT_FALSE(fs::exists(tmp(s)));
  auto text = w.read(s);
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text, "# Plan\n\tStep one\r\n");

  // An empty file is a file too.
  ArtifactSummary empty = summary(helper_b, "");
  ASSERT_TRUE(w.write(empty, ""));
  EXPECT_EQ(w.read(empty), std::string());

  // Reopening with both recorded keeps both.
  auto again = open({s, empty});
  EXPECT_EQ(again.read(s), std::string("# Plan\n\tStep one\r\n"));
  EXPECT_TRUE(fs::exists(blob(empty)));
}

TEST_F(WorkspaceTest, WriteNeverReplaces) {
  ArtifactSummary s = stored("first");
  auto w = open({s});
  // Both texts have 5 bytes, so the length fits the summary and the existing file is what stops
  // the write.
  expect_file_error(w.write(s, "other"), "existing blob");
  EXPECT_EQ(read_file(blob(s)), "first");

  ArtifactSummary t = summary(helper_a, "new");
  // Planted after opening, which would have cleared it. The failed write must leave alone a
  // temporary file it did not create.
  write_file(tmp(t), "half");
  expect_file_error(w.write(t, "new"), "existing temporary name");
  EXPECT_FALSE(fs::exists(blob(t)));
  EXPECT_EQ(read_file(tmp(t)), "half");
}

TEST_F(WorkspaceTest, OpeningBringsTheTreeInLineWithTheIndex) {
  ArtifactSummary kept = stored("kept");
  ArtifactSummary unrecorded = stored("orphan");
  ArtifactSummary other_helper = stored("elsewhere", helper_b);
  // A leftover temporary name that is a second link to a recorded file.
  ASSERT_EQ(::link(blob(kept).c_str(), tmp(kept).c_str()), 0);
  // A recorded id under the wrong helper's folder is not the recorded pair.
  ArtifactSummary moved = other_helper;
  // The blob under helper_b now has no matching record and goes, and the record under helper_a has
  // no file, which does not stop the opening.
  moved.helper_id = helper_a;

  auto w = open({kept, moved});
  EXPECT_FALSE(fs::exists(tmp(kept)));
  EXPECT_TRUE(fs::exists(blob(kept)));
  EXPECT_FALSE(fs::exists(blob(unrecorded)));
  EXPECT_FALSE(fs::exists(blob(other_helper)));
  // With its extra link gone the recorded file reads again.
  EXPECT_EQ(w.read(kept), std::string("kept"));
}

// Each setup spoils a workspace that is otherwise empty, and the index is empty too. Opening has
// to fail instead of skipping or deleting the entry.
TEST_F(WorkspaceTest, OpeningRefusesWhatDoesNotBelong) {
  using Setup = std::function<void(Scene&)>;
  struct Case {
    const char* what;
    Setup setup;
  } cases[] = {
      {"plain file in the workspace", [](Scene& t) { write_file(t.root() / "notes", "x"); }},
      {"folder that is not a canonical id",
       [](Scene& t) { fs::create_directory(t.root() / "not-an-id"); }},
      {"upper-case helper folder",
       [](Scene& t) { fs::create_directory(t.root() / "0F3A6C1E-2B4D-4E8F-9A10-B2C3D4E5F607"); }},
      {"symbolic link in the workspace",
       [](Scene& t) {
         fs::create_directory(t.dir / "elsewhere");
         fs::create_directory_symlink(t.dir / "elsewhere", t.root() / models::new_uuid());
       }},
      {"subfolder in a helper folder",
       [](Scene& t) { fs::create_directories(t.root() / t.helper_a / models::new_uuid()); }},
      {"symbolic link in a helper folder",
       [](Scene& t) {
         fs::create_directories(t.root() / t.helper_a);
         // The link has a fitting name and points at an ordinary file, so being a link is its one
         // fault.
         write_file(t.dir / "target", "x");
         fs::create_symlink(t.dir / "target",
                            t.root() / t.helper_a / (models::new_uuid() + ".blob"));
       }},
      {"file without a dot",
       [](Scene& t) {
         fs::create_directories(t.root() / t.helper_a);
         write_file(t.root() / t.helper_a / models::new_uuid(), "x");
       }},
      {"stem that is not a canonical id",
       [](Scene& t) {
         fs::create_directories(t.root() / t.helper_a);
         write_file(t.root() / t.helper_a / "notes.blob", "x");
       }},
      {"file over 1 MiB, even one that would be removed",
       [](Scene& t) {
         fs::create_directories(t.root() / t.helper_a);
         // 1048577 bytes is 1 MiB plus one. A small .tmp file would simply be cleared, as the end
         // of this test shows.
         write_file(t.root() / t.helper_a / (models::new_uuid() + ".tmp"),
                    std::string(1048577, 'x'));
       }},
      {"FIFO where a file belongs",
       [](Scene& t) {
         // Opening a FIFO to read normally waits for a writer, so a check that did that would hang
         // here.
         fs::create_directories(t.root() / t.helper_a);
         ::mkfifo((t.root() / t.helper_a / (models::new_uuid() + ".blob")).c_str(), 0600);
       }},
      {"257 entries in the workspace",
       [](Scene& t) {
         for (int i = 0; i < 257; ++i) fs::create_directory(t.root() / models::new_uuid());
       }},
      {"257 entries in a helper folder",
       [](Scene& t) {
         fs::create_directories(t.root() / t.helper_a);
         for (int i = 0; i < 257; ++i)
           write_file(t.root() / t.helper_a / (models::new_uuid() + ".tmp"), "");
       }},
      {"513 files over all helper folders",
       [](Scene& t) {
         // 3 folders of 171 files make 513, while 171 is well within the 256 that one folder may
         // hold, so the total is what gets refused.
         for (int h = 0; h < 3; ++h) {
           fs::path f = t.root() / models::new_uuid();
           fs::create_directories(f);
           for (int i = 0; i < 171; ++i) write_file(f / (models::new_uuid() + ".tmp"), "");
         }
       }},
      {"workspace is a file",
       [](Scene& t) {
         fs::remove_all(t.root());
         write_file(t.root(), "x");
       }},
  };
  for (const auto& c : cases) {
    // A new Scene is used instead of the fixture's own, so no case inherits what an earlier one
    // left on disk.
    Scene t;
    fs::create_directories(t.root());
    c.setup(t);
    auto w = Workspace::open(t.dir.path(), {});
    ASSERT_FALSE(w) << c.what;
    EXPECT_EQ(w.error(), artifacts::file_error()) << c.what;
  }

  // 256 entries are still fine; the leftovers among them are cleared.
  Scene t;
  fs::create_directories(t.root() / t.helper_a);
  for (int i = 0; i < 256; ++i)
    write_file(t.root() / t.helper_a / (models::new_uuid() + ".tmp"), "");
  auto w = Workspace::open(t.dir.path(), {});
  ASSERT_TRUE(w) << w.error().message;
  EXPECT_TRUE(fs::is_empty(t.root() / t.helper_a));
}

TEST_F(WorkspaceTest, DataFolderThroughASymbolicLinkIsRefused) {
  fs::create_directory(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");
  auto w = Workspace::open(dir / "link", {});
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error(), artifacts::file_error());
  // The refusal must come before anything is created at the link's target.
  EXPECT_FALSE(fs::exists(dir / "real" / "workspace"));
  EXPECT_FALSE(Workspace::open(dir / "missing", {}));
  // As a C string this path would end at the NUL and name just "a", so the length is given to keep
  // all three bytes.
  EXPECT_FALSE(Workspace::open(std::string("a\0b", 3), {}));
}

// The damage is done after opening, so it is read that has to notice it. Some cases change the
// file and some the summary, such as the recorded length of 11 becoming 10 or 12. Every refusal is
// the general file error except the NUL case, which gets the message about allowed text.
TEST_F(WorkspaceTest, ReadChecksTheFileAgainstItsSummary) {
  using Damage = std::function<void(Scene&, ArtifactSummary&)>;
  struct Case {
    const char* what;
    Damage damage;
    models::AppError error;
  } cases[] = {
      {"second hard link",
       [](Scene& t, ArtifactSummary& s) {
         ASSERT_EQ(::link(t.blob(s).c_str(), (t.dir / "copy").c_str()), 0);
       },
       artifacts::file_error()},
      {"one byte longer than recorded", [](Scene&, ArtifactSummary& s) { s.byte_length -= 1; },
       artifacts::file_error()},
      {"one byte shorter than recorded", [](Scene&, ArtifactSummary& s) { s.byte_length += 1; },
       artifacts::file_error()},
      {"invalid UTF-8 of the same length",
       [](Scene& t, ArtifactSummary& s) {
         // 7 + 1 + 3 = 11 bytes, as many as "hello world" has, so the length fits and the byte
         // 0xff is what fails.
         write_file(t.blob(s),
                    "hello w\xff"
                    "rld");
       },
       artifacts::file_error()},
      {"NUL of the same length",
       [](Scene& t, ArtifactSummary& s) { write_file(t.blob(s), std::string("hello\0world", 11)); },
       models::AppError::bad_request("Generated files must contain at most 1 MiB of UTF-8 text "
                                     "without binary control characters.")},
      {"missing file", [](Scene& t, ArtifactSummary& s) { fs::remove(t.blob(s)); },
       artifacts::file_error()},
      {"symbolic link in its place",
       [](Scene& t, ArtifactSummary& s) {
         // The link leads to the untouched file, so following it would give the right text; the
         // read must refuse the link itself.
         fs::rename(t.blob(s), t.dir / "moved");
         fs::create_symlink(t.dir / "moved", t.blob(s));
       },
       artifacts::file_error()},
      {"helper folder replaced by a link",
       [](Scene& t, ArtifactSummary& s) {
         // Here the blob is an ordinary file and the link stands one level higher, so checking the
         // last part of the path is not enough.
         fs::rename(t.folder(s), t.dir / "moved");
         fs::create_directory_symlink(t.dir / "moved", t.folder(s));
       },
       artifacts::file_error()},
      {"helper id that leaves the workspace",
       [](Scene&, ArtifactSummary& s) { s.helper_id = "../" + s.helper_id.substr(3); },
       artifacts::file_error()},
      {"file id that is not canonical",
       [](Scene&, ArtifactSummary& s) {
         for (char& c : s.id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       },
       artifacts::file_error()},
  };
  for (const auto& c : cases) {
    Scene t;
    ArtifactSummary s = t.stored("hello world");
    auto w = t.open({s});
    c.damage(t, s);
    auto r = w.read(s);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
}

TEST_F(WorkspaceTest, RemoveTakesTheFileOnlyOnce) {
  ArtifactSummary s = stored("bye");
  auto w = open({s});
  ASSERT_TRUE(w.remove(s));
  EXPECT_FALSE(fs::exists(blob(s)));
  expect_file_error(w.remove(s), "already removed");
  expect_file_error(w.read(s), "read after removal");
  ArtifactSummary never = summary(helper_b, "x");
  expect_file_error(w.remove(never), "helper without a folder");
}

TEST_F(WorkspaceTest, AMovedOrReplacedWorkspaceIsNoLongerUsed) {
  for (bool replace : {false, true}) {
    Scene t;
    ArtifactSummary s = t.stored("text");
    auto w = t.open({s});
    fs::rename(t.root(), t.dir / "old-workspace");
    // The new helper folder could take a write by path, so the write below must fail because this
    // is not the workspace that was opened.
    if (replace) fs::create_directories(t.folder(s));
    expect_file_error(w.read(s), "read");
    expect_file_error(w.write(summary(t.helper_a, "x"), "x"), "write");
    expect_file_error(w.remove(s), "remove");
    // The refused remove must not have reached the old file at its new place either.
    EXPECT_TRUE(fs::exists(t.dir / "old-workspace" / s.helper_id / (s.id + ".blob")));
  }
}
