// The search that tells whether a new message is an error the journal holds: an equal signature
// first, else the entry BM25 ranks best over the signatures' tokens, taken only when it has the
// same numbers, similar trigrams, most of the query's term weight and most of its own words.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>

#include "error_whisper/journal/book.hpp"
#include "models/text.hpp"

namespace error_whisper::journal {

namespace {

constexpr double kK1 = 1.2;
constexpr double kB = 0.75;
constexpr double kLeastTrigrams = 0.6;
constexpr double kLeastShare = 0.5;
constexpr double kLeastOverlap = 0.7;

std::vector<std::string_view> tokens(std::string_view s) {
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

std::set<std::u32string> trigrams(std::string_view text) {
  std::u32string padded = U"  ";
  for (size_t i = 0; i < text.size();) padded += models::text::next_char(text, i);
  padded += U' ';
  std::set<std::u32string> out;
  for (size_t i = 0; i + 3 <= padded.size(); ++i) out.insert(padded.substr(i, 3));
  return out;
}

}  // namespace

double trigram_similarity(std::string_view a, std::string_view b) {
  auto ta = trigrams(a), tb = trigrams(b);
  size_t shared = 0;
  for (const auto& t : ta) shared += tb.count(t);
  size_t all = ta.size() + tb.size() - shared;
  return all == 0 ? 0.0 : static_cast<double>(shared) / static_cast<double>(all);
}

std::vector<std::pair<double, double>> bm25(const std::vector<Entry>& entries,
                                            std::string_view query) {
  std::vector<std::pair<double, double>> out;
  const size_t n = entries.size();
  if (n == 0) return out;
  auto query_tokens = tokens(query);
  std::vector<std::string_view> terms(query_tokens.begin(), query_tokens.end());
  std::sort(terms.begin(), terms.end());
  terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
  const size_t t = terms.size();

  // One pass over every signature: its length and how often it holds each query term.
  std::vector<uint32_t> counts(n * t, 0);
  std::vector<double> lengths(n, 0);
  std::vector<size_t> df(t, 0);
  double total = 0;
  for (size_t d = 0; d < n; ++d) {
    std::string_view s = entries[d].signature;
    uint32_t* row = counts.data() + d * t;
    size_t start = 0;
    while (start <= s.size()) {
      size_t space = s.find(' ', start);
      size_t end = space == std::string_view::npos ? s.size() : space;
      if (end > start) {
        lengths[d] += 1;
        std::string_view token = s.substr(start, end - start);
        auto it = std::lower_bound(terms.begin(), terms.end(), token);
        if (it != terms.end() && *it == token) ++row[it - terms.begin()];
      }
      if (space == std::string_view::npos) break;
      start = space + 1;
    }
    total += lengths[d];
    for (size_t k = 0; k < t; ++k) df[k] += row[k] > 0;
  }
  const double avgdl = std::max(total / static_cast<double>(n), 1.0);
  std::vector<double> idf(t);
  double weight = 0;
  for (size_t k = 0; k < t; ++k) {
    const double f = static_cast<double>(df[k]);
    idf[k] = std::log((static_cast<double>(n) - f + 0.5) / (f + 0.5) + 1.0);
    weight += idf[k];
  }
  out.reserve(n);
  for (size_t d = 0; d < n; ++d) {
    const uint32_t* row = counts.data() + d * t;
    double score = 0, matched = 0;
    for (size_t k = 0; k < t; ++k) {
      if (row[k] == 0) continue;
      const double f = static_cast<double>(row[k]);
      score += idf[k] * f * (kK1 + 1) / (f + kK1 * (1 - kB + kB * lengths[d] / avgdl));
      matched += idf[k];
    }
    out.emplace_back(score, weight > 0 ? matched / weight : 0.0);
  }
  return out;
}

std::optional<Match> find(const std::vector<Entry>& entries, std::string_view query) {
  if (models::text::trim(query).empty()) return std::nullopt;
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].signature == query) return Match{i, true};
  auto scores = bm25(entries, query);
  std::optional<size_t> best;
  for (size_t i = 0; i < scores.size(); ++i) {
    if (scores[i].first <= 0) continue;
    if (!best || scores[i].first >= scores[*best].first) best = i;
  }
  if (!best) return std::nullopt;
  const std::string& candidate = entries[*best].signature;
  auto q = tokens(query), c = tokens(candidate);
  if (numbers(q) != numbers(c)) return std::nullopt;
  if (trigram_similarity(query, candidate) < kLeastTrigrams) return std::nullopt;
  if (scores[*best].second < kLeastShare) return std::nullopt;
  std::set<std::string_view> wq(q.begin(), q.end()), wc(c.begin(), c.end());
  if (wc.empty()) return std::nullopt;
  size_t shared = 0;
  for (std::string_view w : wc) shared += wq.count(w);
  if (static_cast<double>(shared) / static_cast<double>(wc.size()) < kLeastOverlap)
    return std::nullopt;
  return Match{*best, false};
}

}  // namespace error_whisper::journal
