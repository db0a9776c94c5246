// The routine store over a temporary data folder: the exact form of `routines.json`, what opening
// accepts and refuses, the checks of every change, and that a failed save changes nothing.

#include "routines/store/routines.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "models/ids.hpp"
#include "support/set_aside.hpp"
#include "support/temp_dir.hpp"

namespace routines_test {
namespace {

namespace fs = std::filesystem;
namespace json = models::json;
using routines::CreateRoutine;
using routines::Routine;
using routines::Routines;
using routines::RunState;

// The store takes the current time as an argument, so a fixed instant makes the expected times
// exact: a 60 minute interval created at kNow is next due at kNow + 3,600,000.
constexpr uint64_t kNow = 1'800'000'000'000;

// A request that passes every check, with a new helper id each time. Tests then change just the
// field they are about.
CreateRoutine record(std::string title = "Inbox digest") {
  CreateRoutine r;
  r.helper_id = models::new_uuid();
  r.title = std::move(title);
  r.task = "Summarize my inbox.";
  r.schedule.kind = routines::Interval{60};
  return r;
}

// Reads in binary so that the comparison is byte for byte. A file that cannot be opened gives an
// empty string, not an error.
std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the file held. The stream closes on return, so the bytes are there for the
// next open.
void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// One routine as the file stores it, with paused, runCount and consecutiveFailures left out so
// that reading has to fill in defaults. `extra` follows nextRunAt and must start with a comma;
// `schedule` is raw JSON and may be invalid on purpose.
std::string routine_object(std::string_view extra = "",
                           std::string_view schedule = R"({"kind":"interval","minutes":60})") {
  std::string id = models::new_uuid();
  return R"({"id":")" + id + R"(","helperId":")" + models::new_uuid() +
         R"(","title":"T","task":"X","schedule":)" + std::string(schedule) +
         R"(,"createdAt":1,"updatedAt":1,"revision":1,"nextRunAt":5)" + std::string(extra) + "}";
}

// Joins the objects into a whole routines file. The version goes in as raw text, which lets a case
// write a number other than 1.
std::string document(const std::vector<std::string>& routines, std::string_view version = "1") {
  std::string out = R"({"version":)" + std::string(version) + R"(,"routines":[)";
  for (size_t i = 0; i < routines.size(); ++i) out += (i ? "," : "") + routines[i];
  return out + "]}";
}

class RoutineStore : public ::testing::Test {
 protected:
  fs::path file() const { return dir.path() / "routines.json"; }
  // On a refusal this records the failure and hands back a store without a file, so the test goes
  // on instead of reading a value that is not there. Tests that expect a refusal use
  // open_result().
  Routines open() {
    auto opened = Routines::open(dir.path());
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
    return opened ? *opened : Routines();
  }
  models::Result<Routines> open_result() { return Routines::open(dir.path()); }

  testing_support::TempDir dir;
};

