// The search that tells whether a new message is an error the journal holds: an equal signature
// first, else the entry BM25 ranks best over the signatures' tokens, taken only when it has the
// same numbers, similar trigrams, most of the query's term weight and most of its own words.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <tuple>
#include <utility>

#include "error_whisper/journal/book.hpp"
#include "error_whisper/journal/spaces.hpp"
#include "models/text.hpp"

namespace error_whisper::journal {

namespace {

constexpr double kK1 = 1.2;
constexpr double kB = 0.75;
constexpr double kLeastTrigrams = 0.6;
constexpr double kLeastShare = 0.5;
constexpr double kLeastOverlap = 0.7;

std::vector<std::string_view> split(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t space = s.find(' ', start);
    size_t end = space == std::string_view::npos ? s.size() : space;
    if (end > start) out.push_back(s.substr(start, end - start));
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  return out;
}

bool number_token(std::string_view t) {
  if (t.starts_with('-')) t.remove_prefix(1);
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::set<std::string_view> numbers(const std::vector<std::string_view>& ts) {
  std::set<std::string_view> out;
  for (std::string_view t : ts)
    if (number_token(t)) out.insert(t);
  return out;
}

// A trigram's three characters packed into one number (each fits in 21 bits), sorted and unique.
std::vector<uint64_t> trigrams(std::string_view text) {
  std::vector<char32_t> padded = {U' ', U' '};
  for (size_t i = 0; i < text.size();) padded.push_back(models::text::next_char(text, i));
  padded.push_back(U' ');
  std::vector<uint64_t> out;
  out.reserve(padded.size());
  for (size_t i = 0; i + 3 <= padded.size(); ++i)
    out.push_back(uint64_t{padded[i]} << 42 | uint64_t{padded[i + 1]} << 21 | padded[i + 2]);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

double trigram_similarity(std::string_view a, std::string_view b) {
  const auto ta = trigrams(a), tb = trigrams(b);
  size_t shared = 0;
  for (size_t i = 0, j = 0; i < ta.size() && j < tb.size();) {
    if (ta[i] < tb[j]) {
      ++i;
    } else if (tb[j] < ta[i]) {
      ++j;
    } else {
      ++shared, ++i, ++j;
    }
  }
  size_t all = ta.size() + tb.size() - shared;
  return all == 0 ? 0.0 : static_cast<double>(shared) / static_cast<double>(all);
}

namespace {

// A token's key. A token of at most 7 bytes is its own key (its bytes and its length), so equal
// keys are equal tokens and none is 0; a longer one has a hash of its length and first and last 8
// bytes with the top byte set (and so the top bit), and equal keys of such tokens still need their
// bytes compared.
uint64_t token_key(std::string_view token) {
  const size_t size = token.size();
  if (size >= 8) {
    uint64_t head = 0, tail = 0;
    std::memcpy(&head, token.data(), 8);
    std::memcpy(&tail, token.data() + size - 8, 8);
    uint64_t h = head * 0x9E3779B97F4A7C15u ^ std::rotl(tail * 0xC2B2AE3D27D4EB4Fu, 31) ^
                 size * 0x165667B19E3779F9u;
    h ^= h >> 29;
    return (h & ~(uint64_t{0xFF} << 56)) | uint64_t{0xFF} << 56;
  }
  uint64_t key = static_cast<uint64_t>(size) << 56;
  for (size_t i = 0; i < size; ++i)
    key |= static_cast<uint64_t>(static_cast<unsigned char>(token[i])) << (8 * i);
  return key;
}

// Eight bytes of the text from `at` (its first in the lowest byte), for a token shorter than 8
// bytes. The text has at least 8 readable bytes; a read that would run past them is moved back
// to end with them and shifted into place.
uint64_t word_at(const char* data, size_t readable, size_t at) {
  const size_t from = std::min(at, readable - 8);
  uint64_t word = 0;
  std::memcpy(&word, data + from, 8);
  if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
  return word >> (8 * (at - from));
}

// The low `n` bytes set, for n below 8.
constexpr std::array<uint64_t, 8> kLowBytes = {
    0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF, 0xFFFFFFFFFF, 0xFFFFFFFFFFFF, 0xFFFFFFFFFFFFFF};

// Calls `use(token, key)` for every token of a signature, in order, and returns how many there
// were. The spaces of each 64 bytes are found at once and the tokens taken between them, so that
// where a token ends never waits on reading the one before it; a short token's key is read with
// one load. A signature shorter than 16 bytes is read from a padded copy, but its tokens are
// still views of the signature.
template <class Use>
size_t each_token(std::string_view s, Use use) {
  std::array<char, 16> pad{};
  const char* data = s.data();
  const size_t size = s.size();
  if (size < pad.size()) {
    if (size != 0) std::memcpy(pad.data(), data, size);
    data = pad.data();
  }
  const size_t readable = std::max(size, pad.size());
  size_t tokens = 0;
  auto token = [&](size_t from, size_t to) {
    const size_t length = to - from;
    const std::string_view text(s.data() + from, length);
    // One test for both rare cases, two spaces in a row and a long token.
    if (length - 1 < 7) {
      ++tokens;
      const uint64_t bytes = word_at(data, readable, from) & kLowBytes[length];
      use(text, bytes | static_cast<uint64_t>(length) << 56);
    } else if (length != 0) {
      ++tokens;
      use(text, token_key(text));
    }
  };
  size_t start = 0;
  for (size_t block = 0; block < size; block += 64) {
    uint64_t spaces = spaces::in(data, readable, block, std::min<size_t>(size - block, 64));
    for (; spaces != 0; spaces &= spaces - 1) {
      const size_t end = block + static_cast<uint32_t>(std::countr_zero(spaces));
      token(start, end);
      start = end + 1;
    }
  }
  if (start < size) token(start, size);
  return tokens;
}

// A token's first and last 8 bytes, which are all of it when it has 8 to 16.
std::pair<uint64_t, uint64_t> ends_of(std::string_view token) {
  uint64_t head = 0, tail = 0;
  std::memcpy(&head, token.data(), 8);
  std::memcpy(&tail, token.data() + token.size() - 8, 8);
  return {head, tail};
}

// Bit k for each k below 64, and no bit for the 64 above: a term's bit, or none for a miss.
constexpr auto kBit = [] {
  std::array<uint64_t, 128> bits{};
  for (size_t k = 0; k < 64; ++k) bits[k] = uint64_t{1} << k;
  return bits;
}();

// The query's terms by key with one probe per token: a table sized and seeded so that no two terms
// share a slot, which a query of at most 64 distinct terms with distinct keys nearly always
// finds. Not `ready` otherwise; the search then looks terms up by their text.
struct TermTable {
  bool ready = false;
  uint64_t seed = 0;
  size_t mask = 0;
  std::vector<uint64_t> key;  // 0 in an empty slot: no token has that key
  std::vector<uint8_t> term;

  // The product's top 12 bits cut to the table's size: a shift by a constant, so that looking a
  // token up takes no shift by a count held in a register.
  size_t slot(uint64_t k) const { return static_cast<size_t>((k * seed) >> 52) & mask; }

  explicit TermTable(const std::vector<uint64_t>& keys) {
    if (keys.size() > 64) return;
    for (unsigned bits = 4; bits <= 12; ++bits) {
      if ((size_t{1} << bits) < 2 * keys.size()) continue;
      mask = (size_t{1} << bits) - 1;
      for (uint64_t attempt = 0; attempt < 32; ++attempt) {
        seed = (0x9E3779B97F4A7C15u + attempt * 0xBF58476D1CE4E5B9u) | 1;
        key.assign(size_t{1} << bits, 0);
        term.assign(size_t{1} << bits, 0);
        bool clash = false;
        for (size_t k = 0; k < keys.size() && !clash; ++k) {
          const size_t at = slot(keys[k]);
          clash = key[at] != 0;
          key[at] = keys[k];
          term[at] = static_cast<uint8_t>(k);
        }
        if (!clash) {
          ready = true;
          return;
        }
      }
    }
  }
};

// One query term in one entry: the entry's index, the term's rank and how often the entry holds
// it.
struct Hit {
  size_t entry;
  uint32_t term;
  uint32_t count;
};

// What BM25 needs of every entry, gathered in one pass over their signatures.
struct Ranking {
  std::vector<Hit> hits;  // per entry in journal order, each entry's in term order
  std::vector<std::pair<uint32_t, size_t>> rows;  // per entry: its length and the end of its hits
  std::vector<double> idf;
  double weight = 0;
  double avgdl = 1;
  std::optional<size_t> equal;  // the first entry whose signature is the query, when asked for
};

// With `stop_at_equal`, the first entry whose signature equals the query ends the pass there:
// one pass over the entries serves both steps of a search. Each signature is split as it is
// read, so the entries carry nothing for the search.
Ranking rank(const std::vector<Entry>& entries, std::string_view query, bool stop_at_equal) {
  Ranking r;
  const size_t n = entries.size();
  if (n == 0) return r;
  auto query_tokens = split(query);
  std::vector<std::string_view> terms(query_tokens.begin(), query_tokens.end());
  std::sort(terms.begin(), terms.end());
  terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
  const size_t t = terms.size();
  std::vector<uint64_t> keys(t);
  for (size_t k = 0; k < t; ++k) keys[k] = token_key(terms[k]);
  const TermTable table(keys);
  // The long terms' lengths and first and last 8 bytes, and 0 for a short term, which no long
  // token matches.
  std::array<uint64_t, 64> long_size{}, long_head{}, long_tail{};
  if (table.ready)
    for (size_t k = 0; k < t; ++k)
      if (terms[k].size() >= 8) {
        long_size[k] = terms[k].size();
        std::tie(long_head[k], long_tail[k]) = ends_of(terms[k]);
      }

  r.hits.reserve(n * std::min<size_t>(t, 8));
  r.rows.resize(n);
  std::vector<size_t> df(t, 0);
  // How often the entry at hand holds each term; back to 0 once its hits are taken.
  std::array<uint32_t, 128> count_of{};
  std::vector<uint32_t> tally(table.ready ? 0 : t, 0);
  double total = 0;
  for (size_t d = 0; d < n; ++d) {
    const std::string_view signature = entries[d].signature;
    if (stop_at_equal && signature == query) {
      r.equal = d;
      return r;
    }
    size_t tokens = 0;
    if (table.ready) {
      // Without branches on whether a token is a term: which one is, is anyone's guess.
      uint64_t found = 0;
      tokens = each_token(signature, [&](std::string_view token, uint64_t key) {
        const size_t at = table.slot(key);
        const uint32_t term = table.term[at];
        uint64_t miss = table.key[at] != key;
        // A long token's key is a hash, so the token is compared with the slot's term as well,
        // again with no branch on the outcome: by its length and first and last 8 bytes, and by
        // the bytes between only in the rare match of more than 16 bytes.
        if (token.size() >= 8) {
          const auto [head, tail] = ends_of(token);
          miss |= ((long_size[term] ^ token.size()) | (long_head[term] ^ head) |
                   (long_tail[term] ^ tail)) != 0;
          if (token.size() > 16 && miss == 0) [[unlikely]]
            miss = std::memcmp(token.data() + 8, terms[term].data() + 8, token.size() - 16) != 0;
        }
        // A miss counts in the upper half, which is never read.
        ++count_of[term | miss << 6];
        found |= kBit[term | miss << 6];
      });
      for (; found != 0; found &= found - 1) {
        const auto k = static_cast<uint32_t>(std::countr_zero(found));
        r.hits.push_back({d, k, count_of[k]});
        count_of[k] = 0;
        ++df[k];
      }
    } else {
      const size_t first = r.hits.size();
      tokens = each_token(signature, [&](std::string_view token, uint64_t) {
        const auto it = std::lower_bound(terms.begin(), terms.end(), token);
        if (it == terms.end() || *it != token) return;
        const auto k = static_cast<uint32_t>(it - terms.begin());
        if (tally[k]++ == 0) r.hits.push_back({d, k, 0});
      });
      for (size_t h = first; h < r.hits.size(); ++h) {
        const uint32_t k = r.hits[h].term;
        r.hits[h].count = std::exchange(tally[k], 0);
        ++df[k];
      }
      std::sort(r.hits.begin() + static_cast<std::ptrdiff_t>(first), r.hits.end(),
                [](const Hit& a, const Hit& b) { return a.term < b.term; });
    }
    const auto length = static_cast<uint32_t>(tokens);
    r.rows[d] = {length, r.hits.size()};
    total += length;
  }
  r.avgdl = std::max(total / static_cast<double>(n), 1.0);
  r.idf.resize(t);
  for (size_t k = 0; k < t; ++k) {
    const double f = static_cast<double>(df[k]);
    r.idf[k] = std::log((static_cast<double>(n) - f + 0.5) / (f + 0.5) + 1.0);
    r.weight += r.idf[k];
  }
  return r;
}

// A term's part of an entry's score, for an entry that holds it `count` times and whose length
// gives `norm`.
double part(double idf, uint32_t count, double norm) {
  const double f = static_cast<double>(count);
  return idf * f * (kK1 + 1) / (f + norm);
}

// Every entry's score, in journal order. One pass over all the hits rather than one per entry,
// since where an entry's hits end is anyone's guess; each entry's parts are still added in term
// order.
std::vector<double> scores(const Ranking& r) {
  std::vector<double> norm(r.rows.size()), out(r.rows.size(), 0.0);
  for (size_t d = 0; d < r.rows.size(); ++d)
    norm[d] = kK1 * (1 - kB + kB * static_cast<double>(r.rows[d].first) / r.avgdl);
  for (const Hit& h : r.hits) out[h.entry] += part(r.idf[h.term], h.count, norm[h.entry]);
  return out;
}

// The share of the query's term weight that the entry at `d` holds.
double share(const Ranking& r, size_t d) {
  double matched = 0;
  for (size_t h = d == 0 ? 0 : r.rows[d - 1].second; h < r.rows[d].second; ++h)
    matched += r.idf[r.hits[h].term];
  return r.weight > 0 ? matched / r.weight : 0.0;
}

}  // namespace

std::vector<std::pair<double, double>> bm25(const std::vector<Entry>& entries,
                                            std::string_view query) {
  const Ranking r = rank(entries, query, false);
  std::vector<std::pair<double, double>> out;
  out.reserve(r.rows.size());
  const std::vector<double> score = scores(r);
  for (size_t d = 0; d < score.size(); ++d) out.emplace_back(score[d], share(r, d));
  return out;
}

std::optional<Match> find(const std::vector<Entry>& entries, std::string_view query) {
  if (models::text::trim(query).empty()) return std::nullopt;
  const Ranking r = rank(entries, query, true);
  if (r.equal) return Match{*r.equal, true};
  std::optional<size_t> best;
  double best_score = 0;
  const std::vector<double> score = scores(r);
  for (size_t d = 0; d < score.size(); ++d) {
    if (score[d] <= 0) continue;
    if (!best || score[d] >= best_score) best = d, best_score = score[d];
  }
  if (!best) return std::nullopt;
  const double best_share = share(r, *best);
  const std::string& candidate = entries[*best].signature;
  auto q = split(query), c = split(candidate);
  if (numbers(q) != numbers(c)) return std::nullopt;
  if (trigram_similarity(query, candidate) < kLeastTrigrams) return std::nullopt;
  if (best_share < kLeastShare) return std::nullopt;
  std::set<std::string_view> wq(q.begin(), q.end()), wc(c.begin(), c.end());
  if (wc.empty()) return std::nullopt;
  size_t shared = 0;
  for (std::string_view w : wc) shared += wq.count(w);
  if (static_cast<double>(shared) / static_cast<double>(wc.size()) < kLeastOverlap)
    return std::nullopt;
  return Match{*best, false};
}

}  // namespace error_whisper::journal
