// The voice memory store: what opening makes of the file, the trims, appending and clearing under
// the commit rule, and the file as it is written.

#include "voice_memory/memory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace {

using namespace voice_memory;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
namespace fs = std::filesystem;

// 24 × 60 × 60 × 1000, one day in milliseconds, the unit of the entry times, so the age limits
// below can be written as multiples of it.
constexpr uint64_t kDay = 86'400'000;
// Read once at program start, so entries stamped with it and the list(kNow) calls that follow
// share one moment, and nothing ages between the steps of a test.
const uint64_t kNow = models::now_ms();

// Joins the pieces without escaping, so role and text must not hold quotes, backslashes or control
// characters. The role is not checked, which lets a case pass "User" to build an entry the store
// must refuse.
std::string entry_json(uint64_t at, std::string_view role, std::string_view text) {
  return R"({"at":)" + std::to_string(at) + R"(,"role":")" + std::string(role) + R"(","text":")" +
         std::string(text) + R"("})";
}

app::AppendMemory line(std::string text, Role role = Role::User) {
  return app::AppendMemory{role, std::move(text)};
}

// Keeps the order of the entries, so a single comparison checks both which entries are there and
// how they are ordered.
std::vector<std::string> texts(const std::vector<MemoryEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.text);
  return out;
}

// Trouble with the file as a whole, such as a missing version, an unknown role, a repeated key or
// text after the JSON, opens an empty store. A record that only breaks a limit is dropped by
// itself and its neighbours stay. Members the store doesn't know are ignored.
TEST(VoiceMemoryOpen, WhatTheFileHoldsDecidesWhatOpens) {
  // This good entry also goes into files that must open empty, so an empty result there shows that
  // the whole file was turned down, not that it had nothing to keep.
  const std::string ok = entry_json(kNow - 1000, "user", "hello");
  // The last case mixes one good entry and one good screen with records that must go: a text of
  // only spaces, a text of 601 characters, a day named "2026-01" without a day of the month, a
  // screen text with "data:" in it and one with a word of 61 characters.
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> entries;
    size_t days = 0;
    size_t screens = 0;
  } cases[] = {
      {"version 2", R"({"version":2,"entries":[)" + ok + "]}", {"hello"}},
      {"any version",
       R"({"version":7,"entries":[)" + ok + R"(],"days":[],"screens":[]})",
       {"hello"}},
      {"no entries", R"({"version":2,"days":[]})", {}},
      {"no version", R"({"entries":[)" + ok + "]}", {}},
      {"a bad role anywhere",
       R"({"version":2,"entries":[)" + ok + "," + entry_json(kNow, "User", "x") + "]}",
       {}},
      {"a key twice", R"({"version":2,"version":2,"entries":[]})", {}},
      {"prose after it", R"({"version":2,"entries":[]} x)", {}},
      {"unknown members",
       R"({"version":2,"x":1,"entries":[{"at":)" + std::to_string(kNow) +
           R"(,"role":"assistant","text":"hi","mood":"ok"}]})",
       {"hi"}},
      {"broken records dropped",
       R"({"version":2,"entries":[)" + entry_json(kNow - 3, "user", "   ") + "," +
           entry_json(kNow - 2, "user", std::string(601, 'a')) + "," +
           entry_json(kNow - 1, "user", "kept") +
           R"(],"days":[{"day":"2026-01","text":"t",)"
           R"("lines":1,"from":1,"to":)" +
           std::to_string(kNow) + R"(}],"screens":[{"at":)" + std::to_string(kNow) +
           R"(,"text":"saw data:x"},{"at":)" + std::to_string(kNow) + R"(,"text":")" +
           std::string(61, 'w') + R"("},{"at":)" + std::to_string(kNow) +
           R"(,"text":"A mail app."}]})",
       {"kept"},
       0,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so no file of an earlier case can be opened by a later one.
    TempDir dir;
    write_file(dir / kFileName, c.bytes);
    // open takes the folder and looks for kFileName in it.
    VoiceMemory memory = VoiceMemory::open(dir.path());
    MemoryView view = memory.list(kNow);
    EXPECT_EQ(texts(view.entries), c.entries);
    EXPECT_EQ(view.days.size(), c.days);
    EXPECT_EQ(view.screens.size(), c.screens);
    // Opening writes nothing.
    EXPECT_EQ(read_file(dir / kFileName), c.bytes);
  }
}

