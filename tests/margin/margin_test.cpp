// Pinned notes: the text rules, trigger reading, matching, the notes file, and the routes over a
// screen set by hand and the fake model service.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "margin/margin.hpp"
#include "margin/parse.hpp"
#include "margin/routes.hpp"
#include "margin/words.hpp"
#include "models/json.hpp"
#include "support/fake_model_service.hpp"
#include "support/model_client_fixture.hpp"
#include "support/model_replies.hpp"
#include "support/route_harness.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace margin;
using models::json::Value;
using testing_support::replies::answer_body;
namespace fs = std::filesystem;

// Turns literals into the vector of strings the word functions return, so the two can be compared
// directly.
std::vector<std::string> W(std::initializer_list<const char*> l) {
  return {l.begin(), l.end()};
}

TEST(NoteWords, WordsPlacesHostsAndDomains) {
  // The long dash and the dot separate words just as a blank does, and the words come out in lower
  // case.
  EXPECT_EQ(words("Q3 Budget\u2014final.xlsx"), W({"q3", "budget", "final", "xlsx"}));
  EXPECT_EQ(collect_words("Save-As\u2026 (2)"), W({"save", "as", "2"}));
  // Lower-casing reaches accented letters too, not just ASCII.
  EXPECT_EQ(collect_words("\u00C9T\u00C9 2024"), W({"\u00E9t\u00E9", "2024"}));
  EXPECT_TRUE(collect_words("---").empty());
  EXPECT_EQ(place_words("when I open the Q3 budget file"), W({"q3", "budget"}));
  EXPECT_EQ(place_words("at some point when the tracker loads"), W({"tracker"}));
  EXPECT_EQ(place_words("whenever my inbox is open"), W({"inbox"}));
  // A single letter is dropped, but a single digit is kept because it can tell two places apart.
  EXPECT_EQ(saved_place_words("launch x 7"), W({"launch", "7"}));
  EXPECT_EQ(host_of("https://me@WWW.Example.COM:8080/a?b"), "example.com");
  EXPECT_FALSE(host_of("https://localhost/"));
  EXPECT_FALSE(host_of("example.com"));
  // Punctuation after the domain is cut off. The last label has to be letters and more than one of
  // them, which is why "c0m" and "c" fail.
  EXPECT_EQ(domain("example.org!!"), "example.org");
  EXPECT_FALSE(domain("example.c0m"));
  EXPECT_FALSE(domain("example.c"));
  EXPECT_TRUE(is_browser("  COM.google.chromeBeta "));
  EXPECT_FALSE(is_browser("com.apple.mail"));
  // %20 is decoded to a blank, while %zz is not a valid escape and stays as it was written.
  EXPECT_EQ(document_path("file:///Users/a/My%20Plan%zz.txt"), "/Users/a/My Plan%zz.txt");
  // The label is added to the role in lower case. A label with no words in it, such as "--",
  // leaves the role on its own.
  EXPECT_EQ(path_step("AXGroup", "Billing Details"), "AXGroup:billing details");
  EXPECT_EQ(path_step("AXGroup", "--"), "AXGroup");
  EXPECT_EQ(tidy("  a   b\t", 10), "a b");
}

TEST(NoteTexts, LimitsOfTextAndWhen) {
  // There are two bounds here. The raw text may be 1,120 long (280 + 840) and what is left after
  // trimming may be 280. One more blank breaks the first bound even though the trimmed text would
  // fit.
  EXPECT_EQ(note_text(std::string(280, 'a') + std::string(840, ' ')).value(),
            std::string(280, 'a'));
  EXPECT_FALSE(note_text(std::string(280, 'a') + std::string(841, ' ')));
  // 300 letters are within the raw bound, so this refusal comes from the trimmed length.
  EXPECT_EQ(note_text(std::string(300, 'a')).error().message, kNoteTooLong);
  EXPECT_EQ(note_text(" \t").error().message, kSayWhat);
  EXPECT_TRUE(when_text(std::string(160, 'a')));
  EXPECT_EQ(when_text(std::string(161, 'a')).error().message, kWhenTooLong);
}

TEST(Triggers, LocalRules) {
  struct Case {
    std::string when;
    std::optional<Trigger> trigger;  // none: refused
    Repeat repeat = Repeat::once;
  };
  // A clock time, a day or a meeting refuses the phrase even when it also names something to open,
  // as in "my 5pm notes". Quotes and a trailing comma are not part of a domain. "whenever" and
  // "each time" make the note repeat, and a plain "on" shows it once. A place trigger keeps the
  // phrase without its article, "q3 budget sheet", and not a list of words.
  const std::vector<Case> cases = {
      {"at 5:30", {}},
      {"tomorrow morning", {}},
      {"in 10 minutes", {}},
      {"before my standup meeting", {}},
      {"whenever I open my 5pm notes", {}},
      {"standup starts", {}},
      {"on \u201Cexample.org\u201D", Trigger{When::site, "example.org"}},
      {"on example.org, please", Trigger{When::site, "example.org"}},
      {"whenever I'm in the q3 budget sheet", Trigger{When::place, "q3 budget sheet"},
       Repeat::always},
      {"each time the standup notes open", Trigger{When::place, "standup notes"}, Repeat::always},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    auto got = parse::local(c.when);
    if (!c.trigger) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message, parse::kUnsupported);
      // A refused phrase has no trigger to compare, so the checks below must not be reached.
      continue;
    }
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->trigger, *c.trigger);
    EXPECT_EQ(got->repeat, c.repeat);
  }
  // The word alone is no schedule; "standup starts" above is.
  EXPECT_FALSE(parse::scheduled("standup"));
  EXPECT_TRUE(parse::vague("when it is ready"));

  // Lower-casing can lengthen a word ("İ" becomes two characters): a trigger a note could not
  // hold is refused like a "when" that is too long, not handed on to the store.
  std::string dotted;
  // One hundred of these letters become two hundred characters once lower-cased.
  for (int i = 0; i < 100; ++i) dotted += "İ";
  auto too_long = parse::local("in the " + dotted + " sheet");
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().status, 400);
  EXPECT_EQ(too_long.error().message, kWhenTooLong);
}

