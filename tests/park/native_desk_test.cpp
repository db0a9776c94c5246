// The desk over the simulated Mac: what a snapshot reads of the window list and Accessibility,
// how apps are opened and windows moved, and what paths name.

#include "park/native/native_desk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "models/json.hpp"
#include "support/sim_scenes.hpp"

namespace {

namespace json = models::json;
namespace sim = platform::sim;
using park::Frame;
using park::ParkedApp;
using park::ParkedWindow;
using park::PathKind;

sim::Window window(int64_t id, std::string title, platform::Rect bounds,
                   std::optional<std::string> document = {}) {
  sim::Window w;
  w.id = id;
  w.title = std::move(title);
  w.bounds = bounds;
  w.document = std::move(document);
  return w;
}

// The executable path is built from a.name because the name parameter has already been moved from.
// Its shape, bundle then Contents/MacOS then name, is what lets a snapshot find the bundle again.
sim::App app(int32_t pid, std::string bundle_id, std::string name, std::string bundle,
             std::vector<sim::Window> windows) {
  sim::App a;
  a.pid = pid;
  a.bundle_id = std::move(bundle_id);
  a.name = std::move(name);
  a.path = bundle + "/Contents/MacOS/" + a.name;
  a.windows = std::move(windows);
  return a;
}

// The address sits two levels below the window, in a web area inside a group, and the window
// itself has no document. A snapshot can therefore find it only by walking down the tree. The
// nodes are built from the inside out because push_back stores a copy of the child.
sim::Window web_window(int64_t id, std::string title, std::string address) {
  sim::Window w = window(id, std::move(title), {0, 30, 1200, 800});
  sim::Node web;
  web.id = "web-" + std::to_string(id);
  web.role = "AXWebArea";
  web.attributes.emplace_back("AXURL", platform::ax::Url{std::move(address)});
  sim::Node group;
  group.role = "AXGroup";
  group.children.push_back(web);
  sim::Node root;
  root.role = "AXWindow";
  root.children.push_back(group);
  w.root = root;
  return w;
}

sim::Scene desktop(bool trusted) {
  sim::Scene s;
  s.permissions.accessibility = trusted;
  s.runtime_pid = 900;
  // The parent pid is that of the Tarvik app below, which ties that app to the running process;
  // snapshots are expected to leave it out.
  s.runtime_ppid = 901;
  // This window is large and has a document, so nothing but the minimized flag can exclude it. The
  // sheet below likewise differs from an ordinary window by its subrole.
  sim::Window minimized = window(15, "Hidden", {0, 0, 500, 400}, "/Users/a/Hidden.txt");
  minimized.minimized = true;
  sim::Window sheet = window(17, "Save", {0, 0, 500, 400});
  sheet.root = sim::Node{};
  sheet.root->role = "AXWindow";
  sheet.root->subrole = "AXSheet";
  // The two windows that survive are 11 and 16. The document of 16 has an escaped space and a
  // trailing slash, and it must come out as /Users/a/Report Q3.pages.
  sim::App textedit =
      app(501, "com.apple.TextEdit", "TextEdit", "/System/Applications/TextEdit.app",
          {window(11, "Notes.txt", {100, 80, 800, 600}, "file:///Users/a/Notes.txt"),
           window(12, "Narrow", {0, 0, 119, 400}), minimized, sheet,
           window(16, "Report.pages", {50, 60, 700, 500}, "file:///Users/a/Report%20Q3.pages/")});
  textedit.frontmost = true;
  sim::App desk_app = app(901, "com.tarvik.desktop", "Tarvik", "/Applications/Tarvik.app",
                          {window(21, "Tarvik", {0, 0, 600, 400})});
  sim::App dock = app(502, "com.apple.dock", "Dock", "/System/Library/CoreServices/Dock.app",
                      {window(31, "Dock", {0, 800, 1440, 100})});
  // Windows the window list does not count: too faint, floating, too narrow.
  sim::Window faint = window(61, "Faint", {0, 0, 500, 400});
  faint.alpha = 0.05;
  sim::Window panel = window(62, "Panel", {0, 0, 500, 400});
  panel.layer = 25;
  // Each of these windows has one disqualifying trait and is otherwise ordinary, so the app drops
  // out only if all three rules hold.
  sim::App unseen = app(505, "com.example.unseen", "Unseen", "/Applications/Unseen.app",
                        {faint, panel, window(63, "Narrow", {0, 0, 119, 400})});
  // Safari gives the page address as the window's document, unlike Chrome below, so the two
  // browsers exercise different ways of finding it.
  sim::App safari = app(503, "com.apple.Safari", "Safari", "/Applications/Safari.app",
                        {window(41, "News", {0, 30, 1200, 800}, "https://news.example/a")});
  sim::App chrome =
      app(504, "com.google.Chrome", "Google Chrome", "/Applications/Google Chrome.app",
          {web_window(51, "Docs", "https://docs.example.com/d")});
  // Tests change apps by position: 0 is TextEdit and 4 is Safari. Reordering this list would make
  // them alter the wrong app.
  s.apps = {textedit, desk_app, dock, unseen, safari, chrome};
  s.files = {{"/Users/a/Notes.txt", platform::FileKind::file},
             {"/Users/a/Report Q3.pages", platform::FileKind::folder}};
  return s;
}

// GoogleTest builds a new fixture for each test, so what the desk remembers between snapshots
// starts empty. Tests install their scene with use() before they ask the desk anything.
class NativeDesk : public testing_support::SimulatedMacTest {
 protected:
  // Counts the log lines that contain the text, not its occurrences, so a line that mentions it
  // twice counts once.
  size_t log_count(sim::SimulatedMac& mac, std::string_view needle) {
    auto lines = mac.log_lines();
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.find(needle) != std::string::npos; });
  }
  park::native::NativeDesk desk;
};

