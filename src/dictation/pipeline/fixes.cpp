/*
 * Replaces heard phrases by their written forms in one pass from left to right. The constructor
 * sorts the patterns and files their ranks under the first heard word; apply looks up each word of
 * the text there, takes the first candidate that matches and jumps past it, so written text is
 * never matched again. Bytes outside the matches are copied unchanged, and a match that touches a
 * protected range is refused.
 */
#include "dictation/pipeline/fixes.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

#include "dictation/pipeline/address.hpp"
#include "dictation/pipeline/chars.hpp"
#include "dictation/pipeline/routines.hpp"
#include "dictation/pipeline/tokenizer.hpp"
#include "dictation/pipeline/word_sets.hpp"
#include "models/text.hpp"

namespace dictation::pipeline {

namespace {

// The bytes that no replacement may touch, as a running count so that any span is checked at once.
class Protected {
 public:
  explicit Protected(std::string_view text) {
    std::vector<std::pair<size_t, size_t>> ranges;
    // Address chunks.
    chars::for_each_chunk(text, [&](size_t b, size_t e) {
      if (looks_like_address(text.substr(b, e - b))) ranges.push_back({b, e});
    });
    // Backtick spans; an unclosed backtick protects nothing.
    constexpr size_t kNone = std::string_view::npos;
    // Backticks pair up in order: in "`a` b `c" only the first three bytes are protected.
    size_t open = kNone;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '`') continue;
      if (open == kNone) {
        open = i;
      } else {
        ranges.push_back({open, i + 1});
        open = kNone;
      }
    }
    // Sorted and merged into disjoint ranges; spans are then asked about in increasing order.
    std::sort(ranges.begin(), ranges.end());
    // Ranges that overlap or touch become one, so {0,5} and {3,8} give {0,8}. The ends then
    // increase along with the starts, which lets overlaps skip finished ranges for good.
    for (auto [b, e] : ranges) {
      if (!ranges_.empty() && b <= ranges_.back().second)
        ranges_.back().second = std::max(ranges_.back().second, e);
      else
        ranges_.push_back({b, e});
    }
  }

  // Whether [b, e) touches a protected byte; `b` must not decrease from one call to the next.
  bool overlaps(size_t b, size_t e) {
    while (next_ < ranges_.size() && ranges_[next_].second <= b) ++next_;
    // The current range is now the first that ends after b, so it alone decides: if it starts at
    // or after e, the later ones do too.
    return next_ < ranges_.size() && ranges_[next_].first < e;
  }

 private:
  std::vector<std::pair<size_t, size_t>> ranges_;
  size_t next_ = 0;
};

// "e-mail" and "e mail" both match a two-word form; a comma or line break between the words
// prevents it.
bool fix_gap(std::string_view gap) {
  for (char ch : gap)
    if (ch != ' ' && ch != '-') return false;
  return true;
}

bool possessive_of(std::string_view spoken, std::string_view heard) {
  return spoken.size() == heard.size() + 2 && spoken.starts_with(heard) && spoken.ends_with("'s");
}

}  // namespace

std::string apply_fixes(std::string_view text,
                        std::span<const std::pair<std::string, std::string>> fixes) {
  if (fixes.empty()) return std::string(text);
  Indexes indexes;
  return Fixes(fixes).apply(text, indexes);
}

Fixes::Fixes(std::span<const std::pair<std::string, std::string>> fixes)
    : patterns_(fix_patterns(fixes)) {
  // Sorting must be finished before the index is built, since its keys are views into these
  // strings and moving a short string can move its characters.
  sort_largest_first(patterns_, [](const FixPattern& p) { return p.heard.size(); });
  // Ranks are added in rising order, so each list is sorted, as the merge in apply requires. Each
  // pattern needs at least one heard word.
  for (size_t rank = 0; rank < patterns_.size(); ++rank)
    by_first_[patterns_[rank].heard[0]].push_back(rank);
}

std::string Fixes::apply(std::string_view text, Indexes& indexes) const {
  if (patterns_.empty()) return std::string(text);
  const auto& patterns = patterns_;
  const auto& by_first = by_first_;

  // Made anew for each call, because its cursor only moves forward.
  Protected guarded(text);
  const WordIndex& ix = indexes.of(text);

  // Tries one pattern at w: the matched word count and whether it matched as a possessive.
  auto try_pattern = [&](const FixPattern& p, size_t w) -> std::optional<bool> {
    const size_t n = p.heard.size();
    if (w + n > ix.size()) return std::nullopt;
    bool possessive = false;
    for (size_t k = 0; k < n; ++k) {
      const std::string_view spoken = ix.word(w + k);
      if (spoken != p.heard[k]) {
        // Only the last word may carry the ending: "new york's" matches "new york", but "new's
        // york" does not.
        if (k + 1 == n && possessive_of(spoken, p.heard[k]))
          possessive = true;
        else
          return std::nullopt;
      }
      if (k + 1 < n && !fix_gap(ix.gap_after(w + k))) return std::nullopt;
    }
    // The word position never goes back in the loop below, so the starts passed here never
    // decrease.
    if (guarded.overlaps(ix.word_start(w), ix.word_end(w + n - 1))) return std::nullopt;
    return possessive;
  };

  static const std::vector<size_t> kNone;
  std::string out;
  out.reserve(text.size() + 16);
  size_t copied = 0;
  for (size_t w = 0; w < ix.size();) {
    std::string_view word = ix.word(w);
    const auto* exact = by_first.find(word);
    // The length test keeps a bare "'s" from being looked up as an empty word.
    const auto* stem = word.size() > 2 && word.ends_with("'s")
                           ? by_first.find(word.substr(0, word.size() - 2))
                           : nullptr;
    const std::vector<size_t>& a = exact ? *exact : kNone;
    const std::vector<size_t>& b = stem ? *stem : kNone;
    size_t i = 0, j = 0;
    bool applied = false;
    // Merges the two rank lists so that candidates come in overall rank order. They belong to
    // different keys, so no rank is in both.
    while (i < a.size() || j < b.size()) {
      size_t rank;
      if (i < a.size() && (j >= b.size() || a[i] < b[j])) {
        rank = a[i++];
      } else {
        rank = b[j++];
        // A possessive can only be on the last heard word, so only one-word forms start here.
        if (patterns[rank].heard.size() != 1) continue;
      }
      const FixPattern& p = patterns[rank];
      auto m = try_pattern(p, w);
      // A failed candidate gives way to the next: if "new york city" does not fit, "new york" is
      // still tried.
      if (!m) continue;
      const size_t n = p.heard.size();
      const size_t b_off = ix.word_start(w);
      const size_t e_off = ix.word_end(w + n - 1);
      out.append(text.substr(copied, b_off - copied));
      out += p.write;
      if (*m) {
        std::string_view span = text.substr(b_off, e_off - b_off);
        // The indexed word has a straight apostrophe, so the original bytes are searched for the
        // curly one to keep the speaker's text in its own style.
        out += span.find("\xE2\x80\x99s") != std::string_view::npos ? "\xE2\x80\x99s" : "'s";
      }
      copied = e_off;
      w += n;
      applied = true;
      break;
    }
    if (!applied) ++w;
  }
  // With no match at all this copies the whole text.
  out.append(text.substr(copied));
  return out;
}

}  // namespace dictation::pipeline