TEST(Triggers, ModelAnswers) {
  // Wraps the inner text as the model service would send it, so parse::read has to unpack the
  // whole reply and check its status before it reaches the trigger.
  auto read = [](const std::string& inner, std::string status = "completed") {
    return parse::read(*models::json::parse(answer_body(inner, status)));
  };
  auto app = read(R"({"kind":"app","value":" Figma ","repeat":"always"})");
  // There are two layers to test. The outer one says whether the answer could be used, and the
  // inner one whether it holds a trigger. The blanks around " Figma " are trimmed on the way.
  ASSERT_TRUE(app && *app);
  EXPECT_EQ((*app)->trigger, (Trigger{When::app, "Figma"}));
  EXPECT_EQ((*app)->repeat, Repeat::always);
  auto unsupported = read(R"({"kind":"unsupported","value":"","repeat":"once"})");
  // "unsupported" is a usable answer that holds no trigger, so the outer layer succeeds and the
  // inner one is empty.
  ASSERT_TRUE(unsupported);
  EXPECT_FALSE(*unsupported);
  std::string dotted;
  for (int i = 0; i < 100; ++i) dotted += "İ";
  // These answers break the agreed form: a site that is no domain, text that is not JSON, a value
  // too long once lower-cased, a missing repeat, an unknown kind and a member given twice. They
  // give 503 and not 400, because the fault lies in the model's answer and not in what the user
  // typed.
  for (const std::string& bad : std::vector<std::string>{
           R"({"kind":"site","value":"not a domain","repeat":"once"})", R"(not json)",
           R"({"kind":"place","value":")" + dotted + R"(","repeat":"once"})",
           R"({"kind":"app","value":"Figma"})",
           R"({"kind":"calendar","value":"x","repeat":"once"})",
           R"({"kind":"app","value":"Figma","repeat":"once","repeat":"always"})"}) {
    auto got = read(bad);
    ASSERT_FALSE(got) << bad;
    EXPECT_EQ(got.error().status, 503);
  }
  // The inner text is well formed here; the status alone is enough to refuse it.
  EXPECT_FALSE(read(R"({"kind":"app","value":"Figma","repeat":"once"})", "incomplete"));
  auto body = parse::body("gpt-6-luna", "when I \"open\" Figma");
  // The phrase travels as a JSON string inside the message text, so quotes in it are escaped and
  // do not end it early.
  EXPECT_EQ(body["input"][0]["content"][0]["text"], R"({"moment":"when I \"open\" Figma"})");
  EXPECT_EQ(body["reasoning"]["effort"], "low");
  // The reasoning member depends on the model: it is sent for the first name and left out for this
  // one.
  EXPECT_FALSE(parse::body("o4", "x").contains("reasoning"));
}

// Gives each test the same window to start from: a title that yields the words q3 and budget, and
// a frame of 1000 by 800 that makes relative places easy to work out. Tests overwrite the fields
// they care about.
Front front_of(std::string app_id, std::string name) {
  Front f;
  f.appId = std::move(app_id);
  f.appName = std::move(name);
  f.title = "Q3 Budget.xlsx";
  f.frame = Frame{0, 0, 1000, 800};
  f.windowHash = 77;
  f.pid = 501;
  return f;
}

