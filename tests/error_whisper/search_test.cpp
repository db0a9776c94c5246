// The journal's search splits every signature as it reads it and looks the query's terms up by
// packed keys. These tests hold its answers to those of the plain search, which builds every
// table from the texts with ordinary containers, on journals where the shortcuts could go wrong:
// tokens around the length where a key stops being the token's own bytes, long tokens that share
// their first or last bytes (or both, and so their keys), repeated and doubled spaces, non-ASCII
// text, and as many query terms as the key table takes or more. The spaces the search splits at
// are found many bytes at a time, in two ways that the last test holds to a plain loop.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "error_whisper/journal/book.hpp"
#include "error_whisper/journal/spaces.hpp"
#include "models/text.hpp"

namespace {

namespace journal = error_whisper::journal;
using journal::Entry;

// The plain search: every table built afresh from the texts.
namespace plain {

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::string piece;
  for (char c : s + " ") {
    if (c != ' ') {
      piece += c;
    } else if (!piece.empty()) {
      out.push_back(piece);
      piece.clear();
    }
  }
  return out;
}

std::vector<std::pair<double, double>> bm25(const std::vector<Entry>& entries,
                                            const std::string& query) {
  std::vector<std::pair<double, double>> out;
  if (entries.empty()) return out;
  const auto q = split(query);
  const std::set<std::string> terms(q.begin(), q.end());
  std::vector<std::map<std::string, int>> tf(entries.size());
  std::vector<double> dl(entries.size());
  double total = 0;
  for (size_t d = 0; d < entries.size(); ++d) {
    for (const auto& t : split(entries[d].signature)) ++tf[d][t];
    dl[d] = static_cast<double>(split(entries[d].signature).size());
    total += dl[d];
  }
  const double n = static_cast<double>(entries.size());
  const double avgdl = std::max(total / n, 1.0);
  std::map<std::string, double> idf;
  double weight = 0;
  for (const auto& t : terms) {
    double df = 0;
    for (const auto& row : tf) df += row.count(t) ? 1 : 0;
    idf[t] = std::log((n - df + 0.5) / (df + 0.5) + 1.0);
    weight += idf[t];
  }
  for (size_t d = 0; d < entries.size(); ++d) {
    double score = 0, matched = 0;
    for (const auto& t : terms) {
      auto it = tf[d].find(t);
      if (it == tf[d].end()) continue;
      const double f = it->second;
      score += idf[t] * f * (1.2 + 1) / (f + 1.2 * (1 - 0.75 + 0.75 * dl[d] / avgdl));
      matched += idf[t];
    }
    out.emplace_back(score, weight > 0 ? matched / weight : 0.0);
  }
  return out;
}

double trigram_similarity(const std::string& a, const std::string& b) {
  auto grams = [](const std::string& text) {
    std::u32string padded = U"  ";
    for (size_t i = 0; i < text.size();) padded += models::text::next_char(text, i);
    padded += U' ';
    std::set<std::u32string> out;
    for (size_t i = 0; i + 3 <= padded.size(); ++i) out.insert(padded.substr(i, 3));
    return out;
  };
  const auto ga = grams(a), gb = grams(b);
  size_t shared = 0;
  for (const auto& g : ga) shared += gb.count(g);
  const size_t all = ga.size() + gb.size() - shared;
  return all == 0 ? 0.0 : static_cast<double>(shared) / static_cast<double>(all);
}

std::optional<journal::Match> find(const std::vector<Entry>& entries, const std::string& query) {
  if (models::text::trim(query).empty()) return std::nullopt;
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].signature == query) return journal::Match{i, true};
  const auto scores = bm25(entries, query);
  std::optional<size_t> best;
  for (size_t i = 0; i < scores.size(); ++i)
    if (scores[i].first > 0 && (!best || scores[i].first >= scores[*best].first)) best = i;
  if (!best) return std::nullopt;
  const std::string& c = entries[*best].signature;
  auto numbers = [](const std::vector<std::string>& ts) {
    std::set<std::string> out;
    for (const auto& t : ts) {
      const std::string digits = t.starts_with('-') ? t.substr(1) : t;
      if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos)
        out.insert(t);
    }
    return out;
  };
  const auto tq = split(query), tc = split(c);
  if (numbers(tq) != numbers(tc)) return std::nullopt;
  if (trigram_similarity(query, c) < 0.6) return std::nullopt;
  if (scores[*best].second < 0.5) return std::nullopt;
  const std::set<std::string> wq(tq.begin(), tq.end()), wc(tc.begin(), tc.end());
  if (wc.empty()) return std::nullopt;
  size_t shared = 0;
  for (const auto& w : wc) shared += wq.count(w);
  if (static_cast<double>(shared) / static_cast<double>(wc.size()) < 0.7) return std::nullopt;
  return journal::Match{*best, false};
}

}  // namespace plain

