/*
 * Checks the text layer under the dictation stages: splitting into word and gap runs, the word
 * index built over those runs, phrase and address matching, and small word routines. The first
 * tests pin exact results in tables, with offsets and lengths counted in bytes. The last two feed
 * pseudo-random input from fixed seeds and compare two ways of computing the same thing, the index
 * against tokenize and a fast byte classifier against a portable one. A change to one side of such
 * a pair must be matched in the other.
 */
#include "dictation/pipeline/tokenizer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "dictation/pipeline/address.hpp"
#include "dictation/pipeline/byte_bits.hpp"
#include "dictation/pipeline/chars.hpp"
#include "dictation/pipeline/routines.hpp"
#include "dictation/pipeline/surroundings.hpp"
#include "models/text.hpp"

namespace dp = dictation::pipeline;

namespace {

// Writes word runs as W[..] and gap runs as G[..], so one string comparison checks the kind, the
// text and the borders of the runs together.
std::string kinds_and_texts(const std::vector<dp::Tok>& toks) {
  std::string out;
  for (const auto& t : toks) out += (t.is_word() ? "W[" : "G[") + t.text + "]";
  return out;
}

}  // namespace

TEST(Tokenize, RunsAlternateAndGiveTheTextBack) {
  struct Case {
    const char* text;
    const char* runs;
  } cases[] = {
      {"", ""},
      {"Hi, you're done.", "W[Hi]G[, ]W[you're]G[ ]W[done]G[.]"},
      {"U.S.", "W[U]G[.]W[S]G[.]"},
      {"rock\u2019n\u2019roll", "W[rock\u2019n\u2019roll]"},
      {"  caf\u00e9 \u00b2x",
       "G[  ]W[caf\u00e9]G[ ]W[\u00b2x]"},  // No (superscript two) is numeric
      {"a\u00a0b", "W[a]G[\u00a0]W[b]"},
      {"\xff"
       "ab",
       "G[\xff]W[ab]"},  // a stray byte is a gap and survives untouched
      {"\u65e5\u672c\u8a9e!", "W[\u65e5\u672c\u8a9e]G[!]"},
  };
  // The runs joined together must equal the input byte for byte. Later code may rebuild a text
  // from its runs, so even the stray 0xff byte has to survive in a gap.
  for (const auto& c : cases) {
    auto toks = dp::tokenize(c.text);
    EXPECT_EQ(kinds_and_texts(toks), c.runs) << c.text;
    std::string back;
    for (const auto& t : toks) back += t.text;
    EXPECT_EQ(back, c.text);
  }
}

TEST(Tokenize, NormalizedWords) {
  // A curly apostrophe becomes a straight one, letters are lowered beyond ASCII too, and
  // apostrophes at the ends are stripped while inner ones stay. A word made only of apostrophes
  // therefore ends up empty, and words() leaves it out.
  EXPECT_EQ(dp::normalize_word("Don\u2019t"), "don't");
  EXPECT_EQ(dp::normalize_word("'Tis'"), "tis");
  EXPECT_EQ(dp::normalize_word("'''"), "");
  EXPECT_EQ(dp::normalize_word("\u00c9COLE"), "\u00e9cole");
  EXPECT_EQ(dp::words(dp::tokenize("Don\u2019t 'stop' NOW ''")),
            (std::vector<std::string>{"don't", "stop", "now"}));
  // The runs are a, space, '', space, B’s, comma with space, c, so words sit at the even token
  // positions and word 3 is token 6. Word numbers count the empty word 1 as well, which
  // nonempty_words() skips, so the two numberings must not be mixed.
  dp::WordIndex ix("a '' B’s, c");
  ASSERT_EQ(ix.size(), 4u);  // empty ones kept in the index
  EXPECT_EQ(ix.word(1), "");
  EXPECT_EQ(ix.word(2), "b's");
  EXPECT_EQ(ix.word_text(2), "B’s");
  EXPECT_EQ(ix.nonempty_words(), (std::vector<std::string_view>{"a", "b's", "c"}));
  EXPECT_EQ(ix.position(3), 6u);
  EXPECT_EQ(ix.word_at_token(6), 3u);
  EXPECT_TRUE(ix.has_punct());
  EXPECT_EQ(ix.gap_after(2), ", ");
  // Offsets count bytes: the curly apostrophe in B’s takes three, which puts c at 12 and not 10.
  EXPECT_EQ(ix.word_start(3), 12u);
  EXPECT_EQ(ix.gap_after(3), "");
  // A hyphen does not count as punctuation here; the marks that do are , . : ; ! and ?.
  EXPECT_FALSE(dp::WordIndex("no punctuation - here").has_punct());
  // Built from runs, the index sees the same text.
  dp::WordIndex from_runs(dp::tokenize(" x, y"));
  EXPECT_EQ(from_runs.text(), " x, y");
  EXPECT_EQ(from_runs.gap_before(0), " ");
  EXPECT_TRUE(from_runs.tok(0).is_gap());
  EXPECT_EQ(from_runs.word(1), "y");
}