TEST(Matching, TriggersAnchorsAndSignatures) {
  Front f = front_of("com.figma.Desktop", "Figma Beta");
  // "figma" matches and "fig" does not, so part of a word is not enough. The app id matches in
  // either case of letters.
  EXPECT_TRUE(trigger_matches({When::app, "figma"}, f));
  EXPECT_TRUE(trigger_matches({When::app, "COM.FIGMA.DESKTOP"}, f));
  EXPECT_FALSE(trigger_matches({When::app, "fig"}, f));
  // The words may come in another order than in the title, "Q3 Budget.xlsx".
  EXPECT_TRUE(trigger_matches({When::place, "budget q3"}, f));
  // No host is set yet, so a site trigger has nothing to match.
  EXPECT_FALSE(trigger_matches({When::site, "example.org"}, f));
  f.host = "docs.example.org";
  EXPECT_TRUE(trigger_matches({When::site, "example.org"}, f));
  // A subdomain matches because a dot comes before the domain. This host ends in the same letters
  // without that dot, so a plain comparison of endings would be wrong.
  f.host = "badexample.org";
  EXPECT_FALSE(trigger_matches({When::site, "example.org"}, f));

  Pointed p{"com.figma.Desktop",
            "Figma",
            "Q3 Budget",
            "AXButton",
            "Share",
            {"AXToolbar"},
            Frame{300, 100, 60, 20},
            Frame{0, 0, 900, 800}};
  Anchor a = anchor_from(p).value();
  EXPECT_EQ(a.titleWords, W({"q3", "budget"}));
  // The place is the centre of the control as a share of its window, rounded to four decimals:
  // (300 + 30) / 900 = 0.3667. Being relative, it still means something after the window is moved
  // or resized.
  EXPECT_DOUBLE_EQ(a.rel.x, 0.3667);
  // 855 of 900 and 760 of 800 are both 95 percent, which counts as pointing at the whole window.
  // With the height at 400 the control is only as wide as that, and it is accepted.
  p.frame = Frame{0, 0, 855, 760};
  EXPECT_EQ(anchor_from(p).error().message, kWholeWindow);
  p.frame = Frame{0, 0, 855, 400};
  EXPECT_TRUE(anchor_from(p));

  // The first control has its centre at (530, 510). The other two have theirs at (330, 110),
  // exactly where the anchor was taken, so index 1 wins over 0 by distance and over 2 by order.
  std::vector<Seen> controls{{"AXButton", "Share", {"AXToolbar"}, Frame{500, 500, 60, 20}},
                             {"AXButton", "Share", {"AXToolbar"}, Frame{300, 100, 60, 20}},
                             {"AXButton", "Share", {"AXToolbar"}, Frame{300, 100, 60, 20}}};
  Front g = front_of("com.figma.Desktop", "Figma");
  // The window gets the size the anchor was taken in, so relative places turn back into the same
  // points.
  g.frame = Frame{0, 0, 900, 800};
  EXPECT_EQ(locate(a, g, controls), 1u) << "the nearer one, and the earlier of two equals";
  Anchor unlabelled = a;
  unlabelled.label = "";
  // Role and path agree with the anchor, but the centre is at about (0.92, 0.89) of the window and
  // the anchor at (0.37, 0.14). Without a label that is too far to be taken for the same control.
  std::vector<Seen> far{{"AXButton", "", {"AXToolbar"}, Frame{800, 700, 60, 20}}};
  EXPECT_FALSE(locate(unlabelled, g, far));

  // The keys are random, so the value itself cannot be written down in a test. What can be checked
  // is its length, that equal input repeats it, and that another number or another title changes
  // it.
  const auto keys = SignatureKeys::random();
  const std::string s = signature(g, 1, keys);
  EXPECT_EQ(s.size(), 16u);
  EXPECT_EQ(signature(g, 1, keys), s);
  EXPECT_NE(signature(g, 2, keys), s);
  g.title = "Other";
  EXPECT_NE(signature(g, 1, keys), s);
}

// Which of the controls of its role an anchor finds. A sole control its label fits is the answer
// wherever it is; between several, the place, the containers and the closeness of the labels
// decide, and the earlier of two equals is kept. An anchor with no label finds a blank control only
// near its place and on its path.
TEST(Matching, TheControlAnAnchorFindsAmongSeveral) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Frame here{270, 90, 60, 20};  // centred where the anchor was, at (300, 100)
  const Frame far{900, 700, 60, 20};
  struct Case {
    const char* what;
    std::string label;
    std::vector<Seen> controls;
    // Index into `controls`, or nothing when no control should be found.
    std::optional<size_t> found;
    std::vector<std::string> path = {};
    // The centre of `here` in the default window: 300 / 1000 and 100 / 800, with its size as 60 /
    // 1000 and 20 / 800.
    Frame rel{0.3, 0.125, 0.06, 0.025};
    Frame window{0, 0, 1000, 800};
  };
  // A NaN centre compares false with every number, so distance cannot rank the controls and only
  // labels, containers and order are left.
  const Frame nowhere{nan, nan, 0.06, 0.025};
  // In the "Save As" case the right control has its centre at (400, 150), away from the anchor's
  // (300, 100), and still beats "Save As Copy" standing exactly there: an equal label outweighs
  // that much distance. In the nearer blank case the centres are (360, 130) and (305, 102), and
  // the label of a single blank counts as no label. A control of zero width is skipped even though
  // it stands closer.
  const std::vector<Case> cases = {
      {"one that fits, far from its place",
       "Share",
       {{"AXButton", "Export", {}, here}, {"AXButton", "Share", {}, far}},
       1},
      {"one that fits, with no place to compare",
       "Share",
       {{"AXButton", "Share", {}, far}},
       0,
       {},
       nowhere},
      {"the nearer of two",
       "Share",
       {{"AXButton", "Share", {}, far}, {"AXButton", "Share", {}, here}},
       1},
      {"the earlier of two equals",
       "Share",
       {{"AXButton", "Share", {}, here}, {"AXButton", "Share", {}, here}},
       0},
      {"the earlier of two with no place to compare",
       "Share",
       {{"AXButton", "Share", {}, far}, {"AXButton", "Share", {}, here}},
       0,
       {},
       nowhere},
      {"the one on the anchor's path",
       "Share",
       {{"AXButton", "Share", {}, here}, {"AXButton", "Share", {"AXToolbar"}, here}},
       1,
       {"AXToolbar"}},
      {"the same label over a nearer one that only fits",
       "Save As",
       {{"AXButton", "Save As Copy", {}, here}, {"AXButton", "Save As", {}, {370, 140, 60, 20}}},
       1},
      {"one whose frame cannot be used is passed over",
       "Share",
       {{"AXButton", "Share", {}, {270, 90, 0, 20}}, {"AXButton", "Share", {}, far}},
       1},
      {"none of its role", "Share", {{"AXLink", "Share", {}, here}}, std::nullopt},
      {"none that fits",
       "Share",
       {{"AXButton", "Export", {}, here}, {"AXButton", "", {}, here}},
       std::nullopt},
      {"a window that cannot be placed",
       "Share",
       {{"AXButton", "Share", {}, here}},
       std::nullopt,
       {},
       {0.3, 0.125, 0.06, 0.025},
       {0, 0, 0, 800}},
      {"no label: the blank one",
       "",
       {{"AXButton", "Share", {}, here}, {"AXButton", "", {}, {280, 95, 60, 20}}},
       1},
      {"no label: the nearer blank one",
       "",
       {{"AXButton", "", {}, {330, 120, 60, 20}}, {"AXButton", " ", {}, {275, 92, 60, 20}}},
       1},
      {"no label: a blank one too far", "", {{"AXButton", "", {}, far}}, std::nullopt},
      {"no label: a blank one on another path",
       "",
       {{"AXButton", "", {"AXSheet:save"}, here}},
       std::nullopt,
       {"AXToolbar"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built by hand and not through anchor_from, so a case can give a place that no pointed
    // control would produce.
    const Anchor a{"com.figma.Desktop", "Figma", {"q3"}, "AXButton", c.label, c.path, c.rel};
    Front f = front_of("com.figma.Desktop", "Figma");
    f.frame = c.window;
    EXPECT_EQ(locate(a, f, c.controls), c.found);
  }
}

// `extra` goes inside the object after the trigger and needs its own leading comma. It can add an
// unknown member or repeat one that is already there.
std::string note_json(const std::string& id, const std::string& extra = "") {
  return R"({"id":")" + id +
         R"(","text":"Hello","createdAt":5,"trigger":{"kind":"app","value":"Figma"})" + extra + "}";
}