TEST_F(RoutineStore, WritesTheFileInItsExactFormWithOwnerOnlyMode) {
  Routines store = open();
  // Opening an empty folder writes nothing; the file first appears with the first change.
  EXPECT_FALSE(fs::exists(file()));
  CreateRoutine r = record();
  r.schedule.kind = routines::Daily{"09:00", {1, 5}};
  auto created = store.create(r, kNow);
  ASSERT_TRUE(created) << created.error().message;
  const Routine& c = *created;
  // The file is indented by two spaces, ends without a line feed and leaves out fields that have
  // no value, such as the last run. The next run time is taken from the created routine because a
  // daily time depends on the machine's local zone.
  const std::string expected = "{\n  \"version\": 1,\n  \"routines\": [\n    {\n      \"id\": \"" +
                               c.id + "\",\n      \"helperId\": \"" + c.helper_id +
                               "\",\n      \"title\": \"Inbox digest\",\n      \"task\": "
                               "\"Summarize my inbox.\",\n      \"schedule\": {\n        "
                               "\"kind\": \"daily\",\n        \"time\": \"09:00\",\n        "
                               "\"weekdays\": [\n          1,\n          5\n        ]\n      },\n"
                               "      \"paused\": false,\n      \"createdAt\": 1800000000000,\n"
                               "      \"updatedAt\": 1800000000000,\n      \"revision\": 1,\n"
                               "      \"nextRunAt\": " +
                               std::to_string(c.next_run_at) +
                               ",\n      \"runCount\": 0,\n      \"consecutiveFailures\": 0\n"
                               "    }\n  ]\n}";
  EXPECT_EQ(file_text(file()), expected);
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // The mask keeps only the permission bits, since st_mode also holds the file type. Read and
  // write for the owner and nothing for others is what must remain.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(c.id.size(), 36u);
  // In the 36 character form of a UUID, index 14 is the first digit of the third group (8 + 1 + 4
  // + 1 characters precede it) and holds the version, here 4 for a random id.
  EXPECT_EQ(c.id[14], '4');

  // Removing the last routine keeps the file, with an empty list in it.
  ASSERT_TRUE(store.remove(c.id));
  EXPECT_EQ(file_text(file()), "{\n  \"version\": 1,\n  \"routines\": []\n}");

  // The view carries the description last; omitted fields stay omitted.
  const std::string view = json::dump(routines::RoutineView(c).to_json());
  EXPECT_TRUE(view.ends_with(R"("consecutiveFailures":0,"description":"Mon, Fri at 09:00"})"))
      << view;
  EXPECT_EQ(view.find("pauseReason"), std::string::npos);
}

// Writes each text to the file and opens it. Too many routines or a schedule outside the limits
// still let the file open, while a wrong type, an unknown state, a missing required field or
// trailing text refuses the whole file.
TEST_F(RoutineStore, OpensWhatItCanAndRefusesTheRest) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string_view refusal;  // empty: opens
    size_t kept = 0;
  };
  std::vector<std::string> forty;
  for (int i = 0; i < 40; ++i) forty.push_back(routine_object());
  // The first entry has a 5 minute interval, below the 15 minute minimum, and 33 valid ones
  // follow. With 34 entries in the file, 32 are kept and the file is not refused.
  std::vector<std::string> with_bad = {routine_object("", R"({"kind":"interval","minutes":5})")};
  for (int i = 0; i < 33; ++i) with_bad.push_back(routine_object());
  // Sized so that the limit case is exactly 1,048,576 bytes. The empty document has 27 bytes, so
  // the padding is 1,048,548: one brace, the padding, the other 26 bytes and one final space add
  // up to the limit. The case over the limit has one more space.
  const std::string padding(1'048'576 - document({}).size() - 1, ' ');
  const Case cases[] = {
      {"defaults", document({routine_object()}), "", 1},
      {"old key", document({routine_object(R"(,"failedRunsInARow":2)")}), "", 1},
      {"both keys", document({routine_object(R"(,"failedRunsInARow":2,"consecutiveFailures":1)")}),
       routines::kFileInvalid},
      {"unknown key skipped", document({routine_object(R"(,"colour":"red")")}, "7"), "", 1},
      {"null state", document({routine_object(R"(,"lastState":null)")}), "", 1},
      {"state waiting", document({routine_object(R"(,"lastState":"waiting")")}),
       routines::kFileInvalid},
      {"state capital", document({routine_object(R"(,"lastState":"Running")")}),
       routines::kFileInvalid},
      {"schedule extra key",
       document({routine_object("", R"({"kind":"interval","minutes":60,"x":1})")}),
       routines::kFileInvalid},
      {"missing nextRunAt",
       R"({"version":1,"routines":[{"id":"a","helperId":"b","title":"T","task":"X","schedule":{"kind":"interval","minutes":60},"createdAt":1,"updatedAt":1,"revision":1}]})",
       routines::kFileInvalid},
      {"text after", document({}) + "x", routines::kFileInvalid},
      {"white space after", document({}) + " \n", "", 0},
      {"not json", "hello", routines::kFileInvalid},
      {"forty", document(forty), "", 32},
      {"bad schedule left out", document(with_bad), "", 32},
      {"exactly the limit", "{" + padding + document({}).substr(1) + " ", "", 0},
      {"over the limit", "{" + padding + document({}).substr(1) + "  ", routines::kFileInvalid},
  };
  for (const Case& c : cases) {
    write_file(file(), c.bytes);
    auto opened = open_result();
    if (c.refusal.empty()) {
      ASSERT_TRUE(opened) << c.what << ": " << opened.error().message;
      EXPECT_EQ(opened->all().size(), c.kept) << c.what;
    } else {
      ASSERT_FALSE(opened) << c.what;
      EXPECT_EQ(opened.error().status, 503) << c.what;
      EXPECT_EQ(opened.error().message, c.refusal) << c.what;
    }
  }
  // Proves that the padding sum is right. The index is the position of the "exactly the limit"
  // case, so adding or removing a case before it means changing this number.
  EXPECT_EQ(cases[14].bytes.size(), 1'048'576u);

  // The old key reads as the count and is written back under its own name; version 1 again.
  write_file(file(), document({routine_object(R"(,"failedRunsInARow":2,"colour":"red")")}, "7"));
  Routines store = open();
  ASSERT_EQ(store.all().size(), 1u);
  EXPECT_EQ(store.all()[0].consecutive_failures, 2u);
  // Opening does not rewrite the file, so a small change is needed to make the store save what it
  // read.
  ASSERT_TRUE(store.postpone(store.all()[0].id, 9));
  const std::string saved = file_text(file());
  EXPECT_NE(saved.find("\"consecutiveFailures\": 2"), std::string::npos);
  EXPECT_EQ(saved.find("failedRunsInARow"), std::string::npos);
  EXPECT_EQ(saved.find("colour"), std::string::npos);
  EXPECT_TRUE(saved.starts_with("{\n  \"version\": 1,"));

  // A folder in the file's place is no routines file.
  fs::remove(file());
  fs::create_directory(file());
  auto folder = open_result();
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message, routines::kFileInvalid);
}

