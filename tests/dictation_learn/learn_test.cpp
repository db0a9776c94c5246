#include "dictation/learn/learn.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace learn = dictation::learn;
using learn::Suggestion;
using learn::SuggestionKind;

namespace {

Suggestion fix(std::string heard, std::string write) {
  return {std::move(heard), std::move(write), SuggestionKind::fix};
}
Suggestion word(std::string heard, std::string write) {
  return {std::move(heard), std::move(write), SuggestionKind::word};
}

// The comparison exactly as written down: the full table of common-subsequence counts and the
// walk over it. Pairs are judged by `suggest` on the two words alone.
std::vector<Suggestion> reference(std::string_view inserted, std::string_view edited) {
  auto h = learn::word_pieces(inserted);
  auto t = learn::word_pieces(edited);
  if (h.empty() || t.empty() || h == t) return {};
  const size_t n = h.size(), m = t.size();
  std::vector<std::vector<size_t>> l(n + 1, std::vector<size_t>(m + 1, 0));
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;)
      l[i][j] = h[i] == t[j] ? l[i + 1][j + 1] + 1 : std::max(l[i + 1][j], l[i][j + 1]);
  struct Hunk {
    std::vector<std::string_view> removed, added;
  };
  std::vector<Hunk> hunks;
  Hunk current;
  auto close = [&] {
    if (!current.removed.empty() || !current.added.empty()) hunks.push_back(current);
    current = {};
  };
  size_t i = 0, j = 0;
  while (i < n && j < m) {
    if (h[i] == t[j]) {
      close();
      ++i, ++j;
    } else if (l[i + 1][j] > l[i][j + 1]) {
      current.removed.push_back(h[i++]);
    } else {
      current.added.push_back(t[j++]);
    }
  }
  while (i < n) current.removed.push_back(h[i++]);
  while (j < m) current.added.push_back(t[j++]);
  close();
  size_t size = 0;
  for (const auto& hunk : hunks) size += std::max(hunk.removed.size(), hunk.added.size());
  if (size == 0 || size > 2) return {};
  std::vector<Suggestion> out;
  for (const auto& hunk : hunks) {
    if (hunk.removed.size() != hunk.added.size()) continue;
    for (size_t k = 0; k < hunk.removed.size(); ++k)
      for (auto& s : learn::suggest(hunk.removed[k], hunk.added[k])) out.push_back(s);
  }
  return out;
}

std::string join(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

}  // namespace