void write(const fs::path& p, const std::string& s) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // file is complete before a store opens it.
  std::ofstream(p, std::ios::binary) << s;
}

TEST(NotesFile, OpensWhatItCanAndKeepsTheRest) {
  testing_support::TempDir dir;
  const fs::path file = dir.path() / "margin-notes.json";
  // The first three entries are each refused for a reason of their own: an id with an underscore,
  // an unknown member, and an anchor together with a trigger.
  std::string text =
      "[" + note_json("bad_id") + "," + note_json("x", R"(,"extra":1)") + "," +
      R"({"id":"both","text":"Hi","createdAt":1,"anchor":{"appId":"a","appName":"b","role":"AXButton","rel":{"x":0,"y":0,"width":1,"height":1}},"trigger":{"kind":"app","value":"F"}})";
  // With these the file holds 153 entries, 150 of them good, against a store that keeps 100.
  for (int i = 0; i < 150; ++i) text += "," + note_json("n" + std::to_string(i));
  text += "]";
  write(file, text);
  auto store = Store::open(dir.path());
  ASSERT_EQ(store->list().size(), 100u);
  // The refused entries take up no room, so the hundred kept start at n0 and the last fifty are
  // left out.
  EXPECT_EQ(store->list()[0].id, "n0");
  // A full store refuses the add, which is why the removal below is the first change that rewrites
  // the file.
  EXPECT_EQ(store->add(store->list()[0]).error().message, kStoreFull);
  ASSERT_TRUE(store->remove("n0").value());
  EXPECT_EQ(store->generation(), 2u);
  // The iterator needs a stream it can take by reference, and dereferencing the pointer gives one.
  // The stream lives until the whole expression is done, which is after the text has been read.
  auto reread = models::json::parse(
      std::string(std::istreambuf_iterator<char>(*std::make_unique<std::ifstream>(file)), {}));
  ASSERT_TRUE(reread);
  // One hundred loaded less the one removed. The entries left out at loading do not return to the
  // file.
  EXPECT_EQ(reread->size(), 99u);
  // A note that was made without a "when" is written without the member.
  EXPECT_FALSE((*reread)[0].contains("when"));
  bool copied = false;
  // Only the start of the name is compared, since what follows the dash is not fixed.
  for (const auto& e : fs::directory_iterator(dir.path()))
    copied = copied || e.path().filename().string().starts_with("margin-notes.json.unreadable-");
  EXPECT_TRUE(copied) << "a file that loaded with losses is copied aside before it is rewritten";
}

TEST(NotesFile, DamagedFilesMoveAside) {
  testing_support::TempDir dir;
  const fs::path file = dir.path() / "margin-notes.json";
  // This is valid JSON, but the top level must be an array, so the file counts as damaged.
  write(file, R"({"not":"an array"})");
  auto store = Store::open(dir.path());
  EXPECT_TRUE(store->list().empty());
  // Damaged is not the same as unreadable. The file could be read and held no notes, so an empty
  // list is a truthful answer, while the links tested further down report an error.
  EXPECT_FALSE(store->unreadable());
  auto note = new_note("Hi", std::nullopt, Trigger{When::app, "Figma"}, Repeat::once, "", 9);
  ASSERT_TRUE(store->add(*note));
  // The add has to write a new array holding just this note, with nothing left of the old content.
  auto saved = models::json::parse(
      std::string(std::istreambuf_iterator<char>(*std::make_unique<std::ifstream>(file)), {}));
  ASSERT_TRUE(saved && saved->is_array());
  EXPECT_EQ(saved->size(), 1u);

  // One byte past the size limit. Opening still gives a store, only an empty one.
  write(file, std::string(kFileLimit + 1, ' '));
  EXPECT_TRUE(Store::open(dir.path())->list().empty());
}

