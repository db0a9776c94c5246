// The park check, the default name, and how parks read from their file.

#include "park/park.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using park::Frame;
using park::Park;
using park::ParkedApp;
using park::ParkedTab;
using park::ParkedWindow;
using park::Point;
namespace json = models::json;

ParkedWindow titled(std::string title) {
  return ParkedWindow{std::move(title), std::nullopt, std::nullopt, std::nullopt};
}

// The identifier is derived from the name, so an app made here passes the check unless a test
// spoils it.
ParkedApp app_named(std::string name, std::vector<ParkedWindow> windows = {}) {
  return ParkedApp{"com.example." + name, name, std::nullopt, std::move(windows)};
}

// The smallest park these tests start from: it passes the check as it stands, so when a test
// changes one member and the park is refused, that member is the cause.
Park park_of(std::string id = "p1") {
  Park p;
  p.id = std::move(id);
  p.name = "Budget";
  p.createdAt = 5;
  p.apps.push_back(app_named("Numbers", {titled("Budget")}));
  return p;
}

TEST(ParkCheck, KeepsTheFirstThatPassUpToEachLimit) {
  // Every list below begins with an entry that fails and then holds more good ones than its limit.
  // This shows that a failing entry does not use up a place: the apps kept are a0 to a2, not the
  // first two after NoId.
  Park p = park_of();
  p.apps.clear();
  p.apps.push_back(ParkedApp{"", "NoId", std::nullopt, {}});  // fails: no id
  for (int i = 0; i < 5; ++i) {
    std::vector<ParkedWindow> windows{titled(""), titled("w1"), titled("w2"), titled("w3"),
                                      titled("w4")};
    p.apps.push_back(app_named("a" + std::to_string(i), windows));
  }
  p.tabs.push_back(ParkedTab{"local", "file:///x"});
  // An empty title does not fail a tab; the address is what counts. Of these 25, numbers 0 to 19
  // are kept.
  for (int i = 0; i < 25; ++i)
    p.tabs.push_back(ParkedTab{"", "https://t.example/" + std::to_string(i)});
  p.gaps.push_back(" \t ");
  for (int i = 0; i < 10; ++i) p.gaps.push_back("gap " + std::to_string(i));

  auto clean = park::clean_park(p);
  ASSERT_TRUE(clean);
  ASSERT_EQ(clean->apps.size(), 3u);
  EXPECT_EQ(clean->apps[0].name, "a0");
  EXPECT_EQ(clean->apps[2].name, "a2");
  ASSERT_EQ(clean->apps[0].windows.size(), 3u);
  EXPECT_EQ(clean->apps[0].windows[0].title, "w1");
  EXPECT_EQ(clean->apps[0].windows[2].title, "w3");
  ASSERT_EQ(clean->tabs.size(), 20u);
  EXPECT_EQ(clean->tabs[0].url, "https://t.example/0");
  EXPECT_EQ(clean->tabs[19].url, "https://t.example/19");
  ASSERT_EQ(clean->gaps.size(), 8u);
  EXPECT_EQ(clean->gaps[0], "gap 0");
}

TEST(ParkCheck, DropsAParkWithABadIdOrNoName) {
  for (std::string id :
       std::vector<std::string>{"", std::string(65, 'a'), "a/b", "a_b", "\xC3\xA9"}) {
    // The identifiers fail for being empty, one character too long, or for holding a slash, an
    // underscore or a letter outside ASCII. Exactly 64 characters still passes below.
    EXPECT_FALSE(park::clean_park(park_of(id))) << id;
  }
  EXPECT_TRUE(park::clean_park(park_of(std::string(64, 'a'))));
  Park nameless = park_of();
  // Spaces and a control character leave no name once cleaned, so this counts as having none.
  nameless.name = " \x01 ";
  EXPECT_FALSE(park::clean_park(nameless));
}

TEST(ParkCheck, PointerAndFramesStayOnlyWithinTheirBounds) {
  // The bound of 100000 is itself allowed, in both directions. NaN needs its own row because every
  // ordered comparison with it is false, so a check written as "reject if larger" would let it
  // through.
  struct Case {
    Point point;
    bool kept;
  } points[] = {{{100000, -100000}, true},
                {{100000.5, 0}, false},
                {{std::nan(""), 0}, false},
                {{0, INFINITY}, false}};
  for (const auto& c : points) {
    Park p = park_of();
    p.pointer = c.point;
    // The result is read without a check because a bad pointer is dropped on its own and the park
    // is kept.
    EXPECT_EQ(park::clean_park(p)->pointer.has_value(), c.kept) << c.point.x;
  }
  EXPECT_TRUE((Frame{0, 0, 1, 1}.valid()));
  EXPECT_FALSE((Frame{0, 0, 0.5, 100}.valid()));
  EXPECT_FALSE((Frame{0, 0, 100, 100000.5}.valid()));

  // The frame is this window's only content and is too narrow, so removing it leaves nothing to
  // keep. With a title the same window survives without its frame.
  ParkedWindow framed{"", std::nullopt, std::nullopt, Frame{0, 0, 0.5, 100}};
  EXPECT_FALSE(park::clean_window(framed)) << "a window left with nothing is dropped";
  framed.title = "Kept";
  auto kept = park::clean_window(framed);
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->frame);
}

