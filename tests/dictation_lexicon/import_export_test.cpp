/*
 * Runs exports and imports against stores that keep no file, so results are judged from the
 * returned counts and from a copy of the lexicon. An import request carries a format name and its
 * data; the store parses the data, puts each entry through its own rules and answers how many
 * words, fixes and phrases went in and how many were skipped. A request refused as a whole answers
 * an error instead and adds no words. The CSV reader and the strict request record are also
 * checked on their own.
 */
#include "dictation/lexicon/import_export.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dictation/lexicon/lexicon_store.hpp"
#include "dictation/lexicon/messages.hpp"

namespace lx = dictation::lexicon;
namespace json = models::json;
using models::AppError;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// The four counts share one type, so their order at the call matters: summary(2, 1, 1, 0) means
// two words, one fix, one phrase and nothing skipped.
lx::ImportSummary summary(uint64_t words, uint64_t fixes, uint64_t phrases, uint64_t skipped) {
  return {words, fixes, phrases, skipped};
}

// The checks are EXPECT because a failing ASSERT returns without a value, which a function
// returning a store cannot do. The learned source and the suppressed text are what an export has
// to leave out.
lx::LexiconStore filled() {
  lx::LexiconStore store;
  EXPECT_TRUE(store.add_word("Kara", true, lx::Source::manual, 1));
  EXPECT_TRUE(store.add_word("Zoe", false, lx::Source::learned, 1));
  EXPECT_TRUE(store.add_fix("jon", "John", lx::Source::manual, 1));
  EXPECT_TRUE(store.add_phrase("my sig", "Best,\nAnna", 1));
  EXPECT_TRUE(store.suppress("teh"));
  return store;
}

// words_json(2, 5) gives ["w5","w6"]. The running number keeps the texts distinct, so none is
// refused as a duplicate.
std::string words_json(int count, int from = 0) {
  std::string out = "[";
  for (int i = 0; i < count; ++i) out += (i ? ",\"w" : "\"w") + std::to_string(from + i) + "\"";
  return out + "]";
}

}  // namespace

// Ids, sources, times, use counts and the suppressed text stay behind in the store, and each
// object lists its keys in ascending order.
TEST(LexiconExport, HoldsWordsFixesAndPhrasesOnly) {
  lx::Lexicon lex = filled().get();
  EXPECT_EQ(json::dump(lex.export_document()),
            R"({"app":"Tarvik","fixes":[{"heard":"jon","write":"John"}],"kind":"dictation-words",)"
            R"("phrases":[{"cue":"my sig","text":"Best,\nAnna"}],"version":1,)"
            R"("words":[{"starred":true,"text":"Kara"},{"starred":false,"text":"Zoe"}]})");
}

TEST(LexiconImport, AnExportImportsBackWholeOrNotAtAll) {
  lx::Lexicon original = filled().get();
  const std::string exported = json::dump(original.export_document());

  lx::LexiconStore empty;
  EXPECT_EQ(empty.import({"json", exported}, 77), summary(2, 1, 1, 0));
  lx::Lexicon copy = empty.get();
  ASSERT_EQ(copy.words.size(), 2u);
  EXPECT_TRUE(copy.words[0].starred);
  // The document carries no ids, so the copy gets new ones; source and time are set by the import
  // too, here 77.
  EXPECT_NE(copy.words[0].id, original.words[0].id);
  EXPECT_EQ(copy.words[1].source, lx::Source::imported);
  EXPECT_EQ(copy.words[1].added_at, 77u);
  EXPECT_EQ(copy.fixes[0].source, lx::Source::imported);
  EXPECT_EQ(copy.phrases[0].text, "Best,\nAnna");
  EXPECT_TRUE(copy.suppressed.empty());

  lx::LexiconStore same = filled();
  // Both words, the fix and the phrase are already there, so all four entries count as skipped
  // duplicates.
  EXPECT_EQ(same.import({"json", exported}, 1), summary(0, 0, 0, 4));

  // More than 1,000 entries in all are refused whole.
  lx::LexiconStore big;
  // 999 words, one fix and one phrase make 1,001, so it is the total that goes over, not the word
  // list.
  for (int i = 0; i < 999; ++i)
    ASSERT_TRUE(big.add_word("w" + std::to_string(i), false, lx::Source::manual, 1));
  ASSERT_TRUE(big.add_fix("jon", "John", lx::Source::manual, 1));
  ASSERT_TRUE(big.add_phrase("my sig", "Best", 1));
  EXPECT_EQ(big.import({"json", json::dump(big.get().export_document())}, 1).error(),
            AppError::bad_request(lx::kImportTooMany));
}