TEST_F(NativeDesk, ASnapshotReadsTheFrontAppsWithTheirDocumentsAndPages) {
  auto& mac = use(desktop(true));
  auto apps = desk.snapshot();
  ASSERT_EQ(apps.size(), 3u);
  // Comparing the written JSON checks the whole app at once, including the window order and the
  // absence of url.
  EXPECT_EQ(
      json::dump(json::write(apps[0])),
      json::dump(json::write(ParkedApp{
          "com.apple.TextEdit",
          "TextEdit",
          "/System/Applications/TextEdit.app",
          {ParkedWindow{"Notes.txt", "/Users/a/Notes.txt", std::nullopt, Frame{100, 80, 800, 600}},
           ParkedWindow{"Report.pages", "/Users/a/Report Q3.pages", std::nullopt,
                        Frame{50, 60, 700, 500}}}})))
      << "narrow, minimized and sheet windows are not read";
  EXPECT_EQ(apps[1].appId, "com.apple.Safari")
      << "the desktop app, the Dock and an app with no counted window are left out";
  // A web address reported as the document is moved to url, and document stays empty, so a restore
  // does not take it for a file path.
  EXPECT_EQ(apps[1].windows.at(0).url, "https://news.example/a");
  EXPECT_FALSE(apps[1].windows.at(0).document);
  EXPECT_EQ(apps[2].name, "Google Chrome");
  EXPECT_EQ(apps[2].windows.at(0).url, "https://docs.example.com/d") << "found in its web area";

  // One line for the whole snapshot, although Safari is running too: the switch was made for a
  // single app. The second snapshot uses the same desk, which must remember having done it.
  EXPECT_EQ(log_count(mac, "AXManualAccessibility"), 1u);
  desk.snapshot();
  EXPECT_EQ(log_count(mac, "AXManualAccessibility"), 1u) << "a browser is switched on once";
}

