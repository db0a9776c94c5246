// Watch conditions, fingerprints and the decision core, on samples made by hand.

#include "ping_me/condition.hpp"

#include <gtest/gtest.h>

#include "fakes.hpp"
#include "ping_me/core.hpp"
#include "ping_me/pixels.hpp"
#include "ping_me/sample.hpp"

namespace {

using namespace ping_me;
using condition::Color;
using condition::Kind;

// Phrases, pictures and samples made by hand go through the parser, the picture fingerprints and
// the decision core. A parsed condition and a first sample make a Core. Its local check compares
// later samples with what it has seen and says met, not yet or ask; after an ask, the model's
// answer goes to record, and remembered gives that verdict back for the same sample. A Core
// changes with these calls, so their order in a test matters.
struct ParseCase {
  std::string input;
  Kind kind;
  std::string text = {};
  double value = 0;
  bool percent = false;
  Color color = Color::red;
};

TEST(Conditions, ParseAsTheUserMeantThem) {
  // Small differences decide the kind. "says red" is a colour, but with more words after it the
  // phrase is text to look for; "finishes" is done, but "finishes loading" is settling; a colon
  // after "reaches" turns it into a question for the model. Text to look for is lower-cased and
  // loses its quotes, while a question keeps the user's own words.
  const std::vector<ParseCase> cases = {
      {"Ping me when it says \u201CBuild succeeded\u201D.", Kind::says, "build succeeded"},
      {"when the download reaches 1,024.5 MB", Kind::reaches, "", 1024.5, false},
      {"hits 90 per cent", Kind::reaches, "", 90, true},
      {"reaches: 90", Kind::asks, "reaches: 90"},
      {"50%", Kind::reaches, "", 50, true},
      {"at least 3", Kind::reaches, "", 3, false},
      {"it", Kind::changes},
      {"ping me when this", Kind::changes},
      {"once that", Kind::changes},
      {"", Kind::changes},
      {"this one turns green", Kind::color, "", 0, false, Color::green},
      {"says red", Kind::color, "", 0, false, Color::red},
      {"says red alert on the left", Kind::says, "red alert on the left"},
      {"it shows up", Kind::changes},
      {"the spinner stops spinning", Kind::settles},
      {"finishes loading", Kind::settles},
      {"finishes", Kind::done},
      {"it's done, isn't it", Kind::done},
      {"says 50%", Kind::reaches, "", 50, true},
      {"passes", Kind::done},
      {"Tell me when the Quarterly Report Looks Ready For Review", Kind::asks,
       "Tell me when the Quarterly Report Looks Ready For Review"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto got = condition::parse(c.input);
    EXPECT_EQ(got.kind, c.kind);
    // The remaining members carry meaning for their own kinds only, so each is compared just for
    // those.
    if (c.kind == Kind::says || c.kind == Kind::asks) {
      EXPECT_EQ(got.text, c.text);
    }
    if (c.kind == Kind::reaches) {
      EXPECT_DOUBLE_EQ(got.value, c.value);
      EXPECT_EQ(got.percent, c.percent);
    }
    if (c.kind == Kind::color) {
      EXPECT_EQ(got.color, c.color);
    }
  }
}

TEST(Conditions, LabelsNumbersAndFinishing) {
  EXPECT_EQ(condition::parse("reaches 90%").label(), "reaches 90%");
  // Labels drop needless zeros, giving "0.5" and "1200", while the JSON below keeps 90.0 as a
  // floating-point number.
  EXPECT_EQ(condition::parse("reaches 0.5").label(), "reaches 0.5");
  EXPECT_EQ(condition::parse("reaches 1200").label(), "reaches 1200");
  EXPECT_EQ(condition::parse("says \"ok\"").label(), "says \u201Cok\u201D");
  EXPECT_EQ(models::json::dump(condition::parse("reaches 90%").to_json()),
            R"({"kind":"reaches","value":90.0,"percent":true})");
  // The percent sign counts even after a blank, and "3/3" is read as two separate numbers.
  auto n = condition::numbers("Progress: 100 % (3/3)");
  ASSERT_EQ(n.size(), 3u);
  EXPECT_EQ(n[0], std::make_pair(100.0, true));
  EXPECT_EQ(n[1], std::make_pair(3.0, false));
  // A run of ten digits is not taken as a number at all, while commas between groups are accepted.
  EXPECT_TRUE(condition::numbers("1234567890").empty());
  EXPECT_EQ(condition::numbers("1,234,567")[0].first, 1234567);
  EXPECT_TRUE(condition::says_done("Progress: 100 % (3/3)"));
  // "ready" is there, but the "not" before it keeps the text from counting as finished.
  EXPECT_FALSE(condition::says_done("not ready yet"));
  EXPECT_EQ(condition::plain_words("Build: DONE!"), "build done");
}

TEST(Fingerprints, HashesThumbsAndColours) {
  using ping_me_fakes::solid;
  auto uniform = pixels::print(solid(30, 30, 90, 90, 90));
  // With no difference in brightness between neighbours, no bit of the hash is set.
  EXPECT_EQ(uniform.hash, 0u);
  EXPECT_TRUE(std::all_of(uniform.thumb.begin(), uniform.thumb.end(),
                          [&](uint8_t b) { return b == uniform.thumb[0]; }));
  // Brightness falls from 255 at the left to 77 at x = 89, so the byte never wraps. Each step to
  // the right is darker, and that sets all 64 bits: a bit marks a fall in brightness from left to
  // right.
  look::Picture gradient{90, 8, {}};
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 90; ++x)
      for (int c = 0; c < 3; ++c) gradient.pixels.push_back(static_cast<uint8_t>(255 - x * 2));
  EXPECT_EQ(pixels::print(gradient).hash, ~uint64_t{0});

  struct ColourCase {
    uint8_t r, g, b;
    int bucket;  // -1: counted nowhere
  };
  // Grey has a bucket of its own, the last one. Black and white fall in none, so all eight shares
  // are zero for them.
  for (const auto& c : std::vector<ColourCase>{{255, 0, 0, 0},
                                               {255, 128, 0, 1},
                                               {128, 128, 128, 7},
                                               {0, 0, 0, -1},
                                               {255, 255, 255, -1}}) {
    auto shares = pixels::colors(solid(4, 4, c.r, c.g, c.b));
    for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(shares[k], k == c.bucket ? 1.0f : 0.0f) << k;
  }
  auto big = pixels::jpeg(solid(1000, 500, 10, 20, 30), 512, 75);
  ASSERT_TRUE(big);
  // The longer side is brought down to the limit and the other follows: 1000 by 500 becomes 512 by
  // 256.
  EXPECT_EQ(big->width, 512u);
  EXPECT_EQ(big->height, 256u);
  EXPECT_TRUE(big->dataUrl.starts_with("data:image/jpeg;base64,"));
  // A picture already within the limit keeps its size; it is never enlarged to 320.
  EXPECT_EQ(pixels::jpeg(solid(300, 200, 1, 2, 3), 320, 80)->width, 300u);

  // Scaled, a picture still shows the part of the screen it showed.
  look::Picture wide = solid(200, 100, 1, 2, 3);
  wide.area = platform::Rect{1440, 0, 100, 50};
  const look::Picture half = pixels::scale(wide, 100, 50);
  EXPECT_EQ(half.width, 100u);
  EXPECT_EQ(half.area, wide.area);
}

TEST(Samples, ValueLabelsAndTheWindowUnderAPoint) {
  auto label = [](std::optional<Number> n, std::optional<std::string> t) {
    Sample s;
    s.number = n;
    s.text = t;
    return value_label(s);
  };
  // Number holds the low end, the high end and the value. 30 between 0 and 60 is a half, so it
  // shows as 50%.
  EXPECT_EQ(label(Number{0, 60, 30}, {}), "50%");
  EXPECT_EQ(label(Number{{}, {}, 7}, {}), "7");
  // A range from 0 to 0 has no width to divide by, so the plain value is shown, with two decimals
  // because it is not whole.
  EXPECT_EQ(label(Number{0, 0, 2.5}, {}), "2.50");
  EXPECT_EQ(label({}, "Build  passed"), "Build passed");
  EXPECT_EQ(label({}, std::string(100, 'a')), std::string(80, 'a') + "\u2026");
  EXPECT_EQ(label({}, {}), std::nullopt);

  // All three windows cover the same square. The first is passed over because 9999 is in the list
  // to skip, the second because of its 0.01, and the third is found.
  std::vector<native::Win> wins{{"Own", {0, 0, 100, 100}, 1, 1, 9999, 0},
                                {"Faint", {0, 0, 100, 100}, 0.01, 2, 5, 0},
                                {"App", {0, 0, 100, 100}, 1, 3, 6, 0}};
  EXPECT_EQ(window_at(wins, {9999}, 50, 50)->id, 3u);
  // The right and bottom edges lie outside a window: 100 is already past one that starts at 0 and
  // is 100 wide.
  EXPECT_FALSE(window_at(wins, {9999}, 100, 50));
  EXPECT_FALSE(window_at(wins, {9999}, 50, 100));
}

// The sample has a fingerprint but no number, text or colours, so decisions on it rest on the
// picture alone.
Sample print_of(const look::Picture& p) {
  Sample s;
  s.print = pixels::print(p);
  return s;
}

TEST(DecisionCore, LocalDecisionsByKind) {
  using ping_me_fakes::halves;
  using ping_me_fakes::solid;
  const Sample blank = print_of(solid(40, 20, 200, 200, 200));
  const Sample split = print_of(halves(40, 20, 0, 255));

  Core changes(condition::parse("changes"), blank);
  EXPECT_EQ(changes.local(blank), Local::not_yet);
  EXPECT_EQ(changes.local(split), Local::met);

  // Settling takes a change and then two samples alike. The two blank samples do not count, the
  // first split one is the change, and the second split one meets the condition.
  Core settles(condition::parse("stops changing"), blank);
  EXPECT_EQ(settles.local(blank), Local::not_yet);
  EXPECT_EQ(settles.local(blank), Local::not_yet) << "an area that never changed never settles";
  EXPECT_EQ(settles.local(split), Local::not_yet);
  EXPECT_EQ(settles.local(split), Local::met);

  auto shares = [](float green) {
    Sample s;
    s.print = pixels::Print{};
    s.colors = std::array<float, 8>{};
    (*s.colors)[3] = green;
    return s;
  };
  // The share is judged against the first sample. Starting from 0.02, a rise to 0.07 is too little
  // and a rise to 0.09 is enough.
  Core colour(condition::parse("turns green"), shares(0.02f));
  EXPECT_EQ(colour.local(shares(0.07f)), Local::not_yet);
  EXPECT_EQ(colour.local(shares(0.09f)), Local::met);
  // The colour is there from the start, which is reported as already true rather than as a change
  // to wait for.
  EXPECT_TRUE(Core(condition::parse("turns green"), shares(0.4f)).already());

  auto number = [](double v, std::optional<double> lo, std::optional<double> hi) {
    Sample s;
    s.number = Number{lo, hi, v};
    return s;
  };
  // A percentage is measured along the sample's own range: 180 between 0 and 200 is 90%.
  EXPECT_EQ(Core(condition::parse("reaches 90%"), number(0, 0, 200)).local(number(180, 0, 200)),
            Local::met);
  EXPECT_EQ(Core(condition::parse("reaches 90"), number(0, 0, 200)).local(number(180, 0, 200)),
            Local::met);
  // 199 of 200 is 99.5%, and that is near enough to count as finished. The check for 100% below is
  // stricter and refuses "99.5%".
  EXPECT_EQ(Core(condition::parse("finishes"), number(0, 0, 200)).local(number(199, 0, 200)),
            Local::met);
  auto text = [](std::string t) {
    Sample s;
    s.text = t;
    return s;
  };
  Core hundred(condition::parse("reaches 100%"), text("0%"));
  EXPECT_EQ(hundred.local(text("99.5%")), Local::not_yet);
  // A bare 100 does not meet a condition given in percent when no range says what it is a part of.
  EXPECT_EQ(hundred.local(text("100")), Local::not_yet);
  EXPECT_EQ(hundred.local(text("100%")), Local::met);
  // Questions go to the model even when the sample is the same as the first one.
  EXPECT_EQ(
      Core(condition::parse("asks whether the chart looks like a cat today"), blank).local(blank),
      Local::ask);
}

TEST(DecisionCore, ModelChecksAreRememberedCountedAndFallenBackFrom) {
  const Sample first = print_of(ping_me_fakes::solid(40, 20, 200, 200, 200));
  // The picture is unchanged and the text holds "done" behind a "not", so the core cannot decide
  // by itself and has to ask.
  Sample done = first;
  done.text = "not done yet";
  Core core(condition::parse("finishes"), first);
  EXPECT_EQ(core.local(done), Local::ask);
  // Nothing has been recorded for this sample yet. After the next call the same sample gets its
  // verdict without another check.
  EXPECT_EQ(core.remembered(done), Verdict::undecided);
  EXPECT_EQ(core.record(done, Answer{false, "still going"}, 1000), Verdict::not_met);
  EXPECT_EQ(core.remembered(done), Verdict::not_met);
  EXPECT_EQ(core.seen, "still going");

  // No answer at all counts as a failure and leaves the matter open; it is not taken as a "no".
  EXPECT_EQ(core.record(done, std::nullopt, 2000), Verdict::undecided);
  EXPECT_EQ(core.failures, 1u);
  EXPECT_EQ(core.record(done, Answer{true, ""}, 3000), Verdict::met);
  EXPECT_EQ(core.failures, 0u) << "an answer resets the failures";
  EXPECT_FALSE(core.already_by_model(first)) << "more than one check was made";
  // The answer at 3000 set the count back to zero, so these are two failures in a row. By then the
  // core stops relying on the model: it leaves a note and works on as if asked to wait until the
  // area settles.
  core.record(done, std::nullopt, 4000);
  core.record(done, std::nullopt, 5000);
  EXPECT_EQ(core.note, kChecksFailing);
  EXPECT_EQ(core.working.kind, Kind::settles);

  // A fresh core with a single check, made on its first sample and answered yes, means that the
  // condition held before the watch began.
  Core once(condition::parse("finishes"), first);
  once.record(first, Answer{true, ""}, 1);
  EXPECT_TRUE(once.already_by_model(first));
}

}  // namespace