// Words around 7 and 8 bytes, long ones sharing their starts, repeats, accents and numbers.
const std::vector<std::string> kWords = {"a",
                                         "is",
                                         "disk",
                                         "saved",
                                         "failed",
                                         "denied7",
                                         "denied78",
                                         "document",
                                         "documents",
                                         "permission",
                                         "permissions",
                                         "permission_",
                                         "caf\u00e9",
                                         "\u00e9t\u00e9",
                                         "na\u00efve",
                                         "<n>",
                                         "<name>",
                                         "42",
                                         "-42",
                                         "-",
                                         "unexpectedly",
                                         "unexpectedlyx",
                                         "connection",
                                         "\u00fcber-long-token",
                                         "connection-a-refused",
                                         "connection-b-refused"};

std::string words(uint64_t seed, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    if (!out.empty()) out += (seed >> 60) == 0 ? "  " : " ";
    out += kWords[(seed >> 33) % kWords.size()];
  }
  return out;
}

std::vector<std::string> queries(const std::vector<Entry>& entries) {
  std::vector<std::string> out = {"",
                                  "   ",
                                  "nothing alike",
                                  "permission",
                                  "document documents",
                                  words(99, 3),
                                  "connection-a-refused connection-b-refused",
                                  "connection-b-refused"};
  for (size_t i = 0; i < entries.size(); i += 7) {
    const std::string& s = entries[i].signature;
    out.push_back(s);
    out.push_back(s + " again");
    out.push_back(s.substr(0, s.rfind(' ') == std::string::npos ? 0 : s.rfind(' ')));
    out.push_back("the " + s);
  }
  // More distinct terms than the key table takes.
  std::string many;
  for (int i = 0; i < 70; ++i) many += "t" + std::to_string(i) + " ";
  out.push_back(many + entries[3].signature);
  // As many distinct terms as the key table takes, and one more. The last in order, which has the
  // top bit of the table's bits, is a long word the journal holds.
  for (int more : {0, 1}) {
    std::string most;
    for (int i = 0; i < 60 + more; ++i) most.append("t").append(std::to_string(i)).append(" ");
    out.push_back(most + "a is disk \u00fcber-long-token");
  }
  return out;
}

void expect_same_answers(const std::vector<Entry>& entries, const std::string& label) {
  for (const std::string& q : queries(entries)) {
    EXPECT_EQ(journal::bm25(entries, q), plain::bm25(entries, q)) << label << ": " << q;
    const auto fast = journal::find(entries, q);
    const auto slow = plain::find(entries, q);
    ASSERT_EQ(fast.has_value(), slow.has_value()) << label << ": " << q;
    if (fast) {
      EXPECT_EQ(fast->index, slow->index) << label << ": " << q;
      EXPECT_EQ(fast->exact, slow->exact) << label << ": " << q;
    }
    EXPECT_EQ(journal::trigram_similarity(q, entries[0].signature),
              plain::trigram_similarity(q, entries[0].signature))
        << label << ": " << q;
  }
}

