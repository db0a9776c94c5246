#include "dictation/pipeline/tokenizer.hpp"

#include <array>
#include <cstdint>

#include "dictation/pipeline/chars.hpp"
#include "models/text.hpp"

namespace dictation::pipeline {

namespace {

// Word bytes among ASCII: letters, digits and the apostrophe.
constexpr auto kAsciiWord = [] {
  std::array<bool, 128> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = true;
  for (int c = '0'; c <= '9'; ++c) t[c] = true;
  t['\''] = true;
  return t;
}();

bool ends_with_possessive(std::string_view word, std::string_view base) {
  return word.size() == base.size() + 2 && word.starts_with(base) && word.ends_with("'s");
}

bool word_char_at(std::string_view text, size_t& i) {
  unsigned char b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) {
    ++i;
    return kAsciiWord[b];
  }
  return chars::is_word_char(models::text::next_char(text, i));
}

// Calls `run(start, end, is_word)` for each maximal run of the text.
template <class F>
void scan_runs(std::string_view text, F&& run) {
  const size_t n = text.size();
  size_t i = 0;
  if (n == 0) return;
  size_t start = 0;
  bool kind = word_char_at(text, i);
  while (i < n) {
    // ASCII bytes of the same kind are passed over in a tight loop.
    while (i < n && static_cast<unsigned char>(text[i]) < 0x80 &&
           kAsciiWord[static_cast<unsigned char>(text[i])] == kind)
      ++i;
    if (i >= n) break;
    size_t at = i;
    bool is_word = word_char_at(text, i);
    if (is_word != kind) {
      run(start, at, kind);
      start = at;
      kind = is_word;
    }
  }
  run(start, n, kind);
}

// Appends the normalized form of a word with a non-ASCII character to `out`.
void append_normalized_unicode(std::string& out, std::string_view word) {
  // Full lower-casing, then U+2019 (E2 80 99 in UTF-8) becomes the apostrophe.
  std::string lowered = chars::lower(word);
  size_t k = 0;
  for (size_t i = 0; i < lowered.size(); ++i) {
    if (lowered[i] == '\xE2' && i + 2 < lowered.size() && lowered[i + 1] == '\x80' &&
        lowered[i + 2] == '\x99') {
      lowered[k++] = '\'';
      i += 2;
    } else {
      lowered[k++] = lowered[i];
    }
  }
  lowered.resize(k);
  size_t b = lowered.find_first_not_of('\'');
  if (b == std::string::npos) return;
  size_t e = lowered.find_last_not_of('\'');
  out.append(lowered, b, e - b + 1);
}

// Appends the normalized form of `word` to `out`.
void append_normalized(std::string& out, std::string_view word) {
  size_t b = 0;
  size_t e = word.size();
  while (b < e && word[b] == '\'') ++b;
  while (e > b && word[e - 1] == '\'') --e;
  const size_t at = out.size();
  out.append(word.data() + b, e - b);
  for (char* p = out.data() + at; p != out.data() + out.size(); ++p) {
    unsigned char ch = static_cast<unsigned char>(*p);
    if (ch >= 0x80) {
      out.resize(at);
      append_normalized_unicode(out, word);
      return;
    }
    if (ch >= 'A' && ch <= 'Z') *p = static_cast<char>(ch - 'A' + 'a');
  }
}

}  // namespace

std::vector<Tok> tokenize(std::string_view text) {
  std::vector<Tok> out;
  scan_runs(text, [&](size_t b, size_t e, bool word) {
    out.push_back({word ? TokKind::word : TokKind::gap, std::string(text.substr(b, e - b))});
  });
  return out;
}

std::string normalize_word(std::string_view word) {
  std::string out;
  append_normalized(out, word);
  return out;
}

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> out;
  scan_runs(text, [&](size_t b, size_t e, bool word) {
    if (!word) return;
    std::string w;
    append_normalized(w, text.substr(b, e - b));
    if (!w.empty()) out.push_back(std::move(w));
  });
  return out;
}

std::vector<std::string> words(const std::vector<Tok>& toks) {
  std::vector<std::string> out;
  for (const Tok& t : toks) {
    if (!t.is_word()) continue;
    std::string w = normalize_word(t.text);
    if (!w.empty()) out.push_back(std::move(w));
  }
  return out;
}

WordIndex::WordIndex(std::string_view text) {
  text_->assign(text);
  build();
}

WordIndex::WordIndex(const std::vector<Tok>& toks) {
  for (const Tok& t : toks) *text_ += t.text;
  build();
}