// The copies of routines.json that were moved aside in this folder; empty when none was.
std::vector<fs::path> set_aside(const fs::path& dir) {
  return testing_support::set_aside_copies(dir, "routines.json");
}

// The file is read through a symbolic link. A link whose status cannot be had (one that leads
// nowhere or loops) opens an empty store without a word, and the first save keeps the link aside
// rather than writing over it; a link to anything that is there but no routines file refuses the
// start as that thing itself would. The link's target is never written to.
TEST_F(RoutineStore, ALinkIsReadThroughAndOneThatLeadsNowhereOpensEmpty) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& dir)> make;  // what the link points at, made in `dir`
    std::string target;                             // the link's target, relative to `dir`
    std::string_view refusal;                       // empty: opens
    size_t kept = 0;                                // the routines it opens with
    bool kept_aside = false;                        // whether the first save moves the link aside
  };
  const Case cases[] = {
      {"a link to a routines file",
       [](const fs::path& d) { write_file(d / "elsewhere.json", document({routine_object()})); },
       "elsewhere.json", "", 1, false},
      {"a link to nothing", [](const fs::path&) {}, "missing.json", "", 0, true},
      {"a link to itself", [](const fs::path&) {}, "routines.json", "", 0, true},
      {"a loop of two links",
       [](const fs::path& d) { fs::create_symlink("routines.json", d / "other.json"); },
       "other.json", "", 0, true},
      {"a link to a folder", [](const fs::path& d) { fs::create_directory(d / "folder"); },
       "folder", routines::kFileInvalid},
      {"a link to a file that is no routines file",
       [](const fs::path& d) { write_file(d / "elsewhere.json", "hello"); }, "elsewhere.json",
       routines::kFileInvalid},
  };
  // Each case on its own, so that one that fails does not hide the next.
  const auto check = [&](const Case& c) {
    // A new folder for each case, so links and copies from one cannot be seen by the next.
    testing_support::TempDir d;
    // Runs before the link is made. For the loop of two, other.json already points at
    // routines.json, and the link below closes the circle.
    c.make(d.path());
    const fs::path link = d / "routines.json";
    fs::create_symlink(c.target, link);
    // Taken before the store is opened, so that the end of the check can tell whether the save
    // wrote to the link's target.
    const std::optional<std::string> before = testing_support::regular_file_text(d / c.target);
    auto opened = Routines::open(d.path());
    // Opening changes nothing.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_TRUE(set_aside(d.path()).empty());
    if (!c.refusal.empty()) {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error().status, 503);
      EXPECT_EQ(opened.error().message, c.refusal);
      return;
    }
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_EQ(opened->all().size(), c.kept);

    ASSERT_TRUE(opened->create(record(), kNow));
    // symlink_status does not follow links, so this shows that the path itself is now a plain
    // file: the save took the link's place instead of writing through it.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link)));
    auto again = Routines::open(d.path());
    ASSERT_TRUE(again);
    // The new file holds what was read through the link plus the new routine: 1 + 1 for a link to
    // a routines file, 0 + 1 for a link that leads nowhere.
    EXPECT_EQ(again->all().size(), c.kept + 1);
    if (before) {
      EXPECT_EQ(file_text(d / c.target), *before);
    }
    // Only a link that could not be followed is kept aside. One that led to a routines file is
    // simply replaced, since its contents are already in the new file.
    testing_support::expect_link_set_aside(set_aside(d.path()), c.kept_aside, c.target);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check(c);
  }
}