TEST_F(NativeDesk, WithoutTrustOnlyTheWindowListFramesAreKept) {
  sim::Scene scene = desktop(false);
  for (int i = 0; i < 4; ++i)
    scene.apps[0].windows.push_back(
        window(70 + i, "More", {double(10 * i), 0, 300, 200}, "/Users/a/x.txt"));
  use(scene);
  auto apps = desk.snapshot();
  ASSERT_EQ(apps.size(), 3u);
  // Six TextEdit windows are ordinary and wide enough (11, 16 and 70 to 73), so three is the limit
  // per app at work, not the number available.
  ASSERT_EQ(apps[0].windows.size(), 3u);
  for (const ParkedWindow& w : apps[0].windows) {
    EXPECT_EQ(w.title, "");
    EXPECT_FALSE(w.document);
    EXPECT_TRUE(w.frame);
  }
  EXPECT_EQ(apps[0].windows[0].frame, (Frame{100, 80, 800, 600}));
  // Reading an app's windows one by one and moving them both need Accessibility, so the first
  // gives nothing and the second refuses even a window the snapshot has just listed.
  EXPECT_TRUE(desk.windows(apps[0]).empty());
  EXPECT_FALSE(desk.place(apps[0], 0, apps[0].windows[0], Frame{0, 0, 500, 500}));
}

TEST_F(NativeDesk, AnAppOutsideABundleIsLeftOutAndABadIdentifierGivesTheBundlePath) {
  sim::Scene scene = desktop(true);
  // The path names no app bundle, so TextEdit has nothing to be reopened by and is dropped.
  // Safari's identifier, given a space on the next line, is replaced by the bundle path worked out
  // from its executable.
  scene.apps[0].path = "/usr/local/bin/editor";
  scene.apps[4].bundle_id = "com.apple.Safari beta";
  use(scene);
  auto apps = desk.snapshot();
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps[0].appId, "/Applications/Safari.app");
}

