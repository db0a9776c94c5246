// Learning from edits through the router: the check reads the field the last direct insertion
// went into on the simulated Mac, accept stores a word or fix under today's limit, and decline
// keeps a text from being offered again.

#include <gtest/gtest.h>

#include <barrier>
#include <thread>

#include "desk_fixture.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace dictation_test;
using dictation::lexicon::Source;
using dictation::target::InsertRequest;
using dictation::target::Purpose;
namespace json = models::json;

// The reply is compared as raw text, so the lack of spaces counts as well as the empty list.
const std::string kNone = R"({"suggestions":[]})";
// Added to the fixture's clock, these 86,400,000 milliseconds move it to the same time on the next
// day.
constexpr uint64_t kDayMs = 24ull * 3600 * 1000;

class Learn : public DeskTest {
 protected:
  // Dictates `inserted` at the end of the note, then the user rubs it out and types `typed`.
  void dictate_then_correct(const std::string& inserted, const std::u16string& typed) {
    // The ASSERT checks below return from this helper only, so after a failure the calling test
    // still runs on.
    Scene s = writing_desk();
    // The note opens with "Dear Ann," and a line break, which is ten characters, so position 10
    // with length 0 puts the caret at the start of the second line.
    field_of(s, kTextEditPid).selection = platform::TextRange{10, 0};
    // A test that has already called start keeps its lexicon and its count for today; the scene
    // built above is then not used.
    if (!d) start(std::move(s));
    auto ticket = d->targets().capture(Purpose::dictate);
    ASSERT_TRUE(ticket) << ticket.error().message;
    auto placed = d->targets().insert(InsertRequest{ticket->target_id, inserted, {}, {}}, false);
    ASSERT_TRUE(placed) << placed.error().message;
    // A check follows direct insertions, so one that went through a paste would leave the tests
    // nothing to watch.
    ASSERT_FALSE(placed->paste);
    // size() counts bytes, which equals the number of characters to rub out only while `inserted`
    // is plain ASCII.
    correct(static_cast<int>(inserted.size()), typed);
  }
  // Kept apart from the dictation so that a test can correct the same insertion a second time.
  void correct(int erase, const std::u16string& typed) {
    user_deletes(erase);
    user_types(typed);
  }

  // Uses EXPECT because an ASSERT cannot stand in a function that returns a value; the body is
  // returned even after a bad status.
  std::string check() const {
    auto reply = post("/dictation/learn/check", "{}");
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.body;
  }

  // Hands back the whole response, since callers look for refusals such as 400 and 429 as well as
  // for the stored entry.
  http::Response accept(std::string heard, std::string write, std::string kind) const {
    return post("/dictation/learn/accept",
                json::dump(json::Sorted{{"heard", heard}, {"write", write}, {"kind", kind}}));
  }
};

TEST_F(Learn, ACheckOffersTheCorrectionOnceAndThenEndsTheWatch) {
  dictate_then_correct("Kara pushed to github", u"Kira pushed to GitHub");
  ASSERT_EQ(mac->value_of("body"), "Dear Ann,\nKira pushed to GitHub");
  // Kara and Kira differ in a letter and give a fix; github and GitHub differ only in case and
  // give a word.
  EXPECT_EQ(check(), R"({"suggestions":[{"heard":"Kara","kind":"fix","write":"Kira"},)"
                     R"({"heard":"github","kind":"word","write":"GitHub"}]})");
  // The field still holds the corrected text, so an empty reply here can only mean that the first
  // one ended the watch.
  EXPECT_EQ(check(), kNone);
}

TEST_F(Learn, KnownOrSuppressedTextsAreDroppedAndTheWatchStays) {
  start(writing_desk());
  // The two corrections are dropped by different rules: Kira because it is a known word, GitHub
  // because it is suppressed.
  ASSERT_TRUE(d->lexicon().add_word("Kira", false, Source::manual, 1));
  ASSERT_TRUE(d->lexicon().suppress("GitHub"));
  dictate_then_correct("Kara pushed to github", u"Kira pushed to GitHub");
  EXPECT_EQ(check(), kNone);
  // The same insertion is still watched: a further correction is offered.
  correct(21, u"Kora pushed to github");
  // The field is compared with the dictated text, not with the earlier correction: heard is Kara
  // rather than Kira, and github, back in its dictated form, gives nothing.
  EXPECT_EQ(check(), R"({"suggestions":[{"heard":"Kara","kind":"fix","write":"Kora"}]})");
}

TEST_F(Learn, LearningOffOrPrivateOffersNothingAndEndsTheWatch) {
  struct Case {
    const char* name;
    bool by_learn;  // learning off, else Private mode on
  } cases[] = {{"learn off", true}, {"private on", false}};
  for (const auto& c : cases) {
    // With both emptied, dictate_then_correct starts anew; otherwise the second case would run
    // with learning still turned off by the first.
    d.reset();
    api.reset();
    dictate_then_correct("Kara", u"Kira");
    auto turn_off = [&](bool off) {
      dictation::prefs::PreferencesPatch patch;
      // The two switches have opposite senses: turning off means learn false in one case and
      // private_mode true in the other.
      if (c.by_learn)
        patch.learn = !off;
      else
        patch.private_mode = off;
      set(patch);
    };
    turn_off(true);
    EXPECT_EQ(check(), kNone) << c.name;
    turn_off(false);
    EXPECT_EQ(check(), kNone) << c.name << ": the watch was ended";
    // Accepting and declining do not look at the preferences.
    turn_off(true);
    EXPECT_EQ(accept("Kara", "Kira", "fix").status, 200) << c.name;
    EXPECT_EQ(post("/dictation/learn/decline", R"({"text":"Kora"})").status, 200) << c.name;
  }
}

