#include "dictation/pipeline/tokenizer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "dictation/pipeline/byte_bits.hpp"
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

// A lower-case ASCII letter or a digit: a byte that normalizing leaves as it is.
bool plain_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

void WordIndex::build() {
  const std::string_view text = *text_;
  const size_t n = text.size();
  auto& starts = *starts_;
  auto& norm = *norm_;
  auto& words = *words_;
  starts.reserve(n / 2 + 2);
  norm.reserve(n / 4 + 1);
  if (n == 0) {
    starts.push_back(0);
    return;
  }
  // Runs are maximal, so word and gap runs alternate: only the first one's kind is looked up.
  size_t first = 0;
  bool word = word_char_at(text, first);
  first_is_word_ = word;
  first_word_tok_ = word ? 0 : 1;

  // The classes of every byte, 64 to a block; the last block's bytes past the text are NUL, a gap
  // byte of no class.
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t count = (n + 63) / 64;
  scratch::Buffer<std::vector<byte_bits::Bits>> held;
  auto& blocks = *held;
  blocks.resize(count);
  uint64_t punct = 0;
  for (size_t k = 0; k < count; ++k) {
    if ((k + 1) * 64 <= n) {
      blocks[k] = byte_bits::of(bytes + k * 64);
    } else {
      std::array<unsigned char, 64> last{};
      std::memcpy(last.data(), bytes + k * 64, n - k * 64);
      blocks[k] = byte_bits::of(last.data());
    }
    punct |= blocks[k].punct;
  }
  has_punct_ = punct != 0;

  // The run at hand: where it starts, and whether it holds a character that is not ASCII. Ending
  // it at `end` starts the next one there, of the other kind. Made inline, so that the walk's
  // state stays in registers from one run to the next.
  size_t start = 0;
  bool high = false;
  const auto end_run = [&](size_t end) __attribute__((always_inline)) {
    if (word) {
      // Lower-case ASCII without apostrophes at the ends is already normalized.
      bool plain = !high && plain_byte(bytes[start]) && bytes[end - 1] != '\'';
      if (plain) {
        // No upper-case letter from the first block's `start` to the last block's `end`.
        const size_t first_block = start / 64, last_block = (end - 1) / 64;
        const uint64_t to_end = ~uint64_t{0} >> (63 - (end - 1) % 64);
        uint64_t upper = blocks[first_block].upper & (~uint64_t{0} << (start % 64));
        if (first_block == last_block) {
          upper &= to_end;
        } else {
          for (size_t k = first_block + 1; k < last_block; ++k) upper |= blocks[k].upper;
          upper |= blocks[last_block].upper & to_end;
        }
        plain = upper == 0;
      }
      if (plain) {
        norm.emplace_back(start | kInText, end - start);
      } else {
        const size_t at = words.size();
        append_normalized(words, text.substr(start, end - start));
        norm.emplace_back(at, words.size() - at);
      }
    }
    starts.push_back(end);
    start = end;
    word = !word;
    high = false;
  };

  starts.push_back(0);
  size_t i = 0;
  while (i < n) {
    const size_t k = i / 64, from = i % 64;
    const byte_bits::Bits& b = blocks[k];
    if ((b.high >> from) == 0) {
      // ASCII from here to the block's end: a run ends wherever the word bit changes, all of
      // which are found at once. The bytes past the text are gap bytes, so only a word run can
      // seem to end there, at the text's end.
      uint64_t changes = (b.word ^ (b.word << 1)) & ((~uint64_t{0} << from) << 1);
      if (((b.word >> from) & 1) != static_cast<uint64_t>(word)) changes |= uint64_t{1} << from;
      const size_t base = k * 64;
      for (; changes != 0; changes &= changes - 1) {
        const size_t end = base + static_cast<size_t>(std::countr_zero(changes));
        if (end >= n) break;
        end_run(end);
      }
      i = base + 64;
      continue;
    }
    // A character that is not ASCII ahead in the block: the walk goes to the next byte of the
    // other ASCII kind or the next such character, read whole, which ends the run when it is of
    // the other kind. One of the two lies in this block, before the text's end.
    const uint64_t flip = word ? ~uint64_t{0} : 0;
    const uint64_t ahead = ((b.word ^ flip) | b.high) & (~uint64_t{0} << from);
    const size_t at = k * 64 + static_cast<size_t>(std::countr_zero(ahead));
    if (bytes[at] < 0x80) {
      end_run(at);
      i = at;
      continue;
    }
    size_t next = at;
    const bool in_word = chars::is_word_char(models::text::next_char(text, next));
    // The first look and the scan agree on every character; should they not, the run still
    // takes its first character, so the walk goes on.
    if (in_word == word || at == start) {
      high = true;
      i = next;
      continue;
    }
    end_run(at);
    i = at;
  }
  end_run(n);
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