TEST(LexiconImport, JsonShapes) {
  struct Case {
    const char* data;
    lx::ImportSummary expected;
  } cases[] = {
      {R"(["Kara", "Zoe"])", summary(2, 0, 0, 0)},
      {R"({"words": [5, {"starred": true}, "Kara", {"text": "Zoe", "starred": "yes"}]})",
       summary(2, 0, 0, 2)},
      {R"({"fixes": [{"heard": "jon", "write": "John"}, {"heard": "x"}, "y"], "phrases": [{"cue": "my sig", "text": "Best"}, {"cue": 1, "text": "x"}]})",
       summary(0, 1, 1, 3)},
      {R"({"words": {"text": "Kara"}, "fixes": "none"})", summary(0, 0, 0, 0)},
      {R"("just a string")", summary(0, 0, 0, 0)},
      // Refused by the lexicon's rules, each counted once.
      {R"({"words": ["Kara", "kara", ""], "fixes": [{"heard": "a", "write": "a"}], "phrases": [{"cue": "x", "text": "y"}]})",
       summary(1, 0, 0, 4)},
  };
  // A new store per case keeps an earlier "Kara" from making a later one a duplicate. In the
  // second case 5 and the object without a text are skipped; in the fourth the lists have the
  // wrong type and count nothing, not even as skipped.
  for (const auto& c : cases) {
    lx::LexiconStore store;
    auto got = store.import({"json", c.data}, 1);
    ASSERT_TRUE(got) << c.data;
    EXPECT_EQ(*got, c.expected) << c.data;
  }
  lx::LexiconStore store;
  auto starred = store.import(
      {"json", R"({"words":[{"text":"Zoe","starred":"yes"},{"text":"Kara","starred":true}]})"}, 1);
  ASSERT_TRUE(starred);
  // The string "yes" does not star a word, yet the word itself is kept.
  EXPECT_FALSE(store.get().words[0].starred);
  EXPECT_TRUE(store.get().words[1].starred);
}

TEST(LexiconImport, RefusalsComeBeforeAnyChange) {
  // "Kara" and its line break take 5 bytes, so the padding brings the data to exactly the limit
  // and one more space goes over it.
  const std::string at_limit = "Kara\n" + std::string(lx::kMaxImportBytes - 5, ' ');
  struct Case {
    lx::ImportRequest request;
    std::optional<std::string_view> refusal;
  } cases[] = {
      {{"csv", at_limit}, std::nullopt},
      {{"csv", at_limit + " "}, lx::kImportTooLarge},
      {{"xml", at_limit + " "}, lx::kImportTooLarge},  // size is checked before the format
      {{"JSON", "[]"}, lx::kImportFormat},
      {{"Csv", "Kara"}, lx::kImportFormat},
      {{"json", "[\"Kara\""}, lx::kImportNotJson},
      {{"json", "[] []"}, lx::kImportNotJson},
      {{"json", words_json(1001)}, lx::kImportTooMany},
  };
  for (const auto& c : cases) {
    lx::LexiconStore store;
    auto got = store.import(c.request, 1);
    if (c.refusal) {
      ASSERT_FALSE(got) << c.request.format;
      EXPECT_EQ(got.error(), AppError::bad_request(*c.refusal));
      // With 1,001 words the first 1,000 must not slip in before the refusal.
      EXPECT_TRUE(store.get().words.empty());
    } else {
      EXPECT_TRUE(got) << got.error().message;
    }
  }
  // 1,000 candidates and 500 malformed entries pass; the malformed ones are skipped.
  std::string mixed = R"({"words":)" + words_json(1000) + R"(,"fixes":[)";
  // Malformed entries do not use up the limit: these are 1,500 array elements, but only 1,000
  // candidates.
  for (int i = 0; i < 500; ++i) mixed += std::string(i ? "," : "") + "1";
  mixed += "]}";
  lx::LexiconStore store;
  EXPECT_EQ(store.import({"json", mixed}, 1), summary(1000, 0, 0, 500));
}

