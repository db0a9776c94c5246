#include "dictation/learn/learn.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_map>

#include "dictation/pipeline/chars.hpp"
#include "models/text.hpp"

namespace dictation::learn {

namespace mj = models::json;
namespace mt = models::text;
namespace chars = dictation::pipeline::chars;

namespace {

// Words too common to be worth learning, lower case.
constexpr std::array<std::string_view, 214> kCommonWords{
    "the",     "and",     "for",    "are",     "but",     "not",      "you",       "all",
    "any",     "can",     "had",    "her",     "was",     "one",      "our",       "out",
    "day",     "get",     "has",    "him",     "his",     "how",      "man",       "new",
    "now",     "old",     "see",    "two",     "way",     "who",      "boy",       "did",
    "its",     "let",     "put",    "say",     "she",     "too",      "use",       "that",
    "with",    "have",    "this",   "will",    "your",    "from",     "they",      "know",
    "want",    "been",    "good",   "much",    "some",    "time",     "very",      "when",
    "come",    "here",    "just",   "like",    "long",    "make",     "many",      "more",
    "only",    "over",    "such",   "take",    "than",    "them",     "well",      "were",
    "what",    "where",   "which",  "while",   "would",   "there",    "their",     "these",
    "those",   "then",    "could",  "should",  "about",   "after",    "again",     "also",
    "back",    "because", "before", "being",   "between", "both",     "each",      "even",
    "first",   "great",   "into",   "last",    "little",  "might",    "most",      "must",
    "never",   "next",    "other",  "same",    "still",   "through",  "under",     "until",
    "upon",    "whose",   "why",    "work",    "world",   "year",     "years",     "yes",
    "yet",     "right",   "think",  "thing",   "things",  "going",    "doing",     "done",
    "said",    "says",    "tell",   "told",    "today",   "tomorrow", "yesterday", "week",
    "month",   "please",  "thanks", "thank",   "sorry",   "okay",     "meet",      "meeting",
    "call",    "send",    "sent",   "email",   "message", "need",     "needs",     "help",
    "look",    "looks",   "feel",   "find",    "give",    "keep",     "made",      "mean",
    "means",   "name",    "part",   "place",   "point",   "read",     "real",      "seem",
    "show",    "small",   "sure",   "talk",    "though",  "thought",  "three",     "four",
    "five",    "write",   "wrote",  "wait",    "weeks",   "whole",    "whom",      "within",
    "without", "won't",   "can't",  "don't",   "didn't",  "it's",     "i'm",       "we're",
    "they're", "you're",  "that's", "there's", "here's",  "let's",    "affect",    "effect",
    "accept",  "except",  "lose",   "loose",   "wear",    "weather",  "whether",   "to",
    "a",       "an",      "of",     "on",      "in",      "at",
};

bool is_word_char(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return c >= 0xAA && (chars::is_alpha(c) || chars::is_numeric(c));
}

bool is_joiner(char32_t c) {
  return c == '\'' || c == '-' || c == 0x2019;
}

std::vector<char32_t> decode(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) out.push_back(mt::next_char(s, i));
  return out;
}

// Insert, delete and substitute each cost one; one row of the second text's length plus one.
size_t levenshtein(const std::vector<char32_t>& a, const std::vector<char32_t>& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The number of words to remove and add that turns `a` into `b` (|a| + |b| minus twice their
// longest common subsequence), or cap + 1 when it is larger than `cap`. Only paths that stay
// within `cap` of the diagonal can be that cheap, so a band of 2 cap + 1 cells per row is enough.
int bounded_distance(const uint32_t* a, size_t n, const uint32_t* b, size_t m, int cap) {
  const int64_t gap = static_cast<int64_t>(n) - static_cast<int64_t>(m);
  if (gap > cap || -gap > cap) return cap + 1;
  const int width = 2 * cap + 1;
  const int over = cap + 1;
  // Cell d of a row x holds the distance of a[0..x) and b[0..x+d-cap).
  std::vector<int> prev(width, over), cur(width, over);
  for (int d = 0; d < width; ++d) {
    int64_t y = d - cap;
    if (y >= 0 && y <= static_cast<int64_t>(m)) prev[d] = static_cast<int>(y);
  }
  for (size_t x = 1; x <= n; ++x) {
    bool any = false;
    for (int d = 0; d < width; ++d) {
      int64_t y = static_cast<int64_t>(x) + d - cap;
      int best = over;
      if (y >= 0 && y <= static_cast<int64_t>(m)) {
        if (y == 0) {
          best = static_cast<int>(std::min<size_t>(x, over));
        } else if (a[x - 1] == b[y - 1]) {
          best = prev[d];
        } else {
          int up = d + 1 < width ? prev[d + 1] : over;  // a[x-1] removed
          int left = d > 0 ? cur[d - 1] : over;         // b[y-1] added
          best = std::min(std::min(up, left) + 1, over);
        }
      }
      cur[d] = best;
      any = any || best < over;
    }
    if (!any) return over;
    std::swap(prev, cur);
  }
  return prev[static_cast<int64_t>(m) - static_cast<int64_t>(n) + cap];
}

struct Hunk {
  std::vector<size_t> removed;  // positions in the heard words
  std::vector<size_t> added;    // positions in the typed words
  bool empty() const { return removed.empty() && added.empty(); }
};

// The difference of the two word lists cut into hunks, walking a longest common subsequence from
// the start: matching words are taken together; otherwise the side whose rest shares more words
// goes on (the typed side on a tie). Empty when the edit is too large to teach anything. The
// shared-word counts of the rests are compared as distances, which are small along the walk.
std::optional<std::vector<Hunk>> hunks(const std::vector<uint32_t>& h,
                                       const std::vector<uint32_t>& t) {
  const size_t n = h.size(), m = t.size();
  size_t i = 0;
  while (i < n && i < m && h[i] == t[i]) ++i;
  size_t j = i;
  // Every hunk costs at least half its removed plus added words.
  constexpr int kMaxDistance = 2 * static_cast<int>(kMaxEditSize);
  auto distance = [&](size_t from_h, size_t from_t, int cap) {
    return bounded_distance(h.data() + from_h, n - from_h, t.data() + from_t, m - from_t, cap);
  };
  if (distance(i, j, kMaxDistance) > kMaxDistance) return std::nullopt;

  std::vector<Hunk> out;
  Hunk current;
  auto close = [&] {
    if (!current.empty()) out.push_back(std::move(current));
    current = Hunk{};
  };
  while (i < n && j < m) {
    if (h[i] == t[j]) {
      close();
      ++i;
      ++j;
      continue;
    }
    // On the walk one neighbour is at most kMaxDistance - 1 away, so a cap one above the bound
    // keeps every comparison that matters exact.
    int down = distance(i + 1, j, kMaxDistance + 1);
    int right = distance(i, j + 1, kMaxDistance + 1);
    if (down < right)
      current.removed.push_back(i++);
    else
      current.added.push_back(j++);
  }
  while (i < n) current.removed.push_back(i++);
  while (j < m) current.added.push_back(j++);
  close();
  return out;
}

bool has_upper(std::string_view s) {
  for (size_t i = 0; i < s.size();)
    if (chars::is_upper(mt::next_char(s, i))) return true;
  return false;
}

bool learnable(std::string_view typed) {
  size_t count = 0;
  for (size_t i = 0; i < typed.size(); ++count) {
    char32_t c = mt::next_char(typed, i);
    bool letter = c < 0x80 ? ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
                           : c >= 0xAA && chars::is_alpha(c);
    if (!letter && c != '\'' && c != '-') return false;
  }
  return count >= 3;
}

std::optional<Suggestion> proposal(std::string_view heard, std::string_view typed) {
  if (!learnable(typed)) return std::nullopt;
  const std::string lower_typed = mt::to_lower(typed);
  if (is_common_word(lower_typed)) return std::nullopt;
  const std::string lower_heard = mt::to_lower(heard);
  if (lower_heard != lower_typed) {
    auto a = decode(lower_heard), b = decode(lower_typed);
    const size_t longer = std::max(a.size(), b.size());
    const size_t shorter = std::min(a.size(), b.size());
    // The distance is at least the difference in length.
    if (2 * (longer - shorter) > longer) return std::nullopt;
    if (2 * levenshtein(a, b) > longer) return std::nullopt;
    return Suggestion{std::string(heard), std::string(typed), SuggestionKind::fix};
  }
  if (has_upper(typed) && typed != heard)
    return Suggestion{std::string(heard), std::string(typed), SuggestionKind::word};
  return std::nullopt;
}

}  // namespace

mj::Sorted view(const Suggestion& s) {
  return mj::write<mj::Sorted>(s);
}

mj::Read<Suggestion> read_suggestion(const mj::Value& v, const std::string& path) {
  return Suggestion::from_json(v, path);
}

mj::Read<Suggestion> Suggestion::from_json(const mj::Value& v, const std::string& path) {
  return mj::read_record<Suggestion>(v, path);
}

bool is_common_word(std::string_view lower) {
  return std::find(kCommonWords.begin(), kCommonWords.end(), lower) != kCommonWords.end();
}

std::vector<std::string_view> word_pieces(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  bool in_piece = false;
  for (size_t i = 0; i < text.size();) {
    size_t at = i;
    char32_t c = mt::next_char(text, i);
    if (is_word_char(c) || is_joiner(c)) {
      if (!in_piece) start = at;
      in_piece = true;
    } else if (in_piece) {
      out.push_back(text.substr(start, at - start));
      in_piece = false;
    }
  }
  if (in_piece) out.push_back(text.substr(start));
  return out;
}

std::vector<std::string> lowercase_pieces(const std::vector<std::string_view>& pieces) {
  std::vector<std::string> out;
  out.reserve(pieces.size());
  for (std::string_view p : pieces) out.push_back(mt::to_lower(p));
  return out;
}

std::optional<std::string> edited_span(std::string_view before, uint64_t start, uint64_t length,
                                       std::string_view after) {
  const std::u16string b = mt::to_utf16(before);
  const std::u16string a = mt::to_utf16(after);
  if (start > std::numeric_limits<uint64_t>::max() - length) return std::nullopt;
  const uint64_t end = start + length;
  if (end > b.size()) return std::nullopt;
  const size_t tail = b.size() - end;
  if (a.size() < start + tail) return std::nullopt;
  std::u16string_view bv(b), av(a);
  if (bv.substr(0, start) != av.substr(0, start)) return std::nullopt;
  if (bv.substr(end) != av.substr(a.size() - tail)) return std::nullopt;
  // A span that cuts a surrogate pair in two is not text.
  return mt::to_utf8_strict(av.substr(start, a.size() - tail - start));
}

std::vector<Suggestion> suggest(std::string_view inserted, std::string_view edited) {
  std::vector<std::string_view> heard = word_pieces(inserted);
  std::vector<std::string_view> typed = word_pieces(edited);
  if (heard.empty() || typed.empty() || heard == typed) return {};
  // Every added or removed word is part of the edit, so counts that differ by more than the
  // edit may span cannot teach anything.
  const size_t more = std::max(heard.size(), typed.size());
  const size_t fewer = std::min(heard.size(), typed.size());
  if (more - fewer > kMaxEditSize) return {};
  if (heard.size() > kMaxLearnWords) heard.resize(kMaxLearnWords);
  if (typed.size() > kMaxLearnWords) typed.resize(kMaxLearnWords);

  // Words compared as small numbers: equal numbers for identical words, case included.
  std::unordered_map<std::string_view, uint32_t> ids;
  ids.reserve(heard.size() + typed.size());
  auto numbered = [&](const std::vector<std::string_view>& words) {
    std::vector<uint32_t> out;
    out.reserve(words.size());
    for (std::string_view w : words)
      out.push_back(ids.try_emplace(w, static_cast<uint32_t>(ids.size())).first->second);
    return out;
  };
  std::vector<uint32_t> h = numbered(heard);
  std::vector<uint32_t> t = numbered(typed);

  auto cut = hunks(h, t);
  if (!cut) return {};
  size_t size = 0;
  for (const Hunk& hunk : *cut) size += std::max(hunk.removed.size(), hunk.added.size());
  if (size == 0 || size > kMaxEditSize) return {};

  std::vector<Suggestion> out;
  for (const Hunk& hunk : *cut) {
    if (hunk.removed.size() != hunk.added.size()) continue;
    for (size_t k = 0; k < hunk.removed.size(); ++k)
      if (auto s = proposal(heard[hunk.removed[k]], typed[hunk.added[k]]))
        out.push_back(std::move(*s));
  }
  return out;
}

}  // namespace dictation::learn