TEST(SearchPackedKeys, AnswersAsThePlainSearch) {
  // Entries as the journal makes them, one sighting after another.
  journal::Book book;
  for (int i = 0; i < 150; ++i)
    book.sighting(words(static_cast<uint64_t>(i) * 7919, 2 + i % 9), "App", "", "", 1'000);
  ASSERT_GT(book.entries.size(), 100u);
  int matched = 0;
  for (const std::string& q : queries(book.entries)) {
    const auto m = plain::find(book.entries, q);
    matched += m && !m->exact;
  }
  EXPECT_GT(matched, 0) << "no query matched by search: the journal does not test the ranking";
  expect_same_answers(book.entries, "journal");
}

// Signatures around the sizes where a reader of 8, 16 or 64 bytes at a time changes course (nothing
// but spaces, a token crossing or ending at such a boundary, one longer than 64 bytes), and tokens
// that packed keys could confuse: 7, 8, 9, 16 and 17 bytes, equal first and last 8 bytes.
TEST(SearchPackedKeys, SignaturesAtReadBoundaries) {
  auto run = [](char c, size_t n) { return std::string(n, c); };
  const std::string ends16 = "abcdefghabcdefgh";  // first and last 8 bytes: "abcdefgh"
  const std::vector<std::string> signatures = {
      "",
      " ",
      run(' ', 70),
      "abc defg hijklm",    // 15 bytes
      "abc defg hijklmn",   // 16
      "abc defg hijklmno",  // 17
      "  lead and trail  ",
      "a  b   c    d",
      "seven77 eight888 nine99999",
      "abcdefgh " + ends16 + " abcdefghXabcdefgh abcdefgh",
      "abcdefgh12345678 abcdefgh12345678x abcdefgh-2345678",  // 16, 17 and 17 bytes, alike ends
      "abcdefghYabcdefgh",  // as long as "abcdefghXabcdefgh", with its first and last 8 bytes
      run('x', 63),
      run('x', 64),
      run('x', 65),
      run('y', 62) + " z",         // a token starts at byte 63
      run('y', 63) + " z",         // one at byte 64
      "w " + run('y', 62) + " w",  // a token ends at byte 64
      "w " + run('y', 61) + " w w",
      run('y', 127) + " q",
      run('q', 128),
      "v " + run('v', 130) + " v",  // a token longer than 64 bytes
      "v " + run('v', 200) + " v v",
      run('m', 15) + " " + run('m', 47) + " " + run('m', 64),
      // Past 256 bytes: tokens that end at, start at and cross the later 64-byte boundaries.
      run('h', 191) + " " + run('h', 64) + " h " + run('h', 7),
      run('h', 255) + " " + run('h', 8) + " h",
      "g " + run('g', 300) + " g",
      [&] {
        std::string s;
        while (s.size() < 400) s += "abcdefg abcdefghi a ";
        return s;
      }(),
  };
  std::vector<Entry> entries;
  for (const std::string& s : signatures) {
    Entry e;
    e.signature = s;
    // No spare bytes after the signature, so that a read past its end is one past the memory
    // it owns, which the address sanitizer reports.
    e.signature.shrink_to_fit();
    entries.push_back(e);
  }
  std::vector<std::string> queries = {"abcdefgh",
                                      ends16,
                                      "abcdefgh " + ends16,
                                      "abcdefgh12345678x",
                                      "abcdefgh-2345678 abcdefgh12345678",
                                      "z q v w",
                                      run('y', 62),
                                      run('v', 130) + " v",
                                      "abcdefg abcdefghi a again",
                                      run('h', 64) + " " + run('h', 8) + " h"};
  for (const std::string& s : signatures) {
    queries.push_back(s);
    queries.push_back(s + " again");
    for (const std::string& token : plain::split(s)) queries.push_back(token);
  }
  for (const std::string& q : queries) {
    EXPECT_EQ(journal::bm25(entries, q), plain::bm25(entries, q)) << q;
    const auto fast = journal::find(entries, q);
    const auto slow = plain::find(entries, q);
    ASSERT_EQ(fast.has_value(), slow.has_value()) << q;
    if (fast) {
      EXPECT_EQ(fast->index, slow->index) << q;
      EXPECT_EQ(fast->exact, slow->exact) << q;
    }
  }
}

// The search finds a stretch's spaces either 8 bytes at a step or, with SSE2, 16 at a time. Both
// must give what a plain loop gives at every start and length, on buffers that end where their
// texts do (so that a read past one is reported under the address sanitizer): runs that cross
// the steps' boundaries, bytes that a word-wide comparison could take for a space (those one
// bit away from it, 0x00 among them, and its neighbours), and texts of just the 16 bytes that
// the finders need.
TEST(SearchSpaces, EveryWayFindsWhatAPlainLoopFinds) {
  auto run = [](char c, size_t n) { return std::string(n, c); };
  static constexpr char kOdd[] = "\x00 \x00!\x1f\x21 \xa0\xff\x7f";
  std::string alike;  // every byte one bit away from a space, each between two spaces
  for (int bit = 0; bit < 8; ++bit)
    alike.append(1, ' ').append(1, static_cast<char>(' ' ^ (1 << bit)));
  const std::vector<std::string> texts = {
      run('a', 16),
      run(' ', 16),
      "a b c d e f g h ",
      alike + " ",
      std::string(kOdd, sizeof kOdd - 1) + run('b', 9),
      run('c', 15) + " " + run('c', 15) + " ",
      run('d', 63) + " " + run('d', 63) + " ",
      run(' ', 64) + "e",
      run('f', 1) + run(' ', 128),
      [] {
        std::string s;
        for (int i = 0; i < 200; ++i)
          s += (i * 7919 % 5 == 0) ? ' ' : static_cast<char>('k' + i % 9);
        return s;
      }(),
  };
  using Finder = uint64_t (*)(const char*, size_t, size_t, size_t);
  std::vector<std::pair<const char*, Finder>> finders = {{"portable", journal::spaces::portable}};
#if defined(__SSE2__)
  finders.emplace_back("sse2", journal::spaces::sse2);
#endif
  for (const std::string& text : texts) {
    // Each text whole and as its last 16 and 17 bytes, so that a stretch ends with the buffer.
    for (size_t keep : {size_t{16}, size_t{17}, text.size()}) {
      if (keep > text.size()) continue;
      const std::string kept = text.substr(text.size() - keep);
      const auto buffer = std::make_unique<char[]>(kept.size());
      std::memcpy(buffer.get(), kept.data(), kept.size());
      for (size_t from = 0; from < kept.size(); ++from) {
        for (size_t count = 1; count <= 64; ++count) {
          uint64_t want = 0;
          for (size_t i = 0; i < count && from + i < kept.size(); ++i)
            want |= uint64_t{kept[from + i] == ' '} << i;
          for (const auto& [name, finder] : finders)
            ASSERT_EQ(finder(buffer.get(), kept.size(), from, count), want)
                << name << " in a text of " << kept.size() << " bytes from " << from << ", "
                << count << " bytes";
        }
      }
    }
  }
}

}  // namespace
