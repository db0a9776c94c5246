// The gesture rules, fed with timed inputs as the event tap would feed them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/watchers/gestures.hpp"

namespace {

using namespace desktop::hotkeys;
using K = ActionKind;

// Each constant is one bit, so | builds a chord. A flags input carries the whole set of modifiers
// held, not the change: going from C | A to C means that A was released.
constexpr uint64_t C = 0x40000, A = 0x80000, S = 0x20000, F = 0x800000, Cmd = 0x100000;

// at_ms is counted from the start of the scenario, not from the step before, and an empty expected
// list demands that the input makes no action.
struct Step {
  int64_t at_ms;
  Input input;
  std::vector<K> expected;
};

std::string names(const std::vector<Action>& actions) {
  std::string out;
  for (const Action& a : actions) out += std::string(action_name(a.kind)) + " ";
  return out;
}

std::string names(const std::vector<K>& kinds) {
  std::string out;
  for (K k : kinds) out += std::string(action_name(k)) + " ";
  return out;
}

// The time is handed in with each input, so long waits cost nothing. A mismatch does not stop the
// run, so a later failure in the same scenario can follow from an earlier one.
void play(const char* name, Gestures& g, const std::vector<Step>& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    auto got = g.handle(s.input, std::chrono::milliseconds(s.at_ms));
    EXPECT_EQ(names(got), names(s.expected))
        << name << ", step " << i << " at " << s.at_ms << " ms";
  }
}

Input flags(uint64_t f) {
  return Input::flags_of(f);
}

CoreShortcuts with_binding(size_t index, Binding b) {
  CoreShortcuts s = CoreShortcuts::defaults();
  // The order must match the binding indexes such as kText and kHandsFree, or a scenario would
  // change the wrong shortcut.
  Binding* slots[] = {&s.talk, &s.text, &s.dictation, &s.handsFreeDictation, &s.voiceEdit};
  *slots[index] = std::move(b);
  return s;
}

// down_at_start is the modifier set already held when the Gestures object is made; a chord in it
// must be let go before it can start anything.
struct Scenario {
  const char* name;
  CoreShortcuts shortcuts;
  uint64_t down_at_start;
  std::vector<Step> steps;
};