TEST(NotesFile, AnEntryThatGivesAMemberTwiceIsDroppedAndTheOthersStay) {
  testing_support::TempDir dir;
  const fs::path file = dir.path() / "margin-notes.json";
  // The repeated member is inside the anchor here, so the check for doubles has to look into
  // nested objects and not just at the top of an entry.
  const std::string anchored =
      R"({"id":"nested","text":"Hi","createdAt":1,"anchor":{"appId":"a","appName":"b",)"
      R"("role":"AXButton","role":"AXLink","rel":{"x":0,"y":0,"width":1,"height":1}}})";
  // The first entry has two texts, "Hello" and "Later". Taking either one would be a guess, so the
  // entry goes and its neighbour stays.
  write(file, "[" + note_json("twice", R"(,"text":"Later")") + "," + note_json("kept") + "," +
                  anchored + "]");
  auto store = Store::open(dir.path());
  ASSERT_EQ(store->list().size(), 1u);
  EXPECT_EQ(store->list()[0].id, "kept");
  EXPECT_EQ(store->list()[0].text, "Hello");
}

// Stands in for the screen. A test sets what is in front and reads back which controls the code
// asked for, so matching can be tested without a real window.
class FakeEyes final : public Eyes {
 public:
  // What trusted() answers; when false, a check reports that the screen may not be read.
  bool ok = true;
  // Empty means that nothing is in front.
  std::optional<Front> shown;
  int walks = 0;
  Wanted last_wanted;
  bool trusted() override { return ok; }
  std::optional<Front> front(const std::function<Wanted(const Front&)>& wants) override {
    if (!shown) return std::nullopt;
    // An own window is returned before `wants` is called, so it leaves last_wanted and the count
    // of walks as they were.
    if (shown->own) return shown;
    last_wanted = wants(*shown);
    // A walk is counted only when roles are asked for, because without them there are no controls
    // to look for.
    if (!last_wanted.roles.empty()) ++walks;
    return shown;
  }
  // The point is ignored and the same Share button comes back each time. A refusal of a pointer
  // position therefore has to come from the code in front of this call.
  models::Result<Pointed> pointed(double, double) override {
    return Pointed{
        "com.figma.Desktop",  "Figma", "Q3", "AXButton", "Share", {}, Frame{300, 100, 60, 20},
        Frame{0, 0, 900, 800}};
  }
};

class Routes : public testing::Test {
 protected:
  // Makes a new Margin over the same folder and eyes, as a restart would. A harness is built from
  // margin_ as it is at that moment, so a test asks for a new one after calling this again.
  void open() { margin_ = std::make_shared<Margin>(Store::open(dir_.path()), eyes_); }
  testing_support::RouteHarness harness(bool with_model = true) {
    app::AppState state{.margin = margin_};
    // Without a provider, a phrase can only be settled by the local rules.
    if (with_model) state.provider = provider_;
    return testing_support::RouteHarness(state, margin::routes());
  }
  // The body must be JSON, as the parse result is used without a check.
  Value body(const http::Response& r) { return *models::json::parse(r.body); }

  testing_support::TempDir dir_;
  std::shared_ptr<FakeEyes> eyes_ = std::make_shared<FakeEyes>();
  std::shared_ptr<Margin> margin_;
  testing_support::FakeModelService fake_;
  testing_support::TestLedger ledger_;
  // Declared after the fake service and the ledger because it is built from them.
  std::shared_ptr<const provider::OpenAi> provider_ =
      std::make_shared<const provider::OpenAi>(testing_support::direct(fake_, ledger_));
};

TEST_F(Routes, AddedNotesShowWhenTheirAppIsInFrontAndSurviveAReopen) {
  open();
  auto h = harness();
  Value empty = body(h.post("/margin/check", "{}"));
  EXPECT_EQ(empty["signature"], "empty-1");
  fake_.script("/v1/responses",
               testing_support::ScriptedAnswer::json(
                   200, answer_body(R"({"kind":"app","value":"Figma","repeat":"always"})")));
  auto added = h.post("/margin/add", R"({"text":"Export at 2x","when":"when I open Figma"})");
  ASSERT_EQ(added.status, 200) << added.body;
  EXPECT_EQ(body(added)["parsedBy"], "model");
  const auto requests = fake_.requests();
  // One add costs one call to the model, and the check before it cost none.
  ASSERT_EQ(requests.size(), 1u);
  auto sent = *models::json::parse(requests[0].body);
  EXPECT_EQ(sent["text"]["format"]["name"], "margin_trigger");

  eyes_->shown = front_of("com.figma.Desktop", "Figma");
  Value shown = body(h.post("/margin/check", "{}"));
  ASSERT_EQ(shown["notes"].size(), 1u);
  EXPECT_EQ(shown["notes"][0]["text"], "Export at 2x");
  EXPECT_EQ(shown["notes"][0]["repeat"], "always");
  const std::string sig = shown["signature"];
  // A caller that sends back the signature it holds is told that nothing changed and gets empty
  // lists, so it has to keep what it already shows.
  Value same = body(h.post("/margin/check", R"({"known":")" + sig + R"("})"));
  EXPECT_EQ(same["unchanged"], true);
  EXPECT_TRUE(same["notes"].empty());
  // `force` brings the full list even though the signature still matches.
  EXPECT_EQ(
      body(h.post("/margin/check", R"({"known":")" + sig + R"(","force":true})"))["notes"].size(),
      1u);

  open();  // the same data folder, as after a restart
  Value listed = body(harness().get("/margin/notes"));
  ASSERT_EQ(listed["notes"].size(), 1u);
  EXPECT_EQ(listed["max"], 100);
  EXPECT_EQ(listed["notes"][0]["trigger"]["value"], "Figma");
  // The note is found by its trigger again, so the trigger came back from the file and not just
  // the text.
  EXPECT_EQ(body(harness().post("/margin/check", "{}"))["notes"].size(), 1u);
}

