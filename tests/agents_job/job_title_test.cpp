#include "agents/job/job_title.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace job = agents::job;
using Words = std::vector<std::string>;

TEST(JobTitle, TitleWords) {
  struct Case {
    std::string request;
    Words words;
  } cases[] = {
      {"Check https://www.example.com/path?q=1 now", {"Check", "example.com", "now"}},
      {"see http://Docs.Example.org:8080#top", {"see", "Docs.Example.org:8080"}},
      {"(letters) and \"quoted\",words;here", {"letters", "and", "quoted", "words", "here"}},
      {"\u2014 - it's", {"-", "it's"}},
      {"www. www.a", {"a"}},
      {std::string(25, 'x') + " " + std::string(24, 'y'), {std::string(24, 'y')}},
      {"  \t\n ", {}},
      {"caf\u00e9! \u00bfqu\u00e9?", {"caf\u00e9", "qu\u00e9"}},
  };
  for (const Case& c : cases) EXPECT_EQ(job::title_words(c.request), c.words) << c.request;

  std::string many;
  for (int i = 0; i < 70; ++i) many += "w" + std::to_string(i) + " ";
  const Words sixty = job::title_words(many);
  ASSERT_EQ(sixty.size(), 60u);
  EXPECT_EQ(sixty.back(), "w59");
}

TEST(JobTitle, Titles) {
  struct Case {
    std::string request;
    std::string title;
  } cases[] = {
      {"please can you just help me", "New job"},
      {"x", "New job"},
      {"please book a table for two", "Book table two"},
      {"Ask the helper to draft the quarterly report", "Draft quarterly report"},
      {"can you have your assistant summarise my inbox", "Summarise inbox"},
      {"could the assistant check prices", "Check prices"},
      {"the helper should check prices", "The helper should"},
      {"tell me about Rome", "Tell Rome"},
      {"read https://www.example.com/news today", "Read example.com"},
      {"summarise extraordinarily-long-word another", "Summarise another"},
      {"compare abcdefghijkl mnopqrstuvwx yz", "Compare abcdefghijkl"},
      {"\u00dfpa\u00df machen", "SSpa\u00df machen"},
  };
  for (const Case& c : cases) EXPECT_EQ(job::job_title(c.request, {}), c.title) << c.request;
}

TEST(JobTitle, ATitleInUseGetsANumber) {
  EXPECT_EQ(job::job_title("book a table", {"BOOK TABLE"}), "Book table 2");
  EXPECT_EQ(job::job_title("book a table", {"Book table", "book table 2"}), "Book table 3");
  // The base is shortened so that the whole stays within 28 characters.
  const std::string request = "reconcile abcdefghijklmnopq";  // 27 characters as a title
  const std::string title = job::job_title(request, {});
  ASSERT_EQ(title, "Reconcile abcdefghijklmnopq");
  EXPECT_EQ(job::job_title(request, {title}), "Reconcile abcdefghijklmnop 2");
  std::vector<std::string> all = {title};
  for (int k = 2; k <= 99; ++k) all.push_back(job::job_title(request, all));
  EXPECT_EQ(all.back(), "Reconcile abcdefghijklmno 99");
  EXPECT_EQ(job::job_title(request, all), title);
}
