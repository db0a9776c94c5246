#pragma once
// Small text routines shared by the stages: break runs, the lookup keys of quick-phrase cues and
// the patterns of lexicon fixes, the word readings that compare a model's clean-up with what was
// said, and the joins of the spoken case styles.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dictation/pipeline/word_sets.hpp"

namespace dictation::pipeline {

// A run of spaces, tabs, carriage returns and line feeds holding at least one line feed.
struct BreakRun {
  size_t start = 0;
  size_t end = 0;  // exclusive
  size_t line_feeds = 0;
  bool operator==(const BreakRun&) const = default;
};

// A quick-phrase cue reduced to its words.
struct CueKey {
  std::string key;    // the cue's words joined by single spaces
  size_t phrase = 0;  // position of the cue in the list given
  size_t count = 0;   // number of words in `key`
  bool operator==(const CueKey&) const = default;
};

// A lexicon fix reduced to the words of what is heard.
struct FixPattern {
  std::vector<std::string> heard;
  std::string write;
  bool operator==(const FixPattern&) const = default;
};

// Sorts `items` by `size(item)`, largest first, equal sizes keeping their order (what a stable
// sort gives). Each item is moved once, however long the list.
template <class T, class F>
void sort_largest_first(std::vector<T>& items, F&& size) {
  std::vector<size_t> order(items.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return size(items[a]) > size(items[b]); });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (size_t i : order) sorted.push_back(std::move(items[i]));
  items = std::move(sorted);
}

std::vector<BreakRun> break_runs(std::string_view text);
std::vector<CueKey> cue_keys(std::span<const std::string> cues);
std::vector<FixPattern> fix_patterns(std::span<const std::pair<std::string, std::string>> fixes);

// Words longer than two characters that are not all ASCII digits.
std::vector<std::string_view> content_words(std::span<const std::string_view> words);
// The same, put in `out` in place of what it held.
void content_words(std::span<const std::string_view> words, std::vector<std::string_view>& out);
// Words of the list that are not in the set, neither by their base form nor as written.
size_t count_unmatched(std::span<const std::string_view> words, const WordSet& set);
// The number value of each word; "a" and "and" never have one.
std::vector<std::optional<uint64_t>> number_values(std::span<const std::string_view> words);
// The same, put in `out` in place of what it held.
void number_values(std::span<const std::string_view> words,
                   std::vector<std::optional<uint64_t>>& out);
// The words without the given address words, concatenated.
std::string join_without_address_words(std::span<const std::string_view> words,
                                       std::span<const std::string_view> address_words);
// Only the alphabetic and numeric characters of the text.
std::string letters_and_digits(std::string_view text);

std::string camel_join(std::span<const std::string> words);
std::string pascal_join(std::span<const std::string> words);
std::vector<std::string> lowercase_all(std::span<const std::string> words);

// A word without its contraction ending: won't gives will, they're gives they. The result is a
// part of the word or a fixed text.
std::string_view base_form(std::string_view word);
// The value of a spelled-out number or ordinal (o, oh, zero, one, first, ..., billion).
std::optional<uint64_t> number_word(std::string_view word);

}  // namespace dictation::pipeline