// The limit is inclusive: a file of exactly kFileLimit bytes is read, and one more byte makes the
// store open empty.
TEST(VoiceMemoryOpen, AFileOverTheLimitOpensEmpty) {
  const std::string head = R"({"version":2,"entries":[)" + entry_json(kNow, "user", "x") + "]}";
  for (size_t size : {kFileLimit, kFileLimit + 1}) {
    TempDir dir;
    // JSON allows spaces after the value, so the padding changes the size and not the meaning. The
    // two runs differ by a single byte.
    write_file(dir / kFileName, head + std::string(size - head.size(), ' '));
    EXPECT_EQ(VoiceMemory::open(dir.path()).list(kNow).entries.size(), size == kFileLimit ? 1u : 0u)
        << size;
  }
}

// A file that could not be read is kept aside before the first save replaces it.
TEST(VoiceMemoryOpen, AnUnreadableFileIsKeptAsideBeforeTheFirstSave) {
  TempDir dir;
  write_file(dir / kFileName, "{not json");
  VoiceMemory memory = VoiceMemory::open(dir.path());
  // This is the first save. It must succeed although the file on disk is not JSON, and it is what
  // moves the old bytes aside.
  ASSERT_TRUE(memory.append(line("first"), kNow));
  size_t aside = 0;
  // The end of the copy's name is not fixed, so it is found by its prefix. Counting the matches
  // also catches a second copy.
  for (const auto& entry : fs::directory_iterator(dir.path()))
    if (entry.path().filename().string().starts_with("voice-memory.json.unreadable-")) {
      ++aside;
      EXPECT_EQ(read_file(entry.path()), "{not json");
    }
  EXPECT_EQ(aside, 1u);
}

// The names in the folder but the file's own, sorted.
std::vector<std::string> set_aside_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename() != kFileName) names.push_back(entry.path().filename().string());
  // A directory iterator promises no order, so the names are sorted to make comparisons
  // repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

// Damage again and again keeps one copy aside, the newest.
TEST(VoiceMemoryOpen, OneCopyOfAnUnreadableFileIsKept) {
  TempDir dir;
  // Stands for the copy left by earlier damage, which the next save must replace with its own.
  write_file(dir / (std::string(kFileName) + ".unreadable-1"), "{older");
  write_file(dir / kFileName, "{not json");
  ASSERT_TRUE(VoiceMemory::open(dir.path()).append(line("first"), kNow));
  const std::vector<std::string> aside = set_aside_in(dir.path());
  ASSERT_EQ(aside.size(), 1u);
  // The remaining copy has a new name and, as the next check shows, the newer bytes, so it was the
  // older one that was removed.
  EXPECT_NE(aside[0], std::string(kFileName) + ".unreadable-1");
  EXPECT_EQ(read_file(dir / aside[0]), "{not json");
}