TEST_F(Routes, RefusalsAndTheLocalRules) {
  open();
  // There is no model here: what the local rules cannot settle has to be refused.
  auto h = harness(false);
  struct Case {
    std::string path, body;
    int status;
    std::string message;
  };
  // "when it is ready" names no place and is answered by asking for one, while a clock time is
  // refused as unsupported. The id and the signature are 65 characters long, which is over their
  // limit. The pointer case is refused on its x alone, since the fake eyes would answer for that
  // point as well.
  const std::vector<Case> cases = {
      {"/margin/add", R"({"text":"x","when":"when it is ready"})", 400, parse::say_where()},
      {"/margin/add", R"({"text":"x","when":"at 5:30"})", 400, std::string(parse::kUnsupported)},
      {"/margin/add", R"({"text":" ","when":"Figma"})", 400, std::string(kSayWhat)},
      {"/margin/remove", R"({"id":")" + std::string(65, 'a') + R"("})", 400,
       std::string(kInvalidNoteId)},
      {"/margin/check", R"({"known":")" + std::string(65, 'a') + R"("})", 400,
       std::string(kInvalidCheck)},
      {"/margin/pin", R"({"text":"x","x":100000.5,"y":0})", 400, std::string(kPointerOutside)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto r = h.post(c.path, c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(body(r)["error"], c.message);
  }
  auto local = h.post("/margin/add", R"({"text":"Budget","when":"whenever the q3 budget opens"})");
  ASSERT_EQ(local.status, 200) << local.body;
  EXPECT_EQ(body(local)["parsedBy"], "local");
  EXPECT_EQ(body(local)["note"]["trigger"]["kind"], "place");
  // An id that is well formed but unknown is no error; the answer just says that nothing was
  // removed.
  EXPECT_EQ(body(h.post("/margin/remove", R"({"id":"nope"})"))["removed"], false);
  // The service stays untouched through the refusals and the note that was parsed locally.
  EXPECT_EQ(fake_.request_count(), 0u);

  auto pinned = h.post("/margin/pin", R"({"text":"Share here","x":330,"y":110})");
  ASSERT_EQ(pinned.status, 200) << pinned.body;
  EXPECT_EQ(body(pinned)["note"]["repeat"], "always");
  eyes_->shown = front_of("com.figma.Desktop", "Figma");
  // The same window size and the same button as the fake eyes gave when pinning, so the anchor
  // finds its control.
  eyes_->shown->frame = Frame{0, 0, 900, 800};
  eyes_->shown->controls = {{"AXButton", "Share", {}, Frame{300, 100, 60, 20}}};
  Value checked = body(h.post("/margin/check", "{}"));
  ASSERT_EQ(checked["pins"].size(), 1u);
  // Only the anchored note needs controls, so its role is the one asked for. The place note is
  // matched without them.
  EXPECT_EQ(eyes_->last_wanted.roles, W({"AXButton"}));
  eyes_->shown->controls.clear();
  // The app is in front but the button is gone, so the pin is counted instead of shown.
  EXPECT_EQ(body(h.post("/margin/check", R"({"force":true})"))["elsewhere"], 1);
  eyes_->ok = false;
  Value untrusted = body(h.post("/margin/check", "{}"));
  EXPECT_EQ(untrusted["trusted"], false);
  EXPECT_EQ(untrusted["signature"], "");
}

// The whole body of a check, byte for byte: each list in store order with only its own notes,
// the anchored notes of other apps left out, the ones not found counted, and texts escaped.
TEST_F(Routes, TheCheckAnswersWithTheShownNotesInStoreOrder) {
  open();
  auto h = harness(false);
  // The centre works out to (330, 110) in the 1000 by 800 window, which is the middle of the
  // AXButton set below.
  auto anchored = [](std::string app, std::string role, std::string label) {
    return Anchor{std::move(app),
                  "Figma",
                  {"q3"},
                  std::move(role),
                  std::move(label),
                  {},
                  Frame{0.33, 0.1375, 0.06, 0.025}};
  };
  // Goes to the store directly, so a test can choose the anchor and trigger itself. The id is made
  // by new_note, which is why the expected body has to be put together from the returned ids.
  auto add = [&](std::string text, std::optional<Anchor> anchor, std::optional<Trigger> trigger,
                 Repeat repeat) {
    auto note = new_note(std::move(text), std::move(anchor), std::move(trigger), repeat, "", 9);
    EXPECT_TRUE(note);
    return margin_->store().add(*note).value().id;
  };
  const std::string shared = add("Share here", anchored("com.figma.Desktop", "AXButton", "share"),
                                 std::nullopt, Repeat::always);
  const std::string app =
      add("Export at 2x", std::nullopt, Trigger{When::app, "Figma"}, Repeat::always);
  // Its app is in front, but no control is called "export", so this is the one note counted in
  // `elsewhere`. The one anchored in another app is neither shown nor counted.
  add("Gone", anchored("com.figma.Desktop", "AXButton", "export"), std::nullopt, Repeat::always);
  add("Mail", std::nullopt, Trigger{When::app, "Mail"}, Repeat::once);
  add("Other app", anchored("com.apple.mail", "AXButton", "share"), std::nullopt, Repeat::always);
  const std::string place =
      add("Budget", std::nullopt, Trigger{When::place, "q3 budget"}, Repeat::once);
  add("Site", std::nullopt, Trigger{When::site, "example.org"}, Repeat::always);
  // Differs from the first pin in the case of its label. Both find the same button, so one control
  // can carry two pins.
  const std::string quoted =
      add("Say \"hi\" \u2014 \u00fcber", anchored("com.figma.Desktop", "AXButton", "Share"),
          std::nullopt, Repeat::always);

  eyes_->shown = front_of("com.figma.Desktop", "Figma");
  // The link comes first and has the right label but the wrong role. If it were taken, the pins
  // would have x at 600.
  eyes_->shown->controls = {{"AXLink", "Share", {}, Frame{600, 100, 60, 20}},
                            {"AXButton", "Share", {}, Frame{300, 100, 60, 20}}};
  auto r = h.post("/margin/check", R"({"force":true})");
  ASSERT_EQ(r.status, 200);
  const std::string sig = body(r)["signature"];
  // Coordinates are written as decimals even when they are whole numbers.
  const std::string frame = R"("frame":{"x":300.0,"y":100.0,"width":60.0,"height":20.0})";
  // Pins and notes are separate lists, each in the order the notes were added. Quotes in a text
  // are escaped, while the dash and the umlaut go out as they are.
  EXPECT_EQ(r.body,
            R"({"trusted":true,"own":false,"signature":")" + sig +
                R"(","unchanged":false,)"
                R"("window":{"x":0.0,"y":0.0,"width":1000.0,"height":800.0},)"
                R"("pins":[{"id":")" +
                shared + R"(","text":"Share here",)" + frame + R"(},{"id":")" + quoted +
                "\",\"text\":\"Say \\\"hi\\\" \u2014 \u00fcber\"," + frame + "}]," +
                R"("notes":[{"id":")" + app +
                R"(","text":"Export at 2x","repeat":"always","kind":"app","value":"Figma"},)"
                R"({"id":")" +
                place +
                R"(","text":"Budget","repeat":"once","kind":"place","value":"q3 budget"}],)"
                R"("elsewhere":1})");
  // The short answer leaves out the window and sets `elsewhere` to 0, so that 0 does not mean that
  // the lost note was found.
  EXPECT_EQ(h.post("/margin/check", R"({"known":")" + sig + R"("})").body,
            R"({"trusted":true,"own":false,"signature":")" + sig +
                R"(","unchanged":true,"pins":[],"notes":[],"elsewhere":0})");
}