TEST(Gestures, Scenarios) {
  // With the defaults, holding Control and Alt talks, Control and Fn dictates, and Alt and Fn
  // edits by voice. Two taps of Control trigger text, and a second quick press of the dictation
  // chord toggles hands-free, so several gestures share the Control key.
  const CoreShortcuts d = CoreShortcuts::defaults();
  // Moves text to a double tap of Shift, which leaves Control free. The scenarios then show that
  // two Control taps do nothing while the third still gives voice_always_on, and that Shift fires
  // at 300 ms, on the second release.
  const CoreShortcuts text_shift_double =
      with_binding(kText, Binding{{Modifier::Shift}, std::nullopt, true});
  // The last member is false, so one press is enough: the action comes on the press at 0 ms, the
  // repeated flags at 10 ms add nothing, and a release must come before the next.
  const CoreShortcuts text_single =
      with_binding(kText, Binding{{Modifier::Command, Modifier::Shift}, std::nullopt, false});
  // Gives hands-free a chord that dictation does not use. The first press stays silent and the
  // second toggles at 200 ms, leaving a marker that turns a later press into a dictation hold. The
  // marker is gone 1,260,001 ms after the toggle, 1 ms past 21 minutes, so that press does
  // nothing.
  const CoreShortcuts separate_hands_free =
      with_binding(kHandsFree, Binding{{Modifier::Shift, Modifier::Fn}, std::nullopt, true});
  // A 100 ms press is a tap and a 400 ms press is not; a 100 ms gap continues a sequence and a 600
  // ms gap starts a new one. Two taps are acted on without waiting for a third, so a triple tap
  // gives text_trigger at 300 ms and voice_always_on at 500 ms. When Escape, a reset or the start
  // finds a chord held, that chord stays blocked until it is broken: in the Escape case C | A is
  // silent at 40 ms and starts again at 60 ms.
  const std::vector<Scenario> scenarios = {
      {"talk hold, broken by a third modifier and resumed",
       d,
       0,
       {{0, flags(C), {}},
        {10, flags(C | A), {K::voice_hold_start}},
        {20, flags(C | A | S), {K::voice_hold_end}},
        {30, flags(C | A), {K::voice_hold_start}},
        {40, flags(C), {K::voice_hold_end}},
        {50, flags(0), {}}}},
      {"a chord held at the start waits for its release",
       d,
       C | A,
       {{0, flags(C | A), {}}, {10, flags(C), {}}, {20, flags(C | A), {K::voice_hold_start}}}},
      {"Escape cancels the talk hold until the chord is released",
       d,
       0,
       {{0, flags(C | A), {K::voice_hold_start}},
        {10, Input::key_down(kEscapeKey), {K::voice_stop}},
        {20, Input::key_down(kEscapeKey, true), {}},
        {30, Input::key_up(kEscapeKey), {}},
        {40, flags(C | A), {}},
        {50, flags(C), {}},
        {60, flags(C | A), {K::voice_hold_start}}}},
      {"Escape with nothing held still stops the voice",
       d,
       0,
       {{0, Input::key_down(kEscapeKey), {K::voice_stop}}, {10, Input::key_up(kEscapeKey), {}}}},
      {"while Escape is down, chords do nothing",
       d,
       0,
       {{0, Input::key_down(kEscapeKey), {K::voice_stop}},
        {10, flags(C | A), {}},
        {20, Input::key_up(kEscapeKey), {}},
        {30, flags(C), {}},
        {40, flags(C | A), {K::voice_hold_start}}}},
      {"Control tapped twice, then a third time",
       d,
       0,
       {{0, flags(C), {}},
        {100, flags(0), {}},
        {200, flags(C), {}},
        {300, flags(0), {K::text_trigger}},
        {400, flags(C), {}},
        {500, flags(0), {K::voice_always_on}},
        {600, flags(C), {}},
        {700, flags(0), {}}}},
      {"a long Control press is no tap",
       d,
       0,
       {{0, flags(C), {}}, {400, flags(0), {}}, {500, flags(C), {}}, {600, flags(0), {}}}},
      {"taps too far apart start anew",
       d,
       0,
       {{0, flags(C), {}},
        {100, flags(0), {}},
        {700, flags(C), {}},
        {800, flags(0), {}},
        {900, flags(C), {}},
        {1000, flags(0), {K::text_trigger}}}},
      {"Shift between Control taps cancels the sequence",
       d,
       0,
       {{0, flags(C), {}},
        {100, flags(0), {}},
        {200, flags(C), {}},
        {250, flags(C | S), {}},
        {260, flags(C), {}},
        {300, flags(0), {}}}},
      {"a key between Control taps cancels the sequence",
       d,
       0,
       {{0, flags(C), {}},
        {100, flags(0), {}},
        {150, Input::key_down(0), {}},
        {160, Input::key_up(0), {}},
        {200, flags(C), {}},
        {300, flags(0), {}}}},
      {"a scroll between Control taps cancels the sequence",
       d,
       0,
       {{0, flags(C), {}},
        {100, flags(0), {}},
        {150, Input::scroll(), {}},
        {200, flags(C), {}},
        {300, flags(0), {}}}},
      {"the triple tap works whatever the text binding is",
       text_shift_double,
       0,
       {{0, flags(C), {}},
        {100, flags(0), {}},
        {200, flags(C), {}},
        {300, flags(0), {}},
        {400, flags(C), {}},
        {500, flags(0), {K::voice_always_on}}}},
      {"a double tap of another text chord fires on the second release",
       text_shift_double,
       0,
       {{0, flags(S), {}},
        {100, flags(0), {}},
        {200, flags(S), {}},
        {300, flags(0), {K::text_trigger}},
        {400, flags(S), {}},
        {500, flags(0), {}}}},
      {"a text double tap whose press is too long does not count",
       text_shift_double,
       0,
       {{0, flags(S), {}}, {400, flags(0), {}}, {500, flags(S), {}}, {600, flags(0), {}}}},
      {"a single-press text chord fires once per press",
       text_single,
       0,
       {{0, flags(Cmd | S), {K::text_trigger}},
        {10, flags(Cmd | S), {}},
        {20, flags(0), {}},
        {30, flags(Cmd | S), {K::text_trigger}}}},
      {"hands-free double tap on the dictation chord",
       d,
       0,
       {{0, flags(C), {}},
        {10, flags(C | F), {K::dictation_hold_start}},
        {100, flags(C), {K::dictation_hold_end}},
        {110, flags(0), {}},
        {200, flags(C), {}},
        {210, flags(C | F), {K::dictation_toggle}},
        {400, flags(C), {}},
        {410, flags(0), {}}}},
      {"a second press too late is a new dictation hold",
       d,
       0,
       {{0, flags(C | F), {K::dictation_hold_start}},
        {100, flags(0), {K::dictation_hold_end}},
        {700, flags(C | F), {K::dictation_hold_start}}}},
      {"with its own chord, hands-free on makes the chord a dictation hold",
       separate_hands_free,
       0,
       {{0, flags(S | F), {}},
        {100, flags(0), {}},
        {200, flags(S | F), {K::dictation_toggle}},
        {300, flags(0), {}},
        {2000, flags(S | F), {K::dictation_hold_start}},
        {3000, flags(0), {K::dictation_hold_end}}}},
      {"the hands-free marker runs out",
       separate_hands_free,
       0,
       {{0, flags(S | F), {}},
        {100, flags(0), {}},
        {200, flags(S | F), {K::dictation_toggle}},
        {300, flags(0), {}},
        {200 + 1'260'001, flags(S | F), {}}}},
      {"a dictation hold clears the hands-free marker",
       separate_hands_free,
       0,
       {{0, flags(S | F), {}},
        {100, flags(0), {}},
        {200, flags(S | F), {K::dictation_toggle}},
        {300, flags(0), {}},
        {400, flags(C | F), {K::dictation_hold_start}},
        {500, flags(0), {K::dictation_hold_end}},
        {2000, flags(S | F), {}}}},
      {"another key during the voice-edit hold cancels it",
       d,
       0,
       {{0, flags(A), {}},
        {10, flags(A | F), {K::voice_edit_hold_start}},
        {20, Input::key_down(0), {K::voice_edit_cancel}},
        {30, Input::key_up(0), {}},
        {40, flags(A), {}},
        {50, flags(A | F), {K::voice_edit_hold_start}}}},
      {"ends come first",
       d,
       0,
       {{0, flags(C | F), {K::dictation_hold_start}},
        {10, flags(C | A), {K::dictation_hold_end, K::voice_hold_start}}}},
      {"a reset ends what is held and blocks it",
       d,
       0,
       {{0, flags(C | A), {K::voice_hold_start}},
        {10, Input::reset(), {K::voice_stop}},
        {20, flags(C | A), {}},
        {30, flags(C), {}},
        {40, flags(C | A), {K::voice_hold_start}}}},
      {"an autorepeat of a key that is not down does nothing",
       d,
       0,
       {{0, Input::key_down(7, true), {}}}},
  };
  for (const Scenario& s : scenarios) {
    // A new object for each scenario keeps tap counts, blocked chords and the hands-free marker
    // from leaking into the next.
    Gestures g(s.shortcuts, s.down_at_start);
    play(s.name, g, s.steps);
  }
}