TEST(ParkCheck, AppPathsAndWindowAddressesTakeTheirCleanForms) {
  // The path is a file address with a trailing slash, and the clean form is the plain path without
  // it. In the window, %20 becomes a space and the ftp address is dropped, while the window stays
  // because of its document.
  ParkedApp a{"com.apple.Safari", "Safari", "file:///Applications/Safari.app/", {}};
  a.windows.push_back(ParkedWindow{"Doc", "file:///Users/a/Q%203.pages", "ftp://x", std::nullopt});
  auto clean = park::clean_app(a);
  ASSERT_TRUE(clean);
  EXPECT_EQ(clean->path, "/Applications/Safari.app");
  EXPECT_EQ(clean->windows[0].document, "/Users/a/Q 3.pages");
  EXPECT_FALSE(clean->windows[0].url);
  a.path = "/Applications/Safari";
  // The app outlasts its bad path, which is why the result can be read directly.
  EXPECT_FALSE(park::clean_app(a)->path) << "a path that is not an app bundle";

  EXPECT_FALSE(park::clean_tab(ParkedTab{"Files", "file:///x"}));
  auto tab = park::clean_tab(ParkedTab{"", " https://a.example "});
  ASSERT_TRUE(tab);
  EXPECT_EQ(tab->url, "https://a.example");
}

TEST(ParkCheck, TabsFromChromeTakeOnlyTextMembers) {
  // A title of the wrong type becomes an empty title, and the unknown member x is ignored. A
  // missing address refuses the tab, since nothing could be reopened.
  auto tab = park::tab_from(*json::parse(R"({"title":7,"url":"https://a.example","x":1})"));
  ASSERT_TRUE(tab);
  EXPECT_EQ(tab->title, "");
  EXPECT_FALSE(park::tab_from(*json::parse(R"({"title":"t"})")));
  EXPECT_FALSE(park::tab_from(*json::parse(R"(["https://a.example"])")));
}

TEST(ParkDefaultName, ComesFromTheFirstWindowThenTheApp) {
  // The window also has a title, so these cases show that a document's name comes before it.
  auto with_doc = [](std::string doc) {
    return app_named("Numbers", {ParkedWindow{"Title", doc, std::nullopt, std::nullopt}});
  };
  struct Case {
    std::vector<ParkedApp> apps;
    std::string name;
  } cases[] = {
      {{}, "Parked work"},
      {{with_doc("/Users/a/Budget 2025.numbers")}, "Budget 2025"},
      {{with_doc("/Users/a/archive.tar.gz")}, "archive.tar"},
      {{with_doc("/Users/a/.profile")}, ".profile"},
      {{with_doc("/Users/a/Folder/")}, "Folder"},
      {{app_named("Safari",
                  {ParkedWindow{"", std::nullopt, "https://www.news.example/a", std::nullopt}})},
       "news.example"},
      {{app_named("Safari",
                  {ParkedWindow{"News", std::nullopt, "https://news.example/a", std::nullopt}})},
       "News"},
      {{app_named("Notes", {titled("Shopping")})}, "Shopping"},
      {{app_named("Notes", {titled("")})}, "Notes work"},
      {{app_named("Notes")}, "Notes work"},
  };
  for (const auto& c : cases) EXPECT_EQ(park::default_name(c.apps), c.name) << c.name;
}

TEST(ParkFile, ReadsStrictlyAndWritesMembersInOrderLeavingAbsentOnesOut) {
  // The text is compared byte for byte after a round trip, so it must list the members in written
  // order. Its fractions, such as 200.25, are exact in binary and come back unchanged.
  const std::string text =
      R"({"id":"p1","name":"N","note":"","createdAt":5,"apps":[{"appId":"a","name":"A",)"
      R"("windows":[{"title":"t","frame":{"x":1.5,"y":2.5,"width":300.5,"height":200.25}}]}],)"
      R"("tabs":[],"gaps":[]})";
  auto read = json::read<Park>(*json::parse(text));
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(json::dump(json::write(*read)), text);

  // In order: an unknown member, a missing createdAt, a fraction where a whole number is needed, a
  // negative time, null for a text, and a frame without its height.
  const char* refused[] = {
      R"({"id":"p1","name":"N","createdAt":5,"extra":1})",
      R"({"id":"p1","name":"N"})",
      R"({"id":"p1","name":"N","createdAt":5.0})",
      R"({"id":"p1","name":"N","createdAt":-1})",
      R"({"id":"p1","name":"N","createdAt":5,"note":null})",
      R"({"id":"p1","name":"N","createdAt":5,"apps":[{"appId":"a","name":"A","windows":[{"frame":{"x":1,"y":2,"width":3}}]}]})",
  };
  for (const char* bad : refused) EXPECT_FALSE(json::read<Park>(*json::parse(bad))) << bad;
  // Null is accepted for the optional pointer and reads as absent, unlike null for note above.
  auto nulls =
      json::read<Park>(*json::parse(R"({"id":"p","name":"N","createdAt":1,"pointer":null})"));
  ASSERT_TRUE(nulls);
  EXPECT_FALSE(nulls->pointer);
  // The repeated member is refused by the parser, before the park reader sees anything.
  EXPECT_FALSE(json::parse(R"({"id":"p","id":"q","name":"N","createdAt":1})"))
      << "a member given twice";
}

}  // namespace
