/*
 * Checks the dictation preferences from their JSON form to the file on disk. A change arrives as a
 * patch, is read strictly, checked as a whole, and only then saved and made visible through the
 * store. Reading the stored file is more lenient: unknown members are skipped and a bad app list
 * is emptied, while other faults bring back the defaults. Opening never writes. The first save
 * after a load that lost something must first put the old file aside, and several tests depend on
 * that order of open, update and look.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dictation/prefs/preferences.hpp"
#include "dictation/prefs/prefs_store.hpp"
#include "support/temp_dir.hpp"

namespace dp = dictation::prefs;
namespace fs = std::filesystem;
namespace json = models::json;
using dp::WritingMode;
using models::AppError;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// The exact bytes of a saved default file, with members in the order the writer gives them. A new
// default, member or order shows up here as a failed comparison.
const std::string kDefaultFile =
    R"({"cleanup":"polished","insertion":"pasteAndRestore","nearbyText":"localOnly",)"
    R"("history":"week","quietVoice":false,"sounds":true,"learn":true,"voiceEdit":true,)"
    R"("private":false,"modes":{"messages":"relaxed","teamChat":"relaxed","email":"polished",)"
    R"("documents":"polished","code":"code","terminal":"exact","other":"polished"},)"
    R"("appModes":[]})";

// Names every category, as a modes object with one missing is refused. messages and other differ
// from their defaults, so a test can tell that the object was really applied.
const std::string kAllModes =
    R"({"messages":"exact","teamChat":"relaxed","email":"polished","documents":"polished",)"
    R"("code":"code","terminal":"exact","other":"lowercase"})";

// Errors from parsing and from reading the patch come back the same way. The empty path stands for
// the root, so messages begin directly with the member's name.
json::Read<dp::PreferencesPatch> patch_of(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error());
  return dp::PreferencesPatch::from_json(*value, "");
}

// For patches that must be good. A failed read marks the test as failed and goes on with an empty
// patch, which changes nothing.
dp::PreferencesPatch patch(std::string_view text) {
  auto p = patch_of(text);
  EXPECT_TRUE(p) << text << ": " << (p ? "" : p.error().text());
  return p ? *p : dp::PreferencesPatch{};
}

// The mode is the same for each entry because only the ids matter to the checks that use this
// list.
std::vector<dp::AppMode> apps(std::initializer_list<std::string> ids) {
  std::vector<dp::AppMode> out;
  for (const auto& id : ids) out.push_back({id, WritingMode::exact});
  return out;
}

// Gives distinct, valid ids, app0, app1 and so on, so that only the length of the list can be at
// fault.
std::vector<dp::AppMode> numbered_apps(size_t n) {
  std::vector<dp::AppMode> out;
  for (size_t i = 0; i < n; ++i) out.push_back({"app" + std::to_string(i), WritingMode::code});
  return out;
}

AppError bad(std::string_view message) {
  return AppError::bad_request(message);
}

// A preferences file with 51 app modes, one more than it may hold.
std::string many_app_modes() {
  std::string out = R"({"sounds":false,"appModes":[)";
  for (int i = 0; i < 51; ++i)
    out += std::string(i ? "," : "") + R"({"app":"app)" + std::to_string(i) + R"(","mode":"code"})";
  out += "]}";
  return out;
}

// Finds the copies by the start of their name only, so tests do not depend on what follows the
// last hyphen.
std::vector<fs::path> set_aside(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with("dictation-preferences.json.unreadable-"))
      out.push_back(e.path());
  return out;
}

}  // namespace

TEST(DictationPreferences, DefaultsAndTheirFileForm) {
  const dp::Preferences d;
  EXPECT_EQ(d.cleanup, dp::CleanupLevel::polished);
  EXPECT_EQ(d.history, dp::Retention::week);
  EXPECT_EQ(json::dump(json::write(d)), kDefaultFile);
  // The reply form lists members in byte order at every level.
  EXPECT_TRUE(json::dump(json::write<json::Sorted>(d))
                  .starts_with(R"({"appModes":[],"cleanup":"polished","history":"week",)"
                               R"("insertion":"pasteAndRestore","learn":true,"modes":{"code":)"));
}

TEST(DictationPreferences, ModeForAnAppThenItsCategory) {
  dp::Preferences p;
  // Both entries match any spelling of the id, since case is ignored, and the first one in the
  // list wins.
  p.app_modes = {{"com.Example.App", WritingMode::lowercase},
                 {"com.example.app", WritingMode::code}};
  using dictation::apps::Category;
  EXPECT_EQ(p.mode_for("COM.EXAMPLE.APP", Category::email), WritingMode::lowercase);
  // An app that is not in the list falls back to the mode of its category, as does a missing app
  // id.
  EXPECT_EQ(p.mode_for("com.other", Category::terminal), WritingMode::exact);
  EXPECT_EQ(p.mode_for(std::nullopt, Category::messages), WritingMode::relaxed);
  EXPECT_EQ(p.mode_for(std::nullopt, Category::teamChat), WritingMode::relaxed);
  EXPECT_EQ(p.mode_for(std::nullopt, Category::code), WritingMode::code);
  EXPECT_EQ(p.mode_for(std::nullopt, Category::other), WritingMode::polished);
}

TEST(DictationPreferences, CheckAppModes) {
  // Limits are tested on both sides: 50 apps and 160 characters pass, 51 and 161 do not. Ids are
  // compared without regard to case, and a space, an underscore, a hyphen and a dot are allowed in
  // them, while a slash and an accented letter are not.
  struct Case {
    std::vector<dp::AppMode> modes;
    std::optional<std::string_view> error;
  } cases[] = {
      {{}, std::nullopt},
      {numbered_apps(50), std::nullopt},
      {numbered_apps(51), "Choose writing modes for up to 50 apps."},
      {apps({"com.Example.App", "com.example.app"}), dp::kAppModeTwice},
      {apps({"My App_1-2.x"}), std::nullopt},
      {apps({"com/example"}), dp::kAppModeInvalid},
      {apps({"caf\u00e9"}), dp::kAppModeInvalid},
      {apps({""}), dp::kAppModeInvalid},
      {apps({std::string(160, 'a')}), std::nullopt},
      {apps({std::string(161, 'a')}), dp::kAppModeInvalid},
      // The first fault in list order decides.
      {apps({"a", "A", "b/c"}), dp::kAppModeTwice},
      {apps({"b/c", "a", "A"}), dp::kAppModeInvalid},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    auto status = dp::check_app_modes(cases[i].modes);
    if (cases[i].error)
      EXPECT_EQ(status.error(), bad(*cases[i].error)) << i;
    else
      EXPECT_TRUE(status) << i;
  }
}

TEST(DictationPreferences, ThePatchRefusesWhatTheBodyReaderMustRefuse) {
  // Errors name the full path to the fault, such as appModes[0].x. Members of the patch itself may
  // be left out, but a modes object must be complete. The row with `extra` cuts the closing brace
  // off kAllModes to add one member to an otherwise full object.
  struct Case {
    std::string body;
    std::string error;
  } cases[] = {
      {R"({"colour":"red"})",
       "colour: unknown field `colour`, expected one of `cleanup`, "
       "`insertion`, `nearbyText`, `history`, `quietVoice`, `sounds`, "
       "`learn`, `voiceEdit`, `private`, `modes`, `appModes`"},
      {R"({"modes":{"messages":"exact"}})", "modes: missing field `teamChat`"},
      {R"({"modes":)" + kAllModes.substr(0, kAllModes.size() - 1) + R"(,"extra":"code"}})",
       "modes.extra: unknown field `extra`, expected one of `messages`, `teamChat`, `email`, "
       "`documents`, `code`, `terminal`, `other`"},
      {R"({"cleanup":"heavy"})",
       "cleanup: unknown variant `heavy`, expected one of `none`, `light`, `polished`"},
      {R"({"sounds":"yes"})", "sounds: invalid type: a string, expected a boolean"},
      {R"({"appModes":[{"app":"a"}]})", "appModes[0]: missing field `mode`"},
      {R"({"appModes":[{"app":"a","mode":"code","x":1}]})",
       "appModes[0].x: unknown field `x`, expected `app` or `mode`"},
  };
  for (const Case& c : cases) {
    auto read = patch_of(c.body);
    ASSERT_FALSE(read) << c.body;
    EXPECT_EQ(read.error().text(), c.error) << c.body;
  }
  // A repeated member is refused, so neither value can win silently.
  EXPECT_FALSE(patch_of(R"({"sounds":true,"sounds":false})"));
  // Null leaves a setting as it is.
  auto nulls = patch(R"({"cleanup":null,"appModes":null,"modes":null,"private":null})");
  EXPECT_FALSE(nulls.cleanup || nulls.app_modes || nulls.modes || nulls.private_mode);
}

TEST(PrefsStore, OpensWithTheDefaultsAndWritesNothingUntilAnUpdate) {
  TempDir dir;
  auto store = dp::PrefsStore::open(dir.path());
  EXPECT_EQ(store.get(), dp::Preferences{});
  EXPECT_EQ(store.path(), dir / "dictation-preferences.json");
  // Merely opening a store must leave the folder empty, without even a file of defaults.
  EXPECT_TRUE(fs::is_empty(dir.path()));

  // An empty change still writes the file.
  auto same = store.update(patch("{}"));
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, dp::Preferences{});
  EXPECT_EQ(read_file(dir / "dictation-preferences.json"), kDefaultFile);
  // The file may be read and written by its owner alone.
  EXPECT_EQ(fs::status(dir / "dictation-preferences.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(PrefsStore, AppliesEveryMemberAndKeepsItAcrossARestart) {
  TempDir dir;
  auto store = dp::PrefsStore::open(dir.path());
  // Sets every member to something other than its default except private, which has to stay false
  // because sharing nearby text is refused beside it.
  auto changed = store.update(
      patch(R"({"cleanup":"light","insertion":"copyOnly","nearbyText":"share","history":"month",)"
            R"("quietVoice":true,"sounds":false,"learn":false,"voiceEdit":false,"private":false,)"
            R"("modes":)" +
            kAllModes + R"(,"appModes":[{"app":" Mixed.Case ","mode":"lowercase"}]})"));
  ASSERT_TRUE(changed);
  // The app id keeps its spaces and capitals: ids are stored as they were sent, and only
  // comparisons ignore case.
  const std::string file =
      R"({"cleanup":"light","insertion":"copyOnly","nearbyText":"share","history":"month",)"
      R"("quietVoice":true,"sounds":false,"learn":false,"voiceEdit":false,"private":false,)"
      R"("modes":)" +
      kAllModes + R"(,"appModes":[{"app":" Mixed.Case ","mode":"lowercase"}]})";
  EXPECT_EQ(read_file(dir / "dictation-preferences.json"), file);
  // A second store on the same folder has only the file to go by, so equality shows that nothing
  // was lost in saving.
  EXPECT_EQ(dp::PrefsStore::open(dir.path()).get(), *changed);
  EXPECT_EQ(store.get(), *changed);

  // Absent members stay; appModes null keeps the list, an empty list empties it.
  ASSERT_TRUE(store.update(patch(R"({"appModes":null,"cleanup":"none"})")));
  EXPECT_EQ(store.get().app_modes.size(), 1u);
  EXPECT_EQ(store.get().history, dp::Retention::month);
  ASSERT_TRUE(store.update(patch(R"({"appModes":[]})")));
  EXPECT_TRUE(store.get().app_modes.empty());
  // Still none from the update before, which shows that a patch builds on the last saved state and
  // not on the defaults.
  EXPECT_EQ(store.get().cleanup, dp::CleanupLevel::none);
}

TEST(PrefsStore, NearbyTextCannotBeSharedWhilePrivateIsOn) {
  // A store made without a folder has no file, so updates succeed without touching the disk.
  dp::PrefsStore store;  // in memory
  ASSERT_TRUE(store.update(patch(R"({"private":true})")));
  const auto before = store.get();
  EXPECT_EQ(store.update(patch(R"({"nearbyText":"share"})")).error(), bad(dp::kNearbyWhilePrivate));
  // Sending private again as true does not help; the patch would still switch to sharing while
  // Private is on.
  EXPECT_EQ(store.update(patch(R"({"nearbyText":"share","private":true})")).error(),
            bad(dp::kNearbyWhilePrivate));
  EXPECT_EQ(store.get(), before);
  // The rule looks at the settings as they would be after the patch, so turning Private off in the
  // same request is enough.
  auto both = store.update(patch(R"({"nearbyText":"share","private":false})"));
  ASSERT_TRUE(both);
  EXPECT_EQ(both->nearby_text, dp::NearbyText::share);

  // Turning Private on over a stored share, and sending the stored share again, pass.
  auto on = store.update(patch(R"({"private":true})"));
  ASSERT_TRUE(on);
  EXPECT_EQ(on->nearby_text, dp::NearbyText::share);
  EXPECT_TRUE(store.update(patch(R"({"nearbyText":"share"})")));
  // Copies of the store share one set of preferences.
  dp::PrefsStore copy = store;
  EXPECT_EQ(copy.get(), store.get());
  EXPECT_FALSE(copy.path());
}

TEST(PrefsStore, RefusedAppModesChangeNothing) {
  TempDir dir;
  auto store = dp::PrefsStore::open(dir.path());
  ASSERT_TRUE(store.update(patch(R"({"sounds":false})")));
  const std::string saved = read_file(dir / "dictation-preferences.json");
  dp::PreferencesPatch p;
  // A valid change travels with the bad list. It must be dropped as well, since a patch is applied
  // whole or not at all.
  p.cleanup = dp::CleanupLevel::none;
  p.app_modes = numbered_apps(51);
  EXPECT_EQ(store.update(p).error(), bad("Choose writing modes for up to 50 apps."));
  p.app_modes = apps({"x", "X"});
  EXPECT_EQ(store.update(p).error(), bad(dp::kAppModeTwice));
  EXPECT_EQ(store.get().cleanup, dp::CleanupLevel::polished);
  // The file is compared too, so a refusal may not leave a partly written change on disk.
  EXPECT_EQ(read_file(dir / "dictation-preferences.json"), saved);
}

TEST(PrefsStore, AFailedSaveAnswers503AndKeepsTheOldSettings) {
  TempDir dir;
  auto store = dp::PrefsStore::open(dir.path());
  ASSERT_TRUE(store.update(patch(R"({"sounds":false})")));
  const auto before = store.get();
  // A folder where the file goes makes every save fail.
  fs::remove(dir / "dictation-preferences.json");
  fs::create_directory(dir / "dictation-preferences.json");
  // With something inside, the folder cannot be cleared away by a plain remove, as an empty one
  // could.
  write_file(dir / "dictation-preferences.json" / "inside", "x");
  EXPECT_EQ(store.update(patch(R"({"learn":false})")).error(),
            AppError::storage("Could not save dictation preferences."));
  // The new settings may take effect only once they are saved; otherwise the running program and
  // the file would disagree after a restart.
  EXPECT_EQ(store.get(), before);
}

TEST(PrefsStore, ReadsTheFileByItsOwnRules) {
  const std::string modes_without_other =
      R"({"messages":"exact","teamChat":"relaxed","email":"polished","documents":"polished",)"
      R"("code":"code","terminal":"exact"})";
  const std::string many_apps = many_app_modes();
  // Each content sets sounds to false while the default is true. A loaded false therefore means
  // that the file was read, and true that the whole file gave way to the defaults. A list that is
  // well formed but fails its check, such as 51 apps, empties only the list.
  struct Case {
    std::string name;
    std::string content;
    bool sounds;       // the loaded `sounds`
    size_t app_modes;  // the loaded list's length
  } cases[] = {
      {"missing members take their defaults", R"({"sounds":false})", false, 0},
      {"an extra member is skipped", R"({"sounds":false,"colour":"red"})", false, 0},
      {"modes without other", R"({"sounds":false,"modes":)" + modes_without_other + "}", true, 0},
      {"a word outside its list", R"({"sounds":false,"history":"year"})", true, 0},
      {"a member twice", R"({"sounds":false,"sounds":false})", true, 0},
      {"an app mode with more", R"({"sounds":false,"appModes":[{"app":"a","mode":"code","x":1}]})",
       true, 0},
      {"51 app modes", many_apps, false, 0},
      {"a duplicate app",
       R"({"sounds":false,"appModes":[{"app":"a","mode":"code"},)"
       R"({"app":"A","mode":"code"}]})",
       false, 0},
      {"good app modes", R"({"sounds":false,"appModes":[{"app":"a","mode":"code"}]})", false, 1},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir / "dictation-preferences.json", c.content);
    const auto loaded = dp::PrefsStore::open(dir.path()).get();
    EXPECT_EQ(loaded.sounds, c.sounds) << c.name;
    EXPECT_EQ(loaded.app_modes.size(), c.app_modes) << c.name;
  }
}

TEST(PrefsStore, AnUnreadableFileIsMovedAsideBeforeTheFirstSave) {
  // One content is not JSON, one has a word outside its list, and one is too large. The last is
  // valid JSON whose only member would be skipped as unknown, so its size alone makes it
  // unreadable.
  for (const std::string& content :
       {std::string("not json"), std::string(R"({"history":"year"})"),
        R"({"x":")" + std::string(dp::kPrefsFileLimit, 'x') + R"("})"}) {
    TempDir dir;
    write_file(dir / "dictation-preferences.json", content);
    auto store = dp::PrefsStore::open(dir.path());
    EXPECT_EQ(store.get(), dp::Preferences{});
    // Opening leaves the bad file where it is; it moves only when a save is about to take its
    // name.
    EXPECT_TRUE(set_aside(dir.path()).empty());
    ASSERT_TRUE(store.update(patch(R"({"sounds":false})")));
    auto aside = set_aside(dir.path());
    ASSERT_EQ(aside.size(), 1u);
    // The user's bytes must survive unchanged, as this is the only copy left of what they had.
    EXPECT_EQ(read_file(aside[0]), content);
    // False can only come from the new save, because the old contents load as the defaults, where
    // sounds is true.
    EXPECT_FALSE(dp::PrefsStore::open(dir.path()).get().sounds);
  }
}

// App modes that fail their check load as an empty list beside the file's other settings; the
// first save would write the empty list over the user's modes for good, so the file as it was is
// kept beside it first. A file that loads whole is never copied.
TEST(PrefsStore, AFileWhoseAppModesFailTheirCheckIsCopiedAsideBeforeTheFirstSave) {
  const std::string many_apps = many_app_modes();
  struct Case {
    std::string name;
    std::string content;
    // Whether the first save has to leave a copy, which is so only when loading dropped app modes.
    bool copied;
  } cases[] = {
      {"51 app modes", many_apps, true},
      {"a duplicate app",
       R"({"sounds":false,"appModes":[{"app":"a","mode":"code"},{"app":"A","mode":"code"}]})",
       true},
      {"an invalid app", R"({"sounds":false,"appModes":[{"app":"a/b","mode":"code"}]})", true},
      {"good app modes", R"({"sounds":false,"appModes":[{"app":"a","mode":"code"}]})", false},
      {"no app modes", R"({"sounds":false})", false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir / "dictation-preferences.json", c.content);
    auto store = dp::PrefsStore::open(dir.path());
    EXPECT_FALSE(store.get().sounds) << c.name;            // the other settings are kept
    EXPECT_TRUE(set_aside(dir.path()).empty()) << c.name;  // opening writes nothing
    ASSERT_TRUE(store.update(patch(R"({"learn":false})"))) << c.name;
    auto aside = set_aside(dir.path());
    // Stops here on a wrong count, so that aside[0] below is never read from an empty list.
    ASSERT_EQ(aside.size(), c.copied ? 1u : 0u) << c.name;
    if (c.copied) {
      EXPECT_EQ(read_file(aside[0]), c.content) << c.name;
      // The copy holds the same private settings as the file, so it gets the same owner-only
      // permissions.
      EXPECT_EQ(fs::status(aside[0]).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write)
          << c.name;
    }
    // sounds comes from the old file and learn from the update, so both being false shows that the
    // save merged the two.
    const auto reopened = dp::PrefsStore::open(dir.path()).get();
    EXPECT_FALSE(reopened.learn) << c.name;
    EXPECT_FALSE(reopened.sounds) << c.name;
    // Only the first save copies.
    ASSERT_TRUE(store.update(patch(R"({"learn":true})"))) << c.name;
    EXPECT_EQ(set_aside(dir.path()).size(), aside.size()) << c.name;
  }
}

TEST(PrefsStore, ALinkReadsAsAbsentAndTheNextSaveReplacesIt) {
  TempDir dir;
  write_file(dir / "elsewhere.json", R"({"sounds":false})");
  fs::create_symlink(dir / "elsewhere.json", dir / "dictation-preferences.json");
  auto store = dp::PrefsStore::open(dir.path());
  // The linked file says false, so true shows that the link was not followed and the defaults were
  // used.
  EXPECT_TRUE(store.get().sounds);
  ASSERT_TRUE(store.update(patch("{}")));
  // The save puts a regular file in place of the link. Writing through it would change
  // elsewhere.json, which must stay as it was.
  EXPECT_FALSE(fs::is_symlink(dir / "dictation-preferences.json"));
  EXPECT_EQ(read_file(dir / "dictation-preferences.json"), kDefaultFile);
  EXPECT_EQ(read_file(dir / "elsewhere.json"), R"({"sounds":false})");
  // A link counts as no file, so there is nothing to keep aside.
  EXPECT_TRUE(set_aside(dir.path()).empty());
}