// The file is read through a link; a link that loops, leads nowhere or to a folder is an
// unreadable file: it opens empty, and the first save keeps the link aside.
TEST(VoiceMemoryOpen, ALinkIsReadThroughToItsFile) {
  TempDir dir;
  const std::string file =
      R"({"version":2,"entries":[)" + entry_json(kNow, "user", "linked") + "]}";
  write_file(dir / "elsewhere.json", file);
  fs::create_symlink(dir / "elsewhere.json", dir / kFileName);
  VoiceMemory memory = VoiceMemory::open(dir.path());
  EXPECT_EQ(texts(memory.list(kNow).entries), std::vector<std::string>{"linked"});
  // The save puts a new file in place of the link and does not write through it: a reopen finds
  // both entries, while elsewhere.json keeps its old bytes.
  ASSERT_TRUE(memory.append(line("more"), kNow));
  EXPECT_EQ(texts(VoiceMemory::open(dir.path()).list(kNow).entries),
            (std::vector<std::string>{"linked", "more"}));
  EXPECT_EQ(read_file(dir / "elsewhere.json"), file);

  // In this order: a link to itself, a link to a name that does not exist, and a link to a folder.
  for (const char* target : {"voice-memory.json", "gone.json", "folder"}) {
    SCOPED_TRACE(target);
    TempDir other;
    fs::create_directory(other / "folder");
    fs::create_symlink(other / target, other / kFileName);
    VoiceMemory opened = VoiceMemory::open(other.path());
    EXPECT_TRUE(opened.list(kNow).entries.empty());
    ASSERT_TRUE(opened.append(line("new"), kNow));
    std::vector<std::string> aside = set_aside_in(other.path());
    // The folder is created in all three runs and is not a copy, so it is taken out before
    // counting.
    std::erase(aside, "folder");
    ASSERT_EQ(aside.size(), 1u);
    // symlink_status looks at the link itself. Following it would fail for the loop and for the
    // missing target.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(other / aside[0])));
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(other / kFileName)));
  }
}

TEST(VoiceMemoryFile, IsWrittenCompactInItsOrderAndSurvivesAReopen) {
  TempDir dir;
  VoiceMemory memory = VoiceMemory::open(dir.path());
  // Opening a folder without the file must not create one; the first save does.
  EXPECT_FALSE(fs::exists(dir / kFileName));
  // A fixed time instead of kNow, so the bytes of the file can be compared exactly.
  ASSERT_TRUE(memory.append(line("Grüße  an\nAnn", Role::Assistant), 1'800'000'000'000));
  EXPECT_EQ(read_file(dir / kFileName),
            R"({"version":2,"entries":[{"at":1800000000000,"role":"assistant",)"
            R"("text":"Grüße an Ann"}],"days":[],"screens":[]})");
  // Lists at the entry's own time, so its age is zero on whatever date the test runs.
  EXPECT_EQ(texts(VoiceMemory::open(dir.path()).list(1'800'000'000'000).entries),
            std::vector<std::string>{"Grüße an Ann"});
}

// Runs of whitespace are reduced before the length is cut, and the end is not trimmed again after
// the cut. 599 letters plus " b c" make 603 characters, and the first 600 end in a space that
// stays.
TEST(VoiceMemoryAppend, TheTextIsOneLineOfAtMost600Characters) {
  VoiceMemory memory = VoiceMemory::memory();
  struct Case {
    std::string sent;
    std::string stored;
  } cases[] = {
      {"  two\t words \n here  ", "two words here"},
      {std::string(700, 'z'), std::string(600, 'z')},
      {std::string(599, 'a') + " b c", std::string(599, 'a') + " "},
  };
  for (const Case& c : cases) {
    // append returns the entry as stored, so the cleaned text can be checked without listing.
    auto stored = memory.append(line(c.sent), kNow);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->text, c.stored);
  }
  // U+3000, the wide ideographic space, counts as whitespace too, so nothing is left and the
  // append is refused.
  auto blank = memory.append(line(" \n\u3000 "), kNow);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), models::AppError::bad_request("Voice memory needs some text."));
  // Three entries from the loop; the refused one added nothing.
  EXPECT_EQ(memory.list(kNow).entries.size(), 3u);
}

