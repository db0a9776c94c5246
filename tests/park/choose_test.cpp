// Choosing the park a restore asks for, by id or by words.

#include "park/choose.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using park::Park;
using park::ParkedApp;
using park::ParkedWindow;

// Picks one park out of a list for a restore. A given id decides alone; otherwise the words of the
// query are scored against each park's name and contents, and the best score wins. A query without
// telling words takes the newest park, and one whose words match nothing is an error that lists
// what is parked. This helper builds a park with one app and one window, whose document or url
// serves as its contents.
Park named(std::string id, std::string name, uint64_t created_at,
           std::optional<std::string> document = {}, std::optional<std::string> url = {}) {
  Park p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.createdAt = created_at;
  p.apps.push_back(ParkedApp{"com.example.app",
                             "Editor",
                             std::nullopt,
                             {ParkedWindow{"Window", document, url, std::nullopt}}});
  return p;
}

// Turns the result into one string, so a table can compare ids and errors alike.
std::string chosen(const std::vector<Park>& parks, std::optional<std::string> id,
                   std::string query) {
  auto p = park::choose(parks, id, query);
  return p ? p->id : "error: " + p.error().message;
}

TEST(ParkChoose, ByIdByWordsOrTheNewest) {
  // Newest first, as the store lists them.
  std::vector<Park> parks{named("new", "Holiday plans", 30),
                          named("mid", "Letters", 20, "/Users/a/Budget 2025.numbers"),
                          named("old", "Docs", 10, std::nullopt, "https://docs.example.com/x")};
  // An empty id counts as none, but an unknown one is an error and does not fall back to the
  // words. Only filler words, as in "bring back my work please", lead to the newest. "budg" and
  // "budgets" both reach Budget, while the three letters of "bud" are too few.
  struct Case {
    std::optional<std::string> id;
    std::string query;
    std::string chosen;
  } cases[] = {
      {std::nullopt, "", "new"},
      {std::nullopt, "bring back my work please", "new"},
      {std::string(), "budget", "mid"},
      {std::nullopt, "budg", "mid"},
      {std::nullopt, "budgets", "mid"},
      {std::nullopt, "docs", "old"},
      {"old", "budget", "old"},
      {"gone", "budget", "error: That parked work is gone."},
      {std::nullopt, "bud",
       "error: Nothing parked matches that. Parked now: \u201CHoliday plans\u201D, "
       "\u201CLetters\u201D, \u201CDocs\u201D."},
  };
  for (const auto& c : cases) EXPECT_EQ(chosen(parks, c.id, c.query), c.chosen) << c.query;
  EXPECT_EQ(chosen({}, std::nullopt, "x"), "error: Nothing is parked right now.");
}

TEST(ParkChoose, NameHitsCountThreeAndRepeatsCount) {
  Park in_name = named("n", "Budget", 1);
  Park in_contents = named("c", "Other", 1, "/x/budget.txt");
  Park in_both = named("b", "Budget", 1, "/x/budget.txt");
  EXPECT_EQ(park::score(in_name, "budget"), 3u);
  EXPECT_EQ(park::score(in_contents, "budget"), 1u);
  // The hits add up: 3 for the name and 1 for the document.
  EXPECT_EQ(park::score(in_both, "budget"), 4u);
  // The word is counted each time the query says it, so 1 + 1.
  EXPECT_EQ(park::score(in_contents, "budget budget"), 2u);
  // Filler words score nothing, even together.
  EXPECT_EQ(park::score(in_name, "the my"), 0u);
  EXPECT_EQ(park::count_matches({"budget"}, ""), 0u);
}

TEST(ParkChoose, TiesGoToTheNewerAndThenTheLaterPark) {
  std::vector<Park> parks{named("b", "Budget", 10), named("a", "Budget", 10),
                          named("c", "Budget", 5)};
  // All three names match equally. Parks b and a share the newest time, and a stands later in the
  // list; c stands last but is older, so time decides before position.
  EXPECT_EQ(chosen(parks, std::nullopt, "budget"), "a");
  EXPECT_EQ(chosen(parks, std::nullopt, "please"), "a");
}

// Numbers of every kind are words, as pinned notes read them: a query of one such character finds
// the park that shows it rather than the newest.
TEST(ParkChoose, NumbersOfEveryKindAreWords) {
  // The characters are the fraction one half and the Roman numeral four, each in a park that is
  // not the newest.
  std::vector<Park> parks{named("new", "Holiday plans", 30), named("half", "Plan \u00BD ready", 20),
                          named("roman", "Chapter \u2163", 10)};
  EXPECT_EQ(chosen(parks, std::nullopt, "\u00BD"), "half");
  EXPECT_EQ(chosen(parks, std::nullopt, "\u2163"), "roman");
}

TEST(ParkChoose, TheNoMatchTextNamesAtMostFiveParks) {
  std::vector<Park> parks;
  for (int i = 0; i < 7; ++i)
    parks.push_back(named("p" + std::to_string(i), "P" + std::to_string(i), 10 - i));
  // "the" is filler, but "zebra" is a real word, so the query fails instead of taking the newest
  // park. Of the seven parks only the first five are named, in list order.
  EXPECT_EQ(chosen(parks, std::nullopt, "the zebra"),
            "error: Nothing parked matches that. Parked now: \u201CP0\u201D, \u201CP1\u201D, "
            "\u201CP2\u201D, \u201CP3\u201D, \u201CP4\u201D.");
}

}  // namespace