// Each check matches the notes and the screen of its moment: a note added or removed, another
// app in front, a window that cannot be placed and a control that moved all show at the next
// check, whatever the checks before it found.
TEST_F(Routes, EachCheckFollowsTheNotesAndTheScreenOfItsMoment) {
  open();
  auto h = harness(false);
  auto add = [&](std::string text, std::optional<Anchor> anchor, std::optional<Trigger> trigger) {
    auto note =
        new_note(std::move(text), std::move(anchor), std::move(trigger), Repeat::always, "", 9);
    EXPECT_TRUE(note);
    return margin_->store().add(*note).value().id;
  };
  // The place is (300, 100) in the default window, the centre of the Share button below. Export
  // gets the same place although its button stands 100 further right, so it has to be found by its
  // label.
  auto pinned = [](std::string label) {
    return Anchor{"com.figma.Desktop",           "Figma", {"q3"}, "AXButton", std::move(label), {},
                  Frame{0.3, 0.125, 0.06, 0.025}};
  };
  const std::string share = add("Share here", pinned("Share"), std::nullopt);
  const std::string figma = add("In Figma", std::nullopt, Trigger{When::app, "Figma"});
  const std::string mail = add("In Mail", std::nullopt, Trigger{When::app, "Mail"});
  std::string exported;  // added on the way

  Front figma_front = front_of("com.figma.Desktop", "Figma");
  figma_front.controls = {{"AXButton", "Share", {}, Frame{270, 90, 60, 20}},
                          {"AXButton", "Export", {}, Frame{370, 90, 60, 20}}};
  // One change and what the next check must show. The ids are held as pointers because one of them
  // is only known after its step has run.
  struct Step {
    const char* what;
    std::function<void()> change;
    std::vector<const std::string*> pins;
    // The x of each pin's frame, in the order of `pins`.
    std::vector<double> pin_x;
    std::vector<const std::string*> notes;
    uint64_t elsewhere;
  };
  // The steps share one screen and one store and build on each other, so their order matters. With
  // Mail in front the Figma pin is not counted as elsewhere, since its app is not there. In the
  // last step only the name changes: the pins stay because they go by the app id, while the "Mail"
  // trigger matches the name.
  const std::vector<Step> steps = {
      {"Figma in front", [&] { eyes_->shown = figma_front; }, {&share}, {270}, {&figma}, 0},
      {"Mail in front",
       [&] { eyes_->shown = front_of("com.apple.mail", "Mail"); },
       {},
       {},
       {&mail},
       0},
      {"Figma again, its window with no size",
       [&] {
         // Starting from the full Figma front leaves the size as the only thing wrong. The pin
         // cannot be placed and is counted, but the app trigger needs no window and still shows.
         eyes_->shown = figma_front;
         eyes_->shown->frame = Frame{0, 0, 0, 0};
       },
       {},
       {},
       {&figma},
       1},
      {"the window back and the button moved",
       [&] {
         eyes_->shown = figma_front;
         // The pin must report 470, where the button is now, and not the place kept in its anchor.
         eyes_->shown->controls[0].frame = Frame{470, 90, 60, 20};
       },
       {&share},
       {470},
       {&figma},
       0},
      {"a note added",
       [&] { exported = add("Export here", pinned("Export"), std::nullopt); },
       {&share, &exported},
       {470, 370},
       {&figma},
       0},
      {"a note removed",
       [&] { EXPECT_TRUE(margin_->store().remove(figma).value()); },
       {&share, &exported},
       {470, 370},
       {},
       0},
      {"the app in front under another name",
       [&] { eyes_->shown->appName = "Mail"; },
       {&share, &exported},
       {470, 370},
       {&mail},
       0},
  };
  // Called after the step's change has run, so the id of the note added on the way is already
  // filled in.
  auto ids = [](const std::vector<const std::string*>& of) {
    std::vector<std::string> out;
    for (const std::string* id : of) out.push_back(*id);
    return out;
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    const Value r = body(h.post("/margin/check", R"({"force":true})"));
    std::vector<std::string> pins, notes;
    std::vector<double> pin_x;
    for (const Value& p : r["pins"]) {
      pins.push_back(p["id"]);
      pin_x.push_back(p["frame"]["x"]);
    }
    for (const Value& n : r["notes"]) notes.push_back(n["id"]);
    EXPECT_EQ(pins, ids(step.pins));
    EXPECT_EQ(pin_x, step.pin_x);
    EXPECT_EQ(notes, ids(step.notes));
    EXPECT_EQ(r["elsewhere"], step.elsewhere);
  }
}