// Each case takes a valid request, spoils one field and expects the message for that field. The
// values sit just outside the limits: 14 minutes, 81 characters of title, 4,001 of task. An
// ideographic space counts as blank.
TEST_F(RoutineStore, CreateChecksInOrder) {
  Routines store = open();
  struct Case {
    const char* what;
    std::function<void(CreateRoutine&)> edit;
    std::string message;
  };
  const Case cases[] = {
      {"interval", [](CreateRoutine& r) { r.schedule.kind = routines::Interval{14}; },
       std::string(routines::kIntervalBounds)},
      {"blank title", [](CreateRoutine& r) { r.title = "  \u3000 "; },
       "A routine name needs 1 to 80 characters."},
      {"long title", [](CreateRoutine& r) { r.title = std::string(81, 'a'); },
       "A routine name needs 1 to 80 characters."},
      {"tab", [](CreateRoutine& r) { r.title = "a\tb"; },
       "A routine name needs 1 to 80 characters."},
      {"long task", [](CreateRoutine& r) { r.task = std::string(4'001, 'a'); },
       "A routine task needs 1 to 4000 characters."},
      {"helper", [](CreateRoutine& r) { r.helper_id = "helper-1"; },
       std::string(routines::kChooseHelper)},
      {"job", [](CreateRoutine& r) { r.task_id = "job"; }, std::string(routines::kNoSuchJob)},
      {"no time",
       [](CreateRoutine& r) {
         // No weekdays means every day, so this is a valid schedule and the creation must succeed.
         r.schedule.kind = routines::Daily{"09:00", {}};
       },
       ""},
  };
  for (const Case& c : cases) {
    CreateRoutine r = record();
    c.edit(r);
    auto created = store.create(r, kNow);
    if (c.message.empty()) {
      EXPECT_TRUE(created) << c.what;
      continue;
    }
    ASSERT_FALSE(created) << c.what;
    EXPECT_EQ(created.error().status, 400) << c.what;
    EXPECT_EQ(created.error().message, c.message) << c.what;
  }

  // Accepted forms: 80 characters that are not ASCII, trimmed blanks, line feeds in the task,
  // an upper-case or braced helper id kept as given.
  CreateRoutine wide = record("");
  // Each é takes two bytes in UTF-8, so the title is 160 bytes long but 80 characters. It passes
  // only because the limit counts characters.
  for (int i = 0; i < 80; ++i) wide.title += "é";
  wide.helper_id = "{" + models::new_uuid() + "}";
  // Blanks are trimmed at both ends only; the line feed inside the task stays, although a tab in a
  // title is refused.
  wide.task = "  line one\nline two  ";
  auto kept = store.create(wide, kNow);
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_EQ(kept->task, "line one\nline two");
  EXPECT_EQ(kept->helper_id, wide.helper_id);
  CreateRoutine upper = record("  Padded  ");
  // An upper-case id is accepted and stored unchanged, not turned to lower case, so comparing it
  // with another id must allow for that.
  for (char& ch : upper.helper_id) ch = static_cast<char>(std::toupper(ch));
  auto padded = store.create(upper, kNow);
  ASSERT_TRUE(padded);
  EXPECT_EQ(padded->title, "Padded");
  EXPECT_EQ(padded->helper_id, upper.helper_id);
}

// Covers the run fields a new routine starts with in four forms (plain, run at once, made from a
// job, and both), then the refusal of a second routine for the same job and the limit on the
// number of routines.
TEST_F(RoutineStore, CreateSetsTheRunFieldsOfAJobAndRefusesASecond) {
  Routines store = open();
  CreateRoutine plain = record();
  auto a = store.create(plain, kNow);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->next_run_at, kNow + 3'600'000);
  EXPECT_FALSE(a->last_run_at);
  EXPECT_EQ(a->run_count, 0u);

  CreateRoutine now = record();
  now.run_now = true;
  // With run_now the first run is due at the moment of creation instead of one interval later.
  EXPECT_EQ(store.create(now, kNow)->next_run_at, kNow);

  CreateRoutine job = record("Job");
  job.task_id = models::new_uuid();
  auto b = store.create(job, kNow);
  ASSERT_TRUE(b);
  // A routine made from an existing job counts that job as its first run: the last run is the time
  // of creation and the count starts at 1.
  EXPECT_EQ(b->last_run_at, kNow);
  EXPECT_EQ(b->run_count, 1u);
  CreateRoutine again = record("Other");
  again.task_id = job.task_id;
  // A task may belong to one routine only. The conflict message quotes the title of the routine
  // that has it, which is why the first one was named "Job".
  auto refused = store.create(again, kNow);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 409);
  EXPECT_EQ(refused.error().message,
            "This conversation already runs as the routine \"Job\". Change that routine instead.");

  CreateRoutine job_now = record();
  job_now.task_id = models::new_uuid();
  job_now.run_now = true;
  // Asking for a run at once changes the start: the job is not counted as a run already made, so
  // the count begins at 0.
  EXPECT_EQ(store.create(job_now, kNow)->run_count, 0u);

  while (store.all().size() < routines::kMaxRoutines) ASSERT_TRUE(store.create(record(), kNow));
  // The four routines made above count too, so the loop adds 28 to reach 32 and this one is the
  // 33rd.
  auto full = store.create(record(), kNow);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message, "You can keep up to 32 routines. Delete one to add another.");
  // The checks before the limit come first.
  CreateRoutine bad = record();
  bad.helper_id = "x";
  // The store is still full, but the message is about the helper id, so a request that is wrong in
  // itself is told so before the limit is looked at.
  EXPECT_EQ(store.create(bad, kNow).error().message, routines::kChooseHelper);
}