TEST(VoiceMemoryPrune, AgesAndCountsAreHeld) {
  Memory memory;
  // Day 1000 is large enough that taking 90 days from the unsigned value cannot wrap below zero.
  const uint64_t t = 1'000 * kDay;
  // An age of exactly 30 days stays and one millisecond more goes. The future entry also stays: a
  // plain unsigned t - at would wrap to a huge age for it and drop it.
  memory.entries = {{t - 30 * kDay - 1, Role::User, "too old"},
                    {t - 30 * kDay, Role::User, "exactly 30 days"},
                    {t + kDay, Role::User, "from the future"}};
  for (int i = 0; i < 46; ++i)
    memory.days.push_back({"2026-02-" + std::to_string(10 + i), "d", 1, t - kDay, t - kDay});
  // Its label sorts last although its time is the earliest of those kept, which shows that the
  // count limit goes by the day label and not by the times.
  memory.days.push_back({"2026-09-01", "exactly 90 days", 1, t - 90 * kDay, t - 90 * kDay});
  memory.days.push_back({"2026-09-02", "older", 1, t - 90 * kDay - 1, t - 90 * kDay - 1});
  // The times fall as the numbers rise, so "note 0" is the newest by time but first in position.
  // After the old screen goes by age, 41 are left and "note 0" is dropped: the count trims from
  // the front of the list.
  for (int i = 0; i < 41; ++i) memory.screens.push_back({t - i, "note " + std::to_string(i)});
  memory.screens.push_back({t - 7 * kDay - 1, "old screen"});
  prune(memory, t);

  EXPECT_EQ(texts(memory.entries),
            (std::vector<std::string>{"exactly 30 days", "from the future"}));
  ASSERT_EQ(memory.days.size(), 45u);
  // The 45 latest days, in ascending order: the one just over 90 days old goes by age, then the
  // two earliest by count.
  EXPECT_EQ(memory.days.front().day, "2026-02-12");
  EXPECT_EQ(memory.days.back().text, "exactly 90 days");
  EXPECT_TRUE(std::is_sorted(memory.days.begin(), memory.days.end(),
                             [](const auto& a, const auto& b) { return a.day < b.day; }));
  ASSERT_EQ(memory.screens.size(), 40u);
  EXPECT_EQ(memory.screens.front().text, "note 1");
  EXPECT_EQ(memory.screens.back().text, "note 40");

  Memory many;
  // All 81 entries have the same time, so only their position can decide, and the first one, "0",
  // goes.
  for (int i = 0; i < 81; ++i) many.entries.push_back({t, Role::User, std::to_string(i)});
  prune(many, t);
  ASSERT_EQ(many.entries.size(), 80u);
  EXPECT_EQ(many.entries.front().text, "1");
}

TEST(VoiceMemoryClear, EmptiesTheFileAndCountsTheClears) {
  TempDir dir;
  VoiceMemory memory = VoiceMemory::open(dir.path());
  ASSERT_TRUE(memory.append(line("one"), kNow));
  // Started before the clears so that the empty last_fold below is checked after an attempt, not
  // only on a fresh store.
  ASSERT_TRUE(memory.begin_attempt(kNow));
  ASSERT_TRUE(memory.clear());
  // Clearing an already empty memory still succeeds and still counts, which makes the generation
  // 2.
  ASSERT_TRUE(memory.clear());
  const Memory after = memory.snapshot();
  EXPECT_EQ(after.generation, 2u);
  EXPECT_FALSE(after.last_fold);
  EXPECT_TRUE(after.entries.empty());
  // Neither the generation nor last_fold is written to the file.
  EXPECT_EQ(read_file(dir / kFileName), R"({"version":2,"entries":[],"days":[],"screens":[]})");
}

