// The direct writer and reader of tasks.json against the general path: the JSON tree of each
// record dumped strictly, and the text parsed into a tree and read from it. Generated records
// reach every member and every kind of text; mutated files must never read differently.

#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "storage/history.hpp"
#include "store/compact_json.hpp"

namespace {

using models::AgentTask;
using models::TaskStatus;
using storage::History;
using storage_fixtures::make_interview;
using storage_fixtures::make_summary;
using storage_fixtures::make_task;
using storage_fixtures::stored_helper;

// What the store wrote before it had its own writer: the record's tree, dumped strictly.
std::optional<std::string> tree_dump(const models::json::Value& v) {
  // Strict handling makes dump throw on text that is not UTF-8. Turning that into an empty result
  // lets the tests compare it with the false that the direct writer returns. The indent of -1
  // gives compact output, and the third argument leaves characters beyond ASCII unescaped.
  try {
    return v.dump(-1, ' ', false, models::json::Value::error_handler_t::strict);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// What the general reader makes of a file, or none where it refuses it.
std::optional<History> general_read(std::string_view bytes) {
  // Refusal can come at two stages: the text is not acceptable JSON, or the tree is not a history.
  auto tree = models::json::parse(bytes);
  if (!tree) return std::nullopt;
  auto history = History::from_json(*tree);
  if (!history) return std::nullopt;
  return std::move(*history);
}

// Texts with every kind of byte the writer treats differently; the last ones are not UTF-8.
const std::vector<std::string> kValidPieces = {
    "plain words",      "\"quoted\"",
    "back\\slash",      "a/b",
    "\b\f\n\r\t",       std::string(1, '\0'),
    "\x01\x1f\x7f",     "caf\xc3\xa9",
    "\xe2\x82\xac",     "\xef\xbf\xbf",
    "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf",
    "\xed\x9f\xbf",     "",
};
// Generator::text may put one of these at any byte of a text, even inside a character, so the
// record test lets the strict dump decide whether writing should fail.
const std::vector<std::string> kInvalidPieces = {
    "\x80",
    "\xc0\x80",
    "\xc1\xbf",
    "\xe0\x80\x80",
    "\xed\xa0\x80",
    "\xf4\x90\x80\x80",
    "\xf5\x80\x80\x80",
    "\xe2\x82",
    "\xff",
    "\xc3",
};

// Draws records from a seeded engine so that their shape and texts do not change from run to run.
// Ids come from models::new_uuid and do not depend on the seed. The records suit the codec but
// need not pass the rules checked when a store opens: a revision can be 0, and a task can name a
// helper that is not in the history.
class Generator {
 public:
  explicit Generator(uint32_t seed) : random_(seed) {}

  // pick(100) gives 0 to 99, so chance(30) is true for the thirty values 0 to 29.
  bool chance(int percent) { return pick(100) < static_cast<size_t>(percent); }
  // The size must be at least 1, since n - 1 would wrap round for 0.
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  // A quarter of the draws are zero and a quarter the largest 64-bit value, so the shortest and
  // the longest digit strings both turn up often; the rest are spread over a wide range.
  uint64_t number() {
    switch (pick(4)) {
      case 0:
        return 0;
      case 1:
        return std::numeric_limits<uint64_t>::max();
      default:
        return std::uniform_int_distribution<uint64_t>(0, 1'800'000'000'000)(random_);
    }
  }
  uint32_t small() { return chance(30) ? 0 : static_cast<uint32_t>(pick(5000)); }

  // Joins zero to four pieces, so the result can be empty. The place for an invalid piece is drawn
  // from size + 1 positions, which includes the very end.
  std::string text(bool valid = true) {
    std::string out;
    for (size_t n = pick(5); n > 0; --n) out += kValidPieces[pick(kValidPieces.size())];
    if (!valid) out.insert(pick(out.size() + 1), kInvalidPieces[pick(kInvalidPieces.size())]);
    return out;
  }
  // A present value can still be empty, which the codec has to keep apart from an absent one.
  std::optional<std::string> maybe_text() {
    if (chance(50)) return std::nullopt;
    return text();
  }
  // Picks from the same table that pairs values with their spellings, so a value added to the
  // table is drawn here too.
  template <class E, size_t N>
  E one_of(const models::json::EnumTable<E, N>& table) {
    return table[pick(N)].first;
  }

  agents::job::Handoff handoff() {
    agents::job::Handoff h;
    h.plan = text();
    for (size_t n = pick(3); n > 0; --n)
      h.turns.push_back({one_of(models::json::kSpellings<models::Role>), text()});
    h.left_out = small();
    return h;
  }

  AgentTask task() {
    AgentTask t = make_task(one_of(models::json::kSpellings<TaskStatus>), number(),
                            chance(50) ? std::optional(models::new_uuid()) : std::nullopt);
    // The summary takes its ids from the task as it stands, and the assignments below change
    // neither the task's id nor its turn id.
    if (chance(30)) t.artifacts.push_back(make_summary(t, text(), "notes.md"));
    t.prompt = text();
    t.mode = one_of(models::json::kSpellings<models::TaskMode>);
    t.model = text();
    t.created_at = number();
    t.revision = number();
    // Fills the turns that make_task created; none are added, so their number depends on the
    // fixture.
    for (auto& turn : t.turns) {
      turn.text = text();
      turn.at = number();
      if (chance(30)) turn.handoff = handoff();
      turn.capture_context = maybe_text();
    }
    if (chance(30)) {
      models::PendingQuestion q;
      q.id = models::new_uuid();
      q.turn_id = t.turn_id;
      q.prompt = text();
      for (size_t n = pick(3); n > 0; --n) q.options.push_back({text(), text()});
      q.allow_freeform = chance(50);
      q.purpose = one_of(models::json::kSpellings<models::QuestionPurpose>);
      t.pending_question = q;
    }
    t.control_consent = chance(50);
    t.routine_id = maybe_text();
    t.driving = chance(50);
    t.allow_control = chance(50);
    t.result = maybe_text();
    if (chance(30)) t.live_response = models::LiveResponse{text(), text()};
    t.error = maybe_text();
    for (size_t n = pick(4); n > 0; --n)
      t.events.push_back(
          {number(), text(), one_of(models::json::kSpellings<models::TaskEventKind>)});
    job(t.job);
    return t;
  }

  // Members are set or left alone independently of each other, so default and non-default values
  // meet in many combinations.
  void job(agents::job::JobState& j) {
    if (chance(20)) return;  // the empty state, written as {}
    // Even the first branch can give an empty title, because text() may draw no pieces.
    j.title = chance(50) ? text() : "";
    if (chance(50)) j.brief = {text(), {text(), text()}, text()};
    j.request = chance(50) ? text() : "";
    j.segment = small();
    j.steps = small();
    if (chance(50)) j.progress = {text(), text()};
    if (chance(50)) j.running_since = number();
    if (chance(50)) j.continuation = one_of(models::json::kSpellings<agents::job::Continuation>);
    if (chance(50)) j.usage = {number(), number(), number(), number(), small()};
    j.safety_stop = chance(50);
    if (chance(30)) {
      agents::job::JobRepeat r;
      r.routine_id = text();
      r.title = text();
      r.description = text();
      r.paused = chance(50);
      r.next_run_at = number();
      // The schedule is a free JSON value, so it brings in forms the other members do not have: an
      // array of integers, the fraction 1.5 and keys that are not in alphabetical order.
      r.schedule = {{"kind", "weekly"}, {"days", {1, 3}}, {"at", text()}, {"z", 1.5}};
      j.repeat = r;
    }
    j.second_winds = small();
    j.run_to_finish = chance(50);
    if (chance(50)) j.unattended_since = number();
    j.unattended_parts = small();
    if (chance(50)) j.not_now_until = number();
    if (chance(30)) j.handoff = handoff();
  }

  History history() {
    History h;
    for (size_t n = pick(3); n > 0; --n) h.helpers.push_back(stored_helper(text()));
    for (size_t n = pick(3); n > 0; --n)
      h.interviews.push_back(
          make_interview(one_of(models::json::kSpellings<helpers::InterviewStatus>), number()));
    for (size_t n = pick(6); n > 0; --n) h.tasks.push_back(task());
    // The index is gathered from the tasks, so each entry in it is also listed by its task.
    for (const AgentTask& t : h.tasks)
      h.artifacts.insert(h.artifacts.end(), t.artifacts.begin(), t.artifacts.end());
    if (chance(50)) h.onboarding.messages.push_back({"assistant", text()});
    return h;
  }

 private:
  // Each draw moves this engine on, so adding or removing one in any method changes the records
  // generated after it.
  std::mt19937 random_;
};

TEST(HistoryCodec, TheWriterGivesTheBytesOfTheDumpedTree) {
  Generator gen(7);
  for (int i = 0; i < 400; ++i) {
    SCOPED_TRACE(i);
    AgentTask t = gen.task();
    // Runs for i = 3, 7, 11 and so on, a hundred of the 400 records, so that refusal is tested
    // along with output.
    if (i % 4 == 3) t.prompt += gen.text(false);  // a text the strict dump refuses
    std::string direct;
    const bool written = store::compact::append(direct, t);
    const auto expected = tree_dump(t.to_json());
    // The writer must refuse exactly where the strict dump throws. After a refusal the contents of
    // direct are not compared.
    ASSERT_EQ(written, expected.has_value());
    if (expected) {
      EXPECT_EQ(direct, *expected);
    }
  }
}

TEST(HistoryCodec, EveryByteOfAStringIsWrittenAsTheTreeWritesIt) {
  // The counter is an int because an unsigned char would wrap to 0 before reaching 256. Values
  // from 128 up stand alone between two ASCII letters, which is never UTF-8, so both paths have to
  // refuse them; below that both must give the same escapes.
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    const std::string text = "a" + std::string(1, static_cast<char>(c)) + "b";
    std::string direct;
    const bool written = store::compact::append_string(direct, text);
    const auto expected = tree_dump(models::json::Value(text));
    ASSERT_EQ(written, expected.has_value());
    if (expected) {
      EXPECT_EQ(direct, *expected);
    }
  }
  for (const std::string& bad : kInvalidPieces) {
    std::string direct;
    EXPECT_FALSE(store::compact::append_string(direct, "x" + bad));
    EXPECT_FALSE(tree_dump(models::json::Value("x" + bad)));
  }
}

TEST(HistoryCodec, SerializeGivesTheBytesOfTheWholeTree) {
  Generator gen(11);
  for (int i = 0; i < 100; ++i) {
    SCOPED_TRACE(i);
    const History h = gen.history();
    auto bytes = storage::serialize(h);
    ASSERT_TRUE(bytes);
    // The right side is an optional, so a tree that cannot be dumped fails the comparison too.
    EXPECT_EQ(*bytes, tree_dump(h.to_json()));
  }
}

TEST(HistoryCodec, TheCompactReaderReadsWhatTheWriterWroteAsTheGeneralReaderDoes) {
  Generator gen(13);
  for (int i = 0; i < 100; ++i) {
    SCOPED_TRACE(i);
    const std::string bytes = *storage::serialize(gen.history());
    // The reader gets a copy it may change, while the original stays for the comparisons.
    std::string input = bytes;
    auto compact = storage::read_compact(input);
    ASSERT_TRUE(compact);
    ASSERT_TRUE(compact->image);
    EXPECT_EQ(compact->image->bytes(), bytes);
    auto general = general_read(bytes);
    ASSERT_TRUE(general);
    EXPECT_EQ(compact->history, *general);
    ASSERT_EQ(compact->image->task_count(), general->tasks.size());
    // The image must also find the limits of each task inside the text: its slice has to equal
    // that task serialized by itself.
    for (size_t t = 0; t < general->tasks.size(); ++t)
      EXPECT_EQ(compact->image->task(t), *storage::task_json(general->tasks[t]));
  }
}

// Whatever the text, the compact reader either declines it (leaving it to the general reader)
// or reads exactly what the general reader reads.
void expect_never_reads_differently(const std::string& bytes) {
  std::string input = bytes;
  auto compact = storage::read_compact(input);
  if (!compact) {
    EXPECT_EQ(input, bytes);  // left for the general reader
    return;
  }
  // Agreement is demanded in one direction. What the compact reader accepts, the general reader
  // must accept with the same result; a decline needs nothing from the general reader.
  auto general = general_read(bytes);
  ASSERT_TRUE(general) << bytes.substr(0, 300);
  EXPECT_EQ(compact->history, *general);
  EXPECT_EQ(compact->image->bytes(), bytes);
}

TEST(HistoryCodec, TextInAnyOtherFormIsLeftToTheGeneralReader) {
  History h;
  h.helpers.push_back(stored_helper());
  // The cases below edit the text of these records, so the first task needs the prompt, mode,
  // model and artifact they search for.
  AgentTask task = make_task(TaskStatus::Completed, 1'700'000'000'000, h.helpers[0].id);
  task.artifacts.push_back(make_summary(task, "abc"));
  task.job.title = "Plan";
  h.artifacts = task.artifacts;
  h.tasks = {task, make_task(TaskStatus::Waiting)};
  const std::string bytes = *storage::serialize(h);
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string out = bytes;
    // Finds the first occurrence only. A missing one is reported, because the case would otherwise
    // run on undamaged bytes and prove nothing.
    size_t at = out.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) out.replace(at, from.size(), to);
    return out;
  };
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"white space after a colon", replaced("\"prompt\":", "\"prompt\": ")},
      {"white space at the end", bytes + "\n"},
      {"a byte order mark", "\xef\xbb\xbf" + bytes},
      {"an escaped letter", replaced("\"prompt\":\"S", "\"prompt\":\"\\u0053")},
      {"an escaped slash", replaced("\"prompt\":\"S", "\"prompt\":\"\\/S")},
      {"a capital hex digit", replaced("Summarise", "\\u001FSummarise")},
      {"an unknown task member", replaced("{\"artifacts\":[{", "{\"extra\":1,\"artifacts\":[{")},
      {"a repeated member", replaced("\"mode\":\"chat\"", "\"mode\":\"chat\",\"mode\":\"agent\"")},
      {"members out of order", replaced("\"mode\":\"chat\",\"model\":\"gpt-6-luna\"",
                                        "\"model\":\"gpt-6-luna\",\"mode\":\"chat\"")},
      {"a number with a fraction", replaced("\"revision\":1,", "\"revision\":1.0,")},
      {"a number with an exponent", replaced("\"revision\":1,", "\"revision\":1e0,")},
      {"a leading zero", replaced("\"revision\":1,", "\"revision\":01,")},
      {"a negative number", replaced("\"revision\":1,", "\"revision\":-1,")},
      {"a number too large", replaced("\"revision\":1,", "\"revision\":18446744073709551616,")},
      {"null for an optional member",
       replaced("\"controlConsent\":false,", "\"controlConsent\":false,\"routineId\":null,")},
      {"an alias", replaced("\"welcomeMessages\"", "\"introMessages\"")},
      {"an older version", replaced("{\"version\":6", "{\"version\":5")},
      {"a task that is no object", replaced("\"tasks\":[{", "\"tasks\":[7,{")},
      {"an unknown spelling", replaced("\"mode\":\"chat\"", "\"mode\":\"Chat\"")},
      {"a raw control character", replaced("Summarise", "\tSummarise")},
      {"a cut file", bytes.substr(0, bytes.size() / 2)},
      {"a NUL byte after the end", bytes + std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_never_reads_differently(c.bytes);
  }

  // Random damage anywhere in the file.
  std::mt19937 random(17);
  // Mostly JSON punctuation, digits and number signs, so that the damage often leaves text that is
  // nearly valid.
  const std::string alphabet = "{}[],:\"\\0123456789.-eE nultrfa\x01\xc3\xa9";
  for (int i = 0; i < 2000; ++i) {
    std::string damaged = bytes;
    // Makes one to three edits. The position is drawn from the current size each time, since an
    // earlier edit may have made the text longer or shorter.
    for (int n = 1 + static_cast<int>(random() % 3); n > 0; --n) {
      size_t at = random() % damaged.size();
      char c = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0:
          damaged[at] = c;
          break;
        case 1:
          damaged.insert(at, 1, c);
          break;
        default:
          damaged.erase(at, 1);
      }
    }
    expect_never_reads_differently(damaged);
  }
}

