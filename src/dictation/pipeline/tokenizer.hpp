#pragma once
// Splitting text into word and gap runs, the normalized word, the word index every stage walks,
// and matching a fixed spoken phrase at a word position.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dictation/pipeline/scratch.hpp"

namespace dictation::pipeline {

enum class TokKind { word, gap };

// One run of a tokenized text.
struct Tok {
  TokKind kind = TokKind::gap;
  std::string text;

  bool is_word() const { return kind == TokKind::word; }
  bool is_gap() const { return kind == TokKind::gap; }
  bool operator==(const Tok&) const = default;
};

// A run seen through the index that holds its text.
struct TokRef {
  TokKind kind = TokKind::gap;
  std::string_view text;

  bool is_word() const { return kind == TokKind::word; }
  bool is_gap() const { return kind == TokKind::gap; }
};

// Maximal runs of word characters (alphabetic or numeric, ' and U+2019) and of everything else;
// word and gap runs alternate and their texts together give the input back byte for byte.
std::vector<Tok> tokenize(std::string_view text);

// Fully lower-cased, U+2019 made ', apostrophes trimmed from both ends (possibly empty).
std::string normalize_word(std::string_view word);

// The non-empty normalized words of the word runs, in order.
std::vector<std::string> words(const std::vector<Tok>& toks);
// The same for a text, without building its runs first.
std::vector<std::string> words_of(std::string_view text);

// A tokenized text with its words normalized, as the stages walk it. It keeps one copy of the text
// and of the normalized words, and the runs as offsets into them, in buffers reused from one
// index to the next, so building it costs a few allocations whatever the length of the text,
// and none once a text of that length has been indexed on the thread before.
class WordIndex {
 public:
  explicit WordIndex(std::string_view text);
  explicit WordIndex(const std::vector<Tok>& toks);

  std::string_view text() const { return *text_; }

  // Number of word runs.
  size_t size() const { return norm_->size(); }
  // The normalized text of word w (empty ones are kept, so word positions stay aligned).
  std::string_view word(size_t w) const {
    const auto [at, len] = (*norm_)[w];
    // Words already in normalized form are read from the text itself.
    return (at & kInText) ? std::string_view(*text_).substr(at & ~kInText, len)
                          : std::string_view(*words_).substr(at, len);
  }
  // The non-empty normalized words, in order (what `words` gives for the same text).
  std::vector<std::string_view> nonempty_words() const;
  // The same, put in `out` in place of what it held.
  void nonempty_words(std::vector<std::string_view>& out) const;
  // The original text of word w.
  std::string_view word_text(size_t w) const { return tok_text(position(w)); }
  // Some gap holds one of , . : ; ! ?
  bool has_punct() const { return has_punct_; }

  // The runs: their number, each one, and the byte offset where run i starts.
  size_t tok_count() const { return starts_->empty() ? 0 : starts_->size() - 1; }
  TokRef tok(size_t i) const {
    return {tok_is_word(i) ? TokKind::word : TokKind::gap, tok_text(i)};
  }
  size_t tok_start(size_t i) const { return (*starts_)[i]; }
  // The run index of word w, and the word position of a word run.
  size_t position(size_t w) const { return first_word_tok_ + 2 * w; }
  size_t word_at_token(size_t tok) const { return (tok - first_word_tok_) / 2; }

  // The gap run right after / before word w; empty when there is none.
  std::string_view gap_after(size_t w) const {
    size_t p = position(w) + 1;
    return p < tok_count() ? tok_text(p) : std::string_view();
  }
  std::string_view gap_before(size_t w) const {
    size_t p = position(w);
    return p > 0 ? tok_text(p - 1) : std::string_view();
  }
  bool has_gap_after(size_t w) const { return position(w) + 1 < tok_count(); }
  // Byte offsets where word w starts and ends.
  size_t word_start(size_t w) const { return (*starts_)[position(w)]; }
  size_t word_end(size_t w) const { return (*starts_)[position(w) + 1]; }

 private:
  void build();
  bool tok_is_word(size_t i) const { return (i % 2 == 0) == first_is_word_; }
  std::string_view tok_text(size_t i) const {
    const auto& starts = *starts_;
    return std::string_view(*text_).substr(starts[i], starts[i + 1] - starts[i]);
  }

  scratch::Buffer<std::string> text_;
  scratch::Buffer<std::vector<size_t>> starts_;  // start of each run, then the text's length
  bool first_is_word_ = false;
  size_t first_word_tok_ = 0;
  static constexpr size_t kInText = size_t{1} << (sizeof(size_t) * 8 - 1);
  // The normalized words that differ from their text, one after another.
  scratch::Buffer<std::string> words_;
  // Per word: offset and length in words_, or in text_ when the offset carries kInText.
  scratch::Buffer<std::vector<std::pair<size_t, size_t>>> norm_;
  bool has_punct_ = false;
};

// The word indexes of the texts one dictation goes through. A stage that leaves its text as it was
// hands the next stage that text, and the clean-up check often looks at one text twice: the two
// indexes built last are held here, and a text that one of them indexes is not indexed again.
// Only two are held, so that a long dictation's indexes do not pile up in memory.
class Indexes {
 public:
  // The index of `text`, built when neither held index has that very text. It stays valid until
  // two more texts have been indexed: a stage holds at most two at a time.
  const WordIndex& of(std::string_view text);

 private:
  std::optional<WordIndex> held_[2];
  size_t newest_ = 0;
};

// Matches the fixed lower-case phrase (words separated by single spaces) at word w: each word
// equal to the normalized word there, the gaps between the matched words made only of spaces,
// tabs and hyphens. With `allow_possessive` the last word may also carry 's. Gives the number of
// words matched, 0 for no match.
size_t phrase_at(const WordIndex& index, size_t w, std::string_view phrase, bool allow_possessive);

// Only spaces, tabs and hyphens: what may stand between the words of a spoken phrase.
bool is_phrase_gap(std::string_view gap);

}  // namespace dictation::pipeline
