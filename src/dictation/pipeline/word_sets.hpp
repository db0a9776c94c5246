#pragma once
// Hash sets and maps keyed by words. The stages look up every word of a text in a few small
// tables, so these keep their keys in one open-addressed table with a power-of-two size and a
// plain FNV-1a hash, which is far cheaper for short words than node-based containers.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

namespace dictation::pipeline {

struct WordHash {
  size_t operator()(std::string_view s) const noexcept {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

// A map from words (seen through views: the texts must outlive the map) to values.
template <class V>
class WordMap {
 public:
  WordMap() = default;
  WordMap(std::initializer_list<std::pair<std::string_view, V>> entries) {
    reserve(entries.size());
    for (const auto& [k, v] : entries) (*this)[k] = v;
  }

  void reserve(size_t n) {
    size_t cap = 16;
    while (cap < 2 * n) cap <<= 1;
    if (cap > keys_.size()) rehash(cap);
  }

  // The value of the word, inserted with a default value when missing.
  V& operator[](std::string_view k) {
    if ((count_ + 1) * 2 > keys_.size()) rehash(keys_.empty() ? 16 : keys_.size() * 2);
    size_t i = probe(k);
    if (!used_[i]) {
      keys_[i] = k;
      used_[i] = 1;
      values_[i] = V{};
      ++count_;
    }
    return values_[i];
  }

  // The value of the word, or nullptr when it is not in the map.
  const V* find(std::string_view k) const {
    if (keys_.empty()) return nullptr;
    size_t i = probe(k);
    return used_[i] ? &values_[i] : nullptr;
  }

  bool contains(std::string_view k) const { return find(k) != nullptr; }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

 private:
  size_t probe(std::string_view k) const {
    const size_t mask = keys_.size() - 1;
    size_t i = WordHash{}(k)&mask;
    while (used_[i] && keys_[i] != k) i = (i + 1) & mask;
    return i;
  }

  void rehash(size_t cap) {
    std::vector<std::string_view> old_keys(cap);
    std::vector<V> old_values(cap);
    std::vector<uint8_t> old_used(cap, 0);
    old_keys.swap(keys_);
    old_values.swap(values_);
    old_used.swap(used_);
    for (size_t i = 0; i < old_keys.size(); ++i)
      if (old_used[i]) {
        size_t j = probe(old_keys[i]);
        keys_[j] = old_keys[i];
        values_[j] = std::move(old_values[i]);
        used_[j] = 1;
      }
  }

  std::vector<std::string_view> keys_;
  std::vector<V> values_;
  std::vector<uint8_t> used_;
  size_t count_ = 0;
};

// A set of words seen through views; the texts must outlive the set.
class WordSet {
 public:
  WordSet() = default;
  WordSet(std::initializer_list<std::string_view> words) {
    map_.reserve(words.size());
    for (std::string_view w : words) insert(w);
  }

  void reserve(size_t n) { map_.reserve(n); }
  void insert(std::string_view w) { map_[w] = 1; }
  template <class It>
  void insert(It first, It last) {
    for (; first != last; ++first) insert(std::string_view(*first));
  }
  bool contains(std::string_view w) const { return map_.contains(w); }
  size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }

 private:
  WordMap<uint8_t> map_;
};

}  // namespace dictation::pipeline