// The file is there but cannot be read: a link that loops, that leads nowhere or to a folder.
TEST_F(Routes, AnUnreadableNotesFileIsNotListedAsNoNotes) {
  const fs::path file = dir_.path() / "margin-notes.json";
  const fs::path folder = dir_.path() / "folder";
  fs::create_directory(folder);
  struct Case {
    const char* name;
    fs::path target;
  };
  // The first link points at its own path, which makes the loop.
  for (const Case& c : {Case{"a loop", file}, Case{"a link to nothing", dir_.path() / "gone.json"},
                        Case{"a link to a folder", folder}}) {
    SCOPED_TRACE(c.name);
    // Clears what the case before left behind, the link moved aside and the saved notes, or the
    // search for a kept link below could find an old one. The folder stays, as it is one of the
    // targets.
    for (const auto& e : fs::directory_iterator(dir_.path()))
      if (e.path() != folder) fs::remove(e.path());
    fs::create_symlink(c.target, file);
    open();
    auto r = harness().get("/margin/notes");
    // An empty list would tell the user that the notes are gone, when in fact they could not be
    // read.
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(body(r)["error"], kListUnreadable);

    // Once a change is saved (the link moved aside first), the notes list again.
    auto note = new_note("Hi", std::nullopt, Trigger{When::app, "Figma"}, Repeat::once, "", 9);
    ASSERT_TRUE(margin_->store().add(*note));
    EXPECT_EQ(harness().get("/margin/notes").status, 200);
    bool kept = false;
    // The entry's own status is asked for without following it, because what must be kept is the
    // link itself.
    for (const auto& e : fs::directory_iterator(dir_.path()))
      kept = kept || (e.path().filename().string().starts_with("margin-notes.json.unreadable-") &&
                      fs::is_symlink(e.symlink_status()));
    EXPECT_TRUE(kept);
    // The save has put a regular file where the link was, so opening again reads the new note from
    // it.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(file)));
    open();
    EXPECT_EQ(margin_->store().list().size(), 1u);
  }
}

// The notes are read through a link to a file of notes, and the next save writes them all.
TEST_F(Routes, ALinkToAFileOfNotesListsItsNotes) {
  const fs::path target = dir_.path() / "elsewhere.json";
  const std::string notes = "[" + note_json("n1") + "," + note_json("n2") + "]";
  write(target, notes);
  fs::create_symlink(target, dir_.path() / "margin-notes.json");
  open();
  auto r = harness().get("/margin/notes");
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_EQ(body(r)["notes"].size(), 2u);
  EXPECT_EQ(body(r)["notes"][1]["id"], "n2");

  auto note = new_note("Hi", std::nullopt, Trigger{When::app, "Figma"}, Repeat::once, "", 9);
  // This save has to write the two notes read through the link together with the new one, which
  // makes the three found after reopening.
  ASSERT_TRUE(margin_->store().add(*note));
  open();
  EXPECT_EQ(margin_->store().list().size(), 3u);
  // The file behind the link is unchanged byte for byte: the save takes the place of the link and
  // does not write through it.
  EXPECT_EQ(testing_support::read_file(target), notes);
}

}  // namespace