TEST_F(NativeDesk, OpenRunsTheToolWithAnArgumentVectorAndRefusesWhatItCannotName) {
  auto& mac = use(desktop(true));
  const ParkedApp textedit{
      "com.apple.TextEdit", "TextEdit", "/System/Applications/TextEdit.app", {}};
  const ParkedApp by_id{"com.apple.TextEdit", "TextEdit", std::nullopt, {}};
  // An app with a path is named with -a and the path; one without is named with -b and its
  // identifier. The scheme of a web address is matched without regard to case and passed on
  // unchanged, while open_url trims the spaces around its address.
  EXPECT_TRUE(desk.open(textedit, "/Users/a/Notes.txt"));
  EXPECT_TRUE(desk.open(by_id, "HTTPS://x.example"));
  EXPECT_TRUE(desk.open_url(" https://a.example "));
  // This count is the baseline for the refusals below: if it grows, a refused request still
  // reached the tool.
  const size_t runs = log_count(mac, R"("op":"run")");
  EXPECT_EQ(runs, 3u);
  auto lines = mac.log_lines();
  // Whole argument vectors are compared, so an added option, a split path or a changed order shows
  // up, which a search for the path alone would miss.
  std::vector<std::string> argvs;
  for (const auto& l : lines)
    if (l.find(R"("op":"run")") != std::string::npos)
      argvs.push_back(json::dump((*json::parse(l))["argv"]));
  EXPECT_EQ(
      argvs,
      (std::vector<std::string>{
          R"(["/usr/bin/open","-a","/System/Applications/TextEdit.app","/Users/a/Notes.txt"])",
          R"(["/usr/bin/open","-b","com.apple.TextEdit","HTTPS://x.example"])",
          R"(["/usr/bin/open","https://a.example"])"}));

  // With no path the identifier has to name the app, and none of these has the form of a bundle
  // identifier. One of them, -a, would be read by the tool as an option.
  for (std::string id : std::vector<std::string>{"name:Notes", "-a", "/Applications/X.app", ""})
    EXPECT_FALSE(desk.open(ParkedApp{id, "X", std::nullopt, {}}, std::nullopt)) << id;
  EXPECT_FALSE(desk.open(by_id, "ftp://x"));
  // A target that starts with a dash would also become an option of the tool, so it is refused
  // before anything runs.
  EXPECT_FALSE(desk.open(by_id, "-n"));
  EXPECT_FALSE(desk.open_url("file:///etc/passwd"));
  EXPECT_EQ(log_count(mac, R"("op":"run")"), runs) << "nothing else ran";
  // This check follows the count because the identifier is well formed: the request gets as far as
  // the tool, and the tool's failure becomes false.
  EXPECT_FALSE(desk.open(ParkedApp{"com.absent", "Absent", std::nullopt, {}}, std::nullopt))
      << "an app the tool cannot find";
}

TEST_F(NativeDesk, PlaceMovesTheWindowThatStandsAtItsIndex) {
  sim::Scene scene = desktop(true);
  // Both windows have the same title and document, so only the index tells them apart.
  scene.apps[0].windows = {window(11, "Same", {0, 0, 500, 400}, "/Users/a/s.txt"),
                           window(12, "Same", {10, 10, 500, 400}, "/Users/a/s.txt")};
  use(scene);
  const ParkedApp textedit{
      "com.apple.TextEdit", "TextEdit", "/System/Applications/TextEdit.app", {}};
  auto open = desk.windows(textedit);
  ASSERT_EQ(open.size(), 2u);
  ASSERT_TRUE(desk.place(textedit, 1, open[1], Frame{300, 200, 640, 480}));
  // The moved window was raised, so it now leads the list.
  auto moved = desk.windows(textedit);
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved[0].frame, (Frame{300, 200, 640, 480}));
  EXPECT_EQ(moved[1].frame, (Frame{0, 0, 500, 400}));
  // Index 0 still holds a window, but its title differs from the one asked for. The index alone is
  // not enough, which matters when the list has changed since it was read.
  ParkedWindow other = open[0];
  other.title = "Elsewhere";
  EXPECT_FALSE(desk.place(textedit, 0, other, Frame{0, 0, 500, 400}));
}

TEST_F(NativeDesk, PathsAndInstalledAppsAreAskedOfTheFileSystem) {
  use(desktop(true));
  EXPECT_EQ(desk.path_kind("/Users/a/Notes.txt"), PathKind::File);
  EXPECT_EQ(desk.path_kind("/Users/a/Report Q3.pages"), PathKind::Folder);
  // This folder is not listed in the scene; it exists because listed files lie under it.
  EXPECT_EQ(desk.path_kind("/Users/a"), PathKind::Folder);
  EXPECT_EQ(desk.path_kind("/Users/a/Gone.txt"), PathKind::Missing);
  // The length of 10 covers the eight characters of /Users/a, the zero byte and the x. Cut at the
  // zero byte, the path would name an existing folder, so it must count as missing.
  EXPECT_EQ(desk.path_kind(std::string_view("/Users/a\0x", 10)), PathKind::Missing);
  // The identifier is x here and in the next check, so the path alone decides.
  EXPECT_TRUE(desk.installed(ParkedApp{"x", "Safari", "/Applications/Safari.app", {}}));
  EXPECT_FALSE(desk.installed(ParkedApp{"x", "Pages", "/Applications/Pages.app", {}}));
  // A plain identifier without a path counts as installed, even though Pages.app was just found
  // absent. An identifier that is itself a path, as in the next check, is looked up like one.
  EXPECT_TRUE(desk.installed(ParkedApp{"com.apple.Pages", "Pages", std::nullopt, {}}));
  EXPECT_FALSE(desk.installed(ParkedApp{"/Applications/Pages.app", "Pages", std::nullopt, {}}));
}

TEST(ParkBundlePath, TheBundleThatHoldsAnExecutable) {
  // The executable may lie inside nested bundles, and the outermost is the one returned: /A.app,
  // not B.app. A relative path, a path with no bundle and a path with a control character give
  // nothing.
  struct Case {
    std::string executable;
    std::optional<std::string> bundle;
  } cases[] = {
      {"/Applications/Safari.app/Contents/MacOS/Safari", "/Applications/Safari.app"},
      {"/A.app/Contents/MacOS/x/B.app/Contents/MacOS/y", "/A.app"},
      {"Applications/Safari.app/Contents/MacOS/Safari", std::nullopt},
      {"/usr/bin/vim", std::nullopt},
      {"/Bad\x01.app/Contents/MacOS/x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(park::native::bundle_path(c.executable), c.bundle);
}

}  // namespace
