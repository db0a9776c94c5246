#include "dictation/pipeline/phrases.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <unordered_map>

#include "dictation/pipeline/chars.hpp"
#include "dictation/pipeline/routines.hpp"
#include "dictation/pipeline/tokenizer.hpp"
#include "dictation/pipeline/word_sets.hpp"
#include "models/text.hpp"

namespace dictation::pipeline {

namespace {

void append_2(std::string& out, uint32_t v) {
  out += static_cast<char>('0' + (v / 10) % 10);
  out += static_cast<char>('0' + v % 10);
}

}  // namespace

std::optional<Clock> Clock::now() {
  using namespace std::chrono;
  int64_t ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(std::max<int64_t>(ms / 1000, 0));
  std::tm tm{};
  if (!localtime_r(&seconds, &tm)) return std::nullopt;
  Clock c;
  c.year = tm.tm_year + 1900;
  c.month = static_cast<uint32_t>(tm.tm_mon + 1);
  c.day = static_cast<uint32_t>(tm.tm_mday);
  c.hour = static_cast<uint32_t>(tm.tm_hour);
  c.minute = static_cast<uint32_t>(tm.tm_min);
  c.weekday = static_cast<uint32_t>(tm.tm_wday);
  return c;
}

std::string marker(size_t n) {
  return "[[" + std::to_string(n) + "]]";
}

std::vector<PhraseHit> find_phrases(std::string_view transcript,
                                    std::span<const std::string> cues) {
  Indexes indexes;
  return find_phrases(transcript, cues, indexes);
}

std::vector<PhraseHit> find_phrases(std::string_view transcript, std::span<const std::string> cues,
                                    Indexes& indexes) {
  if (cues.empty() || transcript.empty()) return {};
  return Cues(cues).find(transcript, indexes);
}

// Candidates tried at one word, in their sorted order: those whose first word is the word itself,
// and the one-word cues that the word names with a spoken possessive.
Cues::Cues(std::span<const std::string> cues) : keys_(cue_keys(cues)) {
  sort_largest_first(keys_, [](const CueKey& k) { return k.count; });
  for (size_t rank = 0; rank < keys_.size(); ++rank) {
    std::string_view key = keys_[rank].key;
    by_first_[key.substr(0, key.find(' '))].push_back(rank);
  }
}

std::optional<std::pair<size_t, size_t>> Cues::match(const WordIndex& index, size_t w) const {
  const std::string_view word = index.word(w);
  const std::vector<size_t>* exact = by_first_.find(word);
  const std::vector<size_t>* stem = nullptr;
  if (word.size() > 2 && word.ends_with("'s"))
    stem = by_first_.find(word.substr(0, word.size() - 2));
  size_t a = 0, b = 0;
  while ((exact && a < exact->size()) || (stem && b < stem->size())) {
    size_t rank;
    if (exact && a < exact->size() && (!stem || b >= stem->size() || (*exact)[a] < (*stem)[b])) {
      rank = (*exact)[a++];
    } else {
      rank = (*stem)[b++];
      if (keys_[rank].count != 1) continue;
    }
    size_t n = phrase_at(index, w, keys_[rank].key, true);
    if (n) return std::pair{rank, n};
  }
  return std::nullopt;
}

std::vector<PhraseHit> Cues::find(std::string_view transcript, Indexes& indexes) const {
  std::vector<PhraseHit> hits;
  if (keys_.empty() || transcript.empty()) return hits;
  const WordIndex& index = indexes.of(transcript);
  for (size_t w = 0; w < index.size();) {
    auto m = match(index, w);
    if (!m) {
      ++w;
      continue;
    }
    auto [rank, n] = *m;
    hits.push_back({index.word_start(w), index.word_end(w + n - 1), keys_[rank].phrase});
    w += n;
  }
  return hits;
}

std::string expand_tokens(std::string_view text, const std::optional<Clock>& clock) {
  static constexpr std::array<std::string_view, 7> kDays{
      "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    std::string_view rest = text.substr(i);
    if (rest.starts_with("{{")) {
      out += '{';
      i += 2;
    } else if (rest.starts_with("}}")) {
      out += '}';
      i += 2;
    } else if (clock && rest.starts_with("{date}")) {
      std::string year = std::to_string(clock->year);
      // Four digits at least, as a zero-padded year field.
      if (clock->year >= 0 && year.size() < 4) year.insert(0, 4 - year.size(), '0');
      out += year;
      out += '-';
      append_2(out, clock->month);
      out += '-';
      append_2(out, clock->day);
      i += 6;
    } else if (clock && rest.starts_with("{time}")) {
      append_2(out, clock->hour);
      out += ':';
      append_2(out, clock->minute);
      i += 6;
    } else if (clock && rest.starts_with("{weekday}")) {
      out += kDays[clock->weekday % 7];
      i += 9;
    } else {
      out += text[i];
      ++i;
    }
  }
  return out;
}

bool only_phrases(std::string_view transcript, std::span<const PhraseHit> hits) {
  if (hits.empty()) return false;
  // Hits cover whole words, so what lies outside them is whole runs; a word run there counts
  // unless it is made only of apostrophes (which normalize to nothing).
  auto has_word = [](std::string_view part) {
    for (size_t i = 0; i < part.size();) {
      char32_t c = models::text::next_char(part, i);
      if (c != '\'' && c != 0x2019 && chars::is_word_char(c)) return true;
    }
    return false;
  };
  size_t at = 0;
  for (const PhraseHit& h : hits) {
    if (has_word(transcript.substr(at, h.start - at))) return false;
    at = h.end;
  }
  return !has_word(transcript.substr(at));
}

std::string with_placeholders(std::string_view transcript, std::span<const PhraseHit> hits) {
  std::string out;
  out.reserve(transcript.size() + hits.size() * 6);
  size_t at = 0;
  for (size_t i = 0; i < hits.size(); ++i) {
    out.append(transcript.substr(at, hits[i].start - at));
    out += marker(i + 1);
    at = hits[i].end;
  }
  out.append(transcript.substr(at));
  return out;
}

namespace {

// The literal one-marker-after-another replacement, in which text brought in by one expansion
// counts for the later markers.
std::optional<std::string> restore_in_turn(std::string text,
                                           std::span<const std::string> expansions) {
  for (size_t n = 1; n <= expansions.size(); ++n) {
    const std::string m = marker(n);
    size_t first = text.find(m);
    if (first == std::string::npos) return std::nullopt;
    if (text.find(m, first + 1) != std::string::npos) return std::nullopt;
    text.replace(first, m.size(), expansions[n - 1]);
  }
  return text;
}

}  // namespace

std::optional<std::string> restore_placeholders(std::string_view text,
                                                std::span<const std::string> expansions) {
  const size_t n = expansions.size();
  if (n == 0) return std::string(text);
  // An expansion can form a marker (with itself or with the text around it) only when it holds a
  // bracket, is empty or is all digits; then the replacements must be made one after another.
  bool nested = std::any_of(expansions.begin(), expansions.end(), [](const std::string& e) {
    return e.empty() || e.find_first_of("[]") != std::string::npos ||
           e.find_first_not_of("0123456789") == std::string::npos;
  });
  std::string out;
  if (nested) {
    auto r = restore_in_turn(std::string(text), expansions);
    if (!r) return std::nullopt;
    out = std::move(*r);
  } else {
    // No expansion brings in a marker, so counting in the text as given is the same as counting
    // after each replacement, and one pass does all of them.
    std::vector<size_t> count(n + 1, 0);
    std::vector<std::pair<size_t, size_t>> spans(n + 1, {0, 0});
    scan_markers(text, [&](uint64_t value, size_t at, size_t len) {
      if (value >= 1 && value <= n) {
        ++count[value];
        spans[value] = {at, len};
      }
    });
    for (size_t k = 1; k <= n; ++k)
      if (count[k] != 1) return std::nullopt;
    std::vector<size_t> order(n);
    for (size_t k = 0; k < n; ++k) order[k] = k + 1;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return spans[a].first < spans[b].first; });
    size_t at = 0;
    for (size_t k : order) {
      // Two markers cannot overlap: "]]" ends one before "[[" can start the next.
      out.append(text.substr(at, spans[k].first - at));
      out += expansions[k - 1];
      at = spans[k].first + spans[k].second;
    }
    out.append(text.substr(at));
  }
  if (out.find("[[") != std::string::npos) {
    bool invented = false;
    scan_markers(out, [&](uint64_t value, size_t, size_t) {
      if (value > n && value <= n + 50) invented = true;
    });
    if (invented) return std::nullopt;
  }
  return out;
}

}  // namespace dictation::pipeline