// Follows one routine through update, pause, run now, resume and postpone, checking which fields
// each of them writes. The steps build on each other: the two hour interval set early on gives the
// resume time later.
TEST_F(RoutineStore, ChangesWriteOnlyTheirFields) {
  Routines store = open();
  Routine r = *store.create(record(), kNow);

  // An update without fields still raises the revision and sets the time of the change, but leaves
  // the next run where it was.
  auto none = store.update(r.id, {}, kNow + 1);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->revision, 2u);
  EXPECT_EQ(none->updated_at, kNow + 1);
  EXPECT_EQ(none->next_run_at, r.next_run_at);
  EXPECT_EQ(store.update(r.id, {.title = " New "}, kNow + 2)->title, "New");
  EXPECT_EQ(store.update(r.id, {.title = " New "}, kNow + 2)->next_run_at, r.next_run_at);
  routines::Schedule every_two_hours{routines::Interval{120}};
  // A new schedule is counted from the moment of the change, not from the creation or the old next
  // run: 120 minutes are 7,200,000 ms after kNow + 3.
  EXPECT_EQ(store.update(r.id, {.schedule = every_two_hours}, kNow + 3)->next_run_at,
            kNow + 3 + 7'200'000);
  routines::Schedule never{routines::Daily{"09:00", {8}}};
  // Weekdays run from 0 to 6, so 8 is invalid. The id is unknown as well, and the 400 shows that
  // the schedule is checked before the routine is looked up.
  EXPECT_EQ(store.update("nope", {.schedule = never}, kNow).error().status, 400);
  routines::Schedule unreadable_days{routines::Daily{"09:00", {}}};
  // An empty list of weekdays is valid, so this request gets past the schedule check and fails on
  // the unknown id.
  EXPECT_EQ(store.update("nope", {.schedule = unreadable_days}, kNow).error().message,
            routines::kRoutineGone);

  auto paused = store.set_paused(r.id, true, kNow + 4);
  ASSERT_TRUE(paused);
  EXPECT_TRUE(paused->paused);
  const uint64_t rev = paused->revision;
  // Pausing a routine that is already paused is still written as a change and raises the revision
  // by one.
  EXPECT_EQ(store.set_paused(r.id, true, kNow + 5)->revision, rev + 1);
  // change() lets the test set fields directly, here to the state of a routine paused after
  // repeated failures.
  ASSERT_TRUE(store.change(r.id, [](Routine& x) {
    x.pause_reason = "Paused after 3 unsuccessful runs back to back.";
    x.consecutive_failures = 3;
  }));
  // Running now lifts the pause, clears its reason and makes the routine due at once, but keeps
  // the count of 3 failures. Only resuming, further down, sets that count back to 0.
  auto run = store.run_now(r.id, kNow + 6);
  ASSERT_TRUE(run);
  EXPECT_FALSE(run->paused);
  EXPECT_FALSE(run->pause_reason);
  EXPECT_EQ(run->consecutive_failures, 3u);
  EXPECT_EQ(run->next_run_at, kNow + 6);
  // A routine is due from the very millisecond of its next run: at kNow + 6 it is listed, one
  // millisecond earlier it is not.
  EXPECT_EQ(store.due(kNow + 6).size(), 1u);
  EXPECT_TRUE(store.due(kNow + 5).empty());

  auto resumed = store.set_paused(r.id, false, kNow + 7);
  EXPECT_EQ(resumed->consecutive_failures, 0u);
  EXPECT_EQ(resumed->next_run_at, kNow + 7 + 7'200'000);

  const Routine before = *store.get(r.id);
  // Postponing moves the next run and nothing else. The revision and the time of the change stay
  // the same, so it does not look like an edit.
  ASSERT_TRUE(store.postpone(r.id, 42));
  const Routine after = *store.get(r.id);
  EXPECT_EQ(after.next_run_at, 42u);
  EXPECT_EQ(after.revision, before.revision);
  EXPECT_EQ(after.updated_at, before.updated_at);
  EXPECT_TRUE(store.due(kNow).size() == 1);
  ASSERT_TRUE(store.set_paused(r.id, true, kNow));
  EXPECT_TRUE(store.due(kNow).empty());  // paused, though its time has passed

  ASSERT_TRUE(store.change(r.id, [](Routine& x) { x.last_state = RunState::running; }));
  // The routine is paused as well at this point, but the running state decides: run_now refuses
  // with a conflict, and running() still lists it.
  auto busy = store.run_now(r.id, kNow);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().status, 409);
  EXPECT_EQ(busy.error().message, routines::kAlreadyRunning);
  EXPECT_EQ(store.running().size(), 1u);

  // Every call that takes an id must answer an unknown one in the same way, so their errors are
  // gathered and compared in one loop.
  for (auto gone :
       {store.get("x").error(), store.remove("x").error(), store.set_paused("x", true, 1).error(),
        store.run_now("x", 1).error(), store.postpone("x", 1).error()}) {
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(gone.message, routines::kRoutineGone);
  }

  // Resuming a schedule with no upcoming time waits an hour.
  ASSERT_TRUE(store.change(r.id, [](Routine& x) {
    // Written through change() because update() would refuse weekday 8. No date can match it, so
    // the schedule has no next time.
    x.schedule.kind = routines::Daily{"09:00", {8}};
  }));
  EXPECT_EQ(store.set_paused(r.id, false, kNow)->next_run_at, kNow + 3'600'000);
}