TEST_F(Learn, AcceptStoresWordsAndFixesAsLearnedUpToTenADay) {
  start(writing_desk());
  auto fix = accept("Kara", "Kira", "fix");
  ASSERT_EQ(fix.status, 200) << fix.body;
  auto stored = json::Sorted::parse(fix.body);
  EXPECT_EQ(stored["heard"], "Kara");
  EXPECT_EQ(stored["write"], "Kira");
  EXPECT_EQ(stored["source"], "learned");
  EXPECT_EQ(stored["addedAt"], kWallNow);
  auto word = accept("github", "GitHub", "word");
  ASSERT_EQ(word.status, 200) << word.body;
  // The reply is the stored entry itself as the lexicon shows it, not an echo of the request.
  EXPECT_EQ(word.body, json::dump(dictation::lexicon::view(d->lexicon().get().words.at(0))));
  EXPECT_EQ(json::Sorted::parse(word.body)["source"], "learned");
  // Words and fixes draw on one count: ten less one fix and one word leaves eight.
  EXPECT_EQ(d->learn_remaining(), 8u);

  // A refusal of the store uses up nothing.
  auto twice = accept("gh", "GitHub", "word");
  EXPECT_EQ(twice.status, 400);
  EXPECT_EQ(error_text(twice), "“GitHub” is already in your words.");
  EXPECT_EQ(d->learn_remaining(), 8u);

  // Eight more words bring the day's total to ten, so the next accept meets the limit.
  for (int i = 0; i < 8; ++i)
    ASSERT_EQ(accept("x", "Word" + std::to_string(i), "word").status, 200) << i;
  auto eleventh = accept("x", "Eleventh", "word");
  EXPECT_EQ(eleventh.status, 429);
  EXPECT_EQ(error_text(eleventh), dictation::kLearnedEnough);
  // GitHub and Word0 to Word7 make nine; the fix is listed apart and the refused word was not
  // stored.
  EXPECT_EQ(d->lexicon().get().words.size(), 9u);

  // A new local day starts the count again.
  wall += kDayMs;
  EXPECT_EQ(accept("x", "Eleventh", "word").status, 200);
  EXPECT_EQ(d->learn_remaining(), 9u);
}

TEST_F(Learn, TheLastFreePlaceGoesToOneAcceptOnly) {
  testing_support::TempDir dir;
  start(writing_desk());
  d = dictation::Dictation::with_data_dir(d, dir.path());
  constexpr int kAtOnce = 16;
  // Holds each thread until all sixteen have arrived, so that the accepts compete for the ten
  // places.
  std::barrier go(kAtOnce);
  // Each thread writes its own element, so no lock is needed.
  std::vector<uint16_t> statuses(kAtOnce);
  {
    // The threads join when this vector is destroyed at the end of the block, which must come
    // before the statuses are read.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kAtOnce; ++i)
      threads.emplace_back([&, i] {
        go.arrive_and_wait();
        // The terms all differ, so a refusal comes from the limit and not from a duplicate.
        statuses[i] = accept("x", "Term" + std::to_string(i), "word").status;
      });
  }
  EXPECT_EQ(std::ranges::count(statuses, uint16_t{200}), 10);
  // Ten accepted and six refused account for all sixteen, so no request ended in another status.
  EXPECT_EQ(std::ranges::count(statuses, uint16_t{429}), kAtOnce - 10);
  EXPECT_EQ(d->lexicon().get().words.size(), 10u);
  EXPECT_EQ(d->learn_remaining(), 0u);
}

TEST_F(Learn, ACheckGivesNoMoreThanMayStillBeLearned) {
  start(writing_desk());
  // Nine accepts leave one place, while the correction below holds two changes; only the first,
  // Kara to Kira, is offered.
  for (int i = 0; i < 9; ++i)
    ASSERT_EQ(accept("x", "Word" + std::to_string(i), "word").status, 200);
  dictate_then_correct("Kara pushed to github", u"Kira pushed to GitHub");
  EXPECT_EQ(check(), R"({"suggestions":[{"heard":"Kara","kind":"fix","write":"Kira"}]})");
  EXPECT_EQ(check(), kNone);  // ended even though one was held back
}

TEST_F(Learn, DeclineSuppressesAndBodiesAreChecked) {
  start(writing_desk());
  for (int i = 0; i < 2; ++i) {
    auto reply = post("/dictation/learn/decline", R"({"text":"  Kira "})");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"ok":true})");
  }
  // The text is trimmed before it is kept, and the second decline succeeds without adding a second
  // entry.
  EXPECT_EQ(d->lexicon().get().suppressed, std::vector<std::string>{"Kira"});
  EXPECT_EQ(d->learn_remaining(), 10u);

  // An unknown kind, an extra member and a missing `write` are each refused before the store sees
  // them.
  for (const char* body :
       {R"({"heard":"a","write":"b","kind":"phrase"})",
        R"({"heard":"a","write":"b","kind":"fix","extra":1})", R"({"heard":"a","kind":"fix"})"})
    EXPECT_EQ(post("/dictation/learn/accept", body).status, 422) << body;
  EXPECT_EQ(post("/dictation/learn/check", R"({"a":1})").status, 422);
  EXPECT_EQ(post("/dictation/learn/decline", R"({"text":"a","b":1})").status, 422);
  EXPECT_TRUE(d->lexicon().get().fixes.empty());
}

}  // namespace