// A history large enough that its tasks, helpers and interviews are read on several threads,
// their strings ending in runs of backslashes and holding escaped quotes, which the search for
// each one's extent must step over.
TEST(HistoryCodec, ALargeHistoryIsReadPartByPartAsTheGeneralReaderReadsIt) {
  History h;
  for (size_t i = 0; i < 3; ++i) {
    helpers::Helper helper = stored_helper();
    helper.id = "helper-" + std::to_string(i);
    helper.name = "Helper \\\"" + std::string(i, '\\');
    h.helpers.push_back(helper);
    helpers::HelperInterview interview = make_interview();
    // A string ending in one backslash is written with two before its closing quote. A search that
    // takes the second one as escaping the quote would run on into the next member.
    interview.question = std::string(2'000, 'q') + std::string(i + 1, '\\');
    h.interviews.push_back(interview);
  }
  h.onboarding.helper_ids = {"helper-0"};
  for (size_t i = 0; i < storage::kMaxTasks; ++i) {
    AgentTask task = make_task(TaskStatus::Completed, 1'700'000'000'000 + i);
    // For i = 5 the prompt ends in one backslash, a quote and two backslashes. Written out, that
    // is two backslashes, an escaped quote and four backslashes before the real closing quote.
    task.prompt =
        std::string(8'000, 'p') + std::string(i % 4, '\\') + "\"" + std::string(i % 3, '\\');
    task.result = "line\n\"quoted\" \\\"" + std::string(i, '\\');
    h.tasks.push_back(std::move(task));
  }
  const std::string bytes = *storage::serialize(h);
  // Keeps the test honest if the fixtures shrink: a small file would not reach the threaded
  // reading it is about.
  ASSERT_GT(bytes.size(), 300'000u);
  std::string input = bytes;
  auto compact = storage::read_compact(input);
  ASSERT_TRUE(compact);
  EXPECT_EQ(compact->history, *general_read(bytes));
  ASSERT_EQ(compact->image->task_count(), storage::kMaxTasks);
  for (size_t t = 0; t < storage::kMaxTasks; ++t)
    EXPECT_EQ(compact->image->task(t), *storage::task_json(h.tasks[t]));

  // A task in another form, first, in the middle or last, leaves the whole file to the general
  // reader; so does a task more than a history holds.
  const std::string last_prompt = *storage::task_json(h.tasks.back());
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string spaced_first = bytes, escaped_middle = bytes, cut_last = bytes;
  // The nine bytes replaced are the quoted name and its colon; the new text adds one space.
  spaced_first.replace(spaced_first.find("\"prompt\":"), 9, "\"prompt\": ");
  const size_t middle = escaped_middle.find("pppp", bytes.size() / 2);
  escaped_middle.replace(middle, 1, "\\u0070");
  // Removes the opening quote of the member name, so the text is no longer JSON.
  cut_last.erase(cut_last.rfind("\"result\":"), 1);
  std::string one_more = bytes;
  // Goes in just before the bracket that closes the task list, so the extra record is sound in
  // itself and only the count is too high.
  one_more.insert(one_more.find("],\"helpers\":"), "," + last_prompt);
  std::string escaped_interview = bytes;
  escaped_interview.replace(escaped_interview.rfind("qqqq"), 1, "\\u0071");
  std::string spaced_helpers = bytes;
  spaced_helpers.replace(spaced_helpers.find("\"helpers\":["), 11, "\"helpers\": [");
  std::string spaced_onboarding = bytes;
  // The space goes before the last closing brace, outside the profile.
  spaced_onboarding.insert(spaced_onboarding.size() - 1, " ");
  const std::vector<Case> cases = {{"white space in the first task", spaced_first},
                                   {"an escaped letter in a middle task", escaped_middle},
                                   {"a cut member name in the last task", cut_last},
                                   {"a task more than a history holds", one_more},
                                   {"an escaped letter in the last interview", escaped_interview},
                                   {"white space before the helpers", spaced_helpers},
                                   {"white space after the onboarding profile", spaced_onboarding}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string damaged = c.bytes;
    // Stricter than the shared check: the compact reader has to decline, and the text must come
    // back untouched even though other parts may have been read by then.
    EXPECT_FALSE(storage::read_compact(damaged));
    EXPECT_EQ(damaged, c.bytes);
  }
  // Random damage anywhere in the large file.
  std::mt19937 random(23);
  // Quotes, backslashes and brackets are what the search for each record's extent depends on, so
  // the damage is limited to such characters.
  const std::string alphabet = "{}[],:\"\\";
  for (int i = 0; i < 200; ++i) {
    std::string damaged = bytes;
    const size_t at = random() % damaged.size();
    // The new character can equal the old one; the file is then undamaged and both readers must
    // still agree.
    damaged[at] = alphabet[random() % alphabet.size()];
    expect_never_reads_differently(damaged);
  }
}

}  // namespace