// B is stored first but has the latest creation time, so it comes last. A and C share a creation
// time and keep the order in which they were added, which gives A, C, B.
TEST_F(RoutineStore, ListsInCreationOrder) {
  Routines store = open();
  const Routine b = *store.create(record("B"), kNow + 10);
  const Routine a = *store.create(record("A"), kNow);
  const Routine c = *store.create(record("C"), kNow);
  // The later update raises A's time of change above the others; its place in the list must not
  // move.
  ASSERT_TRUE(store.update(a.id, {.title = "A2"}, kNow + 99));
  const auto listed = store.list();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].routine.id, a.id);
  EXPECT_EQ(listed[1].routine.id, c.id);
  EXPECT_EQ(listed[2].routine.id, b.id);
  EXPECT_EQ(listed[0].description, "Every hour");
}

TEST_F(RoutineStore, AFailedSaveChangesNothing) {
  Routines store = open();
  const Routine r = *store.create(record(), kNow);
  const std::string before = file_text(file());
  // A folder that is not empty where the file should be replaced: the rename fails.
  fs::path moved = dir.path() / "saved";
  fs::rename(file(), moved);
  // A file cannot be renamed over a folder that has something in it, so every save fails at its
  // last step, after the new contents have been written beside it. The real file waits under
  // another name meanwhile.
  fs::create_directory(file());
  write_file(file() / "keep", "x");

  auto failed = store.update(r.id, {.title = "Other"}, kNow + 1);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().status, 503);
  EXPECT_EQ(failed.error().message, routines::kSaveFailed);
  // The title in memory is still the old one: a change becomes visible only once it is saved. The
  // same holds for the creation below, which leaves one routine.
  EXPECT_EQ(store.get(r.id)->title, r.title);
  EXPECT_EQ(store.create(record(), kNow).error().message, routines::kSaveFailed);
  EXPECT_EQ(store.all().size(), 1u);
  // A failed save must also clear up its temporary file, so nothing that starts with .tmp may be
  // left in the folder.
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp")) << entry.path();

  fs::remove_all(file());
  fs::rename(moved, file());
  EXPECT_EQ(file_text(file()), before);
}

// A store made without a folder has no path and keeps its routines in memory only, so changes
// succeed with nothing to save.
TEST(RoutineMemoryStore, TakesEveryChangeWithoutAFile) {
  Routines store;
  auto r = store.create(record(), kNow);
  ASSERT_TRUE(r);
  EXPECT_TRUE(store.update(r->id, {.title = "x"}, kNow));
  EXPECT_FALSE(store.path());
  // Copies share one set of routines: the copy sees the new title, and removing the routine
  // through it empties the first store too.
  Routines copy = store;
  EXPECT_EQ(copy.get(r->id)->title, "x");
  EXPECT_TRUE(copy.remove(r->id));
  EXPECT_TRUE(store.all().empty());
}

}  // namespace
}  // namespace routines_test
