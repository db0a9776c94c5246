#pragma once
// Quick phrases: finding their spoken cues in a transcript, filling the date, time and weekday
// tokens of their texts, and keeping the found spans out of reach of the later stages behind
// numbered markers ([[1]], [[2]], ...) that are put back at the end.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dictation/pipeline/routines.hpp"
#include "dictation/pipeline/tokenizer.hpp"
#include "dictation/pipeline/word_sets.hpp"

namespace dictation::pipeline {

// A cue found in a transcript: its byte span (end exclusive) and the position of its quick phrase
// in the list of cues searched.
struct PhraseHit {
  size_t start = 0;
  size_t end = 0;
  size_t phrase = 0;
  bool operator==(const PhraseHit&) const = default;
};

// The local wall clock, taken once per dictation.
struct Clock {
  int32_t year = 1970;
  uint32_t month = 1;    // 1-12
  uint32_t day = 1;      // 1-31
  uint32_t hour = 0;     // 0-23
  uint32_t minute = 0;   // 0-59
  uint32_t weekday = 4;  // 0-6, 0 = Sunday

  // The local time now, or nothing when it cannot be worked out.
  static std::optional<Clock> now();
};

// The marker standing for the n-th hit (1-based).
std::string marker(size_t n);

// Hits in text order, never overlapping; the longest cue wins, then the earlier one.
std::vector<PhraseHit> find_phrases(std::string_view transcript, std::span<const std::string> cues);
// The same, taking the transcript's index from (or into) `indexes`.
std::vector<PhraseHit> find_phrases(std::string_view transcript, std::span<const std::string> cues,
                                    Indexes& indexes);

// The cues made ready once for every transcript: their words, longest first, looked up by the
// first word.
class Cues {
 public:
  explicit Cues(std::span<const std::string> cues);
  Cues(const Cues&) = delete;
  Cues& operator=(const Cues&) = delete;

  // What find_phrases gives for the transcript with these cues.
  std::vector<PhraseHit> find(std::string_view transcript, Indexes& indexes) const;

 private:
  // The first candidate that matches at w: its rank and matched word count.
  std::optional<std::pair<size_t, size_t>> match(const WordIndex& index, size_t w) const;

  std::vector<CueKey> keys_;
  // Keyed by views into keys_, whose strings stay where they are once built.
  WordMap<std::vector<size_t>> by_first_;
};
// {date}, {time} and {weekday} filled from the clock; {{ and }} give single braces.
std::string expand_tokens(std::string_view text, const std::optional<Clock>& clock);
// Nothing but the hits' cues (and spaces or punctuation) in the transcript.
bool only_phrases(std::string_view transcript, std::span<const PhraseHit> hits);
// The transcript with each hit's span replaced by its marker.
std::string with_placeholders(std::string_view transcript, std::span<const PhraseHit> hits);
// Every marker replaced by its expansion, or nothing when a marker was lost, doubled or invented.
std::optional<std::string> restore_placeholders(std::string_view text,
                                                std::span<const std::string> expansions);

// Calls `found(value, at, length)` for every occurrence of a marker text "[[n]]" in the text
// (occurrences may overlap in their brackets, as "[[[1]]]" holds one).
template <class F>
void scan_markers(std::string_view text, F&& found) {
  for (size_t i = text.find("[["); i != std::string_view::npos && i + 4 < text.size();
       i = text.find("[[", i + 1)) {
    size_t j = i + 2;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
    size_t digits = j - (i + 2);
    if (digits == 0 || digits > 18 || j + 1 >= text.size() || text[j] != ']' || text[j + 1] != ']')
      continue;
    if (text[i + 2] == '0') continue;  // markers have no leading zeros
    uint64_t value = 0;
    for (size_t k = i + 2; k < j; ++k) value = value * 10 + static_cast<uint64_t>(text[k] - '0');
    found(value, i, j + 2 - i);
  }
}

}  // namespace dictation::pipeline