TEST(Suggest, ProposesFixesAndWordsForSmallCorrections) {
  struct Case {
    const char* inserted;
    const char* edited;
    std::vector<Suggestion> expected;
  } cases[] = {
      {"I met Kara at the office", "I met Kara at the office", {}},
      {"I met Kara at the office", "I met Kira at the office", {fix("Kara", "Kira")}},
      {"we push to github daily", "we push to GitHub daily", {word("github", "GitHub")}},
      {"we push to GitHub daily", "we push to github daily", {}},
      // Two single-word replacements in different places.
      {"Kara pushed to github",
       "Kira pushed to GitHub",
       {fix("Kara", "Kira"), word("github", "GitHub")}},
      // Three words changed.
      {"Kara pushed to github today", "Kira pushed to GitHub yesterday", {}},
      {"Kara pushed to github today", "Kira pulled to GitHub today", {}},
      // One word replaced by two, and two by one.
      {"call Kara now", "call Kira Jones now", {}},
      {"call Kira Jones now", "call Kara now", {}},
      // Typed words that never qualify: too short, a digit, a curly apostrophe, a common word.
      {"say ox now", "say ok now", {}},
      {"ask Kara now", "ask Kar4 now", {}},
      {"it is dont", "it is don\u2019t", {}},
      {"over their now", "over there now", {}},
      // Too far apart: distance 6 against a longer length of 9.
      {"the cat sat", "the catalogue sat", {}},
      // Hyphens and apostrophes are fine; letters beyond ASCII too.
      {"we do ecommerce", "we do e-commerce", {fix("ecommerce", "e-commerce")}},
      {"ask Zoe now", "ask Zo\u00eb now", {fix("Zoe", "Zo\u00eb")}},
      {"the iphone case", "the iPhone case", {word("iphone", "iPhone")}},
      // Punctuation is not a word: only the word change counts.
      {"hello, Kara.", "hello Kira!", {fix("Kara", "Kira")}},
      // Either side without words.
      {"", "Kira", {}},
      {"Kara", "...", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(learn::suggest(c.inserted, c.edited), c.expected) << c.inserted << " -> " << c.edited;
}

TEST(Suggest, WalksTheDifferenceAsTheFullTableWould) {
  // Identical results to the plain table walk on many random edits of short texts, repeats and
  // near-repeats included, so the bounded walk never takes another path.
  const std::vector<std::string> vocabulary = {"Kara", "Kira",  "kara", "GitHub", "github",
                                               "Zoe",  "alpha", "beta", "gamma"};
  std::mt19937 rng(20240611);
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  for (int round = 0; round < 20000; ++round) {
    std::vector<std::string> heard(pick(8));
    for (auto& w : heard) w = vocabulary[pick(vocabulary.size())];
    std::vector<std::string> typed = heard;
    for (size_t edits = pick(4); edits > 0; --edits) {
      size_t op = pick(3);
      if (op == 0 && !typed.empty())
        typed[pick(typed.size())] = vocabulary[pick(vocabulary.size())];
      if (op == 1)
        typed.insert(typed.begin() + pick(typed.size() + 1), vocabulary[pick(vocabulary.size())]);
      if (op == 2 && !typed.empty()) typed.erase(typed.begin() + pick(typed.size()));
    }
    std::string a = join(heard), b = join(typed);
    ASSERT_EQ(learn::suggest(a, b), reference(a, b)) << a << " -> " << b;
  }
}

TEST(Suggest, StaysFastOnALongDictation) {
  // 10,000 words with a repeating vocabulary, and two corrections a few thousand words apart.
  std::mt19937 rng(7);
  std::vector<std::string> words;
  for (int i = 0; i < 10000; ++i)
    words.push_back("w" + std::to_string(std::uniform_int_distribution<int>(0, 400)(rng)));
  words[150] = "Kara";
  words[3900] = "github";
  std::string inserted = join(words);
  words[150] = "Kira";
  words[3900] = "GitHub";
  std::string edited = join(words);

  // Measured against what splitting the two texts into words costs, so the bound holds in any
  // build: comparing every word with every word would cost thousands of times more.
  auto clock = [] { return std::chrono::steady_clock::now(); };
  auto start = clock();
  auto pieces = learn::word_pieces(inserted).size() + learn::word_pieces(edited).size();
  auto split = clock() - start;
  start = clock();
  auto got = learn::suggest(inserted, edited);
  auto took = clock() - start;
  EXPECT_EQ(pieces, 20000u);
  EXPECT_EQ(got, (std::vector<Suggestion>{fix("Kara", "Kira"), word("github", "GitHub")}));
  EXPECT_LT(took, 20 * split + std::chrono::milliseconds(5));

  // Counts that differ by more than two words give nothing at once.
  EXPECT_TRUE(learn::suggest(inserted, edited + " one two three").empty());
  // Corrections past the words compared are not looked at.
  words[9000] = "Zoë";
  EXPECT_EQ(learn::suggest(inserted, join(words)).size(), 2u);
}

TEST(EditedSpan, FindsWhatStandsWhereTheInsertionWas) {
  // "😀" takes two UTF-16 units.
  struct Case {
    const char* before;
    uint64_t start;
    uint64_t length;
    const char* after;
    std::optional<std::string> expected;
  } cases[] = {
      {"Hi Kara, see you", 3, 4, "Hi Kira, see you", "Kira"},
      {"Hi Kara, see you", 3, 4, "Hi Kira Jones, see you", "Kira Jones"},
      {"Kara", 0, 4, "Kira", "Kira"},            // nothing but the insertion
      {"Kara here", 0, 4, "Kira here", "Kira"},  // at the very start
      {"see Kara", 4, 4, "see Kira", "Kira"},    // at the very end
      {"\U0001F600 Kara!", 3, 4, "\U0001F600 Kira!", "Kira"},
      {"Hi Kara, see you", 3, 4, "Hello Kira, see you", std::nullopt},  // before changed
      {"Hi Kara, see you", 3, 4, "Hi Kira, see them", std::nullopt},    // after changed
      {"Hi Kara", 3, 5, "Hi Kara", std::nullopt},                       // past the text
      {"Hi Kara", 3, UINT64_MAX, "Hi Kara", std::nullopt},              // overflow
      {"Hi Kara, see you", 3, 4, "Hi", std::nullopt},                   // too short now
      {"a\U0001F600b", 2, 1, "a\U0001F600b", std::nullopt},             // half a pair
      {"Hi Kara", 3, 4, "Hi ", ""},                                     // deleted
  };
  for (const auto& c : cases)
    EXPECT_EQ(learn::edited_span(c.before, c.start, c.length, c.after), c.expected)
        << c.before << " / " << c.after;
}

TEST(WordPieces, KeepJoinersInsideWords) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(learn::word_pieces("Hello, world"), (V{"Hello", "world"}));
  EXPECT_EQ(learn::word_pieces("a well-known rock\u2019n\u2019roll don't"),
            (V{"a", "well-known", "rock\u2019n\u2019roll", "don't"}));
  EXPECT_TRUE(learn::word_pieces("?! ... ;").empty());
  EXPECT_EQ(learn::lowercase_pieces({"\u00c9COLE", "GitHub"}),
            (std::vector<std::string>{"\u00e9cole", "github"}));
  EXPECT_TRUE(learn::is_common_word("they're"));
  EXPECT_FALSE(learn::is_common_word("The"));
}

TEST(SuggestionRecord, ReadsStrictlyAndWritesSortedKeys) {
  namespace json = models::json;
  auto read = [](const char* text) { return learn::read_suggestion(*json::parse(text), ""); };
  auto ok = read(R"({"kind":"word","write":"GitHub","heard":"github"})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, word("github", "GitHub"));
  ASSERT_TRUE(read(R"(["Kara","Kira","fix"])"));
  EXPECT_EQ(*read(R"(["Kara","Kira","fix"])"), fix("Kara", "Kira"));
  struct Bad {
    const char* text;
    const char* reason;
  } bad[] = {
      {R"({"heard":"a","write":"b"})", "missing field `kind`"},
      {R"({"heard":"a","write":"b","kind":"phrase"})", "unknown variant `phrase`"},
      {R"({"heard":"a","write":"b","kind":"fix","x":1})", "unknown field `x`"},
      {R"(["a","b"])", "invalid length 2"},
  };
  for (const auto& b : bad) {
    auto r = read(b.text);
    ASSERT_FALSE(r) << b.text;
    EXPECT_NE(r.error().text().find(b.reason), std::string::npos) << r.error().text();
  }
  EXPECT_EQ(json::dump(learn::view(fix("Kara", "Kira"))),
            R"({"heard":"Kara","kind":"fix","write":"Kira"})");
}