TEST(Gestures, EscapeRecordsTheCancelledHoldUntilItsChordIsReleased) {
  Gestures g(CoreShortcuts::defaults(), 0);
  g.handle(flags(C | F), std::chrono::milliseconds(0));
  ASSERT_TRUE(g.hold_active(kDictation));
  g.handle(Input::key_down(kEscapeKey), std::chrono::milliseconds(10));
  EXPECT_FALSE(g.any_hold_active());
  // The hold is gone but its index is kept, which is how the still pressed chord is stopped from
  // starting again.
  EXPECT_EQ(g.cancelled_hold(), size_t{kDictation});
  g.handle(Input::key_up(kEscapeKey), std::chrono::milliseconds(20));
  EXPECT_EQ(g.cancelled_hold(), size_t{kDictation});
  // Fn goes up while Control stays down. Breaking the chord is enough to clear the record; letting
  // go of Escape above was not.
  g.handle(flags(C), std::chrono::milliseconds(30));
  EXPECT_FALSE(g.cancelled_hold());
}

TEST(Gestures, StuckModifiersAreRepairedFromTheSystemState) {
  using std::chrono::milliseconds;
  {
    // repair takes the modifiers and the Escape state that the system reports, and corrects what
    // the object believes from the events it saw.
    Gestures g(CoreShortcuts::defaults(), 0);
    g.handle(flags(C | A), milliseconds(0));
    ASSERT_TRUE(g.hold_active(kTalk));
    // The system agrees that the chord is down: nothing to repair.
    EXPECT_TRUE(g.repair(C | A, false).empty());
    EXPECT_TRUE(g.hold_active(kTalk));
    // The release was missed: the hold ends with a voice stop, and the chord works again.
    auto repaired = g.repair(0, false);
    // A release seen as an event would give voice_hold_end; one found by repair gives voice_stop
    // instead.
    EXPECT_EQ(names(repaired), names(std::vector<K>{K::voice_stop}));
    EXPECT_FALSE(g.hold_active(kTalk));
    EXPECT_FALSE(g.believes_something_down());
    // Nothing is down after the repair, so unlike after Escape the chord is not blocked and starts
    // at once.
    EXPECT_EQ(names(g.handle(flags(C | A), milliseconds(10))),
              names(std::vector<K>{K::voice_hold_start}));
  }
  {
    // Alt's release was missed while Control stays down: Control-only bindings are blocked.
    Gestures g(CoreShortcuts::defaults(), 0);
    g.handle(flags(C | A), milliseconds(0));
    EXPECT_EQ(names(g.repair(C, false)), names(std::vector<K>{K::voice_stop}));
    EXPECT_EQ(g.flags(), C);
    EXPECT_TRUE(g.handle(flags(C), milliseconds(10)).empty());
  }
  {
    // A missed Escape release clears the latch, so chords work again.
    Gestures g(CoreShortcuts::defaults(), 0);
    g.handle(Input::key_down(kEscapeKey), milliseconds(0));
    EXPECT_TRUE(g.believes_something_down());
    // While the system still reports Escape as down, the latch is genuine and stays.
    EXPECT_TRUE(g.repair(0, true).empty());
    EXPECT_TRUE(g.believes_something_down());
    EXPECT_TRUE(g.repair(0, false).empty());
    EXPECT_FALSE(g.believes_something_down());
    EXPECT_TRUE(g.handle(flags(C), milliseconds(10)).empty());
    EXPECT_EQ(names(g.handle(flags(C | A), milliseconds(20))),
              names(std::vector<K>{K::voice_hold_start}));
  }
}

}  // namespace