namespace {

// Byte classes for the index's scan: the common cases decided by one table look-up.
enum ByteClass : uint8_t { kGap, kGapPunct, kLower, kUpper, kApostrophe, kHigh };

constexpr auto kByteClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = c >= 0x80 ? kHigh : kGap;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = kLower;
  for (int c = '0'; c <= '9'; ++c) t[c] = kLower;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = kUpper;
  t['\''] = kApostrophe;
  for (char c : std::string_view(",.:;!?")) t[static_cast<unsigned char>(c)] = kGapPunct;
  return t;
}();

}  // namespace

void WordIndex::build() {
  const std::string_view text = *text_;
  const size_t n = text.size();
  auto& starts = *starts_;
  auto& norm = *norm_;
  auto& words = *words_;
  starts.reserve(n / 2 + 2);
  norm.reserve(n / 4 + 1);
  size_t i = 0;
  // Runs are maximal, so word and gap runs alternate: only the first one's kind is looked up. Each
  // run is scanned from its first character on.
  bool word = false;
  if (n > 0) {
    size_t first = 0;
    word = word_char_at(text, first);
    first_is_word_ = word;
    first_word_tok_ = word ? 0 : 1;
  }
  // The text's own string ends with a NUL byte, a gap byte: the scan of lower-case letters and
  // digits, most of any text, stops there without a look at the length.
  const auto* bytes = reinterpret_cast<const unsigned char*>(text_->c_str());
  bool punct = false;
  for (; i < n; word = !word) {
    const size_t start = i;
    starts.push_back(start);
    if (word) {
      // Lower-case ASCII without apostrophes at the ends is already normalized.
      bool plain = kByteClass[bytes[start]] == kLower;
      while (true) {
        while (kByteClass[bytes[i]] == kLower) ++i;
        if (i >= n) break;
        const uint8_t c = kByteClass[bytes[i]];
        if (c == kUpper || c == kApostrophe) {
          plain = plain && c == kApostrophe;
          ++i;
        } else if (c == kHigh) {
          size_t at = i;
          if (!chars::is_word_char(models::text::next_char(text, i))) {
            i = at;
            break;
          }
          plain = false;
        } else {
          break;
        }
      }
      // The scan and the first look agree on every character; should they not, the run still
      // takes its first character, so the walk goes on.
      if (i == start) models::text::next_char(text, i);
      if (plain && bytes[i - 1] != '\'') {
        norm.emplace_back(start | kInText, i - start);
      } else {
        size_t at = words.size();
        append_normalized(words, text.substr(start, i - start));
        norm.emplace_back(at, words.size() - at);
      }
    } else {
      while (i < n) {
        const uint8_t c = kByteClass[bytes[i]];
        if (c == kGap || c == kGapPunct) {
          punct = punct || c == kGapPunct;
          ++i;
        } else if (c == kHigh) {
          size_t at = i;
          if (chars::is_word_char(models::text::next_char(text, i))) {
            i = at;
            break;
          }
        } else {
          break;
        }
      }
      if (i == start) models::text::next_char(text, i);
    }
  }
  starts.push_back(n);
  has_punct_ = punct;
}

std::vector<std::string_view> WordIndex::nonempty_words() const {
  std::vector<std::string_view> out;
  nonempty_words(out);
  return out;
}

void WordIndex::nonempty_words(std::vector<std::string_view>& out) const {
  out.clear();
  out.reserve(size());
  for (size_t w = 0; w < size(); ++w)
    if ((*norm_)[w].second) out.push_back(word(w));
}

const WordIndex& Indexes::of(std::string_view text) {
  for (size_t k : {newest_, 1 - newest_}) {
    if (held_[k] && held_[k]->text() == text) {
      newest_ = k;
      return *held_[k];
    }
  }
  // The older one goes first, so its buffers serve the new index.
  newest_ = 1 - newest_;
  held_[newest_].reset();
  return held_[newest_].emplace(text);
}

bool is_phrase_gap(std::string_view gap) {
  for (char ch : gap)
    if (ch != ' ' && ch != '\t' && ch != '-') return false;
  return true;
}

size_t phrase_at(const WordIndex& index, size_t w, std::string_view phrase, bool allow_possessive) {
  size_t n = 1;
  for (char ch : phrase)
    if (ch == ' ') ++n;
  if (w + n > index.size()) return 0;
  size_t from = 0;
  for (size_t k = 0;; ++k) {
    size_t space = phrase.find(' ', from);
    bool last = space == std::string_view::npos;
    std::string_view part = phrase.substr(from, last ? std::string_view::npos : space - from);
    std::string_view spoken = index.word(w + k);
    if (spoken != part && !(last && allow_possessive && ends_with_possessive(spoken, part)))
      return 0;
    if (last) break;
    if (!is_phrase_gap(index.gap_after(w + k))) return 0;
    from = space + 1;
  }
  return n;
}

}  // namespace dictation::pipeline