TEST(LexiconImport, CommaSeparatedValues) {
  lx::LexiconStore store;
  // The first row is dropped as a header without being counted. "Kara", "word" and "teh" become
  // words, the quoted row becomes a fix, the blank rows vanish uncounted and the row of three
  // cells is the one skipped.
  auto got = store.import({"csv",
                           "Word,Spelling\r\n"
                           "Kara\n"
                           "\"jon, jr\",\"John \"\"JJ\"\" Jr\"\n"
                           "\n   \n"
                           "a,b,c\n"
                           "word\n"
                           "teh,\n"},
                          5);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, summary(3, 1, 0, 1));
  lx::Lexicon lex = store.get();
  ASSERT_EQ(lex.words.size(), 3u);
  EXPECT_EQ(lex.words[0].text, "Kara");
  EXPECT_EQ(lex.words[1].text, "word");  // only the first row can be a header
  EXPECT_EQ(lex.words[2].text, "teh");   // an empty second cell makes a word
  ASSERT_EQ(lex.fixes.size(), 1u);
  EXPECT_EQ(lex.fixes[0].heard, "jon, jr");
  EXPECT_EQ(lex.fixes[0].write, "John \"JJ\" Jr");
  EXPECT_EQ(lex.fixes[0].source, lx::Source::imported);
}

TEST(LexiconImport, AddsUpToTheListLimitAndLeavesTheSuppressedListAlone) {
  lx::LexiconStore store;
  for (int i = 0; i < 995; ++i)
    ASSERT_TRUE(store.add_word("old" + std::to_string(i), false, lx::Source::manual, 1));
  ASSERT_TRUE(store.suppress("w3"));
  // There is room for five, so w0 to w4 go in and w5 to w9 are skipped. w3 is among those added,
  // although suppressed, and stays on the suppressed list.
  EXPECT_EQ(store.import({"json", words_json(10)}, 1), summary(5, 0, 0, 5));
  EXPECT_TRUE(store.get().is_suppressed("w3"));
  EXPECT_EQ(json::dump(lx::view(summary(5, 0, 0, 5))),
            R"({"fixes":0,"phrases":0,"skipped":5,"words":5})");
}

TEST(LexiconCsv, RowsAndCells) {
  struct Case {
    const char* text;
    Rows rows;
  } cases[] = {
      {"a\r\r\nb\r", {{"a"}, {"b"}}},
      {"a,b\n", {{"a", "b"}}},
      {" x , \"y, z\" ,", {{"x", "y, z", ""}}},
      {"\"open, quote\nnext", {{"open, quote"}, {"next"}}},  // a quote never spans lines
      {"in\"si\"de", {{"inside"}}},
      {"\"\"\"\"", {{"\""}}},
      {"\n \t\n", {}},
  };
  // Carriage returns at a line's end go with it, blanks around a cell are trimmed, and a trailing
  // comma makes one more, empty cell. Four quotes in a row read as an opening quote, a doubled
  // quote that stands for one, and a closing quote.
  for (const auto& c : cases) EXPECT_EQ(lx::parse_csv(c.text), c.rows) << c.text;
}

TEST(LexiconImport, TheRequestRecordIsStrict) {
  // Unlike entries inside the data, which are skipped one by one, a request with a missing or an
  // extra field is refused outright.
  auto read = [](const char* text) { return lx::read_import_request(*json::parse(text), ""); };
  auto ok = read(R"({"format":"csv","data":"Kara"})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->data, "Kara");
  EXPECT_FALSE(read(R"({"format":"csv"})"));
  EXPECT_FALSE(read(R"({"format":"csv","data":"x","more":1})"));
}