// What the user asked to forget does not stay in the folder: no copy set aside of an earlier file
// that could not be used or that lost lines on the way in, made before the clear or by it.
TEST(VoiceMemoryClear, LeavesNoCopyOfEarlierFiles) {
  // This file opens with "said" but loses the entry of 601 characters, so a save sets it aside
  // just as it does a file that is not JSON.
  const std::string lossy = R"({"version":2,"entries":[)" + entry_json(kNow, "user", "said") + "," +
                            entry_json(kNow, "user", std::string(601, 'a')) + "]}";
  // The clear is tried both as the first save after opening and after an append has already set a
  // copy aside.
  for (const bool saved_first : {false, true}) {
    for (const std::string& bytes : {std::string("{not json"), lossy}) {
      SCOPED_TRACE(bytes.substr(0, 9) + (saved_first ? ", saved first" : ""));
      TempDir dir;
      write_file(dir / (std::string(kFileName) + ".unreadable-1"), "{older");
      write_file(dir / kFileName, bytes);
      VoiceMemory memory = VoiceMemory::open(dir.path());
      if (saved_first) {
        ASSERT_TRUE(memory.append(line("later"), kNow));
        // One, not two: the copy of this file has taken the place of the ".unreadable-1" one.
        EXPECT_EQ(set_aside_in(dir.path()).size(), 1u);
      }
      ASSERT_TRUE(memory.clear());
      EXPECT_TRUE(set_aside_in(dir.path()).empty());
      EXPECT_EQ(read_file(dir / kFileName), R"({"version":2,"entries":[],"days":[],"screens":[]})");
      // Later saves keep no copy of what was cleared either.
      ASSERT_TRUE(memory.append(line("new"), kNow));
      EXPECT_TRUE(set_aside_in(dir.path()).empty());
    }
  }
}

// A folder in place of the file: it opens empty and every save fails, leaving the memory as it
// was.
TEST(VoiceMemorySave, AFailedSaveChangesNothing) {
  TempDir dir;
  fs::create_directory(dir / kFileName);
  VoiceMemory memory = VoiceMemory::open(dir.path());
  const models::AppError failed = models::AppError::storage("Could not save voice memory.");
  // append must not keep the entry in memory when the save fails, or a later list would show a
  // line that was never stored.
  auto appended = memory.append(line("lost"), kNow);
  ASSERT_FALSE(appended);
  EXPECT_EQ(appended.error(), failed);
  EXPECT_EQ(appended.error().status, 503);
  auto cleared = memory.clear();
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error(), failed);
  EXPECT_TRUE(memory.list(kNow).entries.empty());
  // A failed clear is not counted either.
  EXPECT_EQ(memory.snapshot().generation, 0u);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  // Only the folder itself is left, so the failed saves left behind no temporary file and no copy
  // set aside.
  EXPECT_EQ(names, std::vector<std::string>{std::string(kFileName)});
}

TEST(VoiceMemoryText, SingleLineAndScreenTextRules) {
  // The no-break space and the line separator U+2028 are treated as whitespace: trimmed at the
  // ends and reduced to one space inside.
  EXPECT_EQ(single_line("\u00a0a\u2028 b  ", 10), "a b");
  EXPECT_EQ(single_line("ab cd", 3), "ab ");
  // The limit counts characters, not bytes. Each of these letters takes two bytes in UTF-8, so the
  // result is four bytes long.
  EXPECT_EQ(single_line("äöü", 2), "äö");
  // The forbidden words are matched with their case, so the capital forms pass. The length rule is
  // on an unbroken run: 60 letters followed by a space pass, 61 in a row do not.
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"A mail app with an open draft.", true},
      {"", false},
      {"Shows data: a picture", false},
      {"Mentions base64 text", false},
      {"DATA: and BASE64 are fine", true},
      {std::string(60, 'w') + " ok", true},
      {std::string(61, 'w'), false},
  };
  for (const Case& c : cases) EXPECT_EQ(screen_text_ok(c.text), c.ok) << c.text;
}

TEST(VoiceMemoryStore, TheStoreInMemoryNeverWrites) {
  TempDir dir;
  VoiceMemory memory = VoiceMemory::memory();
  ASSERT_TRUE(memory.append(line("x"), kNow));
  ASSERT_TRUE(memory.clear());
  EXPECT_FALSE(memory.path());
  EXPECT_TRUE(fs::is_empty(dir.path()));
  // Copies share one memory.
  VoiceMemory copy = memory;
  // Added through the copy and counted through the first object. The count is one because "x" was
  // cleared before.
  ASSERT_TRUE(copy.append(line("y"), kNow));
  EXPECT_EQ(memory.list(kNow).entries.size(), 1u);
}

}  // namespace