TEST(PhraseAt, GapsAndPossessives) {
  struct Case {
    const char* text;
    const char* phrase;
    bool possessive;
    // The number of words the phrase covers, or 0 for no match. Spaces, a tab or a hyphen may
    // stand between the words, but a comma or a line break stops the match.
    size_t matched;
  } cases[] = {
      {"New  line", "new line", false, 2},     {"new-line", "new line", false, 2},
      {"new\tline", "new line", false, 2},     {"new, line", "new line", false, 0},
      {"new\nline", "new line", false, 0},     {"new", "new line", false, 0},
      {"my address's", "my address", true, 2}, {"my address's", "my address", false, 0},
      {"my addresses", "my address", true, 0}, {"Address\u2019s", "address", true, 1},
  };
  for (const auto& c : cases) {
    dp::WordIndex ix(c.text);
    // With the possessive flag a closing 's is accepted in either apostrophe form, so "my
    // address's" matches two words. The plural "my addresses" stays a different word even then.
    EXPECT_EQ(dp::phrase_at(ix, 0, c.phrase, c.possessive), c.matched) << c.text;
  }
}

TEST(Address, ChunksThatReadAsAddresses) {
  struct Case {
    const char* chunk;
    bool address;
  } cases[] = {
      {"https://example.org/x", true},
      {"ftp://host", true},
      {"www.abc", true},
      {"www.", false},
      {"jon@example.com", true},
      {"jon@.com", false},
      {"jon@example", false},
      {"example.com", true},
      {"(example.com),", true},
      {"example.COM.", true},
      {"docs.dev/path", true},
      {"file.txt", false},
      {"e.g.", false},
      {"U.S.", false},
      {"a_b.com", false},
      {"\"ostrel.io\"", true},
      {"hello", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(dp::looks_like_address(c.chunk), c.address) << c.chunk;
}

TEST(Surroundings, AroundSelection) {
  // The first and last characters may be white space, while the visible ones skip over it: before
  // the caret the last character is the space and the last visible one is the o of Hello.
  auto s = dp::Surroundings::around_selection("Hello ", "", "world");
  EXPECT_EQ(s.before_last, U' ');
  EXPECT_EQ(s.before_visible, U'o');
  EXPECT_EQ(s.after_first, U'w');
  EXPECT_EQ(s.after_visible, U'w');
  EXPECT_FALSE(s.selection_first);

  auto t = dp::Surroundings::around_selection("   ", "\u00c9t\u00e9", "\n caf\u00e9");
  EXPECT_EQ(t.before_last, U' ');
  EXPECT_FALSE(t.before_visible);  // nothing but white space before
  EXPECT_EQ(t.after_first, U'\n');
  EXPECT_EQ(t.after_visible, U'c');
  EXPECT_EQ(t.selection_first, U'\u00c9');
  // Empty strings on all sides leave every member unset, equal to a default-made value.
  EXPECT_EQ(dp::Surroundings::around_selection("", "", ""), dp::Surroundings{});
}

TEST(Routines, BreakRuns) {
  using R = dp::BreakRun;
  // The members are start, end and number of breaks. In "a \n\n b" the run takes in the spaces on
  // both sides of the breaks, bytes 1 up to 5, and holds 2 breaks.
  EXPECT_EQ(dp::break_runs("a \n\n b"), (std::vector<R>{{1, 5, 2}}));
  // White space without a line break is no run at all.
  EXPECT_TRUE(dp::break_runs("a  b").empty());
  EXPECT_EQ(dp::break_runs("a\n"), (std::vector<R>{{1, 2, 1}}));
  // A carriage return and line feed together count as one break.
  EXPECT_EQ(dp::break_runs("\r\na"), (std::vector<R>{{0, 2, 1}}));
  // A no-break space ends the run like any other character.
  EXPECT_EQ(dp::break_runs("a\u00a0\nb"), (std::vector<R>{{3, 4, 1}}));
}

TEST(Routines, CueKeysAndFixPatterns) {
  std::vector<std::string> cues{"My Address", "?!", "sig"};
  // Each key holds the lowered words, the cue's place in the given list and its word count. "?!"
  // has no words and gets no key, yet "sig" keeps index 2, so the index still points into the
  // caller's list.
  EXPECT_EQ(dp::cue_keys(cues), (std::vector<dp::CueKey>{{"my address", 0, 2}, {"sig", 2, 1}}));
  std::vector<std::pair<std::string, std::string>> fixes{{"Chat GPT", "ChatGPT"}, {"...", "x"}};
  // A fix whose heard side holds no words is dropped too, since it could match nothing.
  EXPECT_EQ(dp::fix_patterns(fixes), (std::vector<dp::FixPattern>{{{"chat", "gpt"}, "ChatGPT"}}));
}

TEST(Routines, WordReadings) {
  using Words = std::vector<std::string_view>;
  // A content word has at least three characters and is not made of digits alone. Length counts
  // characters and not bytes: "éé" is four bytes long and still too short.
  Words ws{"abc", "x2y", "3rd", "ab", "12345", "i", "éé", "ééé"};
  EXPECT_EQ(dp::content_words(ws), (Words{"abc", "x2y", "3rd", "ééé"}));

  // A contraction matches through its base, including the irregular "won't" to "will". Plurals are
  // not reduced, so "cats" stays unmatched although "cat" is in the set.
  dp::WordSet set{"can", "go", "will", "is", "cat"};
  Words a{"can't", "go"}, b{"won't"}, c{"isn't"}, d{"cats"};
  EXPECT_EQ(dp::count_unmatched(a, set), 0u);
  EXPECT_EQ(dp::count_unmatched(b, set), 0u);
  EXPECT_EQ(dp::count_unmatched(c, set), 0u);
  EXPECT_EQ(dp::count_unmatched(d, set), 1u);
  EXPECT_EQ(dp::count_unmatched(d, {}), 1u);

  // Ordinals read as their number and "oh" as 0. "a" and "and" give no value, because they are not
  // numbers when they stand alone.
  Words nums{"a", "and", "one", "first", "hello", "oh", "dozen", "billion"};
  EXPECT_EQ(dp::number_values(nums),
            (std::vector<std::optional<uint64_t>>{std::nullopt, std::nullopt, 1, 1, std::nullopt, 0,
                                                  12, 1000000000}));

  // The spoken separators "at" and "dot" fall out, which lets a dictated address be compared with
  // a written one by its remaining letters.
  Words addr{"name", "at", "example", "dot", "com"};
  std::vector<std::string_view> seven{"dot",  "at",     "slash",     "colon",
                                      "dash", "hyphen", "underscore"};
  EXPECT_EQ(dp::join_without_address_words(addr, seven), "nameexamplecom");
  EXPECT_EQ(dp::letters_and_digits("e-mail: a.b \u00e92"), "emailab\u00e92");

  // "shan't" needs a form of its own, as cutting off the ending would leave "sha".
  EXPECT_EQ(dp::base_form("shan't"), "shall");
  EXPECT_EQ(dp::base_form("they're"), "they");
  EXPECT_EQ(dp::base_form("she'd"), "she");
  EXPECT_EQ(dp::base_form("cats"), "cats");
}

TEST(Routines, CaseJoins) {
  std::vector<std::string> ws{"get", "user", "name"};
  EXPECT_EQ(dp::camel_join(ws), "getUserName");
  EXPECT_EQ(dp::pascal_join(ws), "GetUserName");
  // The upper case of ß is two letters, so a join may grow longer than its parts.
  std::vector<std::string> sharp{"\u00dfe", "x"};
  EXPECT_EQ(dp::pascal_join(sharp), "SSeX");
  EXPECT_EQ(dp::camel_join({}), "");
  std::vector<std::string> mixed{"HeLLo", "\u00c9T\u00c9"};
  EXPECT_EQ(dp::lowercase_all(mixed), (std::vector<std::string>{"hello", "\u00e9t\u00e9"}));
}

// The index holds the runs tokenize finds, with the words normalize_word makes of them, and the
// character count and the chunks of a text are those of a plain walk over its characters,
// whatever the text holds: accents, apostrophes, stray bytes, NUL bytes, other white space.
TEST(Tokenize, TheIndexIsTheRunsAndTheirWords) {
  const std::vector<std::string> pieces = {"a",
                                           "Zed",
                                           "it's",
                                           "'tis'",
                                           "''",
                                           "don\u2019t",
                                           "\u00c9COLE",
                                           "caf\u00e9",
                                           "\u00b2",
                                           "\U0001F600",
                                           "\u65e5\u672c",
                                           "\xff",
                                           "\xc3",
                                           "\x80",
                                           " ",
                                           "  ",
                                           "\t",
                                           "\n",
                                           ",",
                                           ".",
                                           "!?",
                                           ";",
                                           ":",
                                           "-",
                                           "\u00a0",
                                           "\u2028",
                                           "[[1]]",
                                           "42",
                                           "x9",
                                           std::string(1, '\0'),
                                           "abcdefghij",
                                           "ABCDEFGHIJKLMNOP",
                                           "'"};
  // The fixed seed makes the same texts on every run, so a failure can be repeated. The result
  // comes from the high bits of the state, as the low bits of such a generator repeat after short
  // periods.
  uint64_t state = 7;
  auto next = [&](size_t bound) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<size_t>((state >> 33) % bound);
  };
  for (int round = 0; round < 2000; ++round) {
    // Every tenth text is long enough that its runs, and its characters, cross from one 64-byte
    // block of the index's scan to the next.
    std::string text;
    for (size_t n = next(round % 10 == 0 ? 600 : 40); n > 0; --n)
      text += pieces[next(pieces.size())];
    SCOPED_TRACE(testing::PrintToString(text));
    const auto toks = dp::tokenize(text);
    const dp::WordIndex ix(text);
    ASSERT_EQ(ix.tok_count(), toks.size());
    // Counts the words met so far, which is the index's word number for the run at i. Words that
    // normalize to nothing are counted too.
    size_t w = 0;
    bool punct = false;
    for (size_t i = 0; i < toks.size(); ++i) {
      ASSERT_EQ(ix.tok(i).is_word(), toks[i].is_word());
      ASSERT_EQ(ix.tok(i).text, toks[i].text);
      if (toks[i].is_word()) {
        EXPECT_EQ(ix.word(w), dp::normalize_word(toks[i].text));
        EXPECT_EQ(ix.position(w), i);
        ++w;
      } else if (toks[i].text.find_first_of(",.:;!?") != std::string::npos) {
        punct = true;
      }
    }
    EXPECT_EQ(ix.size(), w);
    EXPECT_EQ(ix.has_punct(), punct);

    EXPECT_EQ(dp::chars::char_count(text), models::text::char_count(text));
    std::vector<std::string_view> chunks, walked;
    dp::chars::for_each_chunk(text, [&](size_t b, size_t e) {
      chunks.push_back(std::string_view(text).substr(b, e - b));
    });
    // npos means that no chunk is open. A white-space character closes the open chunk at its own
    // first byte, which is why the position is saved before next_char moves i past the character.
    size_t start = std::string::npos;
    for (size_t i = 0; i < text.size();) {
      const size_t at = i;
      const bool space = dp::chars::is_space(models::text::next_char(text, i));
      if (space && start != std::string::npos)
        walked.push_back(std::string_view(text).substr(start, at - start));
      if (space)
        start = std::string::npos;
      else if (start == std::string::npos)
        start = at;
    }
    // Text that does not end in white space leaves its last chunk open after the loop.
    if (start != std::string::npos) walked.push_back(std::string_view(text).substr(start));
    EXPECT_EQ(chunks, walked);
  }
}

// The two ways of finding the classes of 64 bytes give the same bits, for blocks of every byte
// value and for blocks of text-like bytes.
TEST(Tokenize, ByteClassesAreTheSameEitherWay) {
  uint64_t state = 11;
  auto next = [&](size_t bound) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<size_t>((state >> 33) % bound);
  };
  // Holds bytes from each class plus stray high bytes, so even rounds give mixes like real text,
  // while odd rounds draw from all 256 values.
  const std::string texty = "aZ09' ,.:;!?\t\n-\xc3\xa9\x80\xff";
  for (int round = 0; round < 4000; ++round) {
    std::array<unsigned char, 64> block{};
    for (auto& b : block)
      b = static_cast<unsigned char>(round % 2 ? next(256) : texty[next(texty.size())]);
    const dp::byte_bits::Bits bits = dp::byte_bits::of(block.data());
    EXPECT_EQ(bits, dp::byte_bits::portable(block.data()));
    for (size_t i = 0; i < 64; ++i) {
      const unsigned char c = block[i];
      SCOPED_TRACE(testing::Message() << "byte " << int{c} << " at " << i);
      // The value stays an unsigned char because isalnum must not be given a negative number. The
      // check below adds c < 0x80, since a locale may count high bytes as letters; those belong to
      // the high mask alone.
      const bool word = std::isalnum(c) != 0 || c == '\'';
      // Bit i of each mask stands for byte i of the block, with the lowest bit for the first byte.
      ASSERT_EQ((bits.word >> i) & 1, word && c < 0x80);
      ASSERT_EQ((bits.upper >> i) & 1, c >= 'A' && c <= 'Z');
      ASSERT_EQ((bits.high >> i) & 1, c >= 0x80);
      ASSERT_EQ((bits.punct >> i) & 1,
                std::string_view(",.:;!?").find(static_cast<char>(c)) != std::string_view::npos);
    }
  }
}
